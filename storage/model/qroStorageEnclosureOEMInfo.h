#pragma once
// OEM part of the enclosure records: box number, location, the controller it
// hangs off, its kind and its bay and segment counts.

#include <cstdint>
#include <string>

#include "storage/model/qroInventoryBase.h"

enum QRO_STORAGE_ENCLOSURE_TYPE : uint8_t {
    QRO_STORAGE_ENCLOSURE_TYPE_UNKNOWN = 0,
    QRO_STORAGE_ENCLOSURE_TYPE_CHASSIS_INTERNAL = 1,  // a backplane inside the server chassis
    QRO_STORAGE_ENCLOSURE_TYPE_EXTERNAL = 2,
};

class qroStorageEnclosureOEMInfo : public virtual qroInventoryBase {
public:
    // {"Box", "PhysicalLocation"}, with "BayCount" and "SegmentCount" only
    // while debug logging is on. Both renderings are the same.
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    virtual int getBayCount() const { return BayCount; }
    virtual void setBayCount(int count) { BayCount = count; }
    virtual int getBox() const { return Box; }
    virtual void setBox(int box) { Box = box; }
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string location) { PhysicalLocation = std::move(location); }
    virtual std::string getControllerPCILocation() const { return ControllerPCILocation; }
    virtual void setControllerPCILocation(std::string location) {
        ControllerPCILocation = std::move(location);
    }
    virtual QRO_STORAGE_ENCLOSURE_TYPE getEnclosureType() const { return EnclosureType; }
    virtual void setEnclosureType(QRO_STORAGE_ENCLOSURE_TYPE type) { EnclosureType = type; }
    virtual int getSegmentCount() const { return SegmentCount; }
    virtual void setSegmentCount(int count) { SegmentCount = count; }

protected:
    int BayCount = 0;
    int Box = -1;  // not yet known
    std::string PhysicalLocation;
    std::string ControllerPCILocation;
    QRO_STORAGE_ENCLOSURE_TYPE EnclosureType = QRO_STORAGE_ENCLOSURE_TYPE_UNKNOWN;
    int SegmentCount = 0;
};
