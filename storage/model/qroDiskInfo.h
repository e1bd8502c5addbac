#pragma once
// Inventory record of one physical drive behind a storage controller: its
// identity, how the host reaches it, the flags the health code keeps between
// polls, its status and bay. A plain value; copies share the SG handle number,
// which the record does not own.

#include <cstdint>
#include <string>

#include "storage/model/qroDiskPhyLoc.h"
#include "storage/model/qroDiskStatusInfo.h"

enum TRISTATE_BOOL : int32_t {
    TRISTATE_UNSET = -1,
    TRISTATE_FALSE = 0,
    TRISTATE_TRUE = 1,
};

class qroDiskInfo : public virtual qroInventoryBase, public qroDiskStatusInfo, public qroDiskPhyLoc {
public:
    // {"Type": "Drive", "Data": {identity, "Oem": bay}, "EventInfo"}
    Json::Value getVariableData() const override;
    // Null: the inventory document builds drive entries from the fields.
    Json::Value getInventoryData() const override;

    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string serial) { SerialNumber = std::move(serial); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string part) { PartNumber = std::move(part); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string model) { Model = std::move(model); }
    virtual unsigned long getCapacityBytes() const { return CapacityBytes; }
    virtual void setCapacityBytes(unsigned long bytes) { CapacityBytes = bytes; }
    virtual std::string getProtocol() const { return Protocol; }
    virtual void setProtocol(std::string protocol) { Protocol = std::move(protocol); }
    virtual std::string getManufacturer() const { return Manufacturer; }
    virtual void setManufacturer(std::string manufacturer) { Manufacturer = std::move(manufacturer); }
    virtual std::string getMediaType() const { return MediaType; }
    virtual void setMediaType(std::string type) { MediaType = std::move(type); }
    virtual std::string getRevision() const { return Revision; }
    virtual void setRevision(std::string revision) { Revision = std::move(revision); }
    virtual std::string getOSDeviceName() const { return OSDeviceName; }
    virtual void setOSDeviceName(std::string name) { OSDeviceName = std::move(name); }
    virtual std::string getOSSCSILink() const { return OSSCSILink; }
    virtual void setOSSCSILink(std::string link) { OSSCSILink = std::move(link); }
    virtual int getOSSGHandle() const { return OSSGHandle; }
    virtual void setOSSGHandle(int handle) { OSSGHandle = handle; }
    virtual int getATAMajorRevision() const { return ATAMajorRevision; }
    virtual void setATAMajorRevision(int revision) { ATAMajorRevision = revision; }
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string text) { EventInfoString = std::move(text); }
    virtual bool getIfTempPageSupported() const { return IfTempPageSupported; }
    virtual void setIfTempPageSupported(bool supported) { IfTempPageSupported = supported; }
    virtual bool getIfSSDWearPageSupported() const { return IfSSDWearPageSupported; }
    virtual void setIfSSDWearPageSupported(bool supported) { IfSSDWearPageSupported = supported; }
    virtual bool getDeviceMissing() const { return DeviceMissing; }
    virtual void setDeviceMissing(bool missing) { DeviceMissing = missing; }
    virtual TRISTATE_BOOL getPreferSCModelNumber() const { return PreferSCModelNumber; }
    virtual void setPreferSCModelNumber(TRISTATE_BOOL prefer) { PreferSCModelNumber = prefer; }

protected:
    std::string SerialNumber;
    std::string PartNumber;
    std::string Model;
    unsigned long CapacityBytes = 0;
    std::string Protocol;
    std::string Manufacturer;
    std::string MediaType;  // "HDD" or "SSD" once known
    std::string Revision;
    std::string OSDeviceName;
    std::string OSSCSILink;
    int OSSGHandle = -1;  // negative when none is open
    int ATAMajorRevision = 0;
    std::string EventInfoString;
    bool IfTempPageSupported = true;  // cleared once the drive says it has no such page
    bool IfSSDWearPageSupported = true;
    bool DeviceMissing = false;  // an offline placeholder of a drive that has gone
    TRISTATE_BOOL PreferSCModelNumber = TRISTATE_UNSET;
};
