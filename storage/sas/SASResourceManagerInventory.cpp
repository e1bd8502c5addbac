// Collection step of a storage cache build: every registered factory's
// controllers fill the manager's record lists.

#include <time.h>

#include <iterator>

#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/sas/SASResourceManager.h"

namespace {

// Walks the registered factories, asks each for its controllers and appends what these report to
// the four record lists. Each controller is queried in a fixed order: its own record, drives,
// volumes, enclosures. The references to a factory's controllers are dropped once they have been
// read, and enclosure collation runs last over the combined list. Records are added to whatever
// the lists already hold, so those of an earlier build must be gone beforehand.
const char* const MODULE = "SAS_RM";

// Gives back the one reference each pointer carries, then empties the vector so that no released
// pointer stays reachable through it.
void releaseAll(std::vector<IqroStorageController*>& controllers) {
    for (IqroStorageController* controller : controllers)
        controller->release();
    controllers.clear();
}

template <typename Record>
void append(std::vector<Record>& to, std::vector<Record>& from) {
    to.reserve(to.size() + from.size());  // the lists stay for the process's life: no room to spare
    // Moves the records, leaving the source elements in an unspecified state; callers must not
    // read them afterwards.
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

// A failing factory or controller costs its own records but not the build, so the result is 0 in
// either case.
int SASResourceManager::getInventory() {
    const bool logStatistics = qroConfig::getInstance()->isRMStatisticsLoggingEnabled();
    std::vector<IqroStorageControllerFactory*>& registry =
        qroRegistryManager<IqroStorageControllerFactory*>::_registryList();
    for (size_t i = 0; i < registry.size(); ++i) {
        std::vector<IqroStorageController*> controllers;
        int status = registry[i]->discoverControllers(controllers);
        if (status < 0) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "discoverControllers() completed with %d.",
                         status);
            // Whatever a failing factory left in the vector carries a
            // reference all the same.
            releaseAll(controllers);
            continue;
        }
        // The controllers are used before releaseAll, since a pointer may be invalid once its
        // reference is gone.
        for (IqroStorageController* controller : controllers)
            collectController(controller, logStatistics);
        releaseAll(controllers);
    }
    // Has to wait for the last factory: segments of one enclosure can come from different
    // controllers.
    collateAndFinalizeStorageEnclosures();
    return 0;
}

// Results go into local vectors first, so a step that fails halfway adds nothing of its own. If
// the volume step fails, for example, the controller and its drives stay listed, but volumes,
// enclosures and enableEvents are left out.
void SASResourceManager::collectController(IqroStorageController* controller, bool logStatistics) {
    qroStorageControllerInfo record;
    std::vector<qroDiskInfo> drives;
    std::vector<qroLogicalDiskInfo> volumes;
    std::vector<qroStorageEnclosureInfo> enclosures;
    timespec start{};
    if (logStatistics)
        clock_gettime(CLOCK_MONOTONIC, &start);

    // A failing step abandons the controller; what came before it stays.
    if (controller->discoverInventory(record) < 0)
        return;
    ControllerInfoList.push_back(record);
    if (controller->discoverPhysicalDiskInventory(drives) < 0)
        return;
    append(DiskInfoList, drives);
    if (controller->discoverLogicalDiskInventory(volumes) < 0)
        return;
    append(LogicalDiskInfoList, volumes);
    if (controller->discoverStorageEnclosureInventory(enclosures) < 0)
        return;
    append(StorageEnclosureInfoList, enclosures);
    // Reached just when all four steps have succeeded.
    controller->enableEvents();

    // Nanoseconds are cut to hundredths: 3 s and 70000000 ns print as 3.07, the precision in the
    // format supplying the leading zero. An abandoned controller logs no time.
    if (logStatistics) {
        timespec end{};
        timespec taken{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        qroUtils::diffTimespec(end, start, taken);
        qrolog::line(qrolog::Level::Info, MODULE, __LINE__,
                     "Time taken to gather complete inventory from [%s, SN %s] @ [%s]: [%ld.%.2ld] seconds",
                     record.getModel().c_str(), record.getSerialNumber().c_str(),
                     record.getDescription().c_str(), static_cast<long>(taken.tv_sec),
                     taken.tv_nsec / 10000000L);
    }
}
