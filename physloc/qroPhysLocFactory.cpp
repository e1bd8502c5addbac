/*
 * Picks a location interface by comparing the platform family text with a small table, then
 * creates and initialises the match. The mock takes its place when no row matches or Initialize
 * fails. getPhysLocInterface makes that choice under factoryLock and publishes the result, so
 * later calls cost one atomic load.
 */
#include "physloc/qroPhysLocFactory.h"

#include "common/qroUtils.h"
#include "common/qroLogLine.h"
#include "physloc/qroBrioPhysLocInterface.h"
#include "physloc/qroMockPhysLocInterface.h"
#include "physloc/qroSarnPhysLocInterface.h"

#include <string>

std::atomic<qroPhysLocInterface*> qroPhysLocFactory::pllInterface{nullptr};
std::mutex qroPhysLocFactory::factoryLock;

namespace {

const char* const MODULE = "PL_FACT";

using Creator = qroPhysLocInterface* (*)();

struct PlatformInterface {
    const char* platformId;
    Creator create;
};

// Compared whole and case-sensitively, in this order.
const PlatformInterface platformInterfaces[] = {
    {"1590PID02020001", __qroBrioPhysLocInterface__getInstance},
    {"1590PID03020102", __qroSarnPhysLocInterface__getInstance},
    {"1590PID03020101", __qroSarnPhysLocInterface__getInstance},
};

// Called with factoryLock held, so two threads cannot initialise an interface through here at
// once. The first matching row decides: for "1590PID03020101" two rows are passed over and the
// third creates the object.
qroPhysLocInterface* choose() {
    const std::string platform = qroUtils::getPlatformFamily();
    for (const PlatformInterface& candidate : platformInterfaces) {
        if (platform != candidate.platformId)
            continue;
        qroPhysLocInterface* chosen = candidate.create();
        if (chosen->Initialize())
            return chosen;
        // The failed interface is kept as it is and never tried again.
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Physical location will be reported by QRO as FFFFFFFFFFFFFFFF for all FRUs.");
        return __qroMockPhysLocInterface__getInstance();
    }
    qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                 "Unable to determine platform type [%s]. Physical location will be reported by QRO as "
                 "FFFFFFFFFFFFFFFF for all FRUs.",
                 platform.c_str());
    return __qroMockPhysLocInterface__getInstance();
}

} // namespace

qroPhysLocInterface* qroPhysLocFactory::getPhysLocInterface() {
    qroPhysLocInterface* chosen = pllInterface.load(std::memory_order_acquire);
    if (chosen)
        return chosen;
    std::lock_guard<std::mutex> lock(factoryLock);
    // Another thread may have finished the choice while this one waited for the lock. Without this
    // second look, Initialize would run again.
    chosen = pllInterface.load(std::memory_order_acquire);
    if (!chosen) {
        chosen = choose();
        pllInterface.store(chosen, std::memory_order_release);
    }
    return chosen;
}
