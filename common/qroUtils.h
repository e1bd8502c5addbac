#pragma once
// Host and platform utility operations. The operations use no instance data:
// callers call them on any qroUtils object (a temporary serves). Shared state
// is static, filled once and read afterwards.
//
// The class is implemented in several source files by topic:
//   qroUtilsHost.cpp      time texts and host facts
//   qroUtilsCommands.cpp  host commands and output parsing
//   qroUtilsPlatform.cpp  SMBIOS platform identity and the GeoID map
//   qroUtilsFc.cpp        Fibre Channel adapter maps

#include <regex.h>
#include <time.h>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

class qroUtils {
public:
    // ---- time texts and host facts ----

    // "Mar 7 04:05:09" (local time); no lock, no logging: the logger calls it.
    static std::string getDateTime();
    // "%F %T" local time.
    static std::string getTime();
    // "%FT%TZ" UTC time.
    static std::string getUTCTime();
    static std::string getTimeZone();
    // "YYYY-MM-DD?HH:MM:SS..." (20 characters or more) read as local time; 0 when shorter.
    static long toEpoc(std::string timeStamp);
    static void diffTimespec(timespec& later, timespec& earlier, timespec& out);

    // uname facts; one blank when uname fails.
    static std::string readHostName();
    static std::string readHostOSDescription();
    // Cached once a command gave a non-empty answer; empty (and retried) otherwise.
    // At most kMaxIdentityText characters.
    static constexpr size_t kMaxIdentityText = 256;
    static std::string readHostOSVersion();
    static std::string readHostOSName();
    static bool getOSType(int* out);

    // Non-loopback IPv4 addresses in interface order; refreshes auxIPv4Address.
    static std::vector<std::string> getIPAddresses();
    static std::vector<std::string> updateAndFetchIPAddresses();
    static bool setPrimaryIPAddress(std::vector<std::string> addresses);
    static std::string getPrimaryIPAddress();
    static bool is_ipv4_address(const std::string& address);

    static void setSystemCurrentBootTime(long bootTime);
    static long getSystemCurrentBootTime();
    // 0 or -1; read from the host's boot summary log.
    static int fetchSystemBootTime(long& latest, long& previous);
    static int fetchSystemShutdownTime(long& out);
    static void synchronizePersistentStorage();

    // out = in without trailing white space and without leading blanks.
    static void trimLeadingTrailingSpaces(std::string in, std::string& out);
    static std::string getSubStr(std::string start, std::string end, std::string source);
    static std::string getErrorDescription(int errnum);
    // First line holding pattern, without its newline; empty when none.
    static std::string getLineFromFile(std::string path, std::string pattern);

    void setCacheRefreshTimeInterval(long interval);
    long getCacheRefreshTimeInterval();

    static std::string OSVersion;
    static std::string OSName;
    static std::string primaryIPv4Address;
    static std::string auxIPv4Address;
    static std::mutex mutex_lock;  // guards primaryIPv4Address and auxIPv4Address
    static long _currentBootTime;

    // ---- host commands and output parsing ----

    // Output of a shell command (at most qroHost::kMaxCommandOutput bytes), one
    // element per read of at most 2047 characters (normally one line with its
    // newline); empty when it cannot start. status, when given, gets the exit
    // status as pclose gives it (-1 when the command could not start).
    static std::vector<std::string> executeCliCommandAndFetchOutput(std::string command,
                                                                    int* status = nullptr);
    // The same output as one text, for callers that keep it: its elements
    // are outputLines(text).
    static std::string executeCliCommandAndFetchText(std::string command, int* status = nullptr);
    // The elements executeCliCommandAndFetchOutput makes of an output text,
    // as views into it.
    static std::vector<std::string_view> outputLines(std::string_view text);
    // The element of text that starts at at (below text.size()); at moves
    // past it.
    static std::string_view nextOutputLine(std::string_view text, size_t& at);
    // ' ,Key: value ,Key2: value2' from 'Key: value' lines; empty for no lines.
    static std::string parseEsxiCommandOutputAsCsv(std::vector<std::string> lines);
    static std::string parseEsxiCommandOutputAsCsv(const std::vector<std::string_view>& lines);
    // Text after ": " of the first match of pattern (POSIX extended); empty when none.
    static std::string getValueByRegexFromLocalcli(std::string text, std::string pattern);
    // Compiles pattern into the caller's regex and matches; the caller regfree()s
    // after a successful compile.
    static bool executeRegexExpAndFetchOutput(std::string text, std::string pattern, regex_t& regex,
                                              regmatch_t* matches, int matchCount);

    // Outside text put into shell command lines must pass these first.
    // PCI address "%04x:%02x:%02x.%x" (any letter case); lowered gets the
    // lower-case form when given and valid.
    static bool isValidPciAddress(const std::string& address, std::string* lowered = nullptr);
    // Adapter name made of [A-Za-z0-9_.-] only, not empty.
    static bool isValidAdapterName(const std::string& name);

    // One look-up in the saved hardware PCI list (qroHardwarePciList, which
    // a caller with many look-ups reads once instead): the value (first word
    // after "field:") in the first block whose header line is the address
    // (any letter case; blanks around the line aside). Empty when the list,
    // the block, the field or its value is missing.
    static std::string getHardwarePciField(const std::string& pciAddress, const std::string& field);
    // Two ids of one function from the saved hardware PCI list.
    // subsystem false: (Vendor ID, Device ID); true: (SubVendor ID, SubDevice ID).
    // Each id is "0x" and four characters, or empty when not found.
    static std::tuple<std::string, std::string> getHardwarePciIdPair(const std::string& pciAddress,
                                                                     bool subsystem);
    static std::tuple<std::string, std::string> get_vendor_device(std::string pciAddress);
    static std::tuple<std::string, std::string> get_subvendor_subdevice(std::string pciAddress);
    // Text between '(' and ')' of the adapter's storage listing line; 1, or -1
    // when the command cannot start.
    static int getPCIString(std::string adapterName, std::string& pciString);

    // Directory listings add to names and return scandir's count, 0 or -1.
    static int dirList(const std::string& directory, std::list<std::string>& names);
    static int dirListIB(const std::string& directory, std::list<std::string>& names);
    static int dirPciList(const std::string& directory, std::list<std::string>& names);
    static int dirListNvmeNameSpaces(const std::string& directory, std::string prefix,
                                     std::list<std::string>& names);

    // ---- platform identity and GeoID map ----
    // Filled once from SMBIOS at daemon start, read without a lock afterwards.
    static void initializeSMBIOS();
    static void setSystemInformation();
    static std::string getPlatformFamily();
    static std::string getSystemManufacturer();
    static void initGeoIDMap();
    static std::string getGeoIDFromDesignation(std::string designation);
    // "NotAvailable" when the address (exact "%04x:%02x:%02x.%x" text) has none.
    static std::string getGeoIDStr(std::string pciAddress);
    // The address's GeoID split by the platform's pattern; empty when it cannot be.
    static std::vector<std::string> getGeoIDInfo(std::string pciAddress);
    static void printGeoIDMap();

    static std::string platformFamily;
    static std::string systemManufacturer;
    // Set (sequentially consistent) once the two texts above were filled.
    static std::atomic<bool> systemInformationCached;
    static std::mutex systemInformationMutex;
    static bool smbiosVmwareInit;
    static std::map<std::string, std::string> geoIDMap;
    static std::mutex geoIDSplitMutex;
    static std::string geoIDSplitExpression;
    // Split pattern of DIMM locations; no platform sets one.
    static std::string geoIDSplitExpressionDimm;
    // geoIDSplitExpression compiled once, then matched by every thread.
    static regex_t geoIDSplitExp;
    static std::atomic<bool> geoIDSplitRegexCompiled;

    // ---- Fibre Channel adapter maps ----
    // Written by the FC manager's initialisation, read by it afterwards.

    // OS name (vmhba2) -> (PCI address, OS name), from the host's PCI list.
    // False when the listing failed or held none of what it is read for.
    static bool initFcInfoMap();
    // Node name text -> OS name, for adapters fcGeoIDMap knows. False as above.
    static bool initFcNameMap();
    // ("NotAvailable", "NotAvailable") for an unknown name.
    static std::pair<std::string, std::string> getFcGeoIDPciStr(std::string osName);
    static std::string getFcPciStr(std::string osName);
    static bool OsNameInHardwarePciList(std::string osName);
    static std::string getFcOsDevicename(std::string nodeName);
    static std::vector<std::string> getFcGeoIDInfo(std::string osName);
    static void printFcInfoMap();
    static void printFcNameMap();

    static std::map<std::string, std::pair<std::string, std::string>> fcGeoIDMap;
    static std::map<std::string, std::string> fcNameMap;

private:
    // Level-tested log line of the utilities (module "QRO_UTILS"); formats
    // only when the logger admits the level.
    enum LogKind { LOG_ERROR_LINE, LOG_WARNING_LINE, LOG_INFO_LINE, LOG_DEBUG_LINE };
    static void logLine(LogKind kind, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    long cacheRefreshTimeInterval;
};
