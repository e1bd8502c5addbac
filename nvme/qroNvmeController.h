#pragma once
// Finds the NVMe drives of the host and makes two records of each: a
// storage-controller record and a drive record. The controller pass fills one
// device object per adapter from the data source and the drive-model table;
// the drive pass that follows reads them and lets them go. Runs on the NVMe
// manager's thread; only the stop flag is touched from another thread.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nvme/INvmeDevice.h"
#include "nvme/IqroNvmeController.h"
#include "nvme/qroIOMatrixInterface.h"
#include "nvme/qroNvmeSmartInfo.h"

class qroNvmeController : public IqroNvmeController {
public:
    qroNvmeController();
    ~qroNvmeController();

    void discoverNvmeControllers(std::vector<std::string>& adapterNames) override;
    int discoverControllerInventory(std::vector<qroStorageControllerInfo>& controllers,
                                    std::vector<std::string> adapterNames) override;
    // Runs after a completed controller pass over the same names.
    int discoverPhysicalDiskInventory(std::vector<qroNVMeDiskInfo>& drives,
                                      std::vector<std::string> adapterNames) override;

    void getNvmeProperties(std::string adapterName, INvmeDevice& device);
    void fetchNVMeHealthInfo(std::string adapterName, qroNvmeSmartInfo& smart);
    void setControllerProperties(INvmeDevice& device, qroStorageControllerInfo& record);
    void setPhysicalDiskProperties(INvmeDevice& device, qroNVMeDiskInfo& record);
    // Both passes stop at their next adapter from now on.
    void notifyNvmeRMStop();

private:
    qroIOMatrixInterface* ioMatrix;
    std::map<std::string, std::shared_ptr<INvmeDevice>> devices;
    std::atomic<bool> stopRequested{false};
};
