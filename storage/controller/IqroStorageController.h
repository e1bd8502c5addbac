#pragma once
// The storage controller as every holder reaches it. Whoever hands a
// controller out hands out one reference with it (qroRemoveLock); the
// receiver releases it when done.
//
// A factory's list holds one reference of each listed controller. That list
// reference is given up by processDeviceRemoval, which a factory calls only
// for a controller it is taking out of its list; every implementation starts
// with markRemoved() and does nothing when the controller was already
// marked, so the list reference is released exactly once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/controller/qroRemoveLock.h"
#include "storage/controller/qroStorageEventInfoType.h"
#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/model/qroStorageControllerInfo.h"
#include "storage/model/qroStorageControllerPortInfo.h"
#include "storage/model/qroStorageEnclosureInfo.h"

class IqroStorageController : public qroRemoveLock {
public:
    ~IqroStorageController() override = default;

    // Discovery into the caller's record and lists; negative on failure.
    virtual int discoverInventory(qroStorageControllerInfo& info) = 0;
    virtual int discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) = 0;
    virtual int discoverLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) = 0;
    virtual int discoverStorageEnclosureInventory(std::vector<qroStorageEnclosureInfo>& enclosures) = 0;
    virtual bool isMatchingController(unsigned int pciId, unsigned int subsysId, char* pciLocation,
                                      char* hostPath) = 0;

    virtual bool enableEvents() = 0;
    virtual bool isEventsEnabled() = 0;
    virtual bool disableEvents() = 0;
    virtual void poll() = 0;
    // Gives up the list reference (see above); may destroy the object.
    virtual void processDeviceRemoval() = 0;
    // previous: the object the same controller had before, or null.
    virtual void processDeviceAddition(IqroStorageController* previous) = 0;

    virtual uint32_t getChipsetID() const = 0;
    virtual uint32_t getBoardID() const = 0;
    virtual std::string getPciLocation() const = 0;
    // Port names; an index must be below getPortListSize(), unchecked.
    virtual std::vector<std::string> getPortVector() const = 0;
    virtual std::string getPort(size_t index) const = 0;
    virtual void setPort(size_t index, std::string& name) = 0;
    virtual void addPort(std::string& name) = 0;
    virtual void clearPortList() = 0;
    virtual size_t getPortListSize() const = 0;
    virtual void deletePort(size_t index) = 0;
    virtual uint8_t getFamilyFlags() const = 0;
    virtual bool getNewDevice() const = 0;
    virtual void setNewDevice(bool isNew) = 0;
    virtual bool getFoundOnFirstDiscoveryPass() const = 0;

    // Copies of the current records, taken under the controller's lock.
    virtual void getInventory(qroStorageControllerInfo& info) = 0;
    virtual qroStorageControllerInfo getInventory() = 0;
    virtual void getPhysicalDrivesInventory(std::vector<qroDiskInfo>& drives) = 0;
    virtual std::vector<qroDiskInfo> getPhysicalDrivesInventory() = 0;
    virtual void getLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) = 0;
    virtual std::vector<qroLogicalDiskInfo> getLogicalDiskInventory() = 0;
    virtual void getStorageEnclosureInventory(std::vector<qroStorageEnclosureInfo>& enclosures) = 0;
    virtual std::vector<qroStorageEnclosureInfo> getStorageEnclosureInventory() = 0;

    virtual int getHostNumberForControllerPort(size_t port) = 0;
    virtual int getATADeviceNumberForControllerPort(size_t port) = 0;
    // Allocated with malloc (the caller frees); null on failure.
    virtual char* discoverFirmwareVersion() = 0;
    virtual char* discoverSerialNumber() = 0;
    virtual void discoverManufacturer(std::string& manufacturer) = 0;
    virtual int discoverControllerPortStatus(qroStorageControllerPortInfo& port) = 0;
    virtual int discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) = 0;
    virtual void discoverPhysicalDiskManufacturer(qroDiskInfo drive, std::string& manufacturer) = 0;
    virtual int discoverPhysicalDiskStatus(qroDiskInfo& drive) = 0;
    virtual bool validatePhysicalDisk(qroDiskInfo& drive) = 0;
    virtual void computeControllerStatus() = 0;
    virtual std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) = 0;
    virtual void populateDeviceNameMap() = 0;
    virtual std::string getLogicalDeviceName(std::string key) = 0;
    virtual void synchronizePhysicalDrivesInventory() = 0;
    virtual void synchronizeLogicalDiskInventory() = 0;

protected:
    IqroStorageController() = default;
};
