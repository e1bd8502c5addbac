#pragma once
// What the NVMe subsystem asks of the host: its NVMe adapters, one adapter's
// properties and its SMART health.

#include <string>
#include <vector>

#include "nvme/INvmeDevice.h"
#include "nvme/qroNvmeSmartInfo.h"
#include "nvme/qroOSAbstractInterface.h"

class qroNvmeInterface : public qroOSAbstractInterface {
public:
    // Appends the adapter names.
    virtual void populateNvmeInstances(std::vector<std::string>& adapterNames) = 0;
    virtual void fetchNvmeProperties(std::string adapterName, INvmeDevice& device) = 0;
    virtual void getNvmeSmartLogInfo(std::string adapterName, qroNvmeSmartInfo& smart) = 0;
};
