#pragma once
// The generic storage controller: identity, port names, current and
// previous inventory, event switches and the recursive lock that guards
// them. Subclasses (one per controller family) replace the discovery and
// event operations; what they keep runs here.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "storage/controller/IqroStorageController.h"

class qroStorageController : public IqroStorageController {
public:
    // Event switches in eventFlags.
    static constexpr uint32_t EVENT_PORT_STATUS_BY_SUBCLASS = 1;   // no generic port polling or controller events
    static constexpr uint32_t EVENT_DRIVE_STATUS_BY_SUBCLASS = 2;  // no generic drive polling or drive events
    static constexpr uint32_t EVENT_ENABLED = 4;

    qroStorageController();
    ~qroStorageController() override = default;

    // Rebuilds the controller record from the catalogue, the ports' SCSI
    // host entries and the location service; always 0.
    int discoverInventory(qroStorageControllerInfo& info) override;
    // Drives behind this PCI function under /sys/class/scsi_device, then
    // the list synchronisation; out gets them without placeholders. 0.
    int discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) override;
    // Add nothing and succeed.
    int discoverLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) override;
    int discoverStorageEnclosureInventory(std::vector<qroStorageEnclosureInfo>& enclosures) override;
    // Same chipset id, board id and PCI location; the host path is not compared.
    bool isMatchingController(unsigned int pciId, unsigned int subsysId, char* pciLocation,
                              char* hostPath) override;

    // false (and nothing changes) once the controller is removed.
    bool enableEvents() override;
    bool isEventsEnabled() override { return true; }
    bool disableEvents() override;
    // Re-reads port and drive status and raises their events (events on,
    // not removed).
    void poll() override;
    // Marks the controller removed (once), takes its ports and drives
    // offline with their events, and gives up the list reference.
    void processDeviceRemoval() override;
    // Takes over the records and event switches of the object the same
    // controller had before.
    void processDeviceAddition(IqroStorageController* previous) override;

    uint32_t getChipsetID() const override { return chipsetID; }
    uint32_t getBoardID() const override { return boardID; }
    std::string getPciLocation() const override { return pciLocation; }
    std::vector<std::string> getPortVector() const override { return portList; }
    std::string getPort(size_t index) const override { return portList[index]; }
    void setPort(size_t index, std::string& name) override { portList[index] = name; }
    void addPort(std::string& name) override { portList.push_back(name); }
    void clearPortList() override { portList.clear(); }
    size_t getPortListSize() const override { return portList.size(); }
    void deletePort(size_t index) override;
    uint8_t getFamilyFlags() const override { return familyFlags; }
    bool getNewDevice() const override { return newDevice; }
    void setNewDevice(bool isNew) override { newDevice = isNew; }
    bool getFoundOnFirstDiscoveryPass() const override { return foundOnFirstDiscoveryPass; }

    void getInventory(qroStorageControllerInfo& info) override;
    qroStorageControllerInfo getInventory() override;
    void getPhysicalDrivesInventory(std::vector<qroDiskInfo>& drives) override;
    std::vector<qroDiskInfo> getPhysicalDrivesInventory() override;
    void getLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) override;
    std::vector<qroLogicalDiskInfo> getLogicalDiskInventory() override;
    void getStorageEnclosureInventory(std::vector<qroStorageEnclosureInfo>& enclosures) override;
    std::vector<qroStorageEnclosureInfo> getStorageEnclosureInventory() override;

    // The number after "/host" in the port's name; -1 when none.
    int getHostNumberForControllerPort(size_t port) override;
    // The number after "/ata" in the port's link target; -1 when none.
    int getATADeviceNumberForControllerPort(size_t port) override;
    // Port 0's "firmware_revision" / "board_tracer"; malloc'ed, null when
    // unreadable or empty.
    char* discoverFirmwareVersion() override;
    char* discoverSerialNumber() override;
    void discoverManufacturer(std::string& manufacturer) override;
    // State and health from the port's "state" attribute, with the
    // 60-second grace for a port in recovery; always 0.
    int discoverControllerPortStatus(qroStorageControllerPortInfo& port) override;
    int discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) override;
    void discoverPhysicalDiskManufacturer(qroDiskInfo drive, std::string& manufacturer) override;
    int discoverPhysicalDiskStatus(qroDiskInfo& drive) override;
    bool validatePhysicalDisk(qroDiskInfo& drive) override;
    // State, health and event text folded from the port records.
    void computeControllerStatus() override;
    std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) override;
    void populateDeviceNameMap() override {}
    // The key's device name, "" when it has none.
    std::string getLogicalDeviceName(std::string key) override;
    // The lists as they stand become the previous ones, so the next
    // comparison starts from them.
    void synchronizePhysicalDrivesInventory() override;
    void synchronizeLogicalDiskInventory() override;

    // The generic claim: a controller for any model of the catalogue.
    static bool claimDevice(uint32_t pciId, uint32_t subsysId, std::string& pciLocation, bool firstDiscoveryPass,
                            qroStorageController** out);
    // No fixed number of ports.
    size_t getMaxSupportedControllerPorts() { return 0; }
    // Controller events 397/398 from prevControllerInfo to controllerInfo;
    // true when one was raised. The caller holds controllerLock.
    bool generateEventOnStatusChange();
    // Drive events 538/539/540 between two records of a drive; true when
    // one was raised.
    bool generateEventOnStatusChange(qroDiskInfo* current, qroDiskInfo* previous);

protected:
    // eventFlags under controllerLock.
    uint32_t readEventFlags();
    bool controllerEventsOn();  // eventFlags & 5 == 4
    bool driveEventsOn();       // eventFlags & 6 == 4

    uint32_t chipsetID = 0;  // device id << 16 | vendor id
    uint32_t boardID = 0;    // subsystem device id << 16 | subsystem vendor id
    std::string pciLocation;  // "%04x:%02x:%02x.%x"
    std::vector<std::string> portList;  // SCSI host path of each port, in port-record order
    uint8_t familyFlags = 0;
    bool newDevice = true;
    bool foundOnFirstDiscoveryPass = false;
    // Guarded by controllerLock, from here to prevStorageEnclosures.
    qroStorageControllerInfo controllerInfo;
    std::vector<qroDiskInfo> physicalDrives;
    std::vector<qroLogicalDiskInfo> logicalDisks;
    std::vector<qroStorageEnclosureInfo> storageEnclosures;
    std::map<std::string, std::string> deviceNameMap;
    uint32_t eventFlags = 0;
    qroStorageControllerInfo prevControllerInfo;
    std::vector<qroDiskInfo> prevPhysicalDrives;
    std::vector<qroLogicalDiskInfo> prevLogicalDisks;
    std::vector<qroStorageEnclosureInfo> prevStorageEnclosures;
    // Recursive: the polling and removal work calls operations that take it again.
    std::recursive_mutex controllerLock;
    int32_t lastControllerEventKind = -1;  // 0 after an event 397, 1 after a 398
};
