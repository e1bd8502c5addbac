#pragma once
// Discovery of the host's NVMe drives as controller and drive records.

#include <string>
#include <vector>

#include "nvme/qroNVMeDiskInfo.h"
#include "storage/model/qroStorageControllerInfo.h"

class IqroNvmeController {
public:
    // The status of the adapter listing: 0 when it succeeded.
    virtual int discoverNvmeControllers(std::vector<std::string>& adapterNames) = 0;
    // 0 when every adapter was handled, -1 when a stop cut the pass short.
    virtual int discoverControllerInventory(std::vector<qroStorageControllerInfo>& controllers,
                                            std::vector<std::string> adapterNames) = 0;
    virtual int discoverPhysicalDiskInventory(std::vector<qroNVMeDiskInfo>& drives,
                                              std::vector<std::string> adapterNames) = 0;

protected:
    ~IqroNvmeController() = default;
};
