#pragma once
// Resource manager of kind 1 (HostOSInfo): inventories the host itself once a
// minute into the host record, keeps the start/stop record and raises the OS
// boot events at start-up.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/qroCollectionInfo.h"
#include "core/qroEvent.h"
#include "core/qroHostOSInfo.h"
#include "core/qroResourceManager.h"

enum QROOperation { QRO_START = 0, QRO_STOP = 1 };

// Work files of the memory sample (installation directory, host texts).
extern std::string hostMemFile;  // <dir>/tmp/qro-mem.txt
extern std::string esxtopconf;   // <dir>/data/esxtopconf

class HostResourceManager : public qroResourceManager {
public:
    HostResourceManager();
    ~HostResourceManager();

    static HostResourceManager* getInstance();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Raises a host event with that id (test path).
    void generateTestEvent(int eventId);

    // Steps of a build; called by cacheBuild under mlock.
    void populateHostInfo();
    void populateCollectionInfo();
    void createJsonStringUsingJsonCpp();
    void backupInventory();

    // Machine and free memory in whole GiB, or an empty list.
    std::vector<double> getTotalPhysicalMemory();
    // Copy of the host facts; empty while a build runs.
    std::vector<qroHostOSInfo> getHostInventory();
    // IPv4 addresses of every interface but "lo".
    std::vector<std::string> getIPAddress();

    // The start/stop record and the boot events (manager thread only).
    void qroStartUpFileOperations(QROOperation op);
    long readStartupValue(std::string key);
    void genOSBootLogic();

    // Host texts of the record and its temporary copy.
    static std::string startStopRecordPath();
    static std::string startStopTempPath();

    // Where raised events go; empty restores qroEventHandler::generateEvent.
    using EventSink = std::function<void(const qroEvent&)>;
    static void setEventSink(EventSink sink);
    // Seconds since the epoch; empty restores the system clock.
    using TimeSource = std::function<long()>;
    static void setTimeSource(TimeSource source);
    static long now();

    static std::mutex mlock;
    static std::mutex cmutex;
    static std::condition_variable cond;
    static std::mutex prevInventoryLock;
    static std::atomic<bool> stopHost;
    static std::atomic<bool> refreshCache;
    static long lastRefreshTime;
    static std::atomic<bool> _cacheBuildInProgress;
    static bool getTotalPhysicalMemoryFailureLogged;

private:
    void raiseEvent(const qroEvent& event);

    std::vector<qroHostOSInfo> hostOSInfoList;
    std::vector<Json::Value> HostInventory;
    std::vector<Json::Value> prevHostInventory;
    Json::Value hostInventoryRecord;
    qroCollectionInfo collectionInfo;
    long currentStartTime = 0;
    std::ofstream startStopFile;
};
