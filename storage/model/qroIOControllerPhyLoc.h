#pragma once
// Location part of the controller records.

#include <string>

#include "storage/model/qroInventoryBase.h"

class qroIOControllerPhyLoc : public virtual qroInventoryBase {
public:
    // {"PhysicalLocation", "Description"}
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string location) { PhysicalLocation = std::move(location); }
    virtual std::string getDescription() const { return Description; }
    virtual void setDescription(std::string description) { Description = std::move(description); }

protected:
    std::string PhysicalLocation;  // 16 hex digits, "FFFFFFFFFFFFFFFF" when unknown
    std::string Description;       // where the controller sits, such as its PCI address
};
