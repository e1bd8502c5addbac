#pragma once
// Names the maker of a PCI device: the system's own manufacturer for an
// on-board device, the subsystem vendor's name for an add-in card.
// Holds no data; make a local instance per call.

#include <string>

class PCIeManufacturerResolver {
public:
    // subsystemVendorId: given id (4 hex digits) or empty; when empty it is
    // read from the hardware PCI list and returned here.
    void fetchManufacturer(std::string pciAddress, std::string& subsystemVendorId, std::string& manufacturerName);
    void fetchManufacturerFromSmbios(std::string& manufacturerName);
    void fetchManufacturerFromOS(std::string pciAddress, std::string& subsystemVendorId, std::string& manufacturerName);
    void getSubvendorID(std::string pciAddress, std::string& subsystemVendorId);
};
