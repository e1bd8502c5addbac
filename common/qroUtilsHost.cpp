// Time texts, host identity, IPv4 addresses, boot times and text helpers.

#include "common/qroUtils.h"

#include "common/qroHost.h"
#include "common/qroLogLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/utsname.h>

// Supplies local facts about the host: time texts, OS identity, IPv4 addresses, boot and shutdown
// times, and small text helpers. Host commands go through qroHost, and a failure is logged and
// turned into a default value or -1. OSVersion and OSName are filled on first use under
// osIdentityMutex, while the two address texts share mutex_lock. Boot queries pass from
// bootLogCommand through readBootLog to toEpoc. The log function the whole class uses is defined
// here as well.
std::string qroUtils::OSVersion;
std::string qroUtils::OSName;
std::string qroUtils::primaryIPv4Address;
std::string qroUtils::auxIPv4Address;
std::mutex qroUtils::mutex_lock;
long qroUtils::_currentBootTime = 0;

namespace {

const char* const MODULE = "QRO_UTILS";
const int OS_TYPE_ESXI = 104;

// Serialises the first fill of OSVersion / OSName, which two threads may race for.
std::mutex osIdentityMutex;

// A fixed set, so the answer does not depend on the locale, and a negative char is no problem as
// it would be for isspace.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The identity value of a "Key: value" answer: all white space removed, the
// text after the first ':', at most kMaxIdentityText characters.
std::string identityValue(const std::string& output) {
    // Blanks inside the value go too: "Product: VMware ESXi" becomes "Product:VMwareESXi" and then
    // "VMwareESXi".
    std::string compact;
    for (char c : output) {
        if (!isWhiteSpace(c)) {
            compact += c;
        }
    }
    size_t colon = compact.find(':');
    std::string value = colon == std::string::npos ? compact : compact.substr(colon + 1);
    // A value of 300 characters is logged and cut to 256, which bounds what stays cached for the
    // life of the process.
    if (value.size() > qroUtils::kMaxIdentityText) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "OS identity text of %zu characters cut to %zu",
                     value.size(), qroUtils::kMaxIdentityText);
        value.resize(qroUtils::kMaxIdentityText);
    }
    return value;
}

std::string readOSIdentity(std::string& cache, const char* command, const char* failure) {
    // Held while the command runs, so a second thread waits and then finds the cached answer
    // without starting the command again. One mutex serves both caches.
    std::lock_guard<std::mutex> guard(osIdentityMutex);
    if (!cache.empty()) {
        return cache;
    }
    std::string output;
    // A failed or killed command is no answer, whatever it printed.
    if (qroHost::run(command, output) != 0) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "%s", failure);
        // The cache is still empty here, so the next call tries the command again. The same
        // happens when the answer has nothing after its colon.
        return cache;
    }
    if (!output.empty()) {
        cache = identityValue(output);
    }
    return cache;
}

// Uses the _r conversions, which fill the local struct and not a static one shared between
// threads.
std::string formatNow(const char* format, bool utc) {
    time_t now = time(nullptr);
    struct tm parts;
    if (utc) {
        gmtime_r(&now, &parts);
    } else {
        localtime_r(&now, &parts);
    }
    char buffer[64];
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified. Building
    // the string from the length gives an empty text in that case.
    size_t length = strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

// Last non-empty-line values of a boot-log query; false when it failed.
bool readBootLog(const std::string& command, std::vector<std::string>& lines) {
    std::string output;
    // The status is that of the last command in the pipe, awk. A grep that finds nothing therefore
    // still counts as success, and callers have to expect an empty list.
    if (qroHost::run(command, output) != 0) {
        return false;
    }
    size_t start = 0;
    // Splits at newlines and drops empty lines, and a last line without a newline still counts:
    // "a\n\nb" gives "a" and "b".
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        if (end > start) {
            lines.push_back(output.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

// The host's boot summary lines holding text, their first field only. Read
// through a pipe, so no work file is left in a shared directory.
std::string bootLogCommand(const char* text, int count) {
    // text goes between single quotes and must not contain one; the callers here pass fixed
    // phrases. tail keeps the newest count entries in file order, so the oldest of them comes
    // first.
    return std::string("grep '") + text + "' " + qroHost::path("/var/log/vmksummary.log") +
           " | tail -" + std::to_string(count) + " | awk '{print $1}'";
}

}  // namespace

void qroUtils::logLine(LogKind kind, int line, const char* format, ...) {
    // Indexed by LogKind, so the order here must follow that enum in the class; a kind added there
    // needs its level at the same place.
    static const qrolog::Level levels[] = {qrolog::Level::Error, qrolog::Level::Warning, qrolog::Level::Info,
                                           qrolog::Level::Debug};
    va_list args;
    va_start(args, format);
    qrolog::vline(levels[kind], MODULE, line, format, args);
    va_end(args);
}

// ---- time texts ----

std::string qroUtils::getDateTime() {
    // A table of its own keeps the month names English whatever the locale, which strftime's %b
    // would not.
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    char buffer[64];
    // Keeps the table index in range even if the conversion left an unusable month; January then
    // stands in.
    int month = parts.tm_mon >= 0 && parts.tm_mon < 12 ? parts.tm_mon : 0;
    snprintf(buffer, sizeof buffer, "%s %d %02d:%02d:%02d", months[month], parts.tm_mday,
             parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

std::string qroUtils::getTime() { return formatNow("%F %T", false); }

std::string qroUtils::getUTCTime() { return formatNow("%FT%TZ", true); }

std::string qroUtils::getTimeZone() { return formatNow("%Z", false); }

long qroUtils::toEpoc(std::string timeStamp) {
    // "2024-03-07T04:05:09Z" has exactly 20 characters. The check also keeps each substr position
    // used below within the text.
    if (timeStamp.size() < 20) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Invalid time stamp format.");
        return 0;
    }
    // atoi gives 0 for a field without digits and stops at the first other character. The
    // separators between the fields are not checked.
    auto field = [&timeStamp](size_t at, size_t length) {
        return atoi(timeStamp.substr(at, length).c_str());
    };
    time_t now = time(nullptr);
    struct tm current;
    localtime_r(&now, &current);
    struct tm parts;
    memset(&parts, 0, sizeof parts);
    // struct tm counts years from 1900 and months from 0, so "2024-03" becomes 124 and 2.
    parts.tm_year = field(0, 4) - 1900;
    parts.tm_mon = field(5, 2) - 1;
    parts.tm_mday = field(8, 2);
    parts.tm_hour = field(11, 2);
    parts.tm_min = field(14, 2);
    parts.tm_sec = field(17, 2);
    parts.tm_isdst = current.tm_isdst;
    return static_cast<long>(mktime(&parts));
}

void qroUtils::diffTimespec(timespec& later, timespec& earlier, timespec& out) {
    out.tv_sec = later.tv_sec - earlier.tv_sec;
    out.tv_nsec = later.tv_nsec - earlier.tv_nsec;
    // Borrows one second when the nanoseconds go negative: 5 s 100 ns minus 3 s 200 ns is first 2
    // s and -100 ns, then 1 s and 999999900 ns. One borrow is enough as long as both inputs keep
    // tv_nsec below a second.
    if (out.tv_nsec < 0) {
        out.tv_sec -= 1;
        out.tv_nsec += 1000000000L;
    }
}

// ---- host identity ----

std::string qroUtils::readHostName() {
    struct utsname names;
    if (qroHost::uname(names) != 0) {
        logLine(LOG_ERROR_LINE, __LINE__, "uname failed with error = %d", errno);
        return " ";
    }
    return names.nodename;
}

std::string qroUtils::readHostOSDescription() {
    struct utsname names;
    if (qroHost::uname(names) != 0) {
        logLine(LOG_ERROR_LINE, __LINE__, "uname failed with error = %d", errno);
        return " ";
    }
    return std::string(names.sysname) + " " + names.nodename + " " + names.release + " " +
           names.version + " " + names.machine;
}

std::string qroUtils::readHostOSVersion() {
    return readOSIdentity(OSVersion, "localcli system version get | grep -i Version:",
                          "Error occurred in identifying OS version.");
}

std::string qroUtils::readHostOSName() {
    return readOSIdentity(OSName, "localcli system version get | grep -i Product",
                          "Error occurred in identifying OS Name.");
}

// Gives the same constant on each call and reports success even when out is null.
bool qroUtils::getOSType(int* out) {
    if (out != nullptr) {
        *out = OS_TYPE_ESXI;
    }
    return true;
}

// ---- IPv4 addresses ----

std::vector<std::string> qroUtils::getIPAddresses() {
    std::vector<std::string> addresses;
    std::vector<std::pair<std::string, std::string>> interfaces;
    qroHost::ipv4Interfaces(interfaces);
    for (const auto& entry : interfaces) {
        logLine(LOG_DEBUG_LINE, __LINE__, "%s IP Address %s\n", entry.first.c_str(), entry.second.c_str());
        // Loopback is recognised by interface name or by address, so either one alone is enough to
        // leave the entry out.
        if (entry.first == "lo" || entry.second == "127.0.0.1") {
            continue;
        }
        addresses.push_back(entry.second);
    }
    // Taken only after the interfaces were read and logged, so other threads wait just for the
    // comparison and not for the host query.
    std::lock_guard<std::mutex> guard(mutex_lock);
    bool auxStillPresent = false;
    for (const auto& address : addresses) {
        if (address == auxIPv4Address) {
            auxStillPresent = true;
        }
    }
    if (auxIPv4Address.empty() || !auxStillPresent) {
        auxIPv4Address = addresses.empty() ? "127.0.0.1" : addresses.front();
    }
    return addresses;
}

bool qroUtils::setPrimaryIPAddress(std::vector<std::string> addresses) {
    std::lock_guard<std::mutex> guard(mutex_lock);
    // Unlike the auxiliary address, the primary one is replaced on each call, even if the old one
    // is still in use.
    primaryIPv4Address = addresses.empty() ? "127.0.0.1" : addresses.front();
    return true;
}

std::vector<std::string> qroUtils::updateAndFetchIPAddresses() {
    std::vector<std::string> addresses = getIPAddresses();
    setPrimaryIPAddress(addresses);
    return addresses;
}

std::string qroUtils::getPrimaryIPAddress() {
    std::string result;
    std::string primary;
    std::string aux;
    // Set under the lock and acted on after its release: getIPAddresses locks the same mutex,
    // which is not recursive, so calling it inside the block would hang.
    bool scan = false;
    {
        std::lock_guard<std::mutex> guard(mutex_lock);
        if (!primaryIPv4Address.empty()) {
            result = primaryIPv4Address;
        } else if (!auxIPv4Address.empty()) {
            // The auxiliary address is stored as the primary one, so later calls return it even
            // after the auxiliary address has changed.
            primaryIPv4Address = auxIPv4Address;
            result = primaryIPv4Address;
        } else {
            scan = true;
        }
        // Copies for the log line below, which is then written without holding the lock.
        primary = primaryIPv4Address;
        aux = auxIPv4Address;
    }
    if (scan) {
        logLine(LOG_DEBUG_LINE, __LINE__, "Get aux IPv4 address populated");
        getIPAddresses();
        std::lock_guard<std::mutex> guard(mutex_lock);
        primaryIPv4Address = auxIPv4Address;
        result = primaryIPv4Address;
        primary = primaryIPv4Address;
        aux = auxIPv4Address;
    }
    logLine(LOG_DEBUG_LINE, __LINE__, "primaryIPv4Address= %s auxIPv4Address=%s tempIP=%s",
            primary.c_str(), aux.c_str(), result.c_str());
    return result;
}

bool qroUtils::is_ipv4_address(const std::string& address) {
    struct in_addr parsed;
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && address != "0.0.0.0";
}

// ---- boot and shutdown times ----

void qroUtils::setSystemCurrentBootTime(long bootTime) { _currentBootTime = bootTime; }

long qroUtils::getSystemCurrentBootTime() { return _currentBootTime; }

int qroUtils::fetchSystemBootTime(long& latest, long& previous) {
    std::vector<std::string> lines;
    // On failure neither output is touched.
    if (!readBootLog(bootLogCommand("Host has booted", 2), lines)) {
        logLine(LOG_WARNING_LINE, __LINE__,
                "Error occurred in gathering system boot time information.");
        return -1;
    }
    // No boot entry still returns 0 and leaves latest as the caller set it, so the caller should
    // give it a value beforehand.
    if (lines.empty()) {
        previous = 0;
    } else if (lines.size() == 1) {
        previous = 0;
        latest = toEpoc(lines[0]);
    } else {
        // The log lists older entries first, so the first of the two lines is the previous boot.
        previous = toEpoc(lines[0]);
        latest = toEpoc(lines[1]);
    }
    return 0;
}

int qroUtils::fetchSystemShutdownTime(long& out) {
    std::vector<std::string> lines;
    if (!readBootLog(bootLogCommand("Host is rebooting", 1), lines)) {
        logLine(LOG_WARNING_LINE, __LINE__,
                "Error occurred in gathering system last shutdown time information.");
        return -1;
    }
    // Without a restart entry the call returns 0 and out keeps its old value.
    if (!lines.empty()) {
        out = toEpoc(lines.back());
    }
    return 0;
}

void qroUtils::synchronizePersistentStorage() {
    // Runs in every case, the stop too (the boot logic may run at the stop).
    int status = qroHost::systemAtStop(qroHost::path("/bin/vim-cmd") + " hostsvc/firmware/sync_config");
    if (status < 0) {
        // Saved at once, since the calls that follow may change errno.
        int error = errno;
        logLine(LOG_WARNING_LINE, __LINE__, "Failed to synchronize persistent storage: [%d] - [%s]",
                error, getErrorDescription(error).c_str());
    } else if (status != 0) {
        logLine(LOG_WARNING_LINE, __LINE__, "Failed to synchronize persistent storage. (0x%X)",
                static_cast<unsigned>(status));
    }
}

// ---- text helpers ----

void qroUtils::trimLeadingTrailingSpaces(std::string in, std::string& out) {
    out.clear();
    if (in.empty()) {
        return;
    }
    // Stops at one character, so back() is never called on an empty string; a text of blanks
    // shrinks to " ", which is caught below.
    while (in.size() >= 2 && isWhiteSpace(in.back())) {
        in.pop_back();
    }
    if (in == " ") {
        return;
    }
    // In front only blanks are removed, so a leading tab stays: "  ab \n" becomes "ab", but "\tab"
    // is unchanged. As in is a copy, out may be the very string the caller passed.
    size_t first = in.find_first_not_of(' ');
    if (first != std::string::npos) {
        out = in.substr(first);
    }
}

// Both markers are searched from the beginning of source. For "r3i1" with "r" and "i" they are at
// 0 and 2, begin is 1, and the result is "3".
std::string qroUtils::getSubStr(std::string start, std::string end, std::string source) {
    size_t startAt = source.find(start);
    size_t endAt = source.find(end);
    // Without the start marker the text up to the end marker is returned, or all of source when
    // that is missing too.
    if (startAt == std::string::npos) {
        return endAt == std::string::npos ? source : source.substr(0, endAt);
    }
    size_t begin = startAt + start.size();
    // An end marker in front of begin does not count, so the rest of the text is returned. An
    // empty end is found at 0 and, after a non-empty start, has the same effect.
    if (endAt != std::string::npos && endAt >= begin) {
        return source.substr(begin, endAt - begin);
    }
    return source.substr(begin);
}

std::string qroUtils::getErrorDescription(int errnum) {
    char buffer[256];
    // GNU strerror_r may return its own static text instead of filling buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(text).substr(0, 255);
}

std::string qroUtils::getLineFromFile(std::string path, std::string pattern) {
    std::ifstream file(path);
    if (!file.is_open()) {
        int error = errno;
        logLine(LOG_DEBUG_LINE, __LINE__, "Unable to open the file : %s, error : %s", path.c_str(),
                getErrorDescription(error).c_str());
        return "";
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.find(pattern) != std::string::npos) {
            // An empty line can match only an empty pattern; the search then ends and is reported
            // as not found.
            if (!line.empty()) {
                return line;
            }
            break;
        }
    }
    logLine(LOG_DEBUG_LINE, __LINE__, "The string pattern : %s not found in the file : %s",
            pattern.c_str(), path.c_str());
    return "";
}

// The interval belongs to the object, unlike the static data, so a value set on a temporary is
// gone with it.
void qroUtils::setCacheRefreshTimeInterval(long interval) { cacheRefreshTimeInterval = interval; }

long qroUtils::getCacheRefreshTimeInterval() { return cacheRefreshTimeInterval; }
