/*
 * Specialises the generic storage controller for one chipset family. The registered claimDevice
 * builds an object for a matching PCI id pair, and the overrides then refine what the base class
 * discovers. discoverInventory clears portListSorted, and the next computeControllerStatus sorts
 * and trims the two port lists once before the base class works on them. The platform string
 * decides both the port limit and how a slot is counted from the ATA numbers. The parsed mdadm
 * report is shared by the controllers of this class for the life of the process.
 */
#include "storage/controller/qroLewisburgSATARAIDController.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "storage/controller/qroMdadmPlatform.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageCatalogue.h"

namespace {

const char* const MODULE = "STOR_LB";
const char* const BRIO = "1590PID02020001";
const char* const SARN_B = "1590PID03020102";
const char* const SARN_A = "1590PID03020101";
const char* const MDADM_PATHS[] = {"/usr/sbin/mdadm", "/sbin/mdadm"};
const char* const GREP = "/usr/bin/grep";

#define DEBUG_LINE(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

bool isSarn(const std::string& platform) { return platform == SARN_B || platform == SARN_A; }

// mdadm runs at most once per process (manager thread only).
struct MdadmCache {
    bool queried = false;
    qroMdadmPlatform table;
};
MdadmCache& mdadmCache() {
    static MdadmCache cache;
    return cache;
}

// Returns the version text the cached table holds for this PCI location, filling the table on the
// first call. The pointer is not the caller's to free, which is why discoverFirmwareVersion
// duplicates it.
const char* lookupMdadmPlatformVersion(const std::string& pciLocation) {
    MdadmCache& cache = mdadmCache();
    if (!cache.queried) {
        const char* tool = nullptr;
        for (const char* candidate : MDADM_PATHS)
            if (access(qroHost::path(candidate).c_str(), R_OK | X_OK) == 0) {
                tool = candidate;
                break;
            }
        if (!tool) {
            DEBUG_LINE("Unable to find mdadm at standard locations.");
            // A missing tool also counts as queried, so later calls skip the search and go
            // straight to the table, which then was never filled.
            cache.queried = true;
            return nullptr;
        }
        char command[256];
        // grep cuts the report down to its version and controller lines before parse sees it.
        snprintf(command, sizeof command, "%s --detail-platform | %s -e \"%s\" -e \"%s\"",
                 qroHost::path(tool).c_str(), GREP, "Version : ", "Controller : ");
        FILE* pipe = qroHost::popen(command, "r");
        if (!pipe) {
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "popen(%s) failed: %d", command, errno);
            return nullptr;
        }
        std::string output;
        char piece[256];
        size_t n;
        while ((n = fread(piece, 1, 255, pipe)) > 0)
            output.append(piece, n);
        qroHost::pclose(pipe);
        DEBUG_LINE("mdadm output:\n%s\n", output.c_str());
        cache.table.parse(output);
        cache.queried = true;
    }
    return cache.table.versionFor(pciLocation);
}

// The number after "/host"; false when there is none.
bool hostNumber(const std::string& name, int& number) {
    // For "/x/host12/y" the search stops at "/host12" and number becomes 12. A "/host" without
    // digits after it fails the scan and counts as no number.
    const size_t at = name.find("/host");
    return at != std::string::npos && sscanf(name.c_str() + at, "/host%d", &number) == 1;
}

// Strict weak ordering by host number; names without one sort last and keep
// their order among themselves (with a stable sort).
bool byHostNumber(const std::string& a, const std::string& b) {
    int na = 0, nb = 0;
    const bool hasA = hostNumber(a, na), hasB = hostNumber(b, nb);
    // When just one name has a number, that name goes first. Numbers compare as integers, so host2
    // precedes host10, which a text comparison would reverse.
    if (hasA != hasB)
        return hasA;
    return hasA && na < nb;
}

bool compareHostPathsByHostNumber(const std::string& a, const std::string& b) { return byHostNumber(a, b); }

bool comparePortInfoByHostNumber(const qroStorageControllerPortInfo& a, const qroStorageControllerPortInfo& b) {
    return byHostNumber(a.getOSInstanceName(), b.getOSInstanceName());
}

const _QRO_STORAGE_CONTROLLER_CLASS_METADATA LEWISBURG_CLASS = {
    "qroLewisburgSATARAIDController", qroLewisburgSATARAIDController::claimDevice,
    qroLewisburgSATARAIDController::refreshVendorInterfaceCache};
// Constructed during static initialisation, so no other code has to name this class.
// LEWISBURG_CLASS must stay above it, because objects in one source file are initialised in order
// of definition.
qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA> lewisburgRegistration(LEWISBURG_CLASS);

} // namespace

bool qroLewisburgSATARAIDController::claimDevice(uint32_t pciId, uint32_t subsysId, std::string& location,
                                                 bool firstDiscoveryPass, qroStorageController** out) {
    *out = nullptr;
    // False means the id pair is not in the catalogue for this family, and *out stays null.
    if (!getStorageControllerModel(pciId, subsysId, QRO_STORAGE_FAMILY_INTEL_CHIPSET_SATA_RAID, nullptr))
        return false;
    auto* controller = new (std::nothrow) qroLewisburgSATARAIDController();
    if (!controller) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Out of memory!");
        // The device is recognised but there is no object for it, so a true result can come with
        // *out null and callers have to test both.
        return true;
    }
    controller->chipsetID = pciId;
    controller->boardID = subsysId;
    controller->pciLocation = location;
    controller->familyFlags = QRO_STORAGE_FAMILY_INTEL_CHIPSET_SATA_RAID;
    controller->foundOnFirstDiscoveryPass = firstDiscoveryPass;
    DEBUG_LINE("Claimed device [%s 0x%x 0x%x].", location.c_str(), pciId, subsysId);
    *out = controller;
    return true;
}

// Fills the third slot of LEWISBURG_CLASS. The mdadm cache is not dropped here.
void qroLewisburgSATARAIDController::refreshVendorInterfaceCache(ISubject* subject) { (void)subject; }

char* qroLewisburgSATARAIDController::discoverFirmwareVersion() {
    const char* version = lookupMdadmPlatformVersion(getPciLocation());
    // The caller frees the result, so it gets its own copy; an empty version is reported as null,
    // the same as none.
    return version && *version ? strdup(version) : nullptr;
}

int qroLewisburgSATARAIDController::discoverInventory(qroStorageControllerInfo& info) {
    // Makes the next computeControllerStatus sort and trim again, since discovery may bring ports
    // in a new order.
    portListSorted = false;
    const int result = qroStorageController::discoverInventory(info);
    // Set after the base call so that it replaces whatever protocol the base wrote, even when
    // discovery failed.
    info.setProtocol("SATA");
    return result;
}

size_t qroLewisburgSATARAIDController::getMaxSupportedControllerPorts() {
    const std::string platform = qroUtils::getPlatformFamily();
    if (platform == BRIO)
        return 8;
    if (isSarn(platform))
        return 4;
    static bool told = false;
    if (!told) {
        told = true;
        DEBUG_LINE("Unable to determine max # supported controller ports due to unrecognized server model.");
    }
    // Zero means no known limit: computeControllerStatus then trims by list length alone, and the
    // event text counts the recorded ports instead.
    return 0;
}

int qroLewisburgSATARAIDController::getDiskSlotNumberFromATADeviceNumber(qroDiskInfo& drive) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    // The shorter list bounds the loops, so ports beyond it take no part in finding the base or a
    // match.
    const size_t ports = std::min(getPortListSize(), controllerInfo.getControllerPortListSize());
    int base = -1;
    for (size_t i = 0; i < ports; ++i) {
        // The base is the lowest non-negative ATA number among the ports; negative numbers are
        // passed over as unknown.
        const int number = controllerInfo.getControllerPort(i).getATADeviceNumber();
        if (number >= 0 && (base < 0 || number < base))
            base = number;
    }
    const int ata = drive.getATADeviceNumber();
    bool matched = false;
    // The drive's number must belong to one of these ports, otherwise an offset from the base
    // would name a slot that is not there.
    for (size_t i = 0; base >= 0 && ata >= 0 && i < ports && !matched; ++i)
        matched = controllerInfo.getControllerPort(i).getATADeviceNumber() == ata;
    if (!matched) {
        DEBUG_LINE("Unable to determine disk slot # from ATA device numbers. (%s, %s, %s, %d, %d)",
                   drive.getSerialNumber().c_str(), drive.getModel().c_str(), drive.getOSSCSILink().c_str(), ata,
                   base);
        return -1;
    }
    // With ports numbered 3 to 10 and a drive on 5, the base is 3 and the offset 2, which gives
    // slot 3 where slots count from one and slot 2 where they count from zero.
    const int offset = ata - base;
    DEBUG_LINE("Disk %s found @ Offset [%d]; (ATA device number: [%d]; ATA device base: [%d])",
               drive.getSerialNumber().c_str(), offset, ata, base);
    const std::string platform = qroUtils::getPlatformFamily();
    if (platform == BRIO)
        return offset + 1;
    if (isSarn(platform))
        return offset;
    return -1;
}

int qroLewisburgSATARAIDController::discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) {
    const int slot = getDiskSlotNumberFromATADeviceNumber(drive);
    if (slot < 0) {
        // The text "-1" is the mark for an unknown slot that the drive synchronisation tests for.
        drive.setSlot("-1");
        return -1;
    }
    drive.setSlot(std::to_string(slot));
    return 0;
}

void qroLewisburgSATARAIDController::computeControllerStatus() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    if (!portListSorted) {
        // Names and port records are separate lists, so both are copied out and sorted by the same
        // key before the originals are cleared. Equal index then means equal host number, provided
        // both lists cover the same hosts.
        std::vector<std::string> names = getPortVector();
        std::stable_sort(names.begin(), names.end(), compareHostPathsByHostNumber);
        std::vector<qroStorageControllerPortInfo> records = controllerInfo.getControllerPortVector();
        std::stable_sort(records.begin(), records.end(), comparePortInfoByHostNumber);
        clearPortList();
        controllerInfo.clearControllerPortList();
        // Ten names, nine records and a limit of 8 leave eight ports. Taking the shorter length
        // first keeps every index valid in both lists.
        size_t n = std::min(names.size(), records.size());
        const size_t maximum = getMaxSupportedControllerPorts();
        if (maximum != 0)
            n = std::min(n, maximum);
        for (size_t i = 0; i < n; ++i) {
            addPort(names[i]);
            controllerInfo.addControllerPort(records[i]);
        }
        portListSorted = true;
    }
    // Runs last, so that the base computes the status from the ordered and trimmed lists.
    qroStorageController::computeControllerStatus();
}

std::string qroLewisburgSATARAIDController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) {
    if (type == STORAGE_EVENT_INFO_PORTS_ONLINE)
        return "All ports of the Intel SATA RAID controller are now online.";
    if (type != STORAGE_EVENT_INFO_PORTS_DOWN)
        return "";
    size_t n = getMaxSupportedControllerPorts();
    if (n == 0)
        n = getInventory().getControllerPortListSize();
    // Also keeps n - 1 below from wrapping round, as n is unsigned.
    if (n == 0)
        return "";
    char text[512];
    // A limit of 8 reads "At least 7 of 8 ports".
    snprintf(text, sizeof text,
             "At least %zu of %zu ports of the Intel SATA RAID controller have gone offline or will be removed from "
             "the system, or have been in recovery state for >= 60 seconds.",
             n - 1, n);
    return text;
}
