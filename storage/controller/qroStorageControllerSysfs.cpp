// The generic controller over sysfs: its claim from the catalogue, its
// identity read from its ports' SCSI host entries, and the controller
// record rebuilt at every cache build.

#include "storage/controller/qroStorageController.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/PCIeManufacturerResolver.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "common/sysfs.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/controller/qroStorageSysfs.h"
#include "storage/sas/SASResourceManager.h"

namespace {

const char* const MODULE = "STOR_CTLR";
const char* const SUFFIX_BOARD_TRACER = "/board_tracer";
const char* const SUFFIX_FIRMWARE = "/firmware_revision";
const char* const SUFFIX_PROC_NAME = "/proc_name";

// The integer right after the first marker ("/host", "/ata") in text.
bool numberAfter(const std::string& text, const char* marker, int& number) {
    // The search stops at the first marker, and sscanf must then match the marker and a number
    // from that spot, so a first marker without digits fails even when a later one has them. With
    // marker "/ata", the text "../../ata3/host2" gives 3. On failure number keeps the caller's
    // value.
    const size_t at = text.find(marker);
    return at != std::string::npos && sscanf(text.c_str() + at, (std::string(marker) + "%d").c_str(), &number) == 1;
}

} // namespace

// Looks the IDs up in the catalogue and hands a new controller to the caller through out. False
// means the catalogue has no entry and *out is null. True with a null *out means the entry exists
// but the allocation failed, so a caller has to test the pointer as well as the result.
bool qroStorageController::claimDevice(uint32_t pciId, uint32_t subsysId, std::string& location,
                                       bool firstDiscoveryPass, qroStorageController** out) {
    *out = nullptr;
    unsigned char family = 0;
    if (!getStorageControllerModel(pciId, subsysId, QRO_STORAGE_FAMILY_ANY, &family))
        return false;
    auto* controller = new (std::nothrow) qroStorageController();
    if (!controller) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Out of memory!");
        return true;
    }
    controller->chipsetID = pciId;
    controller->boardID = subsysId;
    controller->familyFlags = family;
    controller->pciLocation = location;
    controller->foundOnFirstDiscoveryPass = firstDiscoveryPass;
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Claimed device [%s 0x%x 0x%x].", location.c_str(), pciId,
                 subsysId);
    *out = controller;
    return true;
}

// Reads the attribute of the first port's SCSI host entry on behalf of the whole controller. The
// caller owns the returned string and releases it with free, as discoverInventory does; null means
// there are no ports or no value was obtained.
char* qroStorageController::discoverSerialNumber() {
    if (getPortListSize() == 0)
        return nullptr;
    const std::string path = qroStorageSysfsPath(getPort(0), SUFFIX_BOARD_TRACER);
    char* value = get_sysfs_str(qroHost::path(path).c_str());
    if (value)
        qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "%s: SCSI HOST HBA Board Tracer: %s", path.c_str(), value);
    return value;
}

// Same scheme as discoverSerialNumber: first port only, null without ports, and a string the
// caller must free.
char* qroStorageController::discoverFirmwareVersion() {
    if (getPortListSize() == 0)
        return nullptr;
    const std::string path = qroStorageSysfsPath(getPort(0), SUFFIX_FIRMWARE);
    char* value = get_sysfs_str(qroHost::path(path).c_str());
    if (value)
        qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "%s: SCSI HOST HBA Firmware: %s", path.c_str(), value);
    return value;
}

void qroStorageController::discoverManufacturer(std::string& manufacturer) {
    // The resolver call needs a place for this second result, which is dropped here.
    std::string subsystemVendor;
    PCIeManufacturerResolver().fetchManufacturer(getPciLocation(), subsystemVendor, manufacturer);
}

// Takes the number from the port's path text alone, without reading sysfs.
// "/sys/class/scsi_host/host4" gives 4, because "/scsi_host" does not contain "/host"; a path with
// no numbered "/host" part gives -1.
int qroStorageController::getHostNumberForControllerPort(size_t port) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    int number = -1;
    return numberAfter(getPort(port), "/host", number) ? number : -1;
}

// The ATA number is looked for in the target of the port's link, not in the port's own path. An
// unreadable link and a target without "/ata" and a number both give -1, and differ only in the
// log. discoverInventory calls this with controllerLock already held, which works because the
// mutex is recursive.
int qroStorageController::getATADeviceNumberForControllerPort(size_t port) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const std::string path = getPort(port).substr(0, 255);
    std::string target;
    int error = 0;
    if (!qroReadStorageLink(path, target, &error)) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Unable to determine ATA port number for %s. readlink failed! (%d)", path.c_str(), error);
        return -1;
    }
    int number = -1;
    if (numberAfter(target, "/ata", number))
        return number;
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "No ATA device number found for %s (%s).", path.c_str(),
                 target.c_str());
    return -1;
}

int qroStorageController::discoverInventory(qroStorageControllerInfo& out) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const std::string location = getPciLocation();
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Gathering inventory for controller @ %s [0x%X, 0x%X] [%d].",
                 location.c_str(), getChipsetID(), getBoardID(), isRemoved() ? 1 : 0);
    // For a removed controller the last record is returned as it stands: no port is read, no event
    // is considered and the previous record stays untouched.
    if (isRemoved()) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Return last known inventory for removed controller.",
                     location.c_str());
        out = controllerInfo;
        return 0;
    }
    // Keeps the record of the last build, so that the firmware comparison near the end has
    // something to compare with.
    prevControllerInfo = controllerInfo;

    controllerInfo.setChipsetID(getChipsetID());
    controllerInfo.setBoardID(getBoardID());
    const char* model = getStorageControllerModel(getChipsetID(), getBoardID(), QRO_STORAGE_FAMILY_ANY, nullptr);
    controllerInfo.setModel(model ? model : "");

    // Emptied first, so that a failed read leaves an empty version instead of the one from the
    // last build. The serial number below follows the same rule.
    controllerInfo.setFirmwareVersion("");
    if (char* firmware = discoverFirmwareVersion()) {
        controllerInfo.setFirmwareVersion(firmware);
        free(firmware);
    }
    controllerInfo.setSerialNumber("");
    if (char* serial = discoverSerialNumber()) {
        controllerInfo.setSerialNumber(serial);
        free(serial);
    }
    std::string manufacturer;
    discoverManufacturer(manufacturer);
    controllerInfo.setManufacturer(manufacturer);
    controllerInfo.setPartNumber(getHBAPartNumber(getChipsetID(), getBoardID(), nullptr));
    controllerInfo.setProtocol("SAS/SATA");

    // This has to be a copy taken before the list is cleared, since the recovery timestamps are
    // carried over from it.
    const std::vector<qroStorageControllerPortInfo> oldPorts = controllerInfo.getControllerPortVector();
    controllerInfo.clearControllerPortList();
    for (size_t i = 0; i < getPortListSize(); ++i) {
        qroStorageControllerPortInfo port;
        const std::string name = getPort(i);
        port.setOSInstanceName(name);
        // A port seen before keeps its recovery clock (the last record of that name).
        for (const qroStorageControllerPortInfo& old : oldPorts)
            if (old.getOSInstanceName() == name)
                port.setLastRecoveryTimestamp(old.getLastRecoveryTimestamp());
        // The port record is new in each pass, so without this attribute the driver name keeps its
        // initial value and not the one from the last build.
        if (char* driver = get_sysfs_str(qroHost::path(qroStorageSysfsPath(name, SUFFIX_PROC_NAME)).c_str())) {
            port.setDriverName(driver);
            free(driver);
        }
        discoverControllerPortStatus(port);
        port.setATADeviceNumber(getATADeviceNumberForControllerPort(i));
        controllerInfo.addControllerPort(port);
    }
    // Runs once the port list is complete and before the event check below.
    computeControllerStatus();

    controllerInfo.setPhysicalLocation(qroPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(location));
    // Location "0000:03:00.0" with geo ID "Slot 2" gives "PCI 0000:03:00.0 Slot 2"; an empty or
    // "NotAvailable" ID leaves just the PCI part.
    std::string description = "PCI " + location;
    const std::string geoId = qroUtils::getGeoIDStr(location);
    if (!geoId.empty() && geoId != "NotAvailable")
        description += " " + geoId;
    controllerInfo.setDescription(description);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "pciloc=[%s] phyloc=[%s] Description=[%s]", location.c_str(),
                 controllerInfo.getPhysicalLocation().c_str(), description.c_str());

    if (controllerEventsOn())
        generateEventOnStatusChange();
    if (controllerInfo.getFirmwareVersion() != prevControllerInfo.getFirmwareVersion())
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
    // Must stay after the firmware comparison, which would otherwise find both records equal every
    // time.
    prevControllerInfo = controllerInfo;
    out = controllerInfo;
    return 0;
}
