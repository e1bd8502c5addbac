/*
 * Stores an enclosure's identity and inherits its status and OEM details, so that one record
 * serves both the inventory and the events. The renderings read the fields through the virtual
 * getters.
 */
#pragma once
// Inventory record of one storage enclosure a controller reports.

#include <string>

#include "storage/model/qroStatusInfo.h"
#include "storage/model/qroStorageEnclosureOEMInfo.h"

class qroStorageEnclosureInfo : public virtual qroInventoryBase,
                                public qroStatusInfo,
                                public qroStorageEnclosureOEMInfo {
public:
    // {"Type": "StorageEnclosure", "Data": {identity, "Oem"}, "EventInfo": ""}
    Json::Value getVariableData() const override;
    // Identity, "Status" and "Oem".
    Json::Value getInventoryData() const override;

    virtual std::string getFirmwareVersion() const { return FirmwareVersion; }
    virtual void setFirmwareVersion(std::string version) { FirmwareVersion = std::move(version); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string model) { Model = std::move(model); }
    // Free text, independent of the enumerated kind that the OEM base returns from
    // getEnclosureType.
    virtual std::string getType() const { return Type; }
    virtual void setType(std::string type) { Type = std::move(type); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string part) { PartNumber = std::move(part); }
    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string serial) { SerialNumber = std::move(serial); }

protected:
    std::string FirmwareVersion;
    std::string Model;
    std::string Type;  // the enclosure's own type text
    std::string PartNumber;
    std::string SerialNumber;

private:
    // Builds a new object on each call, so both renderings can add their own keys to it. A field
    // added here shows up in the inventory and in the events alike.
    Json::Value identity() const;
};
