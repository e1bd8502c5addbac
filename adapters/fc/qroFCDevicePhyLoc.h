#pragma once
// The 16-hex-digit physical location of a Fibre Channel adapter's slot.

#include <string>

class qroFCDevicePhyLoc {
public:
    void setFCPhysicalLocation(std::string location) { physicalLocation = std::move(location); }
    std::string getFCPhysicalLocation() const { return physicalLocation; }

private:
    std::string physicalLocation = "Not Available";
};
