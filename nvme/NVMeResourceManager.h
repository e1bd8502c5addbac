#pragma once
// Resource manager of kind 4 ("NVMeControllers"): every NVMe drive of the
// host as a storage controller and as a drive. Its loop builds the cache at
// start and at each refresh interval (or on request) and polls every drive's
// SMART health every ten seconds, raising events for changes of health.
//
// Locks, in order: cache_lock before prevInventoryLock; rm_cmutex only after
// cache_lock is released (and before the aggregator's own); rm_cmutex and
// rmstop_cmutex are never held together. Readers on other threads never wait for
// cache_lock while a build runs: they get the copy taken at its start.
//
// Besides the singleton, the test-event server makes short-lived objects for
// NVMe test events; they start nothing.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/qroResourceManager.h"
#include "nvme/qroNVMeDiskInfo.h"
#include "nvme/qroNvmeController.h"
#include "nvme/qroNvmeEventManager.h"
#include "nvme/qroNvmeInventoryManager.h"
#include "nvme/qroNvmeRepeatGate.h"
#include "storage/model/qroStorageControllerInfo.h"

class NVMeResourceManager : public qroResourceManager {
public:
    static NVMeResourceManager* getInstance();

    NVMeResourceManager();
    ~NVMeResourceManager();

    void cacheBuild() override;
    // Returns once the loop has acknowledged the stop (or after a bound).
    void stopResourceManagerJob() override;
    // Runs the loop on the caller's thread until it stops.
    void init() override;
    void startInventory() override;
    // Always 0: the NVMe inventory is handed out by type only.
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    // Types 0 and 1 controllers, 2 drives; 1 when the copy from before the
    // running build was handed out.
    int getInventoryJsonObject2(int type, std::vector<Json::Value>& records) override;
    int getInventoryJsonTexts(int type, qroSharedRecordTexts& texts) override;
    // Whether there is an inventory to show or nothing to show; asks up to
    // three times, five seconds apart.
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // The loop's half of the stop handshake.
    void processResourceManagerStop();
    // A rebuild at the loop's next turn (at once when it waits).
    void invalidateInventoryCache();
    // A push after the next successful build; does not wake the loop.
    void sendInventorytToRMCOnCacheBuild();

    // 0 when discovery completed and the record lists and the JSON lists
    // were refreshed; -1 when the adapter listing failed or a stop cut
    // discovery short. With cache_lock held.
    int getInventory();
    void backupInventory();
    void pollDevices();
    void fetchPrevInventoryOfType(int type, qroSharedRecordTexts& texts);
    int handOutTexts(int type, qroSharedRecordTexts& texts);
    // The JSON lists from the store's records; with cache_lock held.
    void createJsonStringUsingJsonCpp(const qroNvmeInventoryManager::View& records);

    // The loop's decisions at a timed-out wait whose deadline is t (seconds).
    static long long waitStep(long long refreshInterval);
    static bool rebuildDue(long long t, long long lastRefresh, long long refreshInterval,
                           bool requested);
    static bool pollDue(long long t, long long lastPoll);

    static void generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                              qroInventoryBase& item);
    // Test events 835 to 837 (controller) and 538 to 540 (drive) with a canned record.
    static void generateTestEvent(int eventId, std::string physicalLocation, bool isServiceEvent);

private:
    // withBuildAnswers: the poll follows a build in the same turn of the loop
    // and reads the SMART logs that build read.
    void pollDevices(bool withBuildAnswers);
    // Events and the store for one adapter's fresh health reading.
    void trackHealth(const std::string& adapter, const qroStorageControllerInfo& controller,
                     const qroNVMeDiskInfo& drive, const qroNvmeSmartInfo& smart);
    // An adapter whose reads failed in this build keeps the records it had.
    void keepLastRecordsOfFailedReads(const std::vector<std::string>& names,
                                      std::vector<qroStorageControllerInfo>& controllers,
                                      std::vector<qroNVMeDiskInfo>& drives);

    qroSharedRecordTexts ControllerInventory;
    qroSharedRecordTexts prevControllerInventory;
    qroSharedRecordTexts DiskInventory;
    qroSharedRecordTexts prevDiskInventory;
    qroNvmeController nvmeController;
    qroNvmeInventoryManager* inventoryManager;
    qroNvmeEventManager* eventManager;

    std::mutex rm_cmutex;  // refreshCache, stopNVMe (writes), sendInventoryToRMC
    std::condition_variable rm_cond;
    bool refreshCache = true;
    std::atomic<bool> stopNVMe{false};
    bool sendInventoryToRMC = false;
    std::mutex rmstop_cmutex;  // condSignal
    std::condition_variable rmstop_cond;
    bool condSignal = false;
    std::mutex cache_lock;        // record lists, JSON lists, the build
    std::mutex prevInventoryLock; // the previous JSON copies
    std::atomic<bool> _cacheBuildInProgress{false};
    std::atomic<int> numControllers{0};
    long long lastRefreshTime = 0;  // loop thread only
    long long lastPollTime = 0;     // loop thread only
    bool warningMessageLoggedAlready = false;
    qroNvmeRepeatGate listingFailures;  // loop thread only
};
