#pragma once
// Storage manager (kind 2, "StorageControllers"). On its own thread it
// drives every registered controller factory: builds the storage inventory
// (controllers, drives, volumes, enclosures) and its JSON, polls the
// devices between builds and shuts the factories down when it stops. The
// aggregator is served the JSON by type and never waits for a build: while
// one runs it gets the copy of the last completed build.
//
// Lock order: cache_lock before prevInventoryLock and before a factory's
// lock; rm_cmutex before the aggregator's mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/qroClock.h"
#include "core/qroResourceManager.h"
#include "storage/controller/IqroStorageControllerFactory.h"
#include "storage/controller/qroSubjectShutdownNotifier.h"
#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroInventoryBase.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/model/qroStorageControllerInfo.h"
#include "storage/model/qroStorageEnclosureInfo.h"

class SASResourceManager : public qroResourceManager {
public:
    static SASResourceManager* getInstance();

    // Ordinary objects (the test-event server makes one per request) start
    // no thread; they share the class-wide state below.
    SASResourceManager();
    ~SASResourceManager();

    void cacheBuild() override;
    // Returns once the loop has shut the factories down (or a bounded wait
    // for it has run out).
    void stopResourceManagerJob() override;
    // Initialises every registered factory, then runs the loop.
    void init() override;
    void startInventory() override;
    // Nothing for this kind.
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    // Types 0 or 1 controllers, 2 drives, 3 volumes, 4 enclosures. 0: the
    // current lists; 1: a build was running, the previous copy.
    int getInventoryJsonObject2(int type, std::vector<Json::Value>& records) override;
    int getInventoryJsonTexts(int type, qroSharedRecordTexts& texts) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // From any thread. A build at the loop's next turn; requests made while
    // one runs give exactly one more right after it.
    static void invalidateInventoryCache();
    // The next build, whenever it runs, asks the aggregator for a push.
    static void sendInventorytToRMCOnCacheBuild();
    // Whether a registered factory lists the model (PCI id device << 16 |
    // vendor; subsystem id subsystem device << 16 | subsystem vendor).
    static bool isControllerModelSupported(uint32_t pciId, uint32_t subsystemId);

    // Storage events (module "SASHBA", source "QRO", the item's payload);
    // each blocks until the event handler has sent or dropped the event.
    // Controller and drive events carry the unit's location.
    static void generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                              qroInventoryBase& item);
    // Volume events: no location, no part number.
    static void generateEvent(int eventId, bool isServiceEvent, qroInventoryBase& item);
    // Raises a storage test event for a canned controller, drive or volume
    // record; a location that is not 16 hex digits becomes "FFFFFFFFFFFFFFFF".
    static void generateTestEvent(int eventId, std::string physicalLocation, bool isServiceEvent);

    // Class-wide state, shared by every instance.
    static std::mutex cache_lock;         // the record lists and the current JSON lists
    static std::mutex prevInventoryLock;  // the previous JSON lists
    static std::mutex rm_cmutex;          // the three requests below and the loop's wait
    static std::condition_variable rm_cond;
    static std::mutex rmstop_cmutex;      // condSignal
    static std::condition_variable rmstop_cond;
    static bool condSignal;          // the loop has finished its stop work
    static bool stopSAS;             // a stop has been requested
    static bool refreshCache;        // a build has been requested (true at load)
    static bool sendInventoryToRMC;  // the next build asks for a push
    // Monotonic; manager thread only. Empty before the first poll or build.
    static std::optional<qroClock::TimePoint> lastPollTime;
    static std::optional<qroClock::TimePoint> lastRefreshTime;
    static std::atomic<bool> _cacheBuildInProgress;  // read without cache_lock by the serving path

private:
    // Collection of one build (inventory collection), under cache_lock.
    int getInventory();
    void collectController(IqroStorageController* controller, bool logStatistics);
    // Enclosure collation.
    void collateAndFinalizeStorageEnclosures();
    qroStorageEnclosureInfo* findMatchingStorageEnclosure(std::vector<qroStorageEnclosureInfo>& collated,
                                                          qroStorageEnclosureInfo& candidate);
    // The four current JSON lists from the record lists.
    void createJsonStringUsingJsonCpp();

    void pollDevices();
    void processResourceManagerStop();
    void backupInventory();
    void fetchPrevInventoryOfType(int type, qroSharedRecordTexts& texts);
    int handOutTexts(int type, qroSharedRecordTexts& texts);
    qroSharedRecordTexts* currentListOfType(int type);
    qroSharedRecordTexts* previousListOfType(int type);

    std::vector<qroStorageControllerInfo> ControllerInfoList;
    std::vector<qroDiskInfo> DiskInfoList;
    std::vector<qroLogicalDiskInfo> LogicalDiskInfoList;
    std::vector<qroStorageEnclosureInfo> StorageEnclosureInfoList;
    qroSharedRecordTexts ControllerInventory;  // as their texts
    qroSharedRecordTexts PrevControllerInventory;
    qroSharedRecordTexts DiskInventory;
    qroSharedRecordTexts PrevDiskInventory;
    qroSharedRecordTexts LogicalDiskInventory;
    qroSharedRecordTexts PrevLogicalDiskInventory;
    qroSharedRecordTexts StorageEnclosureInventory;
    qroSharedRecordTexts PrevStorageEnclosureInventory;
    qroSubjectShutdownNotifier ShutdownNotifier;
};
