#pragma once
// One port of a storage controller: its status, the host's name for it, the
// driver and how long it has been in recovery.

#include <string>

#include "storage/model/qroStatusInfo.h"

class qroStorageControllerPortInfo : public virtual qroInventoryBase, public qroStatusInfo {
public:
    // Ports appear in the inventory only through their controller: both null.
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    virtual std::string getOSInstanceName() const { return OSInstanceName; }
    virtual void setOSInstanceName(std::string name) { OSInstanceName = std::move(name); }
    virtual std::string getDriverName() const { return DriverName; }
    virtual void setDriverName(std::string name) { DriverName = std::move(name); }
    virtual long getLastRecoveryTimestamp() const { return LastRecoveryTimestamp; }
    virtual void setLastRecoveryTimestamp(long timestamp) { LastRecoveryTimestamp = timestamp; }
    virtual int getATADeviceNumber() const { return ATADeviceNumber; }
    virtual void setATADeviceNumber(int number) { ATADeviceNumber = number; }

protected:
    std::string OSInstanceName;      // for sysfs ports the SCSI host entry
    std::string DriverName;
    long LastRecoveryTimestamp = 0;  // epoch seconds of the first sighting in recovery, 0 when not
    int ATADeviceNumber = -1;
};
