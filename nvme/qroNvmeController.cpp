/*
 * Runs a build in three steps that must keep their order: the listing opens a round, the
 * controller pass reads each adapter into a device object, and the drive pass copies those objects
 * into drive records. Both passes also read health through the same round. When the drive pass
 * completes, it files the round as lastBuildRound, from which fetchNVMeHealthInfo can serve the
 * poll that follows. A stop request ends either pass early with -1, and the round is then not
 * filed.
 */
#include "nvme/qroNvmeController.h"

#include <utility>

#include "common/qroLogLine.h"
#include "nvme/NVMeDeviceV1.h"
#include "nvme/qroNvmeVmwareInterface.h"

namespace {

const char* const MODULE = "NVME_CTLR";

} // namespace

qroNvmeController::qroNvmeController() : ioMatrix(qroIOMatrixInterface::getInstance()) {}

qroNvmeController::~qroNvmeController() = default;

// Creates a round on demand, since the drive pass moves buildRound away and a pass may run without
// a listing before it.
qroNvmeRound& qroNvmeController::round() {
    if (!buildRound)
        buildRound = std::make_unique<qroNvmeRound>();
    return *buildRound;
}

// Old answers and failure marks go before the listing, so a build that is cut short leaves no
// earlier round for a poll to mistake for its own.
int qroNvmeController::discoverNvmeControllers(std::vector<std::string>& adapterNames) {
    lastBuildRound.reset();
    buildRound = std::make_unique<qroNvmeRound>();
    failedAdapters.clear();
    const int status = qroNvmeVmwareInterface::getInstance()->populateNvmeInstances(adapterNames, round());
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "The number of NVMe cards is %d",
                 static_cast<int>(adapterNames.size()));
    return status;
}

// The read's result is not checked here: the record takes whatever state and health smart then
// holds, and the drive pass asks the round about failures.
void qroNvmeController::readHealth(const std::string& adapterName, qroStatusInfo& record) {
    qroNvmeSmartInfo smart;
    qroNvmeVmwareInterface::getInstance()->getNvmeSmartLogInfo(adapterName, smart, round());
    record.setState(smart.status.state);
    record.setHealth(smart.status.health);
}

bool qroNvmeController::readFailed(const std::string& adapterName) const {
    return failedAdapters.count(adapterName) != 0;
}

int qroNvmeController::discoverControllerInventory(std::vector<qroStorageControllerInfo>& controllers,
                                                   std::vector<std::string> adapterNames) {
    controllers.reserve(controllers.size() + adapterNames.size());
    for (const std::string& name : adapterNames) {
        // Checked between adapters only, so the one being read is finished. If the stop arrives
        // during the first of three, the caller gets -1 and a list to which one record was added.
        if (stopRequested.load()) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "NVMe RM shutdown notification received while fetching controller "
                         "inventory information of NVMe cards");
            return -1;
        }
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Fetching controller inventory details for %s", name.c_str());
        qroStorageControllerInfo record;
        record.setDeviceName(name);
        auto device = std::make_shared<NVMeDeviceV1>();
        getNvmeProperties(name, *device);
        setControllerProperties(*device, record);
        // Kept for the drive pass; the assignment also replaces an object left under this name by
        // a build that was stopped.
        devices[name] = device;
        readHealth(name, record);
        controllers.push_back(std::move(record));
    }
    // The drive pass and the poll after the build ask only for the SMART logs.
    qroNvmeVmwareInterface::getInstance()->keepOnlyHealthAnswers(round());
    return 0;
}

int qroNvmeController::discoverPhysicalDiskInventory(std::vector<qroNVMeDiskInfo>& drives,
                                                     std::vector<std::string> adapterNames) {
    drives.reserve(drives.size() + adapterNames.size());
    for (const std::string& name : adapterNames) {
        if (stopRequested.load()) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "NVMe RM shutdown notification received while fetching drive inventory "
                         "information of NVMe cards");
            return -1;
        }
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Fetching drive inventory details for %s", name.c_str());
        qroNVMeDiskInfo record;
        record.setDeviceName(name);
        auto found = devices.find(name);
        if (found == devices.end()) {
            // Only without a controller pass for the name: nothing to copy.
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "No NVMe device details held for %s; its drive record stays empty",
                         name.c_str());
        } else {
            setPhysicalDiskProperties(*found->second, record);
        }
        readHealth(name, record);
        drives.push_back(std::move(record));
        // Asked after readHealth so that a failed SMART read counts too, and before the round is
        // moved away below.
        if (round().failed(name))
            failedAdapters.insert(name);
    }
    // Reached only when every adapter was handled. The move leaves buildRound null, and the
    // devices are dropped so the next build cannot copy old details.
    devices.clear();
    lastBuildRound = std::move(buildRound);
    return 0;
}

// The fetch comes first because the table look-up needs the model number held by the device.
void qroNvmeController::getNvmeProperties(std::string adapterName, INvmeDevice& device) {
    qroNvmeVmwareInterface::getInstance()->fetchNvmeProperties(adapterName, device, round());
    ioMatrix->supplementAdditionalNvmeProperties(device);
}

bool qroNvmeController::fetchNVMeHealthInfo(std::string adapterName, qroNvmeSmartInfo& smart,
                                             bool withBuildAnswers) {
    qroNvmeVmwareInterface* source = qroNvmeVmwareInterface::getInstance();
    // Without a filed round, as after a stopped build or forgetBuildAnswers, the request falls
    // through to a fresh read.
    if (withBuildAnswers && lastBuildRound)
        return source->getNvmeSmartLogInfo(adapterName, smart, *lastBuildRound);
    // The round lasts for this call only, while pollFailures is a member and so carries its state
    // from one poll to the next.
    qroNvmeRound poll(&pollFailures);
    return source->getNvmeSmartLogInfo(adapterName, smart, poll);
}

void qroNvmeController::forgetBuildAnswers() { lastBuildRound.reset(); }

// Model here is the name from the drive table, whereas the drive record takes the drive's own
// model number.
void qroNvmeController::setControllerProperties(INvmeDevice& device,
                                                qroStorageControllerInfo& record) {
    record.setModel(device.getModelName());
    record.setSerialNumber(device.getSerialNumber());
    record.setPartNumber(device.getPartNumber());
    record.setFirmwareVersion(device.getFirmwareVersion());
    record.setManufacturer(device.getManufacturer());
    record.setProtocol(device.getProtocolName());
    record.setDescription(device.getPciDescription());
    record.setPhysicalLocation(device.getPhysicalLocation());
}

void qroNvmeController::setPhysicalDiskProperties(INvmeDevice& device, qroNVMeDiskInfo& record) {
    record.setSerialNumber(device.getSerialNumber());
    record.setPartNumber(device.getPartNumber());
    record.setModel(device.getModelNumber());
    record.setCapacityBytes(device.getCapacityBytes());
    record.setProtocol(device.getProtocolName());
    record.setManufacturer(device.getManufacturer());
    record.setMediaType(device.getMediaType());
    record.setRevision(device.getFirmwareVersion());
    // Namespace sums are never negative.
    int64_t detected = device.getCapacityBytesDetected();
    // A bare cast would turn -1 into 18446744073709551615 bytes.
    record.setCapacityBytesDetected(detected < 0 ? 0 : static_cast<uint64_t>(detected));
    record.setSlot(device.getSlot());
    record.setPhysicalLocation(device.getPhysicalLocation());
}

// The flag is never cleared, so later passes over a non-empty list return -1 at their first
// adapter.
void qroNvmeController::notifyNvmeRMStop() { stopRequested.store(true); }
