/*
 * Turns a PCI address into a location text by splitting its GeoID into parts, copying them into a
 * record and having the dynamically loaded library encode that record. The traits supply what
 * differs between platforms: the number of parts, the unit types, the bay range and how instances
 * are numbered. The getPhysLoc methods check their input and choose a type and an instance, then
 * leave conversion, encoding and failure handling to physlocEncode. Slot and chassis questions are
 * answered from the GeoID alone and work without the library. loadLibrary must have succeeded
 * before a location can be encoded.
 */
#include "physloc/qroPlatformPhysLocInterface.h"

#include "common/qroUtils.h"
#include "common/qroLogLine.h"

#include <dlfcn.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

using qrolog::Level;

namespace {

const char* const unknownLocation = "FFFFFFFFFFFFFFFF";
const char* const noInstance = "NA";
// Slots are compared as text, so "0" (unknown) and "00" (system board) stay distinct; as numbers
// they would be equal.
const char* const unknownSlot = "0";
const char* const onBoardSlot = "00";
const char* const symbolTag = "PL_INTF";
const uint8_t requestVersion = 2;

const char* const invalidIOAddress = "I/O controller PCI address is invalid. ([%s])";
const char* const invalidStorageAddress = "Storage controller PCI address is invalid. ([%s])";

// Unsigned decimal text as a location field; false when it does not fit in
// eight bits (cutting it would name another unit). No digits read as 0.
bool toField(const std::string& text, uint8_t& field) {
    // strtoul signals overflow through errno and does not clear it on success, so an old error
    // would reject a good value. "255" is stored, while "256" is refused and leaves field as it
    // was.
    errno = 0;
    // The fixed base 10 makes leading zeros harmless: "010" is 10, where base 0 would read it as
    // octal 8.
    unsigned long value = strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || value > 0xFF)
        return false;
    field = static_cast<uint8_t>(value);
    return true;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : "") + parts[i];
    return text;
}

} // namespace

std::vector<std::string> qroPlatformPhysLocInterface::geoIDParts(const std::string& pciAddress) const {
    // The address text as given, as every other GeoID look-up takes it, so a
    // location and a description made from one address agree.
    return qroUtils::getGeoIDInfo(pciAddress);
}

// Callers that index into the parts go through here first, because a shorter list would be read
// past its end. On false, parts still holds whatever the split gave.
bool qroPlatformPhysLocInterface::splitGeoID(const std::string& pciAddress, const char* unit,
                                             std::vector<std::string>& parts) const {
    parts = geoIDParts(pciAddress);
    if (parts.size() == traits.geoIDParts)
        return true;
    qrolog::line(Level::Debug, traits.moduleTag, __LINE__, "Unexpected GeoID split size [%zu] at PCI address [%s] for %s.",
                 parts.size(), pciAddress.c_str(), unit);
    return false;
}

// Does nothing once bound. A failed attempt leaves loaded false and no handle, so a later call
// starts over from dlopen.
bool qroPlatformPhysLocInterface::loadLibrary() {
    if (loaded)
        return true;
    const std::string name = getPhysLocLibraryName();
    // Clears any earlier error, so that the text logged on failure belongs to this call.
    dlerror();
    libHandle = dlopen(name.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!libHandle) {
        const char* why = dlerror();
        qrolog::line(Level::Error, traits.moduleTag, __LINE__, "Failed to load physical location library [%s]: (%s)",
                     name.c_str(), why ? why : "");
        return false;
    }
    const char* symbols[] = {"physloc_init_data", "physloc_encode"};
    void* bound[2] = {};
    for (int i = 0; i < 2; ++i) {
        dlerror();
        bound[i] = dlsym(libHandle, symbols[i]);
        if (!bound[i]) {
            const char* why = dlerror();
            qrolog::line(Level::Error, symbolTag, __LINE__, "Failed to find address of symbol [%s]: (%s)", symbols[i],
                         why ? why : "");
            // The handle has to be released here: unloadLibrary returns early while loaded is
            // false and would never close it.
            dlclose(libHandle);
            libHandle = nullptr;
            physlocInitData = nullptr;
            physlocEncodeEntry = nullptr;
            return false;
        }
    }
    physlocInitData = reinterpret_cast<qroPhysLocInitDataFn>(bound[0]);
    physlocEncodeEntry = reinterpret_cast<qroPhysLocEncodeFn>(bound[1]);
    qrolog::line(Level::Debug, traits.moduleTag, __LINE__, "Successfully loaded physical location library.");
    loaded = true;
    return true;
}

// After this, physlocEncode finds null entry points and answers with the unknown location rather
// than calling into a closed library.
void qroPlatformPhysLocInterface::unloadLibrary() {
    if (!loaded)
        return;
    if (libHandle)
        dlclose(libHandle);
    libHandle = nullptr;
    physlocInitData = nullptr;
    physlocEncodeEntry = nullptr;
    loaded = false;
}

// The single way to the library's encoder. Whatever goes wrong, the result is the unknown
// location; status, which may be null, tells the cases apart: 1 for a GeoID or instance that
// cannot be used, PHYSLOC_CANNOT_EXECUTE when the library is not bound, otherwise the encoder's
// own code.
std::string qroPlatformPhysLocInterface::physlocEncode(std::string pciAddress, std::vector<std::string> parts,
                                                       physloc_type_t type, physloc_rtn_t* status,
                                                       std::string instance) {
    std::string result = unknownLocation;
    if (parts.size() != traits.geoIDParts) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                     "Failed to determine physical location for PCI address [%s]. (%zu, [%s])", pciAddress.c_str(),
                     parts.size(), joined(parts, " ").c_str());
        if (status)
            *status = static_cast<physloc_rtn_t>(1);
        return result;
    }
    if (!physlocInitData || !physlocEncodeEntry) {
        if (status)
            *status = PHYSLOC_CANNOT_EXECUTE;
        return result;
    }

    physloc_data_t record;
    // Must come before the assignments below, so that they are not overwritten and fields left
    // alone keep the library's initial values.
    physlocInitData(&record, requestVersion);
    record.type = type;
    const bool fourParts = traits.geoIDParts == 4;
    // Destinations in GeoID order. Four parts {"001", "03", "0", "12"} give rack 1, position 3,
    // socket 0 and slot 12; with three parts the third is the slot. The null fourth entry is not
    // reached then, since the size check above limits the loops to three.
    uint8_t* fields[] = {&record.rack, &record.u_position, fourParts ? &record.cpu_socket : &record.slot,
                         fourParts ? &record.slot : nullptr};
    bool fits = true;
    // Stops at the first part that does not fit; going on would let a later good part set fits
    // back to true.
    for (size_t i = 0; i < parts.size() && fits; ++i)
        fits = toField(parts[i], *fields[i]);
    // "NA" means the unit has no instance, and the record's field is not touched.
    if (fits && instance != noInstance)
        fits = toField(instance, record.instance);
    if (!fits) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                     "GeoID {%s, %s} of PCI address [%s] does not fit a physical location.",
                     joined(parts, ", ").c_str(), instance.c_str(), pciAddress.c_str());
        if (status)
            *status = static_cast<physloc_rtn_t>(1);
        return result;
    }

    physloc_t value = 0;
    physloc_rtn_t rc = physlocEncodeEntry(&record, &value);
    if (rc != PHYSLOC_SUCCESS) {
        // Logs the numbers the encoder was given, read back from the record, rather than the GeoID
        // text: "003" appears as 3.
        std::vector<std::string> numbers;
        for (size_t i = 0; i < parts.size(); ++i)
            numbers.push_back(std::to_string(*fields[i]));
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                     "Failed to encode physical location for PCI address [%s]. (%d) [%s, %s]", pciAddress.c_str(),
                     static_cast<int>(rc), joined(numbers, ", ").c_str(), instance.c_str());
    } else {
        // Sixteen digits and the terminating null. A value of 0x1A2B becomes "0000000000001A2B".
        char text[17];
        snprintf(text, sizeof text, "%016" PRIX64, value);
        result = text;
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, "PCI address [%s]: [%d] - {%s, %s} - PL: [%s]",
                     pciAddress.c_str(), static_cast<int>(type), joined(parts, ", ").c_str(), instance.c_str(),
                     result.c_str());
    }
    if (status)
        *status = rc;
    return result;
}

std::string qroPlatformPhysLocInterface::getPhysLocForIOSlot(std::string pciAddress) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, invalidIOAddress, pciAddress.c_str());
        return unknownLocation;
    }
    // The parts need no check here, as nothing indexes them and physlocEncode rejects a wrong
    // count itself.
    return physlocEncode(pciAddress, geoIDParts(pciAddress), traits.ioSlotType, nullptr, noInstance);
}

// For a port on the system board the instance is the text after the dot, so 0000:3b:00.1 gives
// "1". This is why the address is validated before it is cut.
std::string qroPlatformPhysLocInterface::getPhysLocForNetworkAdapter(std::string pciAddress) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, "Network controller PCI address is invalid. ([%s])",
                     pciAddress.c_str());
        return unknownLocation;
    }
    std::vector<std::string> parts;
    if (!splitGeoID(pciAddress, "network adapter", parts))
        return unknownLocation;
    // A port on the system board is a chassis LAN port, numbered by its function.
    if (slotPart(parts) == onBoardSlot)
        return physlocEncode(pciAddress, parts, traits.chassisLanType, nullptr,
                             pciAddress.substr(pciAddress.find('.') + 1));
    // An add-in adapter is located by its slot alone, so its ports share one location, the same as
    // getPhysLocForIOSlot gives.
    return physlocEncode(pciAddress, parts, traits.ioSlotType, nullptr, noInstance);
}

std::string qroPlatformPhysLocInterface::getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, invalidStorageAddress, pciAddress.c_str());
        return unknownLocation;
    }
    // Both ends of the range are valid bays.
    if (bay < traits.firstBay || bay > traits.lastBay) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                     "Invalid internal drive bay # [%d] for physical location encoding at PCI address [%s].", bay,
                     pciAddress.c_str());
        return unknownLocation;
    }
    std::vector<std::string> parts;
    if (!splitGeoID(pciAddress, "chassis drive slot", parts))
        return unknownLocation;
    // The record carries the bay as its slot and the controller's slot as instance.
    std::string instance = traits.bayInstanceIsIOSlot ? slotPart(parts) : std::string();
    // The last part is the slot in both the three-part and the four-part layout. The controller's
    // slot must be read before this line, which replaces it with the bay: slot "12" and bay 5 give
    // slot 5, with instance "12" where the platform asks for it.
    parts[traits.geoIDParts - 1] = std::to_string(bay);
    return physlocEncode(pciAddress, parts, traits.driveBayType, nullptr, instance);
}

std::string qroPlatformPhysLocInterface::getPhysLocForExternalDrive(std::string pciAddress) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, invalidStorageAddress, pciAddress.c_str());
        return unknownLocation;
    }
    return physlocEncode(pciAddress, geoIDParts(pciAddress), traits.externalDriveType, nullptr, noInstance);
}

std::string qroPlatformPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, invalidStorageAddress, pciAddress.c_str());
        return unknownLocation;
    }
    std::vector<std::string> parts;
    if (!splitGeoID(pciAddress, "storage backplane", parts))
        return unknownLocation;
    // Where backplanes are not told apart by box, the box argument is ignored, even if out of
    // range, and the location carries no instance.
    std::string instance = noInstance;
    if (traits.backplaneByBox) {
        if (box < 1 || box > 2) {
            qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                         "Invalid box number [%d] for storage backplane connected to PCI address [%s].", box,
                         pciAddress.c_str());
            return unknownLocation;
        }
        instance = std::to_string(box);
    }
    return physlocEncode(pciAddress, parts, traits.backplaneType, nullptr, instance);
}

std::string qroPlatformPhysLocInterface::getPCIeSlotForIOSlot(std::string pciAddress) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, invalidIOAddress, pciAddress.c_str());
        return unknownSlot;
    }
    std::vector<std::string> parts = geoIDParts(pciAddress);
    // A GeoID with the wrong number of parts counts as an unknown slot, the same answer as for an
    // invalid address.
    std::string slot = parts.size() == traits.geoIDParts ? slotPart(parts) : unknownSlot;
    qrolog::line(Level::Debug, traits.moduleTag, __LINE__, "PCI address: [%s]; GeoID split size: [%zu]; Slot #: [%s]",
                 pciAddress.c_str(), parts.size(), slot.c_str());
    return slot;
}

int qroPlatformPhysLocInterface::checkIfPCICardIsOnBoard(std::string pciAddress) {
    const std::string slot = getPCIeSlotForIOSlot(pciAddress);
    // Covers both an invalid address and an unusable GeoID, since getPCIeSlotForIOSlot returns the
    // same text for both.
    if (slot == unknownSlot)
        return -4;
    return slot == onBoardSlot ? 2 : 3;
}

int qroPlatformPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string pciAddress1,
                                                                     std::string pciAddress2) {
    if (!qroUtils::isValidPciAddress(pciAddress1) || !qroUtils::isValidPciAddress(pciAddress2)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                     "Either or both PCI addresses specified are not valid. ([%s], [%s])", pciAddress1.c_str(),
                     pciAddress2.c_str());
        return -1;
    }
    std::vector<std::string> first = geoIDParts(pciAddress1);
    std::vector<std::string> second = geoIDParts(pciAddress2);
    if (first.size() != traits.geoIDParts || second.size() != traits.geoIDParts) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__,
                     "Split size of either or both GeoIDs are invalid [%zu, %zu], at PCI addresses [%s, %s], "
                     "respectively.",
                     first.size(), second.size(), pciAddress1.c_str(), pciAddress2.c_str());
        return -2;
    }
    // Rack and position together identify the chassis; socket and slot are left out. The parts are
    // compared as text, so "03" and "3" would count as different.
    return first[0] == second[0] && first[1] == second[1] ? 2 : 1;
}

int qroPlatformPhysLocInterface::getChassisLocationForIOSlot(std::string pciAddress, std::string& chassis) {
    if (!qroUtils::isValidPciAddress(pciAddress)) {
        qrolog::line(Level::Debug, traits.moduleTag, __LINE__, invalidIOAddress, pciAddress.c_str());
        return -1;
    }
    std::vector<std::string> parts;
    if (!splitGeoID(pciAddress, "chassis location", parts))
        return -2;
    // Parts "001" and "03" with the prefix "u" give "r001u03". The parts keep their leading zeros,
    // so the text can serve as a key. The caller's string is written only here, after both checks
    // have passed.
    chassis = "r" + parts[0] + traits.chassisUPrefix + parts[1];
    return 0;
}
