#pragma once
// OEM part of the volume records: the volume's device name and the location
// of the controller that hosts it.

#include <string>

#include "storage/model/qroInventoryBase.h"

class qroLogicalDiskOEMInfo : public virtual qroInventoryBase {
public:
    // {"DeviceName", "HostControllerPhysicalLocation"}
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    virtual std::string getDeviceName() const { return DeviceName; }
    virtual void setDeviceName(std::string name) { DeviceName = std::move(name); }
    virtual std::string getHostControllerPhysicalLocation() const {
        return HostControllerPhysicalLocation;
    }
    virtual void setHostControllerPhysicalLocation(std::string location) {
        HostControllerPhysicalLocation = std::move(location);
    }

protected:
    friend class qroLogicalDiskExtInfo;  // renders a volume's fields directly

    std::string DeviceName;
    std::string HostControllerPhysicalLocation;
};
