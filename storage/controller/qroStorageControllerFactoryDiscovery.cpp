// The base factory's own discovery over /sys/class/scsi_host and its poll
// of the SCSI host and device directories, for factories that do not
// replace them.

#include "storage/controller/qroStorageControllerFactory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/sysfs.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/controller/qroStorageController.h"
#include "storage/controller/qroStorageSysfs.h"
#include "storage/sas/SASResourceManager.h"

namespace {

const char* const MODULE = "STOR_FACT";
const char* const SCSI_HOSTS = "/sys/class/scsi_host/";
const char* const SCSI_HOST_DIR = "/sys/class/scsi_host";
const char* const SCSI_DEVICE_DIR = "/sys/class/scsi_device";
const size_t PCI_LOCATION_LENGTH = 12;  // "%04x:%02x:%02x.%x"

// Process-wide, storage manager thread only.
bool firstDiscoveryPass = true;
// Lets the first poll zero both stat records, after which they carry the times from one poll to
// the next.
bool statRecordsCleared = false;

#define DEBUG_LINE(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

// Suffixes that are appended to a host's sysfs path. Discovery probes the vendor file to choose a
// set, then reads all four identifiers from that same set.
struct AttributeSet {
    const char* device;
    const char* vendor;
    const char* subsystemDevice;
    const char* subsystemVendor;
};
// The device link leads to the hostN directory, whose parent is normally the PCI function.
const AttributeSet PRIMARY = {"/device/../device", "/device/../vendor", "/device/../subsystem_device",
                              "/device/../subsystem_vendor"};
// One level further up, for hosts with a directory in between, such as the ataN level that libata
// adds.
const AttributeSet FALLBACK = {"/device/../../device", "/device/../../vendor", "/device/../../subsystem_device",
                               "/device/../../subsystem_vendor"};

bool readable(const std::string& hostPath) { return access(qroHost::path(hostPath).c_str(), R_OK) == 0; }

uint16_t half(const std::string& hostPath, const char* suffix) {
    return get_sysfs_shex(qroHost::path(qroStorageSysfsPath(hostPath, suffix)).c_str());
}

// The last PCI address in a link target: the function nearest the host.
std::string lastPciLocation(const std::string& target) {
    // Each match overwrites the one before, so ".../0000:00:1c.0/0000:03:00.0/host0" ends with
    // 0000:03:00.0 and the bridge is dropped. The address starts one character after the match,
    // and the search resumes there so that the loop advances. Without a match the result is empty.
    std::string location;
    for (const char* at = strstr_pcilocation(target.c_str()); at; at = strstr_pcilocation(at + 1))
        location.assign(at + 1, strnlen(at + 1, PCI_LOCATION_LENGTH));
    return location;
}

// changed when a time differs from a record that was not just cleared.
bool timesMoved(const char* hostPath, struct stat& record, const char* failure, bool& moved) {
    struct stat now {};
    if (lstat(qroHost::path(hostPath).c_str(), &now) != 0) {
        DEBUG_LINE(failure, -1, errno);
        // The record and moved stay untouched, so a failed lstat neither reports a change nor
        // loses the baseline.
        return false;
    }
    const bool differs = now.st_mtim.tv_sec != record.st_mtim.tv_sec || now.st_ctim.tv_sec != record.st_ctim.tv_sec;
    // A zeroed record means nothing was seen yet. With record 0 and time 1000 the time is stored
    // but moved becomes false; a later time of 1005 then sets it to true.
    const bool hadBaseline = record.st_mtim.tv_sec != 0 || record.st_ctim.tv_sec != 0;
    if (differs) {
        moved = hadBaseline;
        record = now;
    }
    return differs;
}

} // namespace

// Rebuilds every controller's port list from the hosts found now, creates controllers for hosts
// that no live one matches, and retires those left without ports. The caller owns one reference on
// each controller in out and must release it.
int qroStorageControllerFactory::discoverControllers(std::vector<IqroStorageController*>& out) {
    auto& classes = qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA>::_registryList();
    for (const _QRO_STORAGE_CONTROLLER_CLASS_METADATA& record : classes)
        record.refreshVendorInterfaceCache(shutdownObserver.getSubject());

    std::lock_guard<std::recursive_mutex> lock(controllerListLock);
    DEBUG_LINE("Searching for storage controllers.");
    std::vector<std::string> hosts;
    int error = 0;
    bool changed = false;
    if (qroListStorageDir(SCSI_HOSTS, hosts, &error) < 0) {
        // A failed listing is no news: the controllers keep their ports and
        // none is retired on a read error. An empty one retires them all.
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Unable to list %s (errno %d); keeping the known controllers.", SCSI_HOSTS, error);
    } else {
        // Ports are collected afresh in each pass; an empty port list after the host loop is what
        // marks a controller as gone.
        for (IqroStorageController* controller : controllerList) {
            controller->clearPortList();
            controller->setNewDevice(false);
        }
        for (const std::string& entry : hosts) {
            std::string hostPath = qroStorageSysfsPath(SCSI_HOSTS, entry.c_str());
            if (hostPath.size() != strlen(SCSI_HOSTS) + entry.size()) {
                DEBUG_LINE("Skipping host entry [%.64s]: path too long.", entry.c_str());
                continue;
            }
            DEBUG_LINE("Processing %s", hostPath.c_str());
            const AttributeSet* set = nullptr;
            // The vendor file decides: if it can be read at the nearer level, that level is taken
            // as the PCI function.
            if (readable(qroStorageSysfsPath(hostPath, PRIMARY.vendor)))
                set = &PRIMARY;
            else if (readable(qroStorageSysfsPath(hostPath, FALLBACK.vendor)))
                set = &FALLBACK;
            if (!set) {
                DEBUG_LINE("Unable to access PCI card information for %s.", entry.c_str());
                continue;
            }
            // The device half goes into the upper 16 bits and the vendor half into the lower, so
            // 0x0097 and 0x1000 give 0x00971000. The cast comes before the shift because a
            // uint16_t would be promoted to a signed int, which values from 0x8000 up would
            // overflow.
            const uint32_t subsysId = static_cast<uint32_t>(half(hostPath, set->subsystemDevice)) << 16 |
                                      half(hostPath, set->subsystemVendor);
            const uint32_t pciId = static_cast<uint32_t>(half(hostPath, set->device)) << 16 | half(hostPath, set->vendor);
            if (SASResourceManager::isControllerModelSupported(pciId, subsysId)) {
                DEBUG_LINE("Skipping controller model [0x%08x 0x%08x], since it is handled by another factory "
                           "instance.",
                           pciId, subsysId);
                continue;
            }
            std::string location;
            std::string target;
            if (qroReadStorageLink(hostPath, target, nullptr) && !target.empty()) {
                DEBUG_LINE("Scsi Link %s -- buffer %s", target.c_str(), hostPath.c_str());
                location = lastPciLocation(target);
            }
            if (location.empty()) {
                DEBUG_LINE("Skipping host port [%s 0x%x 0x%x] due to absence of PCI location.", entry.c_str(),
                           subsysId, pciId);
                continue;
            }
            IqroStorageController* existing =
                FindExistingController(pciId, subsysId, &location[0], &hostPath[0]);
            // A live match simply gains the port. A removed match falls through to the claim, and
            // is later passed to the new object as its predecessor.
            if (existing && !existing->isRemoved()) {
                DEBUG_LINE("Found port %s on controller @ %s.", entry.c_str(), location.c_str());
                existing->addPort(hostPath);
                continue;
            }
            DEBUG_LINE("Claim processing for %s [0x%x 0x%x] @ %s", hostPath.c_str(), subsysId, pciId,
                       location.c_str());
            qroStorageController* object = nullptr;
            bool status = false;
            // The first class that returns true ends the search, even when it made no object. The
            // generic controller is asked only if every registered class declined.
            for (const _QRO_STORAGE_CONTROLLER_CLASS_METADATA& record : classes)
                if ((status = record.claimDevice(pciId, subsysId, location, firstDiscoveryPass, &object)))
                    break;
            if (!status)
                status = qroStorageController::claimDevice(pciId, subsysId, location, firstDiscoveryPass, &object);
            if (!status || !object) {
                DEBUG_LINE("Skipping port %s [0x%X, 0x%X %s] - Claim status: [%d]; Device object: [%p]",
                           hostPath.c_str(), pciId, subsysId, location.c_str(), status ? 1 : 0,
                           static_cast<void*>(object));
                continue;
            }
            DEBUG_LINE("%s [0x%X, 0x%X %s] managed by device object: [%p]", hostPath.c_str(), pciId, subsysId,
                       location.c_str(), static_cast<void*>(object));
            // Taking the place of a removed controller does not count as a change here; only a
            // controller without a predecessor does.
            if (!existing)
                changed = true;
            object->processDeviceAddition(existing);
            // The port must be added in this pass, or the retirement loop below would find an
            // empty port list and drop the new controller at once.
            object->addPort(hostPath);
            // No acquire is made here: the reference that came with the claimed object becomes the
            // list reference.
            controllerList.push_back(object);
        }
        for (auto it = controllerList.begin(); it != controllerList.end();) {
            IqroStorageController* controller = *it;
            // Removed controllers stay listed even without ports, so that FindExistingController
            // can still match them when the hardware returns.
            if (controller->getPortListSize() != 0 || controller->isRemoved()) {
                ++it;
                continue;
            }
            // Held across the removal, which gives up the list reference.
            controller->acquire();
            it = retireController(it);
            controller->release();
            changed = true;
        }
    }
    if (changed)
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
    // Copied after the retirement, so retired controllers are not handed out. Removed ones that
    // are still listed are included.
    out = controllerList;
    for (IqroStorageController* controller : out)
        controller->acquire();
    firstDiscoveryPass = false;
    return 0;
}

void qroStorageControllerFactory::poll() {
    // With zeroed records the first poll only stores the current times and reports nothing.
    if (!statRecordsCleared) {
        scsiHostStat = {};
        scsiDeviceStat = {};
        statRecordsCleared = true;
    }
    bool changed = false;
    timesMoved(SCSI_HOST_DIR, scsiHostStat, "lstat(scsi_host) completed with %d (%d).", changed);
    // A flag of its own is needed because timesMoved may write false: if the hosts had changed
    // while the device record had no baseline yet, a shared flag would lose the host change.
    bool devicesMoved = false;
    timesMoved(SCSI_DEVICE_DIR, scsiDeviceStat, "lstat(scsi_device) completed with %d (%d).", devicesMoved);
    changed = changed || devicesMoved;
    if (changed) {
        DEBUG_LINE("Detected change in SCSI hosts/devices.");
        SASResourceManager::invalidateInventoryCache();
    }
}
