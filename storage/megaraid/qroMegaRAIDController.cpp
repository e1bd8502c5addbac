// The MegaRAID controller: construction, its own record, the library's event
// registration and the controller's retirement.

#include "storage/megaraid/qroMegaRAIDController.h"

#include <strings.h>

#include <iterator>

#include "common/PCIeManufacturerResolver.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/megaraid/qroMegaRAIDEventHandler.h"
#include "storage/megaraid/qroSASLSIEvent.h"

using qrolog::Level;

namespace {

const char* const MODULE = "STOR_MR";
const char* const NO_GEOID = "NotAvailable";
constexpr uint32_t ALL_EVENT_SWITCHES = qroStorageController::EVENT_PORT_STATUS_BY_SUBCLASS |
                                        qroStorageController::EVENT_DRIVE_STATUS_BY_SUBCLASS |
                                        qroStorageController::EVENT_ENABLED;

// The last full rebuild of the library cache: its count (0: none to reuse)
// and the thread of the round it was made for.
std::mutex roundLock;
uint64_t roundRebuild = 0;
std::thread::id roundThread;

// The library's event callback, one registration for every MegaRAID
// controller, handing each event to handleEvent.
bool registerForLibraryEvents() { return qroSASLSIEvent::getInstance()->RegisterForAEN(handleEvent); }
void unregisterForLibraryEvents() { qroSASLSIEvent::getInstance()->UnregisterForAEN(); }

} // namespace

std::atomic<int> qroMegaRAIDController::totalLSICtrls{0};
std::atomic<bool> qroMegaRAIDController::isAENRegistered{false};
std::atomic<bool> qroMegaRAIDController::isLSILibLoaded{false};

qroMegaRAIDController::qroMegaRAIDController() {
    familyFlags = QRO_STORAGE_FAMILY_MEGARAID;
    totalLSICtrls.fetch_add(1);
}

// An object given up without a retirement still leaves the count.
qroMegaRAIDController::~qroMegaRAIDController() { countOut(); }

bool qroMegaRAIDController::countOut() {
    return counted.exchange(false) && totalLSICtrls.fetch_sub(1) == 1;
}

std::string qroMegaRAIDController::getDeviceName() const { return deviceName; }
void qroMegaRAIDController::setDeviceName(std::string name) { deviceName = std::move(name); }
bool qroMegaRAIDController::getDeviceDetected() const { return deviceDetected; }
void qroMegaRAIDController::setDeviceDetected(bool detected) { deviceDetected = detected; }

QRO_RESOURCE_HEALTH qroMegaRAIDController::getHealthEnum(int code) {
    switch (code) {
    case 1: return QRO_HEALTH_OK;
    case 2: return QRO_HEALTH_WARNING;
    case 4: return QRO_HEALTH_CRITICAL;
    default: return QRO_HEALTH_UNKNOWN;  // 3 is the library's own Unknown
    }
}

QRO_RESOURCE_STATE qroMegaRAIDController::getStateEnum(const std::string& name) {
    for (size_t i = 0; i < std::size(qroResourceStateMap); ++i)
        if (strcasecmp(name.c_str(), qroResourceStateMap[i]) == 0)
            return static_cast<QRO_RESOURCE_STATE>(i);
    return QRO_STATE_UNKNOWN;
}

void qroMegaRAIDController::beginRound() {
    std::lock_guard<std::mutex> guard(roundLock);
    roundRebuild = 0;
}

void qroMegaRAIDController::noteFullRebuild() {
    std::lock_guard<std::mutex> guard(roundLock);
    roundRebuild = qroStoreLibInterface::getInstance()->getRebuildCount();
    roundThread = std::this_thread::get_id();
}

void qroMegaRAIDController::refreshLibraryCache(qroStoreLibInterface* library) {
    {
        std::lock_guard<std::mutex> guard(roundLock);
        // Another controller of this round already rebuilt, and nothing has
        // changed the cache since: a second rebuild would read the same.
        if (roundRebuild != 0 && roundThread == std::this_thread::get_id() &&
            roundRebuild == library->getRebuildCount() && servedRebuild != roundRebuild) {
            servedRebuild = roundRebuild;
            return;
        }
    }
    library->cacheBuild("All");
    noteFullRebuild();
    std::lock_guard<std::mutex> guard(roundLock);
    servedRebuild = roundRebuild;
}

int qroMegaRAIDController::discoverInventory(qroStorageControllerInfo& record) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    qroStoreLibInterface* library = qroStoreLibInterface::getInstance();
    if (isLSILibLoaded) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Refreshing LSI cache during claim processing.");
        refreshLibraryCache(library);
        if (!isLSILibLoaded)
            return -1;
    } else {
        if (!library->qroStoreInit()) {
            qrolog::line(Level::Error, MODULE, __LINE__, "Issue occurred in discovering LSI MR inventory.");
            return -1;
        }
        refreshLibraryCache(library);
        isLSILibLoaded = true;
    }

    // The count of live controllers is kept by the objects themselves, not
    // taken from the library's list: that list may already lack a card whose
    // object is still to be retired.
    qroStoreLibInterface::CTRL_INFO info;
    if (!findOwnRecord(library, info)) {
        // Gone since the factory's pass: no blank record for it; the next
        // pass retires it.
        qrolog::line(Level::Info, MODULE, __LINE__,
                     "MegaRAID controller [%s] (id %u) is no longer listed by the storage library.",
                     deviceName.c_str(), libraryControllerId.load());
        return -1;
    }
    controllerInfo.setSerialNumber(info.serialNumber);
    controllerInfo.setFirmwareVersion(info.firmwareVersion);
    chipsetID = info.pciId;
    boardID = info.subsysId;
    controllerInfo.setChipsetID(getChipsetID());
    controllerInfo.setBoardID(getBoardID());
    // Only a card the cache no longer lists has ids the catalogue lacks.
    const char* model = getStorageControllerModel(chipsetID, boardID, QRO_STORAGE_FAMILY_ANY, nullptr);
    controllerInfo.setModel(model ? model : "");
    controllerInfo.setProtocol(info.interface);
    controllerInfo.setPartNumber(getHBAPartNumber(chipsetID, boardID, nullptr));
    pciLocation = info.pciLocation;

    std::string description = "PCI " + pciLocation;
    const std::string geoId = qroUtils::getGeoIDStr(pciLocation);
    if (!geoId.empty() && geoId != NO_GEOID)
        description += " " + geoId;
    controllerInfo.setDescription(description);
    controllerInfo.setPhysicalLocation(qroPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciLocation));

    std::string subsystemVendor;
    std::string manufacturer;
    getControllerVendorID(boardID, subsystemVendor);
    PCIeManufacturerResolver().fetchManufacturer(pciLocation, subsystemVendor, manufacturer);
    controllerInfo.setManufacturer(manufacturer);

    if (controllerInfo.getState() == QRO_STATE_UNKNOWN)
        controllerInfo.setState(QRO_STATE_RUNNING);
    if (controllerInfo.getHealth() == QRO_HEALTH_UNKNOWN)
        controllerInfo.setHealth(QRO_HEALTH_OK);
    if (controllerInfo.getEventState() == QRO_STATE_UNKNOWN)
        controllerInfo.setEventState(controllerInfo.getState());
    if (controllerInfo.getEventHealth() == QRO_HEALTH_UNKNOWN)
        controllerInfo.setEventHealth(controllerInfo.getHealth());

    record = controllerInfo;
    return 0;
}

bool qroMegaRAIDController::findOwnRecord(qroStoreLibInterface* library, qroStoreLibInterface::CTRL_INFO& info) {
    // A card is known by its serial number wherever the library lists it
    // now; one without a serial number by its id.
    for (const qroStoreLibInterface::CTRL_INFO& record : library->getControllerCollection()) {
        if (deviceName.empty() ? record.controllerId == libraryControllerId : record.serialNumber == deviceName) {
            info = record;
            libraryControllerId = record.controllerId;
            return true;
        }
    }
    return false;
}

bool qroMegaRAIDController::enableEvents() {
    {
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        eventFlags |= ALL_EVENT_SWITCHES;
    }
    // One registration serves every MegaRAID controller; retried by each
    // later call while it has not succeeded, and renewed when the cards
    // listed changed. No lock of ours is held: renewing undoes the old
    // registration, which may wait for a running callback, and callbacks
    // take the controllers' locks.
    if (isLSILibLoaded)
        isAENRegistered = registerForLibraryEvents();
    return true;
}

bool qroMegaRAIDController::isEventsEnabled() { return isAENRegistered; }

bool qroMegaRAIDController::disableEvents() { return true; }

int qroMegaRAIDController::discoverPhysicalDiskStatus(qroDiskInfo& drive) {
    (void)drive;
    return 0;
}

void qroMegaRAIDController::processDeviceRemoval() {
    {
        // Waits for an inventory operation in progress; the first caller
        // alone goes on, so the list reference is given up once.
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        if (!markRemoved())
            return;
    }
    // No lock held here: the unregistration waits for running callbacks,
    // and they take the factory's and the controllers' locks.
    if (countOut()) {
        if (isAENRegistered) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "Unregistering AEN for all LSI MegaRAID controllers.");
            unregisterForLibraryEvents();
            isAENRegistered = false;
        }
        qrolog::line(Level::Debug, MODULE, __LINE__, "No more LSI MegaRAID controllers remaining.");
    }
    {
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        disableEvents();
    }
    release();
}
