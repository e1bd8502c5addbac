#pragma once
// Ethernet adapter manager (kind 3, "EthernetDevices"): one record per
// interface the host lists, rebuilt every configured interval on a grid of
// 10-second waits, with a link poll between two builds; a change of state
// and health that the adapter rule names becomes an event.

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "adapters/nic/PhyAdapterInventory.h"
#include "core/qroRecordCache.h"
#include "core/qroResourceManager.h"

class NICResourceManager : public qroResourceManager {
public:
    static NICResourceManager* getInstance();

    // Ordinary objects (the test-event server makes one per request) start
    // no thread and touch no hardware.
    NICResourceManager();
    ~NICResourceManager();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    // 0: the current list; 1: a build runs, the list from before it.
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    int getInventoryJsonTexts(int type, std::shared_ptr<const qroRecordTexts>& texts) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // A test event for a canned adapter record (ids 678, 680, 1384, 1390).
    void generateTestEvent(int eventId, std::string phyLoc);
    std::string getDescription(int eventId);
    // The record's inventory object without "Status".
    void populateInventory(Json::Value& out, PhyAdapterInventory& record);
    // "Type", "Data" and "EventInfo"; null when the record has no device name.
    Json::Value getVariableData(PhyAdapterInventory& record, int eventId);
    void generateEvent(int eventId, std::string phyLoc, bool serviceEvent, PhyAdapterInventory record);

    // Steps of cacheBuild. The records before the build become the previous
    // ones: moved there when replacement (the build's records) takes their
    // place, copied when they stay (null).
    void backupInventory(std::vector<PhyAdapterInventory>* replacement);
    int getInventory();
    // The interfaces of the host's list into found; false when the records
    // before stay instead.
    bool discoverInterfaces(std::vector<PhyAdapterInventory>& found);
    void compareStatusAndGenerateEvent();
    void createJsonStringUsingJsonCpp();

    // {state, health} of the interface's record; empty when there is none.
    static std::vector<std::string> getHealthOfIntf(const char* intfName);
    static void updateStateAndHealth(const char* intfName, std::string state, std::string health);

    // The host's interface list as rows of ten fields: 0, or -1 when the
    // list cannot be had or is malformed.
    int getInterfaceDetails(std::vector<std::vector<std::string>>& rows);
    // True when the host now reports a link status other than a record's.
    bool checkLinkState();

    // Records of the latest build that found interfaces, and of the build
    // before it (a build that finds none keeps both).
    static std::vector<PhyAdapterInventory> _NICInfo;
    static std::vector<PhyAdapterInventory> _prevNICInfo;
    static std::mutex mlock;              // _NICInfo and the JSON list
    static std::mutex prevInventoryLock;  // _prevNICInfo; taken after mlock
    // The loop's wait and its flags.
    static std::mutex rm_cmutex;
    static std::condition_variable rm_cond;
    // Set under rm_cmutex; a build also reads it between interfaces.
    static std::atomic<bool> stopNIC;
    static bool refreshCache;
    static bool checkNICState;
    static time_t lastRefreshTime;

private:
    // A failed link poll is said once between two builds.
    static bool pollFailureSaid;
    // The JSON lists: current (NICInventory) and before the running build
    // (prevNICInventory), under type 0.
    qroRecordCache cache;
};
