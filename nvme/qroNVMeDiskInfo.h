#pragma once
// Inventory record of one NVMe drive in its role as a drive (the same device
// is also a controller record). A plain value, copied freely.

#include <cstdint>
#include <string>

#include "nvme/qroNVMeOemInfo.h"
#include "storage/model/qroDiskStatusInfo.h"

class qroNVMeDiskInfo : public virtual qroInventoryBase,
                        public qroDiskStatusInfo,
                        public qroNVMeOemInfo {
public:
    // {"Type": "Drive", "Data": {identity, "Oem": OEM part}, "EventInfo"}
    Json::Value getVariableData() const override;
    // Null: the NVMe manager writes the inventory objects itself.
    Json::Value getInventoryData() const override { return Json::Value(); }

    virtual std::string getDeviceName() const { return DeviceName; }
    virtual void setDeviceName(std::string name) { DeviceName = std::move(name); }
    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string serial) { SerialNumber = std::move(serial); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string part) { PartNumber = std::move(part); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string model) { Model = std::move(model); }
    virtual int64_t getCapacityBytes() const { return CapacityBytes; }
    virtual void setCapacityBytes(int64_t bytes) { CapacityBytes = bytes; }
    virtual std::string getProtocol() const { return Protocol; }
    virtual void setProtocol(std::string protocol) { Protocol = std::move(protocol); }
    virtual std::string getManufacturer() const { return Manufacturer; }
    virtual void setManufacturer(std::string manufacturer) { Manufacturer = std::move(manufacturer); }
    virtual std::string getMediaType() const { return MediaType; }
    virtual void setMediaType(std::string mediaType) { MediaType = std::move(mediaType); }
    virtual std::string getRevision() const { return Revision; }
    virtual void setRevision(std::string revision) { Revision = std::move(revision); }
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string text) { EventInfoString = std::move(text); }

protected:
    std::string DeviceName;  // the adapter name the data source's commands take
    std::string SerialNumber;
    std::string PartNumber;
    std::string Model;  // the drive's own model number
    int64_t CapacityBytes = 0;
    std::string Protocol;
    std::string Manufacturer;
    std::string MediaType;
    std::string Revision;
    std::string EventInfoString;
};
