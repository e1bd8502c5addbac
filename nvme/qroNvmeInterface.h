#pragma once
// What the NVMe subsystem asks of the host: its NVMe adapters, one adapter's
// properties and its SMART health. Every host command runs in a round (one
// build or one poll), which answers each command line once.

#include <string>
#include <vector>

#include "nvme/INvmeDevice.h"
#include "nvme/qroNvmeRound.h"
#include "nvme/qroNvmeSmartInfo.h"
#include "nvme/qroOSAbstractInterface.h"

class qroNvmeInterface : public qroOSAbstractInterface {
public:
    // Appends the adapter names; returns the listing command's status (0
    // when it succeeded, and only then are the names the host's).
    virtual int populateNvmeInstances(std::vector<std::string>& adapterNames,
                                      qroNvmeRound& round) = 0;
    virtual void fetchNvmeProperties(std::string adapterName, INvmeDevice& device,
                                     qroNvmeRound& round) = 0;
    // false when the SMART log could not be read (the record then holds
    // Unknown state and health), or the device text that names the drive.
    virtual bool getNvmeSmartLogInfo(std::string adapterName, qroNvmeSmartInfo& smart,
                                     qroNvmeRound& round) = 0;
};
