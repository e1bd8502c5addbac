/*
 * Copies, describes and clears the record of a volume's consistency check. The description is
 * built from the current counters on each call, while the reset returns the result, fault, message
 * and counters to their starting values before another check.
 */
#include "storage/megaraid/qroMegaRAIDLogicalDiskConsistencyCheckState.h"

namespace {

const char* const CORRECTED = "Corrected medium errors";
const char* const UNCORRECTABLE = "Uncorrectable multiple medium errors";
const char* const INCONSISTENT = "Inconsistent parity";

} // namespace

qroLogicalDiskConsistencyCheckStateBase* qroMegaRAIDLogicalDiskConsistencyCheckState::clone() const {
    return new qroMegaRAIDLogicalDiskConsistencyCheckState(*this);
}

std::string qroMegaRAIDLogicalDiskConsistencyCheckState::getStateInfoString() {
    counters.clear();
    counters[CORRECTED] = getCorrectedMediumErrorCount();
    counters[UNCORRECTABLE] = getUncorrectableMultipleMediumErrorCount();
    counters[INCONSISTENT] = getInconsistentParityCount();

    std::string text;
    // The map sorts by name, so corrected errors come first, then parity, then uncorrectable ones.
    for (const auto& [name, count] : counters) {
        if (count == 0)
            continue;
        if (!text.empty())
            text += "; ";
        // Once logging has stopped the exact count is unknown, so 11 with the flag set reads "#
        // Inconsistent parity > 10".
        if (name == INCONSISTENT && getTooManyInconsistentParityDetected())
            text += "# Inconsistent parity > 10";
        else
            text += "# " + name + " = " + std::to_string(count);
    }
    return text;
}

void qroMegaRAIDLogicalDiskConsistencyCheckState::resetCCState() {
    setCCFaultDetected(false);
    setCCEventMessage("");
    setCCResult(0);
    setCorrectedMediumErrorCount(0);
    setUncorrectableMultipleMediumErrorCount(0);
    setInconsistentParityCount(0);
    setTooManyInconsistentParityDetected(false);
}
