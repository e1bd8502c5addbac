// The generic controller's drives, found under /sys/class/scsi_device by
// the PCI function their path runs through and asked through their SCSI
// generic device; then the list synchronisation raises the drive events.

#include "storage/controller/qroStorageController.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/qroLogLine.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/controller/qroStorageSysfs.h"
#include "storage/scsi/qroScsiIdentity.h"
#include "storage/scsi/qroScsiSysfs.h"
#include "storage/scsi/qroSgIo.h"

namespace {

const char* const MODULE = "STOR_CTLR";
const char* const SCSI_DEVICES = "/sys/class/scsi_device/";
// An IDENTIFY DEVICE answer is 256 words of two bytes, so word() may be asked for indexes 0 to
// 255.
const size_t IDENTIFY_SIZE = 512;

#define DEBUG_LINE(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)
#define INFO_LINE(...) qrolog::line(qrolog::Level::Info, MODULE, __LINE__, __VA_ARGS__)

// Only text is lowered, so word has to be passed in lower case or it can't match. The lambda takes
// unsigned char because tolower is undefined for negative char values.
bool containsNoCase(const std::string& text, const char* word) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

// A malloc'ed sysfs text, trimmed; false when there was none.
bool takeTrimmed(char* text, std::string& out) {
    // Null leaves out as it was; the caller keeps whatever the string held before.
    if (!text)
        return false;
    // Copied before the free, since the trimmed string is made from the malloc'ed text. The caller
    // must not touch text afterwards.
    out = trim_surrounding_whitespace(text);
    free(text);
    return true;
}

// Words are 16 bits with two characters each, so 20 words give 40 characters, well inside the
// zeroed buffer. A larger word count must stay below 128 to leave room for the terminator.
std::string ataText(const unsigned char* identify, unsigned long firstWord, unsigned long words) {
    char buffer[256] = {};
    get_ata_string(buffer, identify, firstWord, words);
    return trim_surrounding_whitespace(buffer);
}

// IDENTIFY words are little-endian: word 217 sits in bytes 434 and 435, and the bytes 0x20 0x1C
// there give 0x1C20, which is 7200.
unsigned word(const unsigned char* identify, unsigned index) {
    return identify[2 * index] | (identify[2 * index + 1] << 8);
}

// ATA word 217 and the SCSI rotation rate share this coding: 1 is non-rotating, 0x0401 to 0xFFFE
// is the speed in rpm, so 7200 gives HDD. Zero, a negative error code or a reserved value gives
// null, and the callers then leave the media type alone.
const char* mediaByRotation(int rate) {
    if (rate == 1)
        return "SSD";
    if (rate >= 0x0401 && rate <= 0xFFFE)
        return "HDD";
    return nullptr;
}

} // namespace

// Rebuilds physicalDrives from sysfs, lets the synchronisation compare it with the previous list,
// then copies the drives not flagged missing to out. A device that fails a step is left out of the
// new list and the scan goes on, so the return value is 0 on every path.
int qroStorageController::discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& out) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const std::string location = getPciLocation();
    DEBUG_LINE("Gathering disk inventory for controller @ %s [0x%X, 0x%X] [%d].", location.c_str(), getChipsetID(),
               getBoardID(), isRemoved() ? 1 : 0);
    if (isRemoved()) {
        DEBUG_LINE("%s: Return last known PD inventory for removed controller.", location.c_str());
        // The list goes out unfiltered here, drives flagged missing included, whereas the other
        // two exits leave those out. Nothing is asked of the hardware.
        out = physicalDrives;
        return 0;
    }

    std::vector<std::string> entries;
    int listError = 0;
    if (qroListStorageDir(SCSI_DEVICES, entries, &listError) < 0) {
        // A listing that fails is no news about the drives: keep the lists
        // as they are, raise nothing. An empty one means they are gone.
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "%s: Unable to list %s (errno %d); keeping the last known drives.", location.c_str(),
                     SCSI_DEVICES, listError);
        out.clear();
        for (const qroDiskInfo& drive : physicalDrives)
            if (!drive.getDeviceMissing())
                out.push_back(drive);
        return 0;
    }

    // The old list has to be saved before the clear, because the synchronisation at the end needs
    // both lists.
    prevPhysicalDrives = physicalDrives;
    physicalDrives.clear();
    // The slashes on both sides make the search match a whole path component, such as
    // "/0000:03:00.0/", and not a part of a longer name.
    const std::string hostedBy = "/" + location + "/";
    for (const std::string& name : entries) {
        qroDiskInfo drive;
        const std::string path = qroStorageSysfsPath(SCSI_DEVICES, name.c_str());
        // A path that was cut short is shorter than its two parts together. For "0:0:1:0" the
        // sizes are 23 + 7 = 30; anything else would name a different sysfs entry.
        if (path.size() != strlen(SCSI_DEVICES) + name.size()) {
            DEBUG_LINE("%.64s: Path too long. Skipping device.", name.c_str());
            continue;
        }
        drive.setOSSCSILink(name);
        std::string link;
        int error = 0;
        if (!qroReadStorageLink(path, link, &error)) {
            DEBUG_LINE("%s: readlink failed! (%d) Skipping device %s.", name.c_str(), error, path.c_str());
            continue;
        }
        DEBUG_LINE("%s: Scsi Link %s  -- buffer %s", name.c_str(), link.c_str(), path.c_str());
        if (link.find(hostedBy) == std::string::npos) {
            DEBUG_LINE("%s: Skipping device since it is not hosted by controller at %s.", name.c_str(),
                       location.c_str());
            continue;
        }
        DEBUG_LINE("%s: Device is presented by controller 0x%X 0x%X @ [%s]", name.c_str(), getChipsetID(),
                   getBoardID(), location.c_str());
        // For a disk behind libata the link holds a component such as "/ata3/", which gives 3.
        // When no digits follow the first "/ata", sscanf returns 0 and the number stays unset.
        const size_t ata = link.find("/ata");
        int ataNumber = -1;
        if (ata != std::string::npos && sscanf(link.c_str() + ata, "/ata%d", &ataNumber) == 1)
            drive.setATADeviceNumber(ataNumber);

        const std::string node = qroScsiGenericNode(name, MODULE);
        if (node.empty()) {
            DEBUG_LINE("%s: Failed to get generic device.", name.c_str());
            continue;
        }
        const std::string device = "/dev/" + node;
        drive.setOSDeviceName(device);
        // The open call takes the bare node name, while the drive and the log lines carry the full
        // "/dev/" path.
        const int fd = qroSgIo::open(node.c_str());
        if (fd < 0) {
            DEBUG_LINE("%s: Unable to open %s: (%d %d). Skipping device.", name.c_str(), device.c_str(), fd, errno);
            continue;
        }
        drive.setOSSGHandle(fd);
        // From here on the descriptor is open, and a drive that is not pushed to physicalDrives is
        // never reached by the closing loop at the end. Every continue below must therefore call
        // skip first.
        auto skip = [&] { qroSgIo::close(fd); };

        std::string text;
        // A logical volume is a RAID set shown as one disk, not a physical drive. When no model
        // text can be read, the test is false and the device goes on to the next check.
        if (takeTrimmed(get_DiskModel(name.c_str()), text) && containsNoCase(text, "logical volume")) {
            INFO_LINE("%s: Skipping logical drive %s", name.c_str(), device.c_str());
            skip();
            continue;
        }
        if (!is_direct_access_block_device(name.c_str())) {
            INFO_LINE("%s: Skipping since it is not a direct-access block device", name.c_str());
            skip();
            continue;
        }

        // VPD page 80 is tried first and the inquiry data only when that gives null. Whichever
        // text came back is freed by takeTrimmed, and a blank one leaves the serial number unset.
        char* serial = get_unit_sn_from_sysfs_vpd_pg80(name.c_str());
        if (serial) {
            DEBUG_LINE("%s: Disk serialnum from page 80: %s", name.c_str(), serial);
        } else if ((serial = get_unit_sn_from_sysfs_inquiry(name.c_str()))) {
            DEBUG_LINE("%s: Disk serialnum from inquiry: %s", name.c_str(), serial);
        }
        if (takeTrimmed(serial, text) && !text.empty())
            drive.setSerialNumber(text);

        // The model is fetched again because the earlier text was freed by takeTrimmed during the
        // logical volume test.
        if (char* model = get_DiskModel(name.c_str())) {
            DEBUG_LINE("%s: Disk Model %s", name.c_str(), model);
            takeTrimmed(model, text);
            drive.setModel(text);
            drive.setPartNumber(getDiskPartNumber(&text[0], nullptr));
        }
        // The value is used as a count of 512-byte sectors: 1953525168 of them make 1000204886016
        // bytes.
        const uint64_t sectors = get_BlockSize(name.c_str());
        DEBUG_LINE("%s: Drv size %lu Blocks, %lu bytes", name.c_str(), static_cast<unsigned long>(sectors),
                   static_cast<unsigned long>(sectors * 512));
        drive.setCapacityBytes(static_cast<unsigned long>(sectors * 512));
        if (char* revision = get_sas_DiskRev(name.c_str())) {
            DEBUG_LINE("%s: SCSI PhyDrvFWRev %s", name.c_str(), revision);
            takeTrimmed(revision, text);
            drive.setRevision(text);
        }
        if (char* vendor = get_DiskVendor(name.c_str())) {
            // The vendor field is eight characters padded with blanks, so it is compared
            // untrimmed. A match selects the IDENTIFY path below and skips the transport protocol
            // query.
            if (strcmp(vendor, "ATA     ") == 0) {
                DEBUG_LINE("%s: Device %s: Found an ATA disk", name.c_str(), device.c_str());
                drive.setProtocol("ATA");
            }
            free(vendor);
        }
        if (drive.getProtocol().empty()) {
            const int protocol = get_scsi_transport_protocol(fd);
            // The protocol identifier is a four-bit value that indexes the name table; the range
            // check also keeps out negative error codes. A drive left without a protocol stays in
            // the list, and discoverPhysicalDiskStatus later reports it as failed.
            if (protocol >= 0 && protocol <= 15) {
                DEBUG_LINE("%s: Device %s: Protocol %d (%s)", name.c_str(), device.c_str(), protocol,
                           SCSI_Protocol_Identifiers[protocol]);
                drive.setProtocol(SCSI_Protocol_Identifiers[protocol]);
            }
        }
        if (drive.getProtocol().empty() || drive.getProtocol() == "0xf")
            DEBUG_LINE("%s: Unable to identify disk protocol.", name.c_str());

        if (drive.getProtocol() == "ATA") {
            unsigned char identify[IDENTIFY_SIZE] = {};
            size_t length = sizeof identify;
            // On failure the drive keeps the sysfs values and the protocol "ATA", and has no media
            // type.
            if (get_ata_identify_device_info(fd, reinterpret_cast<char*>(identify), &length) >= 0) {
                DEBUG_LINE("Gathering inventory from ATA device.");
                // Serial number, firmware and model replace the sysfs values; the 40-character
                // model field is longer than the 16 characters of SCSI inquiry data.
                // discoverPhysicalDiskStatus later compares the stored serial with a freshly
                // trimmed one, so the stored one has to be trimmed too.
                drive.setSerialNumber(ataText(identify, 10, 10));
                drive.setRevision(ataText(identify, 23, 4));
                std::string model = ataText(identify, 27, 20);
                drive.setModel(model);
                drive.setPartNumber(getDiskPartNumber(&model[0], nullptr));
                const unsigned rotation = word(identify, 217);
                if (const char* media = mediaByRotation(static_cast<int>(rotation)))
                    drive.setMediaType(media);
                // Word 76 holds the Serial ATA capabilities. Both 0 and 0xFFFF mean that nothing
                // is reported, and the protocol then stays "ATA".
                const unsigned capabilities = word(identify, 76);
                if (capabilities != 0 && capabilities != 0xFFFF)
                    drive.setProtocol("SATA");
                // Word 80 is a bitmap of supported standards, not a number to compare by size. It
                // is stored raw because the health check tests its upper bits.
                const unsigned major = word(identify, 80);
                drive.setATAMajorRevision(static_cast<int>(major));
                DEBUG_LINE("%s: ATA Info: Serial#=%s FW=%s Model=%s Part#=%s NMRR=0x%X Capability=0x%X ATA_Rev=0x%X "
                           "[%s]",
                           drive.getOSSCSILink().c_str(), drive.getSerialNumber().c_str(),
                           drive.getRevision().c_str(), drive.getModel().c_str(), drive.getPartNumber().c_str(),
                           rotation, capabilities, major, (major & 0xFE00) ? "ACS-2 or later" : "Non ACS-2");
            }
        } else {
            const int rate = get_scsi_disk_medium_rotation_rate(fd);
            if (const char* media = mediaByRotation(rate))
                drive.setMediaType(media);
            else
                DEBUG_LINE("%s: Unable to determine media type (0x%x).", name.c_str(), static_cast<unsigned>(rate));
        }

        std::string manufacturer;
        // Needs the SCSI link and the open handle already set in drive, since it reads both. It
        // works on a copy of drive, so the result comes back only through the string.
        discoverPhysicalDiskManufacturer(drive, manufacturer);
        drive.setManufacturer(manufacturer);
        discoverPhysicalDiskSlotNumber(drive);

        // This text stays as the location when the slot is not a number; the factory lookup is
        // made only after a successful conversion, signalled by 0.
        std::string phyLoc = "FFFFFFFFFFFFFFFF";
        int slot = -1;
        const int converted = string_to_int(drive.getSlot().c_str(), slot);
        if (converted == 0)
            phyLoc = qroPhysLocFactory::getPhysLocInterface()->getPhysLocForChassisDriveSlot(location, slot);
        DEBUG_LINE("%s: Disk Device [%s] @ slot [%s] on HBA pciloc=[%s]: phyloc=[%s] (slot=[%d], ret=[%d])",
                   name.c_str(), device.c_str(), drive.getSlot().c_str(), location.c_str(), phyLoc.c_str(), slot,
                   converted);
        drive.setPhysicalLocation(phyLoc);

        // Runs last so that the check sees a drive with all its fields filled in.
        if (!validatePhysicalDisk(drive)) {
            DEBUG_LINE("%s: Not allowed as physical drive during validation.", name.c_str());
            skip();
            continue;
        }
        // The copy in the list takes over responsibility for the open descriptor.
        physicalDrives.push_back(drive);
    }

    // Must run before the handles are closed, so that a query made through a drive's handle during
    // the synchronisation still has an open descriptor.
    synchronizePhysicalDrivesInventory();

    // Every descriptor of this pass is closed here, and no copy that
    // outlives the pass keeps its number.
    for (qroDiskInfo& drive : physicalDrives) {
        if (drive.getOSSGHandle() >= 0)
            qroSgIo::close(drive.getOSSGHandle());
        // With -1 stored, discoverPhysicalDiskStatus opens the device itself. An old number could
        // by then belong to another open file.
        drive.setOSSGHandle(-1);
    }
    // These entries are only marked and not closed, as closing a number twice could hit a
    // descriptor opened in between.
    for (qroDiskInfo& drive : prevPhysicalDrives)
        drive.setOSSGHandle(-1);

    out.clear();
    for (const qroDiskInfo& drive : physicalDrives)
        if (!drive.getDeviceMissing())
            out.push_back(drive);
    return 0;
}
