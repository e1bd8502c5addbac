// Storage events: every controller, drive and volume event leaves through
// these, with the record's own payload; test events raise the same ids for
// canned records.

#include "storage/sas/SASResourceManager.h"

#include <cctype>

#include "common/qroUtils.h"
#include "core/qroEventHandler.h"
#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/model/qroStorageControllerInfo.h"

namespace {

// Builds qroEvent objects and passes them to the event handler through send. The two generateEvent
// overloads take the payload from the caller's record, while generateTestEvent picks a canned
// record by event id, fills it and takes the payload from that. Test events share the module name
// with real ones but carry a different source. No state is kept between calls.
const char* const MODULE_NAME_SASHBA = "SASHBA";
const char* const PART_NOT_AVAILABLE = "NotAvailable";
const char* const SOURCE = "QRO";
// Goes into test events in place of SOURCE, so a receiver can tell the two apart.
const char* const CLI_SOURCE = "QRO-CLI";
const char* const NO_LOCATION = "FFFFFFFFFFFFFFFF";
const char* const INJECTED = "Injected Event";

const char* const BRIO = "1590PID02020001";
const char* const SARN_B = "1590PID03020102";
const char* const SARN_A = "1590PID03020101";

// The request's text reaches the RMC only as a location it can decode.
std::string testEventLocation(const std::string& requested) {
    // The length is tested before the digits, and no prefix is stripped: "0x00ff00ff00ff00" has 16
    // characters but fails on the x.
    if (requested.size() != 16)
        return NO_LOCATION;
    // The unsigned type matters: isxdigit is undefined for negative values other than EOF, which a
    // plain char above 127 could give.
    for (unsigned char c : requested)
        if (!std::isxdigit(c))
            return NO_LOCATION;
    return requested;
}

// Description of a canned controller: its PCI address and the GeoID the
// platform family would give it; none on other platforms.
std::string cannedDescription(const char* pciAddress, const char* brioGeoId, const char* sarnGeoId) {
    // For address 0000:24:00.0 with the ids of the first canned controller, BRIO gives "PCI
    // 0000:24:00.0 r001u01p0i03" and either SARN family "PCI 0000:24:00.0 r001i01s03".
    const std::string platform = qroUtils::getPlatformFamily();
    if (platform == BRIO)
        return std::string("PCI ") + pciAddress + " " + brioGeoId;
    if (platform == SARN_B || platform == SARN_A)
        return std::string("PCI ") + pciAddress + " " + sarnGeoId;
    return "";
}

// Sets the fields the test payload needs on a fresh record; whatever is not set here, such as the
// manufacturer, keeps the default of the record type.
void fillAdaptecController(qroStorageControllerInfo& controller, const std::string& location) {
    controller.setModel("Adaptec SmartRAID 3154-24i Controller");
    controller.setSerialNumber("7C25H618MP4");
    controller.setFirmwareVersion("1.98-0");
    controller.setProtocol("SAS/SATA");
    controller.setPhysicalLocation(location);
    controller.setDescription(cannedDescription("0000:24:00.0", "r001u01p0i03", "r001i01s03"));
    controller.setEventInfoString(INJECTED);
}

void fillIntelController(qroStorageControllerInfo& controller, const std::string& location) {
    controller.setModel("Intel C600/X79 series chipset SATA RAID Controller");
    controller.setSerialNumber("");
    controller.setFirmwareVersion("5.0.0.1139");
    controller.setProtocol("SAS/SATA");
    controller.setPhysicalLocation(location);
    controller.setManufacturer("Intel Corporation");
    controller.setDescription(cannedDescription("0000:00:17.0", "r001u01p0i00", "r001i01s00"));
    controller.setEventInfoString(INJECTED);
}

// The serial number set here is also the member listed by fillVolume; change the two together so
// that the canned drive and volume stay consistent.
void fillDrive(qroDiskInfo& drive, const std::string& location) {
    drive.setCapacityBytes(1000204886016UL);
    drive.setRevision("SN03");
    drive.setMediaType("HDD");
    drive.setModel("QX72000530KT");
    drive.setEventInfoString(INJECTED);
    drive.setSlot("2");
    drive.setPhysicalLocation(location);
    drive.setPartNumber("");
    drive.setProtocol("SAS/SATA");
    drive.setSerialNumber("4KT7WRN2");
    drive.setManufacturer("TRV");
}

void fillVolume(qroLogicalDiskInfo& volume, const std::string& location) {
    // Slightly less than the canned drive's capacity: 1000204886016 - 999653638144 leaves
    // 551247872 bytes.
    volume.setCapacityBytes(999653638144UL);
    volume.setDurableName("600605B05E21D93F4A7C08B6D1E2F37A");
    volume.addPhysicalDisk("4KT7WRN2");
    volume.setDeviceName("/dev/sde");
    // In the volume record the requested location is stored as that of the host controller.
    volume.setHostControllerPhysicalLocation(location);
    volume.setRAIDLevel("RAID1");
    volume.setEventInfoString(INJECTED);
}

// The const reference lets callers pass a temporary; the handler then receives a named copy it may
// modify.
void send(const qroEvent& event) {
    qroEvent copy(event);
    qroEventHandler().generateEvent(copy);
}

} // namespace

// Time and payload are taken on the calling thread before the handler runs, so the item has to
// stay unchanged just for the duration of this call. The part number field holds a fixed
// placeholder, whatever the item contains.
void SASResourceManager::generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                                       qroInventoryBase& item) {
    send(qroEvent(eventId, physicalLocation, MODULE_NAME_SASHBA, isServiceEvent, qroUtils::getTime(),
                  PART_NOT_AVAILABLE, item.getVariableData(), SOURCE));
}

void SASResourceManager::generateEvent(int eventId, bool isServiceEvent, qroInventoryBase& item) {
    send(qroEvent(eventId, MODULE_NAME_SASHBA, isServiceEvent, qroUtils::getTime(), item.getVariableData(),
                  SOURCE));
}

void SASResourceManager::generateTestEvent(int eventId, std::string physicalLocation, bool isServiceEvent) {
    const std::string location = testEventLocation(physicalLocation);
    qroStorageControllerInfo controller;
    qroDiskInfo drive;
    qroLogicalDiskInfo volume;
    // Points at one of the three local records, so the payload must be read before this method
    // returns. Each case that reaches the send below sets it; an unknown id returns first, so it
    // is not null there.
    qroInventoryBase* selected = nullptr;
    switch (eventId) {
    case 681:
    case 683:
    case 1385:
    case 1387:
    case 1388:
        fillVolume(volume, location);
        selected = &volume;
        break;
    case 1179:
    case 1180:
    case 1181:
    case 1182:
    case 1183:
        fillAdaptecController(controller, location);
        selected = &controller;
        break;
    case 538:
    case 539:
    case 540:
        fillDrive(drive, location);
        selected = &drive;
        break;
    case 397:
    case 398:
        fillIntelController(controller, location);
        selected = &controller;
        break;
    default:
        // Not a storage id: nothing to raise.
        return;
    }
    // The checked location goes out twice: inside the canned record and as the location of the
    // event itself.
    send(qroEvent(eventId, location, MODULE_NAME_SASHBA, isServiceEvent, qroUtils::getTime(), PART_NOT_AVAILABLE,
                  selected->getVariableData(), CLI_SOURCE));
}
