#pragma once
// The process-wide store of the NVMe inventory in record form: the current
// controller and drive records, and a backup of both as they stood at the end
// of the last health poll. Values only; used by the NVMe manager's thread
// alone, so it takes no lock. A list is never changed once saved, only
// replaced, so the backup and a poll's reading share it rather than copy it.

#include <memory>
#include <string>
#include <vector>

#include "nvme/qroNVMeDiskInfo.h"
#include "nvme/qroNvmeSmartInfo.h"
#include "storage/model/qroStorageControllerInfo.h"

class qroNvmeInventoryManager {
public:
    static qroNvmeInventoryManager* getInstance();

    struct Lists {
        std::shared_ptr<const std::vector<qroStorageControllerInfo>> controllers;
        std::shared_ptr<const std::vector<qroNVMeDiskInfo>> drives;
    };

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
    // The backup becomes the current lists.
    void backupCurrentInventory();
    // The backup, or the current lists when either backup list is empty.
    Lists backup() const;
    void fetchBackupInventory(std::vector<qroStorageControllerInfo>& controllers,
                              std::vector<qroNVMeDiskInfo>& drives);

    // Writes the health record's state and health into the current records
    // of the adapter, when they are of the drive read (its serial number).
    // Records are matched by adapter name: serial numbers can be empty or
    // repeat when a drive's identity cannot be read.
    void updateInventory(const std::string& adapterName, const qroNvmeSmartInfo& smart);
    void updateNvmeInstanceControllerStatusAttributes(
        const std::string& adapterName, qroNvmeSmartInfo smart,
        std::vector<qroStorageControllerInfo>& controllers);
    void updateNvmeInstanceDriveStatusAttributes(const std::string& adapterName,
                                                 qroNvmeSmartInfo smart,
                                                 std::vector<qroNVMeDiskInfo>& drives);

private:
    void keepAsBackup(Lists lists);

    Lists current{std::make_shared<const std::vector<qroStorageControllerInfo>>(),
                  std::make_shared<const std::vector<qroNVMeDiskInfo>>()};
    Lists backedUp = current;
};
