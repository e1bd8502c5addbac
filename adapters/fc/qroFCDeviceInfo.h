#pragma once
// One Fibre Channel adapter as the HBA vendor libraries report it (one
// adapter index of the loader): its identity, the WWPN and state of its last
// readable port, and where it sits. A value type; its node world-wide name
// identifies the adapter from one build to the next.

#include <cstdint>
#include <string>

#include "adapters/fc/qroFCDevicePhyLoc.h"
#include "adapters/fc/qroFCDeviceStatusInfo.h"

class qroFCDeviceInfo {
public:
    qroFCDeviceInfo() { adapterName[0] = '\0'; }

    // Extra adapter indexes this adapter stands for; nothing fills it, so
    // the walks keep to the loader's adapter count.
    uint32_t count = 0;
    uint32_t adapterIndex = 0;
    uint32_t hbaHandle = 0;
    char adapterName[128];
    // False when the calls that give the port state failed and no earlier
    // state was known: the state is no reading, so no event compares with it.
    bool stateRead = true;

    void setqroFCSlot(std::string value) { slot = std::move(value); }
    void setqroFCModel(std::string value) { model = std::move(value); }
    void setqroFCSerialNumber(std::string value) { serialNumber = std::move(value); }
    void setqroFCPartNumber(std::string value) { partNumber = std::move(value); }
    void setqroFCFirmwareVersion(std::string value) { firmwareVersion = std::move(value); }
    void setqroFCRomVersion(std::string value) { romVersion = std::move(value); }
    void setqroFCWWPN(std::string value) { wwpn = std::move(value); }
    void setqroFCWWNN(std::string value) { wwnn = std::move(value); }
    void setqroFCDescription(std::string value) { description = std::move(value); }
    void setqroFCManufacturer(std::string value) { manufacturer = std::move(value); }
    void setqroFCStatus(QRO_RESOURCE_STATE state, QRO_RESOURCE_HEALTH health) {
        status.setFCDeviceState(state);
        status.setFCDeviceHealth(health);
    }
    void setqroOemPhyLoc(std::string location) { phyLoc.setFCPhysicalLocation(std::move(location)); }

    std::string getqroFCSlot() const { return slot; }
    std::string getqroFCModel() const { return model; }
    std::string getqroFCSerialNumber() const { return serialNumber; }
    std::string getqroFCPartNumber() const { return partNumber; }
    std::string getqroFCFirmwareVersion() const { return firmwareVersion; }
    std::string getqroFCRomVersion() const { return romVersion; }
    std::string getqroFCWWPN() const { return wwpn; }
    std::string getqroFCWWNN() const { return wwnn; }
    std::string getqroFCDescription() const { return description; }
    std::string getqroFCManufacturer() const { return manufacturer; }
    qroFCDeviceStatusInfo getqroFCStatus() const { return status; }
    qroFCDevicePhyLoc getqroFCOemPhyLoc() const { return phyLoc; }

private:
    std::string slot = "Not Available";
    std::string model = "Not Available";
    std::string serialNumber = "Not Available";
    std::string partNumber = "Not Available";
    std::string firmwareVersion = "Not Available";
    std::string romVersion = "Not Available";
    std::string wwpn = "Not Available";
    std::string wwnn = "Not Available";
    std::string description;
    std::string manufacturer = "Not Available";
    qroFCDeviceStatusInfo status;
    qroFCDevicePhyLoc phyLoc;
};
