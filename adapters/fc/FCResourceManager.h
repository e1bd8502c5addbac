#pragma once
// Fibre Channel HBA manager (kind 0, "FibreChannelDevices"). Reads the
// adapters through the HBA vendor libraries (hbaLoader.h), keeps one record
// per adapter and its JSON list, checks the port states between builds and
// raises an event when a port's state changes as the event rule says.
//
// Loop: every wait lasts one whole refresh interval (30 seconds when it is
// configured as 0 or less); with an interval above 10 seconds the builds
// come two intervals apart with one port-state check between them, and a
// check that finds a change rebuilds at once. A build asks the aggregator
// for a push only when the ninth readiness query found no cache.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "adapters/fc/qroFCDeviceInfo.h"
#include "common/qroTables.h"
#include "core/qroRecordCache.h"
#include "core/qroResourceManager.h"

class FCResourceManager : public qroResourceManager {
public:
    static FCResourceManager* getInstance();

    // Ordinary objects (the test-event server makes one per request) start
    // no thread and touch no hardware.
    FCResourceManager();
    ~FCResourceManager();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    // 0: the current list; 1: a build is running (or the list is locked),
    // the list as it was when that build began.
    int getInventoryJsonObject(std::vector<Json::Value>& records) override;
    int getInventoryJsonTexts(int type, std::shared_ptr<const qroRecordTexts>& texts) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Raises a test event for a canned adapter record at the given location.
    void generateTestEvent(int eventId, std::string phyLoc);

    static std::string getDescription(int eventId);
    void jsonInventory(Json::Value& out, qroFCDeviceInfo& record);
    Json::Value getVariableData(qroFCDeviceInfo record, int eventId);
    // Event id and service flag for a port state change of the adapter
    // with this name and node name against its record of the previous build
    // (two adapters may report one node name); an adapter whose name the
    // previous build did not have is compared by its node name alone.
    void compareStatusAndFetchEventAttributes(QRO_RESOURCE_STATE state, QRO_RESOURCE_HEALTH health,
                                              std::string nodeWWN, int& eventId, bool& serviceEvent,
                                              const std::string& adapterName);
    void fetchFCEventInfo(QRO_RESOURCE_STATE state, QRO_RESOURCE_STATE previousState, int& eventId,
                          bool& serviceEvent);
    // True when an adapter's port state differs from the one the last build
    // recorded (the remaining adapters are then not read).
    bool waitOnPortState(int unused = 0);

    bool loadLibrary();
    void unLoadLibrary();
    void discoverInstances();
    bool openAdapter(qroFCDeviceInfo& record);
    void closeAdapter(uint32_t hbaHandle);
    void backupInventory();
    void createJsonStringUsingJsonCpp();
    std::vector<qroFCDeviceInfo> getFCInventory();
    std::vector<qroFCDeviceInfo> getPreviousFCInventory();

    // Reading one opened adapter (FCResourceManagerHbaData.cpp).
    // 0 when everything was read; 1 when the adapter attributes were not
    // (the record is unchanged); 2 when no port's attributes were (the
    // state is Unknown). Otherwise the state is that of the last readable
    // port. A failed call gets one warning per adapter, call and build.
    int getFcHbaData(qroFCDeviceInfo& record);
    static QRO_RESOURCE_STATE getState(int hbaPortState);
    static QRO_RESOURCE_HEALTH getHealth(QRO_RESOURCE_STATE state);
    static std::string WWNtoString(const uint8_t* wwn);
    // (physical location, description) of a PCI address.
    std::pair<std::string, std::string> getOemValues(std::string pciAddress);
    // "" when the ids are not in the model table or the platform is none of
    // the three.
    std::string getFcaHostCntlrPartNumber(std::string vendor, std::string device,
                                          std::string subVendor, std::string subDevice);

private:
    bool haveRecords();
    // After a failed read (getFcHbaData's result) or open: the adapter's last
    // known record or state from the previous build. False when there is none.
    bool keepLastKnown(qroFCDeviceInfo& record, int read);
    // The previous build's record of the adapter of this name (and node name,
    // when given); null when there is none.
    const qroFCDeviceInfo* earlierRecordOf(const std::string& adapterName,
                                           const std::string* nodeWWN) const;
    // Once per node name: an adapter of another name in this build reports it too.
    void warnRepeatedNode(const qroFCDeviceInfo& record);
    // True the first time in this build that this adapter's call fails.
    bool firstCallFailure(const qroFCDeviceInfo& record, const std::string& call);
    // One warning per adapter, call and build.
    void warnCallFailed(const qroFCDeviceInfo& record, const std::string& call,
                        const std::string& outcome);
    // PCI address of the adapter with this node name. When the host's maps
    // lack it, a build runs them again (once per build) while their last
    // reading failed, or for a name no reading since a good one was asked for.
    std::string pciAddressOf(const std::string& nodeWWN);
    void readHostMaps();

    std::vector<qroFCDeviceInfo> fcDeviceList;      // guarded by mlock
    std::vector<qroFCDeviceInfo> prevFcDeviceList;  // guarded by mlock
    std::map<int, QRO_RESOURCE_STATE> lastPortState;
    qroRecordCache inventory;  // FCInventory and its copy from before the running build
    std::atomic<size_t> inventorySize{0};  // records in FCInventory

    std::mutex mlock;  // held for a whole build, and by each try of isRunning
    std::mutex cmutex;
    std::condition_variable cond;
    std::atomic<bool> stopFC{false};
    // Written by the manager thread alone.
    bool refreshCache = true;
    bool checkPortState = false;
    time_t lastRefreshTime = 0;
    bool fcVendorLibraryLoaded = false;
    std::atomic<int> NumFcaEntries{0};  // the latest discovery's adapter count
    // The host's FC maps: whether their last reading was good, whether init
    // read them for the first build, the node names a reading for a build
    // lacked since the last good one, and what the running pass may do.
    bool hostMapsGood = false;
    bool hostMapsFresh = false;
    std::set<std::string> hostMapsLacked;
    enum { MapsNotRead, MapsMayRead, MapsReadForPass } hostMapsPass = MapsNotRead;
    std::set<std::string> warnedCalls;     // adapter and call warned about in this build
    std::set<std::string> repeatedNodesWarned;

    // PCI id texts by PCI address, kept for the manager's life.
    std::map<std::string, std::pair<std::string, std::string>> vendorDevice;
    std::map<std::string, std::pair<std::string, std::string>> subVendorDevice;
};
