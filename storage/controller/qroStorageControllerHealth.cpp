// A drive's health as the generic controller judges it over SCSI generic
// pass-through: serial number still the same, error log, temperature
// against the drive's limit and SSD wear; and the drive's manufacturer.

#include "storage/controller/qroStorageController.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/controller/qroStorageSysfs.h"
#include "storage/sas/SASResourceManager.h"
#include "storage/scsi/qroScsiHealth.h"
#include "storage/scsi/qroScsiIdentity.h"
#include "storage/scsi/qroScsiInfo.h"
#include "storage/scsi/qroScsiSysfs.h"
#include "storage/scsi/qroSgIo.h"

namespace {

const char* const MODULE = "STOR_CTLR";
// Percentage of endurance used that still counts as healthy.
const int WEAR_LIMIT = 95;
// Selects bits 9 to 15 of the ATA major version bitmap, bit 9 being ACS-2. A drive reporting
// 0x03F0 leaves 0x0200 and qualifies, while 0x01F0 leaves 0.
const unsigned ATA_ACS2_OR_LATER = 0xFE00;
const size_t VENDOR_LOG_SIZE = 512;

// Both codes mean that the drive turned the request down, so asking again is pointless and the ATA
// path switches the page off for this drive. Other failures are only logged, and the page is asked
// for again next time.
bool notSupported(int code) {
    return code == qroScsiInfo::SCSI_RESULT_ILLEGAL_REQUEST || code == qroScsiInfo::SCSI_RESULT_ABORTED_COMMAND;
}

// State, health and text are written together so that no text from an earlier check stays beside a
// new verdict.
void setStatus(qroDiskInfo& drive, QRO_RESOURCE_STATE state, QRO_RESOURCE_HEALTH health, const std::string& text) {
    drive.setState(state);
    drive.setHealth(health);
    drive.setEventInfoString(text);
}

std::string format256(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut off, as vsnprintf ends the string within the buffer. The
// format attribute on the declaration lets the compiler check the arguments.
std::string format256(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// -1 stands for a value that was not read. For wear it passes the limit test, so a drive without a
// wear figure is not warned about on that account.
struct Readings {
    int wear = -1;
    int current = -1;
    int maximum = -1;
    bool temperaturesRead = false;
};

// compare: the maximum was read, so the current temperature is held to it;
// withTemperatures: the rule text shows both.
void judge(qroDiskInfo& drive, int errors, const Readings& r, bool compare, bool withTemperatures) {
    // Reaching the maximum is still fine: 60 against 60 passes, 61 gives the warning.
    const bool temperatureOk = !compare || r.current <= r.maximum;
    // All three conditions must hold for a healthy verdict. Wear of 94 passes and 95 already
    // warns. The callers handle a negative error count themselves, so errors is 0 or more here.
    if (errors == 0 && r.wear < WEAR_LIMIT && temperatureOk) {
        setStatus(drive, QRO_STATE_RUNNING, QRO_HEALTH_OK, "");
        return;
    }
    // The text lists every reading and not just the one that broke its limit, so it has to be read
    // against the thresholds it shows.
    std::string text =
        withTemperatures
            ? format256("[SSD Wear percentage (%d); Threshold (95)], [Current Temp (%d C); Max Operating Temperature "
                        "(%d C)], [%d errors reported in Summary SMART error log / Informational Exceptions log page.]",
                        r.wear, r.current, r.maximum, errors)
            : format256("[SSD Wear percentage (%d); Threshold (95)], [%d errors reported in Summary SMART error log / "
                        "Informational Exceptions log page.]",
                        r.wear, errors);
    setStatus(drive, QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING, text);
}

// Collects wear and temperatures as far as the drive offers them, then lets the SMART error log
// decide. Missing wear or temperature readings never fail the drive by themselves; an unreadable
// error log does.
void ataStatus(qroDiskInfo& drive, int fd, const char* link) {
    Readings r;
    if (drive.getMediaType() == "SSD") {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "diskInfo.getIfSSDWearPageSupported() is %d",
                     drive.getIfSSDWearPageSupported() ? 1 : 0);
        if (drive.getIfSSDWearPageSupported()) {
            r.wear = get_sata_ssd_wear(fd);
            if (notSupported(r.wear)) {
                qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                             "%s: The SSD Statistics Page(07h) is not supported by Device Statistics Log(04h)", link);
                // Remembered in the drive, so later checks made with the same record skip the
                // query and do not repeat the warning.
                drive.setIfSSDWearPageSupported(false);
            } else if (r.wear < 0) {
                qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Failed to determine ATA SSD wear [%d].",
                             link, r.wear);
            }
        }
    }
    // The temperature page is asked for only if the version bitmap shows ACS-2 or later and the
    // drive has not refused the page before.
    if ((drive.getATAMajorRevision() & ATA_ACS2_OR_LATER) && drive.getIfTempPageSupported()) {
        char* page = nullptr;
        size_t length = 0;
        const int code = get_sata_temp(fd, &page, &length);
        if (code == 0) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(page);
            // The highest byte printed is p[95], so the page needs at least 96 bytes before it can
            // be logged.
            if (length > 95)
                qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                             "%s: ATA Temperature Info: [Rev=0x%02x%02x, Page=0x%02x, CT=0x%02x, Flags=0x%02x, "
                             "MT=0x%02x, Flags=0x%02x]",
                             link, p[1], p[0], p[2], p[8], p[15], p[88], p[95]);
            // The maximum is parsed only after the current value succeeded, and the flag needs
            // both. With just one of them the temperature is neither compared nor shown in the
            // text.
            if (sata_parse_current(page, length, &r.current) && sata_parse_mcot(page, length, &r.maximum))
                r.temperaturesRead = true;
            else
                qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                             "%s: Failed to read ATA temp values from log page. ", link);
            // A page returned with code 0 belongs to this function and has to be freed whether or
            // not the parsing worked.
            free(page);
        } else if (notSupported(code)) {
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "%s: The Temperature Statistics Page(05h) is not supported by Device Statistics Log(04h)",
                         link);
            drive.setIfTempPageSupported(false);
        } else {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Failed to retrieve ATA temp. (%d)", link, code);
        }
    }
    // The result is an error count, or negative when the log could not be read. In that case wear
    // and temperature are ignored and the drive is reported as failed.
    const int errors = get_sata_health(fd);
    if (errors < 0)
        setStatus(drive, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL, "Failed to read Summary SMART Error Log from disk drive.");
    else
        judge(drive, errors, r, r.temperaturesRead, r.temperaturesRead);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "%s: ATA Disk Status: %s %s [S=%s; H=%s] (H=%d, T=%d, M=%d, W=%d)", link,
                 drive.getOSDeviceName().c_str(), drive.getMediaType().c_str(), qroResourceStateName(drive.getState()),
                 qroResourceHealthName(drive.getHealth()), errors, r.current, r.maximum, r.wear);
}

// Follows the same course as ataStatus but keeps no record of refused pages, so wear and
// temperature are asked for on every call.
void sasStatus(qroDiskInfo& drive, int fd, const char* link) {
    Readings r;
    if (drive.getMediaType() == "SSD") {
        r.wear = get_sas_ssd_wear(fd);
        if (r.wear < 0)
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Failed to determine SAS SSD wear [%d].", link,
                         r.wear);
    }
    char* page = get_sas_temp(fd);
    if (!page) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Failed to determine SAS temp. Looking up unit temp.",
                     link);
        // This fallback gives only a current value. The maximum stays -1, and since any normal
        // temperature is above that, the comparison has to stay switched off by temperaturesRead.
        r.current = get_unit_temp(fd);
    } else {
        r.current = sas_parse_current(page);
        r.maximum = sas_parse_mcot(page);
        r.temperaturesRead = true;
        free(page);
    }
    const int errors = get_sas_health(fd);
    if (errors < 0)
        setStatus(drive, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL,
                  "Failed to read Informational Exceptions log page from disk drive.");
    else
        // An unread maximum is not compared; the text still shows it.
        judge(drive, errors, r, r.temperaturesRead, true);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "%s: SAS Disk Status: %s %s [S=%s; H=%s] (H=%d, T=%d, M=%d, W=%d)", link,
                 drive.getOSDeviceName().c_str(), drive.getMediaType().c_str(), qroResourceStateName(drive.getState()),
                 qroResourceHealthName(drive.getHealth()), errors, r.current, r.maximum, r.wear);
}

} // namespace

// Writes its verdict into drive and returns 0 on every path, so callers have to look at the state
// and health. It makes sure that the device can be opened and is still the same disk before it
// asks the protocol-specific function for a judgement.
int qroStorageController::discoverPhysicalDiskStatus(qroDiskInfo& drive) {
    const std::string link = drive.getOSSCSILink();
    // During an inventory pass the drive may carry an open descriptor, which is borrowed.
    // Otherwise one is opened here, and opened records that this function has to close it.
    int fd = drive.getOSSGHandle();
    bool opened = false;
    if (fd < 0) {
        const std::string node = qroScsiGenericNode(link, MODULE);
        if (node.empty()) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "%s: Unable to find scsi generic device. Marking disk as offline.", link.c_str());
            setStatus(drive, QRO_STATE_OFFLINE, QRO_HEALTH_CRITICAL,
                      format256("SCSI generic device for SCSI link %s not available.", link.c_str()));
            return 0;
        }
        const std::string device = "/dev/" + node;
        fd = qroSgIo::open(node.c_str());
        if (fd < 0) {
            // Saved at once, because the logging and string building that follow may change errno.
            const int error = errno;
            // ENODEV and ENXIO say that there is no device behind the node, which counts as
            // offline. Another error, such as EACCES, leaves the disk present but unusable and
            // counts as failed.
            const bool gone = error == ENODEV || error == ENXIO;
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         gone ? "%s: Unable to open %s: (%d %d). Marking disk as offline."
                              : "%s: Unable to open %s: (%d %d). Marking disk as failed.",
                         link.c_str(), device.c_str(), fd, error);
            setStatus(drive, gone ? QRO_STATE_OFFLINE : QRO_STATE_FAILED, QRO_HEALTH_CRITICAL,
                      format256("Unable to open SCSI generic device %s (SCSI link: %s). Error number: %d.",
                                device.c_str(), link.c_str(), error));
            SASResourceManager::invalidateInventoryCache();
            return 0;
        }
        opened = true;
    }

    // A SCSI address can be taken over by another disk, so the identity is checked before any
    // health data is read. Without a page 80 serial the check is skipped and the drive is judged
    // as it is.
    char* serial = get_unit_sn_from_sysfs_vpd_pg80(link.c_str());
    if (serial) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Disk serialnum from sysfs VPD page 80: %s",
                     link.c_str(), serial);
        // Trimmed in the same way as the inventory does it, or padding alone would look like a
        // changed disk.
        const std::string fresh = trim_surrounding_whitespace(serial);
        free(serial);
        const std::string known = drive.getSerialNumber();
        if (fresh != known) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Detected change in disk serial number: [%s, %s].",
                         link.c_str(), fresh.c_str(), known.c_str());
            setStatus(drive, QRO_STATE_OFFLINE, QRO_HEALTH_CRITICAL,
                      format256("Detected change in disk serial number (Current serial number: %s; Last known serial "
                                "number: %s).",
                                fresh.c_str(), known.c_str()));
            SASResourceManager::invalidateInventoryCache();
            // This early exit needs its own close, as the one at the end of the function is not
            // reached.
            if (opened)
                qroSgIo::close(fd);
            return 0;
        }
    }

    const std::string protocol = drive.getProtocol();
    // Both names lead to the same check: the inventory leaves "ATA" in place when the drive
    // reports no Serial ATA capabilities.
    if (protocol == "SATA" || protocol == "ATA") {
        ataStatus(drive, fd, link.c_str());
    } else if (protocol == "SAS") {
        sasStatus(drive, fd, link.c_str());
    } else if (protocol.empty()) {
        // An empty protocol means that the inventory could not find one, which is treated as a
        // failure. A known but unhandled protocol only gives the unknown state below.
        setStatus(drive, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL, "Unable to determine the transport protocol of the disk drive.");
    } else {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "%s: Unknown disk protocol [%s]", link.c_str(),
                     protocol.c_str());
        setStatus(drive, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN,
                  format256("Unknown transport protocol (%s) for disk drive. (SCSI link: %s)", protocol.c_str(),
                            link.c_str()));
    }
    // A borrowed descriptor stays open, since the inventory pass still uses it and closes it
    // itself.
    if (opened)
        qroSgIo::close(fd);
    return 0;
}

// The string should be empty on entry: text already in it keeps the vendor name from being stored.
// It stays empty when no vendor can be read.
void qroStorageController::discoverPhysicalDiskManufacturer(qroDiskInfo drive, std::string& manufacturer) {
    char* vendor = get_DiskVendor(drive.getOSSCSILink().c_str());
    if (vendor) {
        // ATA disks carry "ATA" in the vendor field in place of a maker, so the drive's own log is
        // consulted. That needs an open descriptor, and without one the vendor text is used.
        if (strstr(vendor, "ATA") && drive.getOSSGHandle() >= 0) {
            char log[VENDOR_LOG_SIZE] = {};
            size_t length = sizeof log;
            // The tag fills bytes 24 to 27, so at least 28 bytes must have been returned. The
            // tests run in this order so that the comparison is made only on data that was really
            // read.
            if (get_sata_log_vpd_pgD0(drive.getOSSGHandle(), log, &length) == 0 && length >= 28 &&
                memcmp(log + 24, "KXD0", 4) == 0)
                manufacturer = "TRV";
        }
        // Also the fallback for an ATA disk without the tag, whose padded vendor field then
        // becomes plain "ATA".
        if (manufacturer.empty())
            qroUtils::trimLeadingTrailingSpaces(vendor, manufacturer);
        free(vendor);
    }
    if (manufacturer.empty())
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Unable to fetch manufacturer name for scsi device : %s",
                     drive.getOSSCSILink().c_str());
}
