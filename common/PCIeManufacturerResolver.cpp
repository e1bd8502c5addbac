/*
 * Finds the maker's name of a PCI device by where the card sits. fetchManufacturer asks the
 * physical location interface for the placement, then takes the system's card manufacturer for an
 * on-board device or looks up the subsystem vendor id for an add-in card. An id the caller doesn't
 * supply is read from the hardware PCI list, brought to the table's form and handed back with the
 * name. A failed lookup is reported only by debug lines and an empty or unchanged name.
 */
#include "common/PCIeManufacturerResolver.h"

#include "common/platformCheck.h"
#include "common/qroLogLine.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const MODULE = "MFR";
const int placementOnBoard = 2;
const int placementAddIn = 3;

// Vendor-table key of an id: "0x1000", "0X1000" and "10DE" are written as
// the table writes them (4 lower-case digits); anything else is left as is.
std::string vendorKey(const std::string& id) {
    // "0X10DE" loses its prefix and becomes "10de". "0x10" is too short and "10GE" isn't
    // hexadecimal, so both come back unchanged.
    std::string digits = id;
    if (digits.size() == 6 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.size() != 4)
        return id;
    for (char& c : digits) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return id;
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return digits;
}

// Vendor name of the id, empty when the table has none.
std::string vendorName(const std::string& id) {
    auto it = qroPCIVendorsMap.find(vendorKey(id));
    return it == qroPCIVendorsMap.end() ? std::string() : std::string(it->second);
}

} // namespace

void PCIeManufacturerResolver::fetchManufacturer(std::string pciAddress, std::string& subsystemVendorId,
                                                 std::string& manufacturerName) {
    const bool idGiven = !subsystemVendorId.empty();
    int placement = qroPhysLocFactory::getPhysLocInterface()->checkIfPCICardIsOnBoard(pciAddress);
    // The vendor id is neither read nor filled in on this path.
    if (placement == placementOnBoard) {
        fetchManufacturerFromSmbios(manufacturerName);
        if (manufacturerName.empty())
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Unable to fetch manufacturer name for OnBoard cards");
    } else if (placement == placementAddIn) {
        // A given id is used as it is and not checked against the hardware.
        if (idGiven)
            manufacturerName = vendorName(subsystemVendorId);
        else
            fetchManufacturerFromOS(pciAddress, subsystemVendorId, manufacturerName);
        // With no id at all strtoul returns 0, so the message shows 0x0000.
        if (manufacturerName.empty())
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Unable to fetch manufacturer name for PCI Subsystem Vendor ID : 0x%04x as there is no "
                         "mapping vendor information.",
                         static_cast<unsigned>(strtoul(subsystemVendorId.c_str(), nullptr, 16)));
    } else {
        // Any other placement leaves both output strings as the caller passed them, so a name from
        // an earlier call would remain.
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Unable to fetch manufacturer name for PCI device : %s as it is neither OnBoard nor Add-in device",
                     pciAddress.c_str());
    }
}

void PCIeManufacturerResolver::fetchManufacturerFromSmbios(std::string& manufacturerName) {
    manufacturerName = platformCheck::getCardManufacturer();
}

void PCIeManufacturerResolver::fetchManufacturerFromOS(std::string pciAddress, std::string& subsystemVendorId,
                                                       std::string& manufacturerName) {
    // Starts empty because getSubvendorID writes only on success; an empty id afterwards means
    // nothing was found.
    std::string id;
    getSubvendorID(pciAddress, id);
    if (!id.empty()) {
        bool prefixed = id.size() == 6 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X');
        // Stored without prefix and in lower case, so "0x10DE" reaches the caller as "10de", the
        // same key vendorName searches with.
        subsystemVendorId = vendorKey(prefixed ? id.substr(2) : id);
    }
    if (!subsystemVendorId.empty())
        manufacturerName = vendorName(subsystemVendorId);
}

void PCIeManufacturerResolver::getSubvendorID(std::string pciAddress, std::string& subsystemVendorId) {
    // Only a well-formed address is looked up.
    std::string address;
    // The lookup below uses the address this check fills in, not the caller's text.
    if (!qroUtils::isValidPciAddress(pciAddress, &address)) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Not a PCI address [%s]; no SubVendor id looked up",
                     pciAddress.c_str());
        return;
    }
    std::string id = qroUtils::getHardwarePciField(address, "SubVendor ID");
    if (!id.empty())
        subsystemVendorId = id;
}
