/*
 * Holds the drive values that are kept apart from the drive's identity and supplies their JSON to
 * the record deriving from it.
 */
#pragma once
// OEM part of the NVMe drive record: slot, location and detected capacity.

#include <cstdint>
#include <string>

#include "storage/model/qroInventoryBase.h"

// The inheritance is virtual because qroNVMeDiskInfo also derives virtually from qroInventoryBase,
// and the two paths must share one base object.
class qroNVMeOemInfo : public virtual qroInventoryBase {
public:
    // {"Slot", "PhysicalLocation", "CapacityBytesDetected"}
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override { return Json::Value(); }

    virtual int32_t getSlot() const { return Slot; }
    virtual void setSlot(int32_t slot) { Slot = slot; }
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string location) { PhysicalLocation = std::move(location); }
    virtual uint64_t getCapacityBytesDetected() const { return CapacityBytesDetected; }
    virtual void setCapacityBytesDetected(uint64_t bytes) { CapacityBytesDetected = bytes; }

protected:
    // Stays -1 until setSlot is called.
    int32_t Slot = -1;
    std::string PhysicalLocation;  // 16 upper-case hex digits
    uint64_t CapacityBytesDetected = 0;
};
