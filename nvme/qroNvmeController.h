#pragma once
// Finds the NVMe drives of the host and makes two records of each: a
// storage-controller record and a drive record. The controller pass fills one
// device object per adapter from the data source and the drive-model table;
// the drive pass that follows reads them and lets them go. The listing and
// the two passes of one build share one round of host commands, so each
// command line runs once per build; each health read is a round of its own.
// Runs on the NVMe manager's thread; only the stop flag is touched from
// another thread.

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nvme/INvmeDevice.h"
#include "nvme/IqroNvmeController.h"
#include "nvme/qroIOMatrixInterface.h"
#include "nvme/qroNvmeRepeatGate.h"
#include "nvme/qroNvmeRound.h"
#include "nvme/qroNvmeSmartInfo.h"

class qroNvmeController : public IqroNvmeController {
public:
    qroNvmeController();
    ~qroNvmeController();

    // Starts the build's round.
    int discoverNvmeControllers(std::vector<std::string>& adapterNames) override;
    int discoverControllerInventory(std::vector<qroStorageControllerInfo>& controllers,
                                    std::vector<std::string> adapterNames) override;
    // Runs after a completed controller pass over the same names; ends the
    // build's round.
    int discoverPhysicalDiskInventory(std::vector<qroNVMeDiskInfo>& drives,
                                      std::vector<std::string> adapterNames) override;
    // After the drive pass: a command of the adapter failed in that build,
    // so its records hold what could not be read.
    bool readFailed(const std::string& adapterName) const;

    void getNvmeProperties(std::string adapterName, INvmeDevice& device);
    // A poll's read, with the serial number of the drive read; false when
    // the SMART log or the drive's device text could not be read. With
    // withBuildAnswers the last completed build's answers serve it, otherwise
    // a round of its own. Failures that repeat poll after poll are said less
    // often.
    bool fetchNVMeHealthInfo(std::string adapterName, qroNvmeSmartInfo& smart,
                             bool withBuildAnswers = false);
    // The last build's answers are old from now on.
    void forgetBuildAnswers();
    void setControllerProperties(INvmeDevice& device, qroStorageControllerInfo& record);
    void setPhysicalDiskProperties(INvmeDevice& device, qroNVMeDiskInfo& record);
    // Both passes stop at their next adapter from now on.
    void notifyNvmeRMStop();

private:
    qroNvmeRound& round();
    void readHealth(const std::string& adapterName, qroStatusInfo& record);

    qroIOMatrixInterface* ioMatrix;
    std::map<std::string, std::shared_ptr<INvmeDevice>> devices;
    std::atomic<bool> stopRequested{false};
    std::unique_ptr<qroNvmeRound> buildRound;
    std::unique_ptr<qroNvmeRound> lastBuildRound;  // until forgotten or the next build
    std::set<std::string> failedAdapters;
    qroNvmeRepeatGate pollFailures;
};
