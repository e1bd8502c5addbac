/*
 * Keeps the current and the backup inventory as shared pointers to constant lists. Saving puts a
 * new list in place of the old one, so a backup is just a copy of two pointers and stays as it was
 * when the current lists move on. A health update copies both current lists, changes the adapter's
 * records in the copies and saves them again.
 */
#include "nvme/qroNvmeInventoryManager.h"

#include <utility>

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "NVME_INV_MGR";

// The first record of the adapter takes the health record's state and health,
// when it is of the drive read; false when the list has none.
template <typename Record>
bool updateFirstOf(const std::string& adapterName, const qroNvmeSmartInfo& smart,
                   std::vector<Record>& records) {
    // The search ends at the first record with the adapter's name, whether or not that record is
    // updated.
    for (Record& record : records) {
        if (record.getDeviceName() != adapterName)
            continue;
        // Another serial number means the record describes a different drive than the one read, so
        // its health must not be overwritten.
        if (record.getSerialNumber() != smart.serialNumber)
            return false;
        record.setState(smart.status.state);
        record.setHealth(smart.status.health);
        return true;
    }
    return false;
}

} // namespace

qroNvmeInventoryManager* qroNvmeInventoryManager::getInstance() {
    static qroNvmeInventoryManager instance;
    return &instance;
}

void qroNvmeInventoryManager::saveControllerInventory(
    std::vector<qroStorageControllerInfo> controllers) {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Save the NVMe controller inventory");
    // Only the pointer changes. A holder of the old pointer keeps the old list alive, but a View
    // holds plain references and does not.
    current.controllers =
        std::make_shared<const std::vector<qroStorageControllerInfo>>(std::move(controllers));
}

void qroNvmeInventoryManager::savePhysicalDiskInventory(std::vector<qroNVMeDiskInfo> drives) {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Save the NVMe drive inventory");
    current.drives = std::make_shared<const std::vector<qroNVMeDiskInfo>>(std::move(drives));
}

qroNvmeInventoryManager::View qroNvmeInventoryManager::inventory() const {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Fetch the updated NVMe controller and drive inventory");
    return View{*current.controllers, *current.drives};
}

void qroNvmeInventoryManager::fetchInventory(std::vector<qroStorageControllerInfo>& controllers,
                                             std::vector<qroNVMeDiskInfo>& drives) {
    // This local View hides the member of the same name; the two assignments below copy the lists,
    // so the caller may change them freely.
    const View current = inventory();
    controllers = current.controllers;
    drives = current.drives;
}

void qroNvmeInventoryManager::backupInventory(std::vector<qroStorageControllerInfo> controllers,
                                              std::vector<qroNVMeDiskInfo> drives) {
    keepAsBackup(
        {std::make_shared<const std::vector<qroStorageControllerInfo>>(std::move(controllers)),
         std::make_shared<const std::vector<qroNVMeDiskInfo>>(std::move(drives))});
}

// Copies two pointers, no records. The next save replaces the pointer in current only, so the
// backup goes on holding the list of this moment.
void qroNvmeInventoryManager::backupCurrentInventory() { keepAsBackup(current); }

void qroNvmeInventoryManager::keepAsBackup(Lists lists) {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Taking a backup of NVMe controller and drive inventory");
    backedUp = std::move(lists);
}

qroNvmeInventoryManager::Lists qroNvmeInventoryManager::backup() const {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Fetch the backup copy of NVMe controller and drive inventory");
    // The pair is chosen as a whole, so backup controllers are never returned with current drives.
    // A backup of two controllers and no drives gives the current lists, as does a store that has
    // had no backup yet.
    return !backedUp.controllers->empty() && !backedUp.drives->empty() ? backedUp : current;
}

void qroNvmeInventoryManager::fetchBackupInventory(std::vector<qroStorageControllerInfo>& controllers,
                                                   std::vector<qroNVMeDiskInfo>& drives) {
    // Holding the pointers here keeps both lists alive while they are copied out.
    const Lists lists = backup();
    controllers = *lists.controllers;
    drives = *lists.drives;
}

void qroNvmeInventoryManager::updateInventory(const std::string& adapterName,
                                              const qroNvmeSmartInfo& smart) {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Updating NVMe inventory for a particular NVMe device : %s",
                 smart.serialNumber.c_str());
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    // Saved lists are constant and may be shared with the backup, so the change is made on copies.
    fetchInventory(controllers, drives);
    // Each list is matched on its own: the controller record can be updated while the drive record
    // is not found, or the reverse.
    updateNvmeInstanceControllerStatusAttributes(adapterName, smart, controllers);
    updateNvmeInstanceDriveStatusAttributes(adapterName, smart, drives);
    // Both lists are replaced even when no record matched, so a View taken before this call must
    // not be used after it.
    saveControllerInventory(std::move(controllers));
    savePhysicalDiskInventory(std::move(drives));
}

void qroNvmeInventoryManager::updateNvmeInstanceControllerStatusAttributes(
    const std::string& adapterName, qroNvmeSmartInfo smart,
    std::vector<qroStorageControllerInfo>& controllers) {
    // The message also appears when the adapter has a record but its serial number differs from
    // the one read.
    if (!updateFirstOf(adapterName, smart, controllers))
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "NVMe controller inventory for %s not found", adapterName.c_str());
}

void qroNvmeInventoryManager::updateNvmeInstanceDriveStatusAttributes(
    const std::string& adapterName, qroNvmeSmartInfo smart, std::vector<qroNVMeDiskInfo>& drives) {
    if (!updateFirstOf(adapterName, smart, drives))
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "NVMe drive inventory for %s not found",
                     adapterName.c_str());
}
