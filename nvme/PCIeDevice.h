#pragma once
// Root of the PCIe device property holders.

#include <string>

class PCIeDevice {
public:
    virtual std::string getDeviceClass() = 0;
    virtual void setPCIeProperties(std::string pciDescription, int slot,
                                   std::string physicalLocation) = 0;
    virtual ~PCIeDevice() = default;
};
