#pragma once
// The interface every resource manager implements. The core runtime reaches
// the managers only through these operations (in this dispatch order) and
// through qroFactory. No manager is ever destroyed through the interface, so
// there is no virtual destructor; the protected one keeps anyone from trying.

#include <atomic>
#include <chrono>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

// A list of records as their compact JSON texts, one per record.
using qroRecordTexts = std::vector<std::string>;
using qroSharedRecordTexts = std::shared_ptr<const qroRecordTexts>;
inline size_t qroRecordCount(const qroSharedRecordTexts& texts) { return texts ? texts->size() : 0; }

class qroResourceManager {
public:
    // Set once the manager has completed a cache build; never reset.
    std::atomic<bool> cacheReady{false};
    // The aggregator's last readiness query found no cache: the next
    // completed build must ask for an inventory push.
    std::atomic<bool> pushPending{false};

    virtual void cacheBuild() = 0;
    virtual void stopResourceManagerJob() = 0;
    virtual void init() = 0;
    virtual void startInventory() = 0;
    // 0: current records handed out; 1: a build was running, previous copy.
    virtual int getInventoryJsonObject(std::vector<Json::Value>& records) = 0;
    // Types 1 controllers, 2 drives, 3 volumes, 4 enclosures.
    virtual int getInventoryJsonObject2(int type, std::vector<Json::Value>& records) {
        (void)type;
        (void)records;
        return 0;
    }
    virtual bool getTelemetryJsonObject(Json::Value& telemetry) {
        (void)telemetry;
        return false;
    }
    virtual bool getUtilizationJsonObject(Json::Value& utilization) {
        (void)utilization;
        return false;
    }
    virtual bool getFileServiceJsonObject(std::vector<Json::Value>& files) {
        (void)files;
        return false;
    }
    virtual bool isRunning() = 0;
    virtual bool isInventoryReady(int iteration) = 0;
    // The records of getInventoryJsonObject (type 0) or of
    // getInventoryJsonObject2 (types 1 to 4) as their texts, with the same
    // result; a manager that keeps its records as texts shares them here
    // instead of handing out copies. By default the records, written out.
    virtual int getInventoryJsonTexts(int type, std::shared_ptr<const qroRecordTexts>& texts);

    // How long the stop waits for a manager's thread to end (or acknowledge
    // the stop): kStopWaitSeconds scaled by qroClock, never under
    // kMinStopWaitSeconds, since a time scale shortens the system's own
    // waits, not the time a thread needs on a busy host. A thread still
    // running past it is left behind, so that a stop always finishes.
    static constexpr long long kStopWaitSeconds = 10;
    static constexpr long long kMinStopWaitSeconds = 5;
    static std::chrono::milliseconds stopWaitLimit();

protected:
    qroResourceManager() = default;
    ~qroResourceManager() = default;
    qroResourceManager(const qroResourceManager&) = delete;
    qroResourceManager& operator=(const qroResourceManager&) = delete;

    // First-push protocol, shared by every manager.
    // The readiness answer: writes the manager's info line (statusFormat
    // with 1 or 0 for cacheReady) and, on the aggregator's last query (8),
    // a manager without cache remembers to ask for a push once it has one.
    bool answerInventoryReady(int iteration, const char* statusFormat, const char* module,
                              int line);
    // The same without the info line, for a manager that writes its own.
    bool answerInventoryReady(int iteration) {
        if (iteration == 8 && !cacheReady.load())
            pushPending.store(true);
        return cacheReady.load();
    }
    // End of every completed build: marks the cache ready and, when a push
    // is owed (pushPending, or the manager's own request), logs pushLine
    // as a debug line under module, asks the aggregator for a push and
    // clears pushPending. Returns true when a push was requested.
    bool finishCacheBuild(const char* pushLine, const char* module, int line,
                          bool ownRequest = false);
    // The same for a manager whose own push request is a flag guarded by
    // mutex (a push on its next cache build): the flag is taken and cleared
    // under the mutex, which stays held while the push is asked for.
    bool finishCacheBuild(const char* pushLine, const char* module, int line, std::mutex& mutex,
                          bool& pushOnCacheBuild);
};
