#include "storage/controller/qroStorageController.h"

#include <cstring>
#include <iterator>

namespace {

const char* const PORTS_ONLINE_TEXT = "The storage controller port(s) are now online.";

} // namespace

qroStorageController::qroStorageController() = default;

int qroStorageController::discoverInventory(qroStorageControllerInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    controllerInfo.setChipsetID(chipsetID);
    controllerInfo.setBoardID(boardID);
    info = controllerInfo;
    return 0;
}

int qroStorageController::discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    drives = physicalDrives;
    return 0;
}

int qroStorageController::discoverLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) {
    (void)volumes;
    return 0;
}

int qroStorageController::discoverStorageEnclosureInventory(
    std::vector<qroStorageEnclosureInfo>& enclosures) {
    (void)enclosures;
    return 0;
}

bool qroStorageController::isMatchingController(unsigned int pciId, unsigned int subsysId,
                                                char* location, char* hostPath) {
    (void)hostPath;
    return pciId == chipsetID && subsysId == boardID && location && pciLocation == location;
}

bool qroStorageController::enableEvents() {
    if (isRemoved())
        return false;
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    eventFlags |= EVENT_ENABLED;
    return true;
}

bool qroStorageController::disableEvents() {
    if (isRemoved())
        return false;
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    eventFlags &= ~EVENT_ENABLED;
    return true;
}

void qroStorageController::processDeviceRemoval() {
    {
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        if (!markRemoved())
            return;  // its list reference went with the first removal
    }
    // Outside the lock: this may destroy the object.
    release();
}

void qroStorageController::deletePort(size_t index) {
    portList.erase(portList.begin() + static_cast<std::ptrdiff_t>(index));
}

void qroStorageController::getInventory(qroStorageControllerInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    info = controllerInfo;
}

qroStorageControllerInfo qroStorageController::getInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    return controllerInfo;
}

void qroStorageController::getPhysicalDrivesInventory(std::vector<qroDiskInfo>& drives) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    drives = physicalDrives;
}

std::vector<qroDiskInfo> qroStorageController::getPhysicalDrivesInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    return physicalDrives;
}

void qroStorageController::getLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    volumes = logicalDisks;
}

std::vector<qroLogicalDiskInfo> qroStorageController::getLogicalDiskInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    return logicalDisks;
}

void qroStorageController::getStorageEnclosureInventory(std::vector<qroStorageEnclosureInfo>& enclosures) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    enclosures = storageEnclosures;
}

std::vector<qroStorageEnclosureInfo> qroStorageController::getStorageEnclosureInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    return storageEnclosures;
}

int qroStorageController::getHostNumberForControllerPort(size_t port) {
    (void)port;
    return -1;
}

int qroStorageController::getATADeviceNumberForControllerPort(size_t port) {
    (void)port;
    return -1;
}

int qroStorageController::discoverControllerPortStatus(qroStorageControllerPortInfo& port) {
    (void)port;
    return 0;
}

int qroStorageController::discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) {
    (void)drive;
    return -1;
}

void qroStorageController::discoverPhysicalDiskManufacturer(qroDiskInfo drive, std::string& manufacturer) {
    (void)drive;
    (void)manufacturer;
}

int qroStorageController::discoverPhysicalDiskStatus(qroDiskInfo& drive) {
    (void)drive;
    return 0;
}

bool qroStorageController::validatePhysicalDisk(qroDiskInfo& drive) {
    (void)drive;
    return true;
}

std::string qroStorageController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) {
    return type == STORAGE_EVENT_INFO_PORTS_ONLINE ? PORTS_ONLINE_TEXT : "";
}

std::string qroStorageController::getLogicalDeviceName(std::string key) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    auto found = deviceNameMap.find(key);
    return found == deviceNameMap.end() ? std::string() : found->second;
}

void qroStorageController::synchronizePhysicalDrivesInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    prevPhysicalDrives = physicalDrives;
}

void qroStorageController::synchronizeLogicalDiskInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    prevLogicalDisks = logicalDisks;
}
