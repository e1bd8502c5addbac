#pragma once
// Location part of the drive records: bay, its physical location and the ATA
// device number (kept for discovery, never rendered).

#include <string>

#include "storage/model/qroInventoryBase.h"

class qroDiskPhyLoc : public virtual qroInventoryBase {
public:
    // {"Slot", "PhysicalLocation"}
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    virtual std::string getSlot() const { return Slot; }
    virtual void setSlot(std::string slot) { Slot = std::move(slot); }
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string location) { PhysicalLocation = std::move(location); }
    virtual int getATADeviceNumber() const { return ATADeviceNumber; }
    virtual void setATADeviceNumber(int number) { ATADeviceNumber = number; }

protected:
    std::string Slot = "-1";
    std::string PhysicalLocation;
    int ATADeviceNumber = -1;
};
