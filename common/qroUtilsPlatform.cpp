// qroUtils: platform identity (SMBIOS type-1 family and manufacturer) and the
// GeoID map from PCI addresses to the location text of slots and on-board
// devices (SMBIOS types 9 and 41).

#include "common/qroUtils.h"

#ifndef QRO_NO_SMBIOS
#include "common/smbios.h"
#endif

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex.h>

// Turns decoded SMBIOS records into a cached host identity and a lookup table from PCI address to
// GeoID. initializeSMBIOS has to succeed first; initGeoIDMap then caches the identity, fills
// geoIDMap and unloads the SMBIOS table, and later look-ups use these copies. The platform family
// decides both how a GeoID is cut from a designation and which expression splits it into numbers.
// Identity and split expression are filled on first demand, each under its own mutex with an
// atomic flag to publish it. geoIDMap has no lock here, so it must be complete before other
// threads read it.
std::string qroUtils::platformFamily;
std::string qroUtils::systemManufacturer;
std::mutex qroUtils::systemInformationMutex;
bool qroUtils::smbiosVmwareInit = false;
std::map<std::string, std::string> qroUtils::geoIDMap;
std::mutex qroUtils::geoIDSplitMutex;
std::string qroUtils::geoIDSplitExpression;
std::string qroUtils::geoIDSplitExpressionDimm;
std::atomic<bool> qroUtils::systemInformationCached{false};
// Holds a usable expression once geoIDSplitRegexCompiled is true; after that, threads share it
// without taking geoIDSplitMutex.
regex_t qroUtils::geoIDSplitExp;
std::atomic<bool> qroUtils::geoIDSplitRegexCompiled{false};

namespace {

// Doubles as the marker getGeoIDInfo compares against to tell an unknown address from a stored
// GeoID.
const char* const notAvailable = "NotAvailable";

const char* const brioPlatform = "1590PID02020001";
const char* const sarnPlatformA = "1590PID03020101";
const char* const sarnPlatformB = "1590PID03020102";

// Where a GeoID sits inside a designation, and how each platform splits one.
const char* const geoIDSearchPattern = "\\b(r[0-9]{3}u[0-9]{2}p[0-9]i[0-9]{2})\\b";
// Four groups: "r001u02p3i04" splits into 001, 02, 3 and 04.
const char* const brioSplitPattern = "^r([0-9]{3})u([0-9]{2})p([0-9])i([0-9]{2})$";
// Three groups: "r001i02s03" splits into 001, 02 and 03.
const char* const sarnSplitPattern = "^r([0-9]{3})i([0-9]{2})s([0-9]{2})$";
// Characters of a Sarn on-board device's GeoID.
const size_t sarnOnboardGeoIDLength = 10;

// Exact comparison, so an empty or unknown family counts as not Sarn and its designations go
// through the pattern search.
bool isSarn(const std::string& platform) {
    return platform == sarnPlatformB || platform == sarnPlatformA;
}

std::string regexError(int code, const regex_t* re) {
    char text[256] = {};
    regerror(code, re, text, sizeof text - 1);
    return text;
}

#ifndef QRO_NO_SMBIOS
// Text after the first blank of a designation (all of it without a blank).
std::string afterFirstBlank(const std::string& designation) {
    size_t blank = designation.find(' ');
    return blank == std::string::npos ? designation : designation.substr(blank + 1);
}

// Builds the map key, in lower-case hex padded with zeros. The upper five bits of devFunc are the
// device and the lower three the function: segment 0, bus 0x3b, devFunc 0x09 gives "0000:3b:01.1".
bool formatAddress(char (&key)[256], uint16_t segment, uint8_t bus, uint8_t devFunc) {
    return snprintf(key, sizeof key, "%04x:%02x:%02x.%x", segment, bus, devFunc >> 3, devFunc & 7) > 0;
}
#endif

} // namespace

#ifdef QRO_NO_SMBIOS
// The command-line client reads no SMBIOS: its identity stays empty.
void qroUtils::initializeSMBIOS() {}

void qroUtils::setSystemInformation() {
    platformFamily.clear();
}
#else
void qroUtils::initializeSMBIOS() {
    if (SmBiosInit() == 0) {
        smbiosVmwareInit = true;
        logLine(LOG_DEBUG_LINE, __LINE__, "SMBIOS table initiated");
    } else {
        // Saved at once, because logging may change errno.
        int err = errno;
        logLine(LOG_DEBUG_LINE, __LINE__, "Error starting SMBIOS table, Error : %d , Reason : %s", err,
                strerror(err));
    }
}

void qroUtils::setSystemInformation() {
    platformFamily.clear();
    if (!smbiosVmwareInit) {
        logLine(LOG_WARNING_LINE, __LINE__,
                "SMBIOS module could not be initialized. Hence, QRO system information will not be populated.");
        return;
    }
    void* records = nullptr;
    // Without a count, just the first type-1 record is used. On failure records stays null, so the
    // early return has nothing to free.
    if (getSmbiosRecordsByType(SMBIOS_TYPE_SYSTEM_INFO, &records, nullptr) != 0) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Could not retrieve system information from SMBIOS table.");
        return;
    }
    const DmiSystemInfo* info = static_cast<const DmiSystemInfo*>(records);
    platformFamily = info->family;
    logLine(LOG_DEBUG_LINE, __LINE__, "platformFamily is [%s]", platformFamily.c_str());
    systemManufacturer = info->manufacturer;
    logLine(LOG_DEBUG_LINE, __LINE__, "System Manufacturer is [%s]", systemManufacturer.c_str());
    // Both texts were copied into strings above; info points into this array and is dead from here
    // on.
    free(records);
}
#endif

namespace {
// The flag is set even when setSystemInformation found nothing, so a failed read is not repeated.
// A getter called before initializeSMBIOS would therefore fix an empty identity for the life of
// the process.
void fillSystemInformation() {
    if (qroUtils::systemInformationCached.load())
        return;
    std::lock_guard<std::mutex> lock(qroUtils::systemInformationMutex);
    // Checked again under the lock: another thread may have filled the identity while this one
    // waited.
    if (!qroUtils::systemInformationCached.load()) {
        qroUtils::setSystemInformation();
        qroUtils::systemInformationCached.store(true);
    }
}
} // namespace

std::string qroUtils::getPlatformFamily() {
    fillSystemInformation();
    return platformFamily;
}

std::string qroUtils::getSystemManufacturer() {
    fillSystemInformation();
    return systemManufacturer;
}

// Returns the first GeoID found as a whole word anywhere in the text, or an empty string when
// there is none or the expression does not compile.
std::string qroUtils::getGeoIDFromDesignation(std::string designation) {
    regex_t re;
    int rc = regcomp(&re, geoIDSearchPattern, REG_EXTENDED);
    if (rc != 0) {
        logLine(LOG_WARNING_LINE, __LINE__, "Error Compiling Regex, Return Value: %d, Error Info: %s", rc,
                regexError(rc, &re).c_str());
        return "";
    }
    std::string geoID;
    regmatch_t match[2];
    rc = regexec(&re, designation.c_str(), 2, match, 0);
    if (rc != 0) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Error detecting GeoId : %s", regexError(rc, &re).c_str());
    } else {
        geoID = designation.substr(match[0].rm_so, match[0].rm_eo - match[0].rm_so);
        if (geoID.empty())
            logLine(LOG_WARNING_LINE, __LINE__, "Issue in identifying GeoId from PCI Designation : : %s",
                    designation.c_str());
    }
    regfree(&re);
    return geoID;
}

void qroUtils::initGeoIDMap() {
#ifdef QRO_NO_SMBIOS
    printGeoIDMap();
#else
    if (!smbiosVmwareInit) {
        logLine(LOG_WARNING_LINE, __LINE__, "Unable to fetch SMBIOS record, so could not populate GeoID values");
        printGeoIDMap();
        return;
    }
    // Must come before SmBiosDeinit below: this call caches family and manufacturer while the
    // table is still loaded.
    const std::string platform = getPlatformFamily();
    const bool sarn = isSarn(platform);

    void* slotRecords = nullptr;
    unsigned slotCount = 0;
    // A failure is not fatal: the pointer stays null and the count 0, so the loop is skipped and
    // free does nothing.
    if (getSmbiosRecordsByType(SMBIOS_TYPE_SYSTEM_SLOT, &slotRecords, &slotCount) != 0)
        logLine(LOG_DEBUG_LINE, __LINE__, "Unable to fetch smbios type 9 record");
    void* deviceRecords = nullptr;
    unsigned deviceCount = 0;
    if (getSmbiosRecordsByType(SMBIOS_TYPE_ONBOARD_DEVICES_EX, &deviceRecords, &deviceCount) != 0)
        logLine(LOG_DEBUG_LINE, __LINE__, "Unable to fetch smbios type 41 record");

    const DmiSystemSlot* slots = static_cast<const DmiSystemSlot*>(slotRecords);
    for (unsigned i = 0; i < slotCount; ++i) {
        const DmiSystemSlot& s = slots[i];
        logLine(LOG_DEBUG_LINE, __LINE__, "designation: %s, segmentGroupNum: 0x%x, busNum: 0x%x, evFuncNum: 0x%x",
                s.designation, s.segmentGroupNum, s.busNum, s.devFuncNum);
        char key[256];
        if (!formatAddress(key, s.segmentGroupNum, s.busNum, s.devFuncNum)) {
            logLine(LOG_WARNING_LINE, __LINE__, "Encountered incorrect parsing of BDF characters");
            continue;
        }
        // A later record with the same address replaces the earlier one. Slot records too short to
        // carry an address decode as zeros and so share the key "0000:00:00.0". A designation
        // without a GeoID is stored as an empty string, not left out.
        geoIDMap[key] = sarn ? afterFirstBlank(s.designation) : getGeoIDFromDesignation(s.designation);
    }
    free(slotRecords);

    // On-board devices come last: they win over a slot of the same address.
    const DmiOnboardDevicesEx* devices = static_cast<const DmiOnboardDevicesEx*>(deviceRecords);
    for (unsigned i = 0; i < deviceCount; ++i) {
        const DmiOnboardDevicesEx& d = devices[i];
        logLine(LOG_DEBUG_LINE, __LINE__, "designation: %s, segmentGroupNum: 0x%x, busNum: 0x%x, evFuncNum: 0x%x",
                d.designation, d.segmentGroupNum, d.busNum, d.devFuncNum & 7);
        char key[256];
        if (!formatAddress(key, d.segmentGroupNum, d.busNum, d.devFuncNum)) {
            logLine(LOG_WARNING_LINE, __LINE__, "Encountered incorrect parsing of BDF characters");
            continue;
        }
        // On Sarn, "Onboard r001i02s03 NIC" loses its first word and is then cut to ten
        // characters, leaving "r001i02s03". A shorter text is kept whole.
        geoIDMap[key] = sarn ? afterFirstBlank(d.designation).substr(0, sarnOnboardGeoIDLength)
                             : getGeoIDFromDesignation(d.designation);
    }
    free(deviceRecords);

    SmBiosDeinit();
    printGeoIDMap();
#endif
}

// The address must be spelled exactly as formatAddress writes it. An empty result means the device
// is known but its designation held no GeoID.
std::string qroUtils::getGeoIDStr(std::string pciAddress) {
    auto it = geoIDMap.find(pciAddress);
    return it == geoIDMap.end() ? notAvailable : it->second;
}

// Returns the GeoID's numbers as text, leading zeros kept, or an empty vector on any failure.
std::vector<std::string> qroUtils::getGeoIDInfo(std::string pciAddress) {
    std::vector<std::string> parts;
    const std::string geoID = getGeoIDStr(pciAddress);
    if (geoID == notAvailable) {
        logLine(LOG_DEBUG_LINE, __LINE__, "GeoID not available for PCI address [%s].", pciAddress.c_str());
        return parts;
    }
    if (!geoIDSplitRegexCompiled.load()) {
        std::lock_guard<std::mutex> lock(geoIDSplitMutex);
        if (!geoIDSplitRegexCompiled.load()) {
            // Takes systemInformationMutex while geoIDSplitMutex is held; code holding the former
            // must not ask for the latter.
            const std::string platform = getPlatformFamily();
            if (platform == brioPlatform) {
                geoIDSplitExpression = brioSplitPattern;
            } else if (isSarn(platform)) {
                geoIDSplitExpression = sarnSplitPattern;
            } else {
                logLine(LOG_WARNING_LINE, __LINE__,
                        "Failed to decode GeoID [%s]: Unknown or unsupported platform type.", geoID.c_str());
                // The flag stays false here and after a failed compile, so the next call tries
                // again.
                return parts;
            }
            int rc = regcomp(&geoIDSplitExp, geoIDSplitExpression.c_str(), REG_EXTENDED);
            if (rc != 0) {
                logLine(LOG_WARNING_LINE, __LINE__, "Error compiling regex [%s]: [%d] - [%s]",
                        geoIDSplitExpression.c_str(), rc, regexError(rc, &geoIDSplitExp).c_str());
                return parts;
            }
            geoIDSplitRegexCompiled.store(true);
        }
    }
    // One entry for the whole match and four for the groups of the longer pattern.
    regmatch_t match[5];
    int rc = regexec(&geoIDSplitExp, geoID.c_str(), 5, match, 0);
    if (rc != 0) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Error decoding GeoID [%s]: [%d] - [%s]", geoID.c_str(), rc,
                regexError(rc, &geoIDSplitExp).c_str());
        return parts;
    }
    for (size_t group = 1; group < 5; ++group) {
        const regmatch_t& m = match[group];
        // An unused group has offset -1: with the Sarn pattern the loop ends at group 4 with three
        // parts.
        if (m.rm_so < 0)
            break;
        if (m.rm_eo <= m.rm_so) {
            logLine(LOG_WARNING_LINE, __LINE__,
                    "Failed to extract element # %zu from GeoID [%s]: Internal error (%d, %d)", group, geoID.c_str(),
                    static_cast<int>(m.rm_so), static_cast<int>(m.rm_eo));
            // All or nothing: callers do not get a partly split GeoID.
            parts.clear();
            return parts;
        }
        parts.push_back(geoID.substr(m.rm_so, m.rm_eo - m.rm_so));
    }
    return parts;
}

void qroUtils::printGeoIDMap() {
    logLine(LOG_DEBUG_LINE, __LINE__, "-----Printing GEoID PCIe location map-----");
    for (const auto& entry : geoIDMap)
        logLine(LOG_DEBUG_LINE, __LINE__, "%s       %s", entry.first.c_str(), entry.second.c_str());
}
