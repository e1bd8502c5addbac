/*
 * Loads the settings file into typed members and guarantees that each setting read here ends up
 * with a usable value. A file that cannot be read, parsed or accepted as an object with at least
 * two members sends the whole load to setDefaultValues, with the cause kept in
 * defaultSettingsReason. Otherwise each member is turned into text by textOf and passed through
 * the validate function for its type, which replaces a bad value without affecting the others. The
 * constructors run the load, so the getters only return what is stored.
 */
#include "common/qroConfig.h"
#include "common/qroJson.h"

#include "common/platformCheck.h"
#include "common/qroHost.h"
#include "common/qroPosixIo.h"

#include <json/json.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

qroConfig* qroConfig::_qroConfig = nullptr;
// Shared by all instances and set by setDefaultValues; a later successful load does not clear it.
// The per-object mark is builtInDefaults.
bool qroConfig::defaultSettingsApplied = false;

namespace {

// Largest accepted numeric setting. Intervals are given in seconds or minutes
// and later turned into milliseconds or clock ticks (minutes x 60 x 1e9 ns);
// 1e8 keeps every such product inside a signed 64-bit value. Larger values
// count as out of range and take the default of their name.
const int64_t kMaxNumericSetting = 100000000;

// The seven cache kinds, in the order the shared interval is applied.
const char* const kCacheKinds[] = {"StorageControllers", "NVMeControllers", "HostOSInfo", "FibreChannelDevices",
                                   "EthernetDevices",    "GPUDevices",      "InfiniBandDevices"};
// The order in which per-kind members are read from the file.
const char* const kCacheKindsFileOrder[] = {"FibreChannelDevices", "StorageControllers", "NVMeControllers",
                                            "HostOSInfo",          "EthernetDevices",    "GPUDevices",
                                            "InfiniBandDevices"};

// Resource-manager kinds 0..4.
const char* const kResourceKinds[] = {"FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices",
                                      "NVMeControllers"};

// Names that validateBool accepts. A boolean setting missing from this list reads as false
// whatever the file says, so a new one must be added here as well as in initConfigSettings.
const char* const kBoolNames[] = {"EnableDebugLog",
                                  "CaptureUnhandledExceptionStack",
                                  "ForwardAllMegaRAIDCriticalOrHigherEvents",
                                  "ForwardAllSmartRAIDDegradedOrHigherEvents",
                                  "DisableMegaRAID9560LoadingInspection",
                                  "EnablePCIeRegistersDataCollection",
                                  "EnableTelemetryLogging",
                                  "EnableTelemetryDataCollection",
                                  "LogResourceManagerStatistics",
                                  "EnableTelemetryDoorBell",
                                  "EnableUtilizationDataCollection"};

// Rule names that validateNumerical accepts, which are not always the file's keys:
// PushInventoryFrequencyInMinutes is checked under RMCCacheSendInterval. A name outside this list
// gets its default even when the file holds a good number.
const char* const kNumericNames[] = {"CacheRefreshInterval",
                                     "RMCCacheSendInterval",
                                     "IPMIDBSleepInterval",
                                     "SimulateUnhandledException",
                                     "InventoryQueryIntervalInSeconds",
                                     "ProcessorSamplingRateInSeconds",
                                     "MemorySamplingRateInSeconds",
                                     "FileServiceSamplingRateInSeconds",
                                     "NetworkSamplingRateInSeconds",
                                     "StorageSamplingRateInSeconds",
                                     "NumastatSamplingRateInSeconds",
                                     "TelemetrySendIntervalInSeconds",
                                     "UtilizationPushFrequencyInMinutes",
                                     "NvdimmPushFrequencyInMinutes",
                                     "TelemetrySchemaOption",
                                     "TelemetryDBIntervalInMinutes",
                                     "MicrochipEventQueueIndex",
                                     "HealthMonitorFlags",
                                     "FileServiceSendIntervalInSeconds"};

struct NumericDefault {
    const char* name;
    int64_t value;
};
// Fallbacks by rule name for a missing or refused number. A name without a row, such as
// SimulateUnhandledException, falls back to kUnknownNumericDefault, so leaving it out of a valid
// file gives -1.
const NumericDefault kNumericDefaults[] = {{"CacheRefreshInterval", 3600},
                                           {"RMCCacheSendInterval", 1440},
                                           {"IPMIDBSleepInterval", 10},
                                           {"InventoryQueryIntervalInSeconds", 10},
                                           {"MicrochipEventQueueIndex", 0},
                                           {"HealthMonitorFlags", 0}};
const int64_t kUnknownNumericDefault = -1;

// The array is taken by reference so that its length N is deduced, and the loop follows the list
// as names are added.
template <size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
    for (const char* n : names) {
        if (qroConfig::isEquals(name, n)) return true;
    }
    return false;
}

// Every setting is read as text: a number or boolean is its text, which the
// setting's rule then accepts or turns into its default. jsoncpp's asString
// throws on arrays and objects, so they (and null) are the empty text.
std::string textOf(const Json::Value& value) {
    switch (value.type()) {
    case Json::stringValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return value.asString();
    default:  // null, array, object
        return std::string();
    }
}

// Member of an object by exact key; null when absent.
const Json::Value& member(const Json::Value& object, const char* key) {
    // The shared null lets an absent key be returned by reference. A found value is a reference
    // into the object, so the object must outlive it.
    static const Json::Value null;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

// The JSON reader's formatted errors ("* Line 3, Column 1\n  Missing ...\n")
// as one log-line text: "Line 3, Column 1: Missing ...", errors joined by "; ".
std::string oneLine(const std::string& errors) {
    std::string out;
    size_t pos = 0;
    bool atPosition = false;
    while (pos < errors.size()) {
        size_t end = errors.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes the size and
        // the loop stops.
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(pos, end - pos);
        pos = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        size_t last = line.find_last_not_of(" \t\r");
        line = line.substr(first, last - first + 1);
        if (line.compare(0, 2, "* ") == 0) {
            if (!out.empty()) out += "; ";
            out += line.substr(2);
            atPosition = true;
        } else {
            if (!out.empty()) out += atPosition ? ": " : " ";
            out += line;
            atPosition = false;
        }
    }
    return out;
}

} // namespace

// The first call reads the settings file inside the constructor, and later calls return the same
// object. No lock is taken, so the first call has to finish before a second thread makes one.
qroConfig* qroConfig::getInstance() {
    if (_qroConfig == nullptr) {
        qroConfig* config = new qroConfig();
        _qroConfig = config;
    }
    return _qroConfig;
}

bool qroConfig::isDefaultSettingsApplied() {
    return defaultSettingsApplied;
}

qroConfig::qroConfig() {
    initConfigSettings();
}

qroConfig::qroConfig(const std::string& filePath) {
    initConfigSettings(filePath);
}

bool qroConfig::getDebugLogSettings() const { return EnableDebugLog; }
std::string qroConfig::getTestEventSettings() const { return CliMode; }
std::string qroConfig::getQRODebugLogFileLocation() const { return DebugLogLocation; }
std::string qroConfig::getQROLogFileLocation() const { return QROLogLocation; }
std::string qroConfig::getQROLoggingLevel() const { return LoggingLevel; }
bool qroConfig::isUnhandledExceptionStackCaptureEnabled() const { return CaptureUnhandledExceptionStack; }
int64_t qroConfig::getUnhandledExceptionToSimulate() const { return SimulateUnhandledException; }
bool qroConfig::isForwardAllMegaRAIDCriticalOrHigherEventsEnabled() const {
    return ForwardAllMegaRAIDCriticalOrHigherEvents;
}
bool qroConfig::isForwardAllSmartRAIDDegradedOrHigherEventsEnabled() const {
    return ForwardAllSmartRAIDDegradedOrHigherEvents;
}
bool qroConfig::isMegaRAID9560LoadingInspectionDisabled() const { return DisableMegaRAID9560LoadingInspection; }
bool qroConfig::isRMStatisticsLoggingEnabled() const { return LogResourceManagerStatistics; }
int64_t qroConfig::getDoorBellSleepInterval() const { return IPMIDoorBellMonitorInterval; }
int64_t qroConfig::getInventoryPushIntervalSettings() const { return PushInventoryFrequencyInMinutes; }
int64_t qroConfig::getInventoryQueryInterval() const { return InventoryQueryIntervalInSeconds; }
int64_t qroConfig::getMicrochipEventQueueIndex() const { return MicrochipEventQueueIndex; }
int64_t qroConfig::getHealthMonitorFlags() const { return HealthMonitorFlags; }

// A kind outside 0 to 4 is disabled even when the list holds "All", because the range is tested
// before the list is consulted.
bool qroConfig::isResourceEnabled(int kind) const {
    if (kind < 0 || kind >= static_cast<int>(sizeof(kResourceKinds) / sizeof(kResourceKinds[0]))) return false;
    return checkForResourceString(kResourceKinds[kind]);
}

// "All" matches at any position in the list, so ["HostOSInfo", "All"] enables every name, not just
// the first entry.
bool qroConfig::checkForResourceString(std::string name) const {
    for (const std::string& entry : EnableResources) {
        if (isEquals(entry, name) || isEquals(entry, "All")) return true;
    }
    return false;
}

// Both load paths store an interval for all seven cache kinds, so 0 tells the caller that the kind
// name is unknown.
int64_t qroConfig::getrefreshInterval(std::string kindName) const {
    // A lookup, not an insertion: several manager threads read at once.
    auto it = cacheRefreshInterval.find(kindName);
    return it == cacheRefreshInterval.end() ? 0 : it->second;
}

bool qroConfig::getSendTestEventSettings(std::string) const {
    return false;
}

void qroConfig::initConfigSettings() {
    // The directory is a host text, so it is converted by qroHost::path here, once, before the
    // file is opened.
    initConfigSettings(qroHost::path(platformCheck::getDirectoryPath() + "/vital/qro.conf"));
}

void qroConfig::initConfigSettings(const std::string& filePath) {
    // A regular file of sane size only: a FIFO would block start-up, a link
    // to a device would be read without end.
    this->filePath = filePath;
    defaultSettingsReason.clear();
    std::string text;
    std::string why;
    if (!qroPosixIo::readRegularFile(filePath, MAX_FILE_SIZE, text, &why)) {
        // Copied before the string work below, which may allocate and change errno.
        const int error = errno;  // the open's, when it failed
        if (why == qroPosixIo::CANNOT_OPEN)
            why += std::string(": ") + strerror(error);
        else if (why == qroPosixIo::TOO_LARGE)
            why += " (over " + std::to_string(MAX_FILE_SIZE) + " bytes)";
        defaultSettingsReason = "the file " + why;
        setDefaultValues();
        return;
    }
    Json::Value root;
    std::string errors;
    bool parsed = qroJson::parse(text, root, errors);
    // Only an object holds settings; an array root of any size is unusable.
    if (!parsed) {
        defaultSettingsReason = errors.empty() ? std::string("not a JSON document") : oneLine(errors);
        setDefaultValues();
        return;
    }
    // An object with a single member counts as unusable: {"LoggingLevel": "Error"} is discarded as
    // a whole and the level becomes "Warning".
    if (!root.isObject() || root.size() < 2) {
        defaultSettingsReason = !root.isObject() ? "its root is not an object" : "its root has fewer than two members";
        setDefaultValues();
        return;
    }

    EnableResources.clear();
    const Json::Value& resources = member(root, "EnableResources");
    if (resources.isArray()) {
        for (Json::ArrayIndex i = 0; i < resources.size(); ++i) {
            std::string text = textOf(resources[i]);
            // An empty or "All" first entry enables everything and ends the list. A later empty
            // entry only ends it: ["HostOSInfo", "", "GPUDevices"] keeps HostOSInfo alone. Nulls,
            // arrays and objects count as empty here, since textOf gives no text for them.
            if (i == 0 && (text.empty() || isEquals(text, "All"))) {
                EnableResources.push_back("All");
                break;
            }
            if (text.empty()) break;
            EnableResources.push_back(text);
        }
    }
    // Covers a missing member, one that is not an array, and an empty array; without it no
    // resource would be enabled.
    if (EnableResources.empty()) EnableResources.push_back("All");

    LoggingLevel = validateString(textOf(member(root, "LoggingLevel")), "LoggingLevel");
    EnableDebugLog = validateBool(textOf(member(root, "EnableDebugLog")), "EnableDebugLog");
    CliMode = validateString(textOf(member(root, "CliMode")), "CliMode");

    // Anything but an object leaves every member missing: 3600 for each kind.
    const Json::Value& cacheMember = member(root, "CacheRefreshInSeconds");
    // The jsoncpp lookup in member() accepts only an object or null, so a string, number or array
    // is replaced by an empty object first.
    const Json::Value cache = cacheMember.isObject() ? cacheMember : Json::Value(Json::objectValue);
    std::string global = textOf(member(cache, "Global"));
    // Any text in Global overrides the per-kind members, even a bad one: "abc" is refused by
    // validateNumerical and gives 3600 for every kind, with the kinds' own values ignored.
    if (!global.empty()) {
        setCommonCacheRefreshInterval(global);
    } else {
        for (const char* kind : kCacheKindsFileOrder) {
            cacheRefreshInterval[kind] =
                validateNumerical(textOf(member(cache, kind)), "CacheRefreshInterval");
        }
    }

    PushInventoryFrequencyInMinutes =
        validateNumerical(textOf(member(root, "PushInventoryFrequencyInMinutes")), "RMCCacheSendInterval");

    // Log locations are not checked against a list; whatever text is present is kept, and only an
    // empty one becomes "syslog".
    QROLogLocation = textOf(member(root, "QROLogLocation"));
    if (QROLogLocation.empty()) QROLogLocation = "syslog";
    DebugLogLocation = textOf(member(root, "DebugLogLocation"));
    if (DebugLogLocation.empty()) DebugLogLocation = "syslog";

    // The rule name differs from the file's key; it is what selects the fallback of 10.
    IPMIDoorBellMonitorInterval =
        validateNumerical(textOf(member(root, "IPMIDoorBellMonitorInterval")), "IPMIDBSleepInterval");
    InventoryQueryIntervalInSeconds = validateNumerical(
        textOf(member(root, "InventoryQueryIntervalInSeconds")), "InventoryQueryIntervalInSeconds");
    CaptureUnhandledExceptionStack = validateBool(
        textOf(member(root, "CaptureUnhandledExceptionStack")), "CaptureUnhandledExceptionStack");
    SimulateUnhandledException = validateNumerical(textOf(member(root, "SimulateUnhandledException")),
                                                   "SimulateUnhandledException");
    ForwardAllMegaRAIDCriticalOrHigherEvents =
        validateBool(textOf(member(root, "ForwardAllMegaRAIDCriticalOrHigherEvents")),
                     "ForwardAllMegaRAIDCriticalOrHigherEvents");
    ForwardAllSmartRAIDDegradedOrHigherEvents =
        validateBool(textOf(member(root, "ForwardAllSmartRAIDDegradedOrHigherEvents")),
                     "ForwardAllSmartRAIDDegradedOrHigherEvents");
    DisableMegaRAID9560LoadingInspection =
        validateBool(textOf(member(root, "DisableMegaRAID9560LoadingInspection")),
                     "DisableMegaRAID9560LoadingInspection");
    LogResourceManagerStatistics = validateBool(textOf(member(root, "LogResourceManagerStatistics")),
                                                "LogResourceManagerStatistics");
    MicrochipEventQueueIndex = validateNumerical(textOf(member(root, "MicrochipEventQueueIndex")),
                                                 "MicrochipEventQueueIndex");
    HealthMonitorFlags =
        validateNumerical(textOf(member(root, "HealthMonitorFlags")), "HealthMonitorFlags");
}

// Used when the file as a whole is unusable, so it assigns every setting that a successful load
// would. Its values are separate from the per-setting fallbacks and need not match them: the cache
// interval is 30 here but 3600 when only that member is missing, and SimulateUnhandledException is
// 0 here but -1 there. A new setting needs a line here too, or it stays unassigned on this path.
void qroConfig::setDefaultValues() {
    EnableDebugLog = false;
    PushInventoryFrequencyInMinutes = 1440;
    setCommonCacheRefreshInterval("30");
    LoggingLevel = "Warning";
    QROLogLocation = "syslog";
    DebugLogLocation = "syslog";
    EnableResources.clear();
    EnableResources.push_back("All");
    IPMIDoorBellMonitorInterval = 10;
    CaptureUnhandledExceptionStack = false;
    SimulateUnhandledException = 0;
    ForwardAllMegaRAIDCriticalOrHigherEvents = false;
    ForwardAllSmartRAIDDegradedOrHigherEvents = false;
    DisableMegaRAID9560LoadingInspection = false;
    LogResourceManagerStatistics = false;
    MicrochipEventQueueIndex = 0;
    HealthMonitorFlags = 0;
    defaultSettingsApplied = true;
    builtInDefaults = true;
    CliMode = "test";
    InventoryQueryIntervalInSeconds = 10;
}

// The text is validated once and the result is stored for each kind, so the kinds cannot end up
// with different intervals.
void qroConfig::setCommonCacheRefreshInterval(std::string value) {
    int64_t seconds = validateNumerical(value, "CacheRefreshInterval");
    for (const char* kind : kCacheKinds) {
        cacheRefreshInterval[kind] = seconds;
    }
}

// An accepted value keeps the spelling of the file: "ERROR" is returned as "ERROR", so users of
// the level must compare without regard to case. A name with no rule gives the empty text.
std::string qroConfig::validateString(std::string value, std::string name) const {
    if (isEquals(name, "LoggingLevel")) {
        if (isEquals(value, "Info") || isEquals(value, "Error") || isEquals(value, "Warning")) return value;
        return "Warning";
    }
    if (isEquals(name, "CliMode")) {
        if (isEquals(value, "test") || isEquals(value, "inject")) return value;
        return "test";
    }
    return std::string();
}

// Only "true", in any case, switches a setting on; a JSON true arrives as that text. "1", "yes"
// and a missing member all give false.
bool qroConfig::validateBool(std::string value, std::string name) const {
    return listed(kBoolNames, name) && isEquals(value, "true");
}

int64_t qroConfig::validateNumerical(std::string value, std::string name) const {
    if (!value.empty() && listed(kNumericNames, name)) {
        const char* begin = value.c_str();
        char* end = nullptr;
        // strtoll reports overflow through errno and does not clear it on success, so a stale
        // ERANGE would otherwise refuse a good number.
        errno = 0;
        long long number = strtoll(begin, &end, 10);
        // The number must lie between 1 and kMaxNumericSetting, but text after it is ignored:
        // "45s" gives 45 and "2.5" gives 2. "0", "-5" and "200000000" go on to the fallback, so
        // CacheRefreshInterval would become 3600 for each of them. A 0 for
        // MicrochipEventQueueIndex or HealthMonitorFlags is refused too, yet still ends as 0
        // through its fallback.
        if (end != begin && errno != ERANGE && number > 0 && number <= kMaxNumericSetting) {
            return static_cast<int64_t>(number);
        }
    }
    for (const NumericDefault& entry : kNumericDefaults) {
        if (isEquals(name, entry.name)) return entry.value;
    }
    return kUnknownNumericDefault;
}

bool qroConfig::isEquals(const std::string& a, const std::string& b) {
    // Equal sizes are required before the loop, which indexes b by a's length.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, which a plain char can hold for
        // bytes above 127, hence the casts.
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}
