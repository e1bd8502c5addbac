#pragma once
// The process-wide store of the NVMe inventory in record form: the current
// controller and drive records, and a backup of both as they stood at the end
// of the last health poll. Values only; used by the NVMe manager's thread
// alone, so it takes no lock.

#include <string>
#include <vector>

#include "nvme/qroNVMeDiskInfo.h"
#include "nvme/qroNvmeSmartInfo.h"
#include "storage/model/qroStorageControllerInfo.h"

class qroNvmeInventoryManager {
public:
    static qroNvmeInventoryManager* getInstance();

    void saveControllerInventory(std::vector<qroStorageControllerInfo> controllers);
    void savePhysicalDiskInventory(std::vector<qroNVMeDiskInfo> drives);
    // The current lists, read in place; good until the store next changes.
    struct View {
        const std::vector<qroStorageControllerInfo>& controllers;
        const std::vector<qroNVMeDiskInfo>& drives;
    };
    View inventory() const;
    void fetchInventory(std::vector<qroStorageControllerInfo>& controllers,
                        std::vector<qroNVMeDiskInfo>& drives);
    void backupInventory(std::vector<qroStorageControllerInfo> controllers,
                         std::vector<qroNVMeDiskInfo> drives);
    // The backup, or the current lists when either backup list is empty.
    void fetchBackupInventory(std::vector<qroStorageControllerInfo>& controllers,
                              std::vector<qroNVMeDiskInfo>& drives);

    // Writes the health record's state and health into the current records
    // of the adapter. Records are matched by adapter name: serial numbers can
    // be empty or repeat when a drive's identity cannot be read.
    void updateInventory(const std::string& adapterName, const qroNvmeSmartInfo& smart);
    void updateNvmeInstanceControllerStatusAttributes(
        const std::string& adapterName, qroNvmeSmartInfo smart,
        std::vector<qroStorageControllerInfo>& controllers);
    void updateNvmeInstanceDriveStatusAttributes(const std::string& adapterName,
                                                 qroNvmeSmartInfo smart,
                                                 std::vector<qroNVMeDiskInfo>& drives);

private:
    std::vector<qroStorageControllerInfo> controllerInventory;
    std::vector<qroNVMeDiskInfo> driveInventory;
    std::vector<qroStorageControllerInfo> backupControllerInventory;
    std::vector<qroNVMeDiskInfo> backupDriveInventory;
};
