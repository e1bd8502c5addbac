// Raising MegaRAID events through the storage manager.

#include "storage/megaraid/qroMegaRAIDEventRaise.h"

#include "common/qroLogLine.h"
#include "storage/sas/SASResourceManager.h"

namespace qroMegaRAIDEvents {

namespace {

// An empty location is printed as [], which is how a volume event shows up in the log.
void logRaise(int eventId, const std::string& location, bool isServiceEvent) {
    qrolog::line(qrolog::Level::Debug, "STOR_MR", __LINE__, "Raising event %d @ [%s] (service event: %s)", eventId,
                 location.c_str(), isServiceEvent ? "true" : "false");
}

} // namespace

// The debug line is written before delivery, so it is there even when the storage manager then
// drops the event.
void raiseEvent(int eventId, const std::string& physicalLocation, bool isServiceEvent, qroInventoryBase& item) {
    logRaise(eventId, physicalLocation, isServiceEvent);
    SASResourceManager::generateEvent(eventId, physicalLocation, isServiceEvent, item);
}

// The empty string serves the log line alone; the storage manager is called through its overload
// without a location.
void raiseEvent(int eventId, bool isServiceEvent, qroInventoryBase& item) {
    logRaise(eventId, std::string(), isServiceEvent);
    SASResourceManager::generateEvent(eventId, isServiceEvent, item);
}

} // namespace qroMegaRAIDEvents
