#pragma once
// Consistency-check state of one MegaRAID volume: the result of the last
// check, its first fault and its error counters. Written only by the
// consistency-check event handling; no lock of its own (the controller's
// lock guards the volume that owns it).

#include <cstdint>
#include <map>
#include <string>

#include "storage/model/qroLogicalDiskConsistencyCheckStateBase.h"

class qroMegaRAIDLogicalDiskConsistencyCheckState : public qroLogicalDiskConsistencyCheckStateBase {
public:
    qroMegaRAIDLogicalDiskConsistencyCheckState() = default;
    qroMegaRAIDLogicalDiskConsistencyCheckState(const qroMegaRAIDLogicalDiskConsistencyCheckState&) = default;
    qroMegaRAIDLogicalDiskConsistencyCheckState& operator=(const qroMegaRAIDLogicalDiskConsistencyCheckState&) =
        default;
    ~qroMegaRAIDLogicalDiskConsistencyCheckState() override = default;

    qroLogicalDiskConsistencyCheckStateBase* clone() const override;
    // "# <name> = <count>" for every non-zero counter in name order, joined
    // by "; "; rebuilds the counter table, so it is not read-only.
    std::string getStateInfoString() override;

    int getCCResult() const override { return result; }
    void setCCResult(int value) override { result = value; }
    bool getCCFaultDetected() const override { return faultDetected; }
    void setCCFaultDetected(bool detected) override { faultDetected = detected; }
    std::string getCCEventMessage() const override { return eventMessage; }
    void setCCEventMessage(std::string message) override { eventMessage = std::move(message); }
    uint64_t getCorrectedMediumErrorCount() const override { return correctedMediumErrors; }
    void setCorrectedMediumErrorCount(uint64_t count) override { correctedMediumErrors = count; }
    uint64_t getUncorrectableMultipleMediumErrorCount() const override { return uncorrectableMediumErrors; }
    void setUncorrectableMultipleMediumErrorCount(uint64_t count) override { uncorrectableMediumErrors = count; }
    uint64_t getInconsistentParityCount() const override { return inconsistentParity; }
    void setInconsistentParityCount(uint64_t count) override { inconsistentParity = count; }
    bool getTooManyInconsistentParityDetected() const override { return tooManyInconsistentParity; }
    void setTooManyInconsistentParityDetected(bool detected) override { tooManyInconsistentParity = detected; }

    // Clears everything but the counter table for the next check.
    void resetCCState();

private:
    // 0 none, 1 completed, 2 completed after faults, 3 aborted, 4 failed,
    // 5 failed with uncorrectable errors.
    int result = 0;
    bool faultDetected = false;     // the first error report of the running check has come
    std::string eventMessage;       // the firmware's text of that report
    uint64_t correctedMediumErrors = 0;
    uint64_t uncorrectableMediumErrors = 0;
    uint64_t inconsistentParity = 0;
    bool tooManyInconsistentParity = false;  // the firmware stopped logging them
    std::map<std::string, uint64_t> counters;  // filled by getStateInfoString
};
