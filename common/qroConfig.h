#pragma once

#include <cstddef>
// The settings of the whole system, read once per process from the JSON file
// "<installation directory>/vital/qro.conf". Every value is checked and a
// missing or unacceptable one takes its per-key default; a file that cannot
// be opened or parsed, or whose root has fewer than two members, is replaced
// as a whole by the built-in defaults. The settings never change afterwards.
// Writes no log lines (the logger is built from it); the reason of a fallback
// is kept for the daemon's warning.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class qroConfig {
public:
    // A configuration file longer than this is not read (defaults apply).
    static constexpr size_t MAX_FILE_SIZE = 1u << 20;

    // The process's configuration, created and loaded on the first call.
    static qroConfig* getInstance();
    // True once the built-in defaults have been applied in this process.
    static bool isDefaultSettingsApplied();

    // A configuration loaded from the given file by the same rules, apart
    // from the singleton (for tools and tests).
    explicit qroConfig(const std::string& filePath);
    // Whether this object's load fell back to the built-in defaults.
    bool appliedBuiltInDefaults() const { return builtInDefaults; }
    // The file as the load opened it (under the host root).
    const std::string& getFilePath() const { return filePath; }
    // Why the load fell back to the built-in defaults ("" when it did not):
    // the file's fault, or the JSON reader's error with its line and column.
    const std::string& getDefaultSettingsReason() const { return defaultSettingsReason; }

    bool getDebugLogSettings() const;
    std::string getTestEventSettings() const;
    std::string getQRODebugLogFileLocation() const;
    std::string getQROLogFileLocation() const;
    std::string getQROLoggingLevel() const;
    bool isUnhandledExceptionStackCaptureEnabled() const;
    int64_t getUnhandledExceptionToSimulate() const;
    bool isForwardAllMegaRAIDCriticalOrHigherEventsEnabled() const;
    bool isForwardAllSmartRAIDDegradedOrHigherEventsEnabled() const;
    bool isMegaRAID9560LoadingInspectionDisabled() const;
    bool isRMStatisticsLoggingEnabled() const;
    int64_t getDoorBellSleepInterval() const;          // minutes
    int64_t getInventoryPushIntervalSettings() const;  // minutes
    int64_t getInventoryQueryInterval() const;         // seconds
    int64_t getMicrochipEventQueueIndex() const;
    int64_t getHealthMonitorFlags() const;

    // Kinds 0 FibreChannelDevices, 1 HostOSInfo, 2 StorageControllers,
    // 3 EthernetDevices, 4 NVMeControllers; anything else is never enabled.
    bool isResourceEnabled(int kind) const;
    // Whether EnableResources holds the name (any case) or "All".
    bool checkForResourceString(std::string name) const;
    // Seconds between cache rebuilds of the kind (exact name); 0 for others.
    int64_t getrefreshInterval(std::string kindName) const;
    // Always false.
    bool getSendTestEventSettings(std::string) const;

    // Steps of loading.
    void initConfigSettings();
    void initConfigSettings(const std::string& filePath);
    void setDefaultValues();
    void setCommonCacheRefreshInterval(std::string value);
    std::string validateString(std::string value, std::string name) const;
    bool validateBool(std::string value, std::string name) const;
    int64_t validateNumerical(std::string value, std::string name) const;
    static bool isEquals(const std::string& a, const std::string& b);

    static qroConfig* _qroConfig;
    static bool defaultSettingsApplied;

private:
    qroConfig();

    bool EnableDebugLog = false;
    std::string CliMode;
    std::vector<std::string> EnableResources;
    std::string DebugLogLocation;
    std::string QROLogLocation;
    std::string LoggingLevel;
    std::map<std::string, int64_t> cacheRefreshInterval;
    bool CaptureUnhandledExceptionStack = false;
    int64_t SimulateUnhandledException = 0;
    bool ForwardAllMegaRAIDCriticalOrHigherEvents = false;
    bool ForwardAllSmartRAIDDegradedOrHigherEvents = false;
    bool DisableMegaRAID9560LoadingInspection = false;
    bool LogResourceManagerStatistics = false;
    int64_t IPMIDoorBellMonitorInterval = 0;
    int64_t PushInventoryFrequencyInMinutes = 0;
    int64_t InventoryQueryIntervalInSeconds = 0;
    int64_t MicrochipEventQueueIndex = 0;
    int64_t HealthMonitorFlags = 0;

    bool builtInDefaults = false;
    std::string filePath;
    std::string defaultSettingsReason;
};
