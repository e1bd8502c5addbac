/*
 * Supplies base behaviour that a controller family inherits: discovery steps that find nothing,
 * and accessors that hand out copies of the stored records. Those accessors and the device-name
 * look-up hold controllerLock while copying, so a caller gets one consistent list and may use it
 * after the lock is gone. Matching and port deletion here take no lock.
 */
#include "storage/controller/qroStorageController.h"

#include <iterator>

qroStorageController::qroStorageController() = default;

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
    // location is tested before the comparison because a std::string cannot be compared with a
    // null pointer.
    return pciId == chipsetID && subsysId == boardID && location && pciLocation == location;
}

// index must be below the port count. Later ports move down one place, so deleting port 1 of ports
// 0 to 2 makes the old port 2 the new port 1.
void qroStorageController::deletePort(size_t index) {
    portList.erase(portList.begin() + static_cast<std::ptrdiff_t>(index));
}

void qroStorageController::getInventory(qroStorageControllerInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    info = controllerInfo;
}

qroStorageControllerInfo qroStorageController::getInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    // The returned copy is built before the lock is released.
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

int qroStorageController::discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) {
    (void)drive;
    // The base has no slot to report and leaves the drive record untouched.
    return -1;
}

bool qroStorageController::validatePhysicalDisk(qroDiskInfo& drive) {
    (void)drive;
    return true;
}

std::string qroStorageController::getLogicalDeviceName(std::string key) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    // find, unlike operator[], adds no empty entry for an unknown key.
    auto found = deviceNameMap.find(key);
    return found == deviceNameMap.end() ? std::string() : found->second;
}

