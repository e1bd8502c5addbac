// The MegaRAID controller's drive inventory, the drive-bay locations and the
// I/O loading gate of the MegaRAID 9560 cards, which drives and volumes share.

#include <cstdio>
#include <vector>

#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "physloc/qroIOLoadingHelper.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/megaraid/qroMegaRAIDController.h"

using qrolog::Level;

namespace {

// Reads a controller's drives from the library's cache, turns each library record into a
// qroDiskInfo and hands the caller copies of those not marked missing. An inventory call moves the
// last list aside, asks the I/O loading gate, rebuilds the list and carries remembered event
// states over from the old one. Locations come from the slot number, shifted by box and offset on
// the Brio platform. The gate and the locations depend on chipsetID, boardID and pciLocation,
// which discoverInventory sets, so that call has to come first.
const char* const MODULE = "STOR_MR";
const char* const NO_LOCATION = "FFFFFFFFFFFFFFFF";
const char* const BRIO_PLATFORM = "1590PID02020001";
const char* const SYSTEM_MAKER = "TRV";
constexpr uint32_t CHIPSET_SAS3108 = 0x005D1000;
constexpr uint32_t CHIPSET_SAS39XX = 0x10E21000;
constexpr uint32_t BOARD_9560_8I = 0x40101000;
constexpr uint32_t BOARD_9560_16I = 0x40001000;
constexpr int SECOND_BOX_BAYS = 8;  // drive bays of box 1 before box 2's

// One card model; both ids have to match, so a 9560 board id counts only together with
// CHIPSET_SAS39XX.
struct ControllerModel {
    uint32_t pciId;
    uint32_t subsysId;
};

// The controllers whose drives sit in the chassis's internal bays.
const ControllerModel DRIVE_BAY_CONTROLLERS[] = {
    {CHIPSET_SAS3108, 0x93631000},
    {CHIPSET_SAS3108, 0x9A631000},
    {CHIPSET_SAS39XX, BOARD_9560_8I},
    {CHIPSET_SAS39XX, BOARD_9560_16I},
};

// False makes drivePhysicalLocation answer NO_LOCATION, so a new card model needs a row in the
// table before its drives get a bay.
bool isDriveBayController(uint32_t pciId, uint32_t subsysId) {
    for (const ControllerModel& model : DRIVE_BAY_CONTROLLERS)
        if (model.pciId == pciId && model.subsysId == subsysId)
            return true;
    return false;
}

// The catalogue trims the model in place: hand it a copy.
std::string drivePartNumber(const std::string& model) {
    // The buffer is writable and ends in a null character; an empty model still gives one byte, so
    // text.data() points to a valid empty string.
    std::vector<char> text(model.begin(), model.end());
    text.push_back('\0');
    return getDiskPartNumber(text.data(), nullptr);
}

} // namespace

// The ids are compared first, so the platform family is asked only for a 9560 card; a SAS3108 card
// is not gated on any platform.
bool qroMegaRAIDController::isIOLoadingGated() const {
    return chipsetID == CHIPSET_SAS39XX && (boardID == BOARD_9560_8I || boardID == BOARD_9560_16I) &&
           qroUtils::getPlatformFamily() == BRIO_PLATFORM;
}

// A controller that is not gated passes at once. A gated one passes only when the configuration
// switch is off, the system maker is SYSTEM_MAKER and the helper finds card and chassis compliant,
// checked in that order. The argument only picks the wording of the debug lines, not the outcome.
bool qroMegaRAIDController::passesIOLoadingGate(bool drives) {
    if (!isIOLoadingGated())
        return true;
    if (qroConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled())
        return false;
    if (qroUtils::getSystemManufacturer() != SYSTEM_MAKER) {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     drives ? "No PD inventory will be reported for MegaRAID 9560 [%s] on non-TRV system."
                            : "No LD inventory will be reported for MegaRAID 9560 [%s] on non-TRV system.",
                     pciLocation.c_str());
        return false;
    }
    if (qroIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(pciLocation))
        return true;
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 drives ? "Either MegaRAID 9560 [0x%04X, 0x%04X] @ [%s] or its hosting chassis not compliant with "
                          "I/O loading rules. PD inventory with not be reported."
                        : "Either MegaRAID 9560 [0x%04X, 0x%04X] @ [%s] or its housing chassis not compliant with "
                          "I/O loading rules. LD inventory with not be reported.",
                 chipsetID, boardID, pciLocation.c_str());
    // The debug line above is written on every refusal, this warning once in the object's life.
    // Drives and volumes share the flag, so the warning names both kinds, whichever inventory
    // asked first.
    if (!ioLoadingWarned)
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "MegaRAID 9560 [0x%04X, 0x%04X] @ [%s] or its server chassis not compliant with I/O loading "
                     "rules. Physical drives and RAID volumes attached to this controller may not be "
                     "reported/monitored.",
                     chipsetID, boardID, pciLocation.c_str());
    ioLoadingWarned = true;
    return false;
}

// Returns 0 even when the gate withholds the drives; the caller then sees an empty list, not an
// error. Since physicalDrives stays empty too, the next call finds no previous drives, and the
// event states remembered until then start afresh.
int qroMegaRAIDController::discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    // Moved, not copied: the list is made afresh from the library's below.
    prevPhysicalDrives = std::move(physicalDrives);
    // A moved-from vector has no guaranteed content; clearing it makes it surely empty before the
    // gate can return early.
    physicalDrives.clear();
    drives.clear();
    qrolog::line(Level::Debug, MODULE, __LINE__, "discoverPhysicalDiskInventory for ctrl %d",
                 static_cast<int>(libraryControllerId));
    // Withheld before the synchronisation: no placeholders are left behind.
    if (!passesIOLoadingGate(true))
        return 0;

    {
        std::vector<qroStoreLibInterface::PD_INFO> found =
            qroStoreLibInterface::getInstance()->getPDInventoryForCtrl(libraryControllerId);
        physicalDrives.reserve(found.size());
        for (qroStoreLibInterface::PD_INFO& pd : found) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "discoverPhysicalDiskInventory SN:%s",
                         pd.serialNumber.c_str());
            qroDiskInfo drive;
            discoverPhysicalDiskAttributes(drive, pd);
            // Serial number and slot must both match for the event state to carry over. A drive
            // moved from 252:3 to 252:4 therefore counts as new, while drives without a serial
            // number are still told apart by slot.
            for (const qroDiskInfo& previous : prevPhysicalDrives) {
                if (previous.getSerialNumber() == drive.getSerialNumber() && previous.getSlot() == drive.getSlot()) {
                    drive.setEventState(previous.getEventState());
                    drive.setEventHealth(previous.getEventHealth());
                    break;
                }
            }
            // Unknown means nothing is remembered yet, so the drive's present state becomes the
            // starting point. If that is Unknown as well, the next inventory tries again.
            if (drive.getEventState() == QRO_STATE_UNKNOWN)
                drive.setEventState(drive.getState());
            if (drive.getEventHealth() == QRO_HEALTH_UNKNOWN)
                drive.setEventHealth(drive.getHealth());
            physicalDrives.push_back(std::move(drive));
        }
    }
    // Needs the finished list, and may leave entries marked missing in physicalDrives. Those stay
    // in the member list; the loop below keeps them from the caller.
    synchronizePhysicalDrivesInventory();

    drives.reserve(physicalDrives.size());
    for (const qroDiskInfo& drive : physicalDrives)
        if (!drive.getDeviceMissing())
            drives.push_back(drive);
    return 0;
}

// Leaves event state and event health alone; the inventory loop fills them in afterwards. A health
// code other than 1, 2 or 4, or a state name not in the table, becomes Unknown. The slot has to be
// set before the location, which takes it from the drive.
void qroMegaRAIDController::discoverPhysicalDiskAttributes(qroDiskInfo& drive, qroStoreLibInterface::PD_INFO& pd) {
    drive.setProtocol(pd.interfaceType);
    drive.setMediaType(pd.mediaType);
    drive.setHealth(getHealthEnum(static_cast<int>(pd.health)));
    drive.setState(getStateEnum(pd.state));
    // Fits the longest pair of ints: 11 characters, a colon, 11 more and the terminator make 24.
    // Enclosure 252 with slot 3 gives "252:3".
    char slot[24];
    std::snprintf(slot, sizeof slot, "%d:%d", static_cast<int>(pd.enclosureId), static_cast<int>(pd.slotNumber));
    drive.setSlot(slot);
    drive.setModel(pd.model);
    drive.setSerialNumber(pd.serialNumber);
    drive.setCapacityBytes(pd.capacity);
    drive.setRevision(pd.firmwareRevision);
    drive.setManufacturer(pd.vendor);
    drive.setPhysicalLocation(drivePhysicalLocation(pd, drive.getSlot()));
    drive.setPartNumber(drivePartNumber(pd.model));
}

std::string qroMegaRAIDController::drivePhysicalLocation(const qroStoreLibInterface::PD_INFO& pd,
                                                         const std::string& slot) {
    // The mutex is recursive, so taking it again under discoverPhysicalDiskInventory, which
    // already holds it, does not block.
    std::lock_guard<std::recursive_mutex> lock(controllerLock);  // the warning flag
    std::string location = NO_LOCATION;
    // Used for the log lines only; the lookups below work with the controller's own pciLocation.
    const std::string address =
        qroStoreLibInterface::getInstance()->getControllerInventory(libraryControllerId).pciLocation;
    qroPhysLocInterface* physLoc = qroPhysLocFactory::getPhysLocInterface();
    if (isDriveBayController(chipsetID, boardID)) {
        int bay = static_cast<int>(pd.slotNumber);
        if (qroUtils::getPlatformFamily() == BRIO_PLATFORM) {
            // These starting values fail the box test below, so a helper that leaves them
            // untouched cannot yield a bay.
            int box = -1;
            int offset = 0;
            if (qroIOLoadingHelper::getBrioStorageEnclosureBoxNumberAndDriveBayOffset(pciLocation, box, offset) &&
                box >= 1 && offset >= 0) {
                qrolog::line(Level::Debug, MODULE, __LINE__,
                             "MegaRAID controller [0x%04X, 0x%04X] @ [%s]: Brio enclosure box # [%d] and Drive bay "
                             "offset [%d].",
                             chipsetID, boardID, address.c_str(), box, offset);
                // Slot 3 with offset 4 becomes bay 7 in box 1, but 3 + 4 + 8 = 15 in box 2. On
                // other platforms the slot number is used as the bay unchanged.
                bay += offset + (box == 2 ? SECOND_BOX_BAYS : 0);
            } else {
                qrolog::line(Level::Debug, MODULE, __LINE__,
                             "Unable to determine Brio enclosure box # [%d] and drive bay offset [%d] for MegaRAID "
                             "controller [0x%04X, 0x%04X] @ [%s] in chassis compliant with I/O loading rules. PD PL "
                             "will be reported as FFFFFFFFFFFFFFFF.",
                             box, offset, chipsetID, boardID, address.c_str());
                // This runs for each drive, so without the flag a controller with many drives
                // would repeat the same warning in every inventory.
                if (!driveLocationWarned)
                    qrolog::line(Level::Warning, MODULE, __LINE__,
                                 "Unable to determine enclosure box # [%d] and/or drive bay offset [%d] for MegaRAID "
                                 "9560 controller [0x%04X, 0x%04X] @ [%s] in I/O-loading-rules-compliant classis. "
                                 "Physical location for attached disk drives may be reported as FFFFFFFFFFFFFFFF.",
                                 box, offset, chipsetID, boardID, address.c_str());
                driveLocationWarned = true;
                bay = -1;  // not a bay: no location
            }
        }
        location = physLoc->getPhysLocForChassisDriveSlot(pciLocation, bay);
    } else {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "Unrecognized or unsupported MegaRAID controller model [%08X, %08X] @ [%s].", chipsetID, boardID,
                     address.c_str());
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Disk on MegaRAID HBA @ pciloc=[%s] at slot=[%s]: phyloc=[%s]",
                 address.c_str(), slot.c_str(), location.c_str());
    return location;
}
