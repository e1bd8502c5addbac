/*
 * Checks how a configuration file becomes settings, and which value each setting takes when the
 * file or a single key cannot be used. Most cases are rows of one table: the fixture writes the
 * row's text under a temporary host root, builds a qroConfig from that path and compares one
 * setting, rendered as text, with the expected string. The separate tests cover files that are not
 * plain files, the reason kept for a fallback, the rules when called directly, and the
 * process-wide flag and instance.
 */
#include "common/qroConfig.h"

#include "common/qroHost.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <filesystem>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

const char* const kConfFile = "/opt/diruze/vital/qro.conf";
// An object with fewer than two members is refused as a whole, so a file with just the key under
// test would give the built-in defaults and say nothing about that key.
const char* const kFiller = R"("UnreadKey": 1)";  // keeps a one-setting file usable

// Every setting rendered as text, so one table can check any of them.
using Getter = std::function<std::string(const qroConfig&)>;
// The table is built on the first call and then shared. A case selects its setting by name, so a
// new setting needs one more entry here and no new test code.
const std::map<std::string, Getter>& getters() {
    static const std::map<std::string, Getter> table = {
        {"level", [](const qroConfig& c) { return c.getQROLoggingLevel(); }},
        {"cliMode", [](const qroConfig& c) { return c.getTestEventSettings(); }},
        {"debug", [](const qroConfig& c) { return std::string(c.getDebugLogSettings() ? "true" : "false"); }},
        {"capture",
         [](const qroConfig& c) { return std::string(c.isUnhandledExceptionStackCaptureEnabled() ? "true" : "false"); }},
        {"mainLog", [](const qroConfig& c) { return c.getQROLogFileLocation(); }},
        {"debugLog", [](const qroConfig& c) { return c.getQRODebugLogFileLocation(); }},
        {"push", [](const qroConfig& c) { return std::to_string(c.getInventoryPushIntervalSettings()); }},
        {"doorbell", [](const qroConfig& c) { return std::to_string(c.getDoorBellSleepInterval()); }},
        {"query", [](const qroConfig& c) { return std::to_string(c.getInventoryQueryInterval()); }},
        {"simulate", [](const qroConfig& c) { return std::to_string(c.getUnhandledExceptionToSimulate()); }},
        {"microchip", [](const qroConfig& c) { return std::to_string(c.getMicrochipEventQueueIndex()); }},
        {"health", [](const qroConfig& c) { return std::to_string(c.getHealthMonitorFlags()); }},
        {"builtIn", [](const qroConfig& c) { return std::string(c.appliedBuiltInDefaults() ? "true" : "false"); }},
        // Enabled kinds 0..4 as five digits, e.g. "00100" for storage only.
        {"kinds",
         [](const qroConfig& c) {
             std::string s;
             // The digit positions are the numeric kinds: 0 is Fibre Channel, 1 host information,
             // 2 storage, 3 Ethernet and 4 NVMe. This differs from the order used for the refresh
             // intervals, so "00100" and the third interval do not speak of the same kind.
             for (int k = 0; k < 5; ++k) s += c.isResourceEnabled(k) ? '1' : '0';
             return s;
         }},
        // Refresh intervals of FC, Storage, NVMe, Host, Ethernet, GPU, InfiniBand.
        {"refresh",
         [](const qroConfig& c) {
             std::string s;
             // The names are passed with exact capitals, since an interval name that differs in
             // case is unknown and gives 0.
             for (const char* kind : {"FibreChannelDevices", "StorageControllers", "NVMeControllers", "HostOSInfo",
                                      "EthernetDevices", "GPUDevices", "InfiniBandDevices"}) {
                 if (!s.empty()) s += ',';
                 s += std::to_string(c.getrefreshInterval(kind));
             }
             return s;
         }},
    };
    return table;
}

class QroConfigTest : public ::testing::Test {
protected:
    // A null pointer writes nothing and leaves in place whatever is at the path. That serves both
    // the cases without a file and the tests that put a FIFO, a link or a directory there before
    // they load.
    std::unique_ptr<qroConfig> load(const std::string* content) {
        if (content) root.write(kConfFile, *content);
        return std::make_unique<qroConfig>(root.path(kConfFile));
    }
    // A call with nullptr still picks the pointer version above, because a pointer conversion
    // ranks before building a string from it. Text passed as a std::string comes here.
    std::unique_ptr<qroConfig> load(const std::string& content) { return load(&content); }

    qroTempHostRoot root;
};

// One file and one setting to look at. The same file text may appear in several rows, one for each
// setting it affects.
struct Case {
    const char* name;
    std::string file;  // the whole file; "" means no file at all
    const char* setting;
    std::string expected;
};

// Shown in test names instead of the record's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The filler goes last, after a comma, so members must hold at least one complete member and no
// trailing comma. Its key is not a setting, so it cannot change the result.
std::string withFiller(const std::string& members) {
    return "{" + members + ", " + kFiller + "}";
}

// Two sets of defaults are told apart. An unusable file gives the built-in ones, such as refresh
// 30 and simulate 0; a usable file with a missing or invalid key gives that key's own, refresh
// 3600 and simulate -1. A number is taken from the leading digits of its text: "15 minutes" is 15
// and 1.5 is 1, while "0x20" stops at the x, gives 0 and falls back to 1440. The upper bound of
// 100000000 is still accepted, and one more is not. A resource list ends at the first empty, null
// or nested element.
const Case kCases[] = {
    // Whole-file fallbacks: built-in defaults (30 s refresh, simulate 0).
    {"NoFile", "", "builtIn", "true"},
    {"NoFileRefresh", "", "refresh", "30,30,30,30,30,30,30"},
    {"NoFileKinds", "", "kinds", "11111"},
    {"NoFileSimulate", "", "simulate", "0"},
    {"NoFileLocations", "", "mainLog", "syslog"},
    {"SingleKeyIsUnusable", R"({"LoggingLevel": "Info"})", "level", "Warning"},
    {"SingleKeyBuiltIn", R"({"LoggingLevel": "Info"})", "builtIn", "true"},
    {"SyntaxError", R"({"LoggingLevel": "Info", )", "builtIn", "true"},
    {"ArrayRootIsUnusable", R"([{"LoggingLevel": "Info"}, {"CliMode": "inject"}])", "builtIn", "true"},
    {"ArrayRootLevel", R"(["Info", "Error"])", "level", "Warning"},
    {"ScalarRoot", R"("LoggingLevel")", "builtIn", "true"},
    {"CommentsAccepted", "// settings\n{\"LoggingLevel\": \"Info\", /* x */ \"CliMode\": \"inject\"}", "level", "Info"},

    // Two unread keys: usable, every setting takes its per-key default.
    {"UnreadKeysUsable", R"({"A": 1, "B": 2})", "builtIn", "false"},
    {"UnreadKeysRefresh", R"({"A": 1, "B": 2})", "refresh", "3600,3600,3600,3600,3600,3600,3600"},
    {"UnreadKeysSimulate", R"({"A": 1, "B": 2})", "simulate", "-1"},
    {"UnreadKeysPush", R"({"A": 1, "B": 2})", "push", "1440"},
    {"UnreadKeysDoorbell", R"({"A": 1, "B": 2})", "doorbell", "10"},
    {"UnreadKeysQuery", R"({"A": 1, "B": 2})", "query", "10"},
    {"UnreadKeysKinds", R"({"A": 1, "B": 2})", "kinds", "11111"},
    {"UnreadKeysCliMode", R"({"A": 1, "B": 2})", "cliMode", "test"},
    {"KeysAreCaseSensitive", withFiller(R"("logginglevel": "Info")"), "level", "Warning"},
    {"LastDuplicateWins", withFiller(R"("LoggingLevel": "Info", "LoggingLevel": "Error")"), "level", "Error"},

    // Resource list.
    {"ResourcesAllLower", withFiller(R"("EnableResources": ["all"])"), "kinds", "11111"},
    {"ResourcesEmptyArray", withFiller(R"("EnableResources": [])"), "kinds", "11111"},
    {"ResourcesFirstEmpty", withFiller(R"("EnableResources": ["", "HostOSInfo"])"), "kinds", "11111"},
    {"ResourcesStopAtEmpty", withFiller(R"("EnableResources": ["StorageControllers", "", "NVMeControllers"])"), "kinds",
     "00100"},
    {"ResourcesStopAtNull", withFiller(R"("EnableResources": ["StorageControllers", null, "NVMeControllers"])"),
     "kinds", "00100"},
    {"ResourcesAnyCase", withFiller(R"("EnableResources": ["nvmecontrollers"])"), "kinds", "00001"},
    {"ResourcesAllLater", withFiller(R"("EnableResources": ["HostOSInfo", "All"])"), "kinds", "11111"},
    {"ResourcesNotAKind", withFiller(R"("EnableResources": ["GPUDevices"])"), "kinds", "00000"},
    {"ResourcesTwoKinds", withFiller(R"("EnableResources": ["FibreChannelDevices", "EthernetDevices"])"), "kinds",
     "10010"},
    {"ResourcesScalarIsInvalid", withFiller(R"("EnableResources": "StorageControllers")"), "kinds", "11111"},
    {"ResourcesObjectIsInvalid", withFiller(R"("EnableResources": {"a": "HostOSInfo"})"), "kinds", "11111"},
    // A number is its text, and "5" names no kind.
    {"ResourcesNumberIsText", withFiller(R"("EnableResources": [5, "HostOSInfo"])"), "kinds", "01000"},
    {"ResourcesBooleanIsText", withFiller(R"("EnableResources": ["NVMeControllers", true, "HostOSInfo"])"), "kinds",
     "01001"},
    {"ResourcesNestedArrayEnds", withFiller(R"("EnableResources": ["HostOSInfo", ["x"], "NVMeControllers"])"), "kinds",
     "01000"},

    // Cache refresh intervals.
    {"RefreshGlobalWins", withFiller(R"("CacheRefreshInSeconds": {"Global": 60, "NVMeControllers": 120})"), "refresh",
     "60,60,60,60,60,60,60"},
    {"RefreshPerKind", withFiller(R"("CacheRefreshInSeconds": {"Global": "", "NVMeControllers": 120})"), "refresh",
     "3600,3600,120,3600,3600,3600,3600"},
    {"RefreshGlobalNoDigits", withFiller(R"("CacheRefreshInSeconds": {"Global": "soon", "NVMeControllers": 120})"),
     "refresh", "3600,3600,3600,3600,3600,3600,3600"},
    {"RefreshGlobalAsText", withFiller(R"("CacheRefreshInSeconds": {"Global": "45"})"), "refresh",
     "45,45,45,45,45,45,45"},
    {"RefreshNotAnObject", withFiller(R"("CacheRefreshInSeconds": 60)"), "refresh",
     "3600,3600,3600,3600,3600,3600,3600"},
    {"RefreshArrayIsInvalid", withFiller(R"("CacheRefreshInSeconds": [60, 120])"), "refresh",
     "3600,3600,3600,3600,3600,3600,3600"},
    {"RefreshGlobalObjectFallsToKinds",
     withFiller(R"("CacheRefreshInSeconds": {"Global": {"v": 1}, "StorageControllers": 90})"), "refresh",
     "3600,90,3600,3600,3600,3600,3600"},
    {"RefreshKindArrayIsInvalid", withFiller(R"("CacheRefreshInSeconds": {"EthernetDevices": [5]})"), "refresh",
     "3600,3600,3600,3600,3600,3600,3600"},
    {"RefreshAboveBound", withFiller(R"("CacheRefreshInSeconds": {"Global": 100000001})"), "refresh",
     "3600,3600,3600,3600,3600,3600,3600"},
    {"RefreshAtBound", withFiller(R"("CacheRefreshInSeconds": {"Global": 100000000})"), "refresh",
     "100000000,100000000,100000000,100000000,100000000,100000000,100000000"},

    // Numeric rule.
    {"PushTrailingWord", withFiller(R"("PushInventoryFrequencyInMinutes": "15 minutes")"), "push", "15"},
    {"PushNumber", withFiller(R"("PushInventoryFrequencyInMinutes": 15)"), "push", "15"},
    {"PushLeadingBlanks", withFiller(R"("PushInventoryFrequencyInMinutes": "  +20")"), "push", "20"},
    {"PushFraction", withFiller(R"("PushInventoryFrequencyInMinutes": 1.5)"), "push", "1"},
    {"PushHex", withFiller(R"("PushInventoryFrequencyInMinutes": "0x20")"), "push", "1440"},
    {"PushZero", withFiller(R"("PushInventoryFrequencyInMinutes": 0)"), "push", "1440"},
    {"PushNegative", withFiller(R"("PushInventoryFrequencyInMinutes": -5)"), "push", "1440"},
    {"PushNoDigits", withFiller(R"("PushInventoryFrequencyInMinutes": "often")"), "push", "1440"},
    {"PushTwentyDigits", withFiller(R"("PushInventoryFrequencyInMinutes": "12345678901234567890")"), "push", "1440"},
    {"PushHugeNumber", withFiller(R"("PushInventoryFrequencyInMinutes": 9223372036854775807)"), "push", "1440"},
    {"PushArrayIsInvalid", withFiller(R"("PushInventoryFrequencyInMinutes": [15])"), "push", "1440"},
    {"PushObjectIsInvalid", withFiller(R"("PushInventoryFrequencyInMinutes": {"m": 15})"), "push", "1440"},
    {"PushBooleanIsInvalid", withFiller(R"("PushInventoryFrequencyInMinutes": true)"), "push", "1440"},
    {"DoorbellValue", withFiller(R"("IPMIDoorBellMonitorInterval": 3)"), "doorbell", "3"},
    {"DoorbellAboveBound", withFiller(R"("IPMIDoorBellMonitorInterval": 200000000)"), "doorbell", "10"},
    {"QueryValue", withFiller(R"("InventoryQueryIntervalInSeconds": "7")"), "query", "7"},
    {"MicrochipNegative", withFiller(R"("MicrochipEventQueueIndex": -3)"), "microchip", "0"},
    {"MicrochipValue", withFiller(R"("MicrochipEventQueueIndex": 2)"), "microchip", "2"},
    {"HealthFlags", withFiller(R"("HealthMonitorFlags": 5)"), "health", "5"},
    {"SimulateZero", withFiller(R"("SimulateUnhandledException": 0)"), "simulate", "-1"},
    {"SimulateValue", withFiller(R"("SimulateUnhandledException": 2)"), "simulate", "2"},

    // Text rule.
    {"LevelCapitals", withFiller(R"("LoggingLevel": "ERROR")"), "level", "ERROR"},
    {"LevelInfo", withFiller(R"("LoggingLevel": "info")"), "level", "info"},
    {"LevelUnknown", withFiller(R"("LoggingLevel": "Debug")"), "level", "Warning"},
    {"LevelEmpty", withFiller(R"("LoggingLevel": "")"), "level", "Warning"},
    {"LevelNumberIsNoLevel", withFiller(R"("LoggingLevel": 4)"), "level", "Warning"},
    {"CliNumberIsNoMode", withFiller(R"("CliMode": 1)"), "cliMode", "test"},
    {"LevelArrayIsInvalid", withFiller(R"("LoggingLevel": ["Info"])"), "level", "Warning"},
    {"LevelObjectIsInvalid", withFiller(R"("LoggingLevel": {"v": "Info"})"), "level", "Warning"},
    {"CliInjectCapitals", withFiller(R"("CliMode": "INJECT")"), "cliMode", "INJECT"},
    {"CliUnknown", withFiller(R"("CliMode": "replay")"), "cliMode", "test"},
    {"CliArrayIsInvalid", withFiller(R"("CliMode": ["inject"])"), "cliMode", "test"},

    // Boolean rule.
    {"DebugJsonTrue", withFiller(R"("EnableDebugLog": true)"), "debug", "true"},
    {"DebugTextAnyCase", withFiller(R"("EnableDebugLog": "TrUe")"), "debug", "true"},
    {"DebugOne", withFiller(R"("EnableDebugLog": 1)"), "debug", "false"},
    {"DebugYes", withFiller(R"("EnableDebugLog": "yes")"), "debug", "false"},
    {"DebugArrayIsInvalid", withFiller(R"("EnableDebugLog": [true])"), "debug", "false"},
    {"DebugObjectIsInvalid", withFiller(R"("EnableDebugLog": {"on": true})"), "debug", "false"},
    {"CaptureTrue", withFiller(R"("CaptureUnhandledExceptionStack": "true")"), "capture", "true"},

    // Log locations.
    {"MainLogEmpty", withFiller(R"("QROLogLocation": "")"), "mainLog", "syslog"},
    {"MainLogPath", withFiller(R"("QROLogLocation": "/scratch/log/diruze/qro.log")"), "mainLog",
     "/scratch/log/diruze/qro.log"},
    {"MainLogNumberIsText", withFiller(R"("QROLogLocation": 7)"), "mainLog", "7"},
    {"DebugLogObjectIsInvalid", withFiller(R"("DebugLogLocation": {"p": "/x"})"), "debugLog", "syslog"},
    {"DebugLogPath", withFiller(R"("DebugLogLocation": "/scratch/d.log")"), "debugLog", "/scratch/d.log"},
};

class QroConfigCaseTest : public QroConfigTest, public ::testing::WithParamInterface<Case> {};

// Each row runs as its own test with a fresh host root, so a file from one row cannot reach the
// next.
TEST_P(QroConfigCaseTest, Setting) {
    const Case& c = GetParam();
    // An empty text stands for a missing file and must not be written, as an empty file is a
    // different case with a JSON error as its reason.
    std::unique_ptr<qroConfig> config = c.file.empty() ? load(nullptr) : load(c.file);
    // at() throws for a setting name that is not in the table, so a misspelt row fails instead of
    // comparing with an empty getter.
    EXPECT_EQ(getters().at(c.setting)(*config), c.expected) << c.file;
}

// The suffix of a test name may hold letters, digits and underscores only, which is why the case
// names are written as one word.
INSTANTIATE_TEST_SUITE_P(Files, QroConfigCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A FIFO, a device and an oversized file in the file's place give the
// defaults, without blocking and without reading them through.
TEST_F(QroConfigTest, SpecialOrOversizedFileGivesTheDefaults) {
    const std::string valid = withFiller("\"LoggingLevel\": \"Error\"");
    // First shows that the text is valid and gives "Error". The default level is another one, so a
    // later result equal to the default proves that the content was not used.
    ASSERT_EQ(load(valid)->getQROLoggingLevel(), "Error");
    const std::string path = root.path(kConfFile);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a
    // loader that skipped the check of the file type would hang here. The oversized file is the
    // valid text followed by blanks: it would still parse and give "Error", so just its size can
    // be the cause of the fallback.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
        {"directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
        {"oversized", [&] { root.write(kConfFile, valid + std::string(qroConfig::MAX_FILE_SIZE, ' ')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each maker needs the path to be free, or mkfifo, symlink and mkdir would fail.
        // remove_all takes away a link itself and not its target, so /dev/zero is not touched, and
        // it also removes the directory case.
        std::filesystem::remove_all(path);
        c.make();
        // The expected value comes from a configuration whose file does not exist, so the test
        // does not repeat the default and stays right if that changes.
        EXPECT_EQ(load(nullptr)->getQROLoggingLevel(), qroConfig(root.path("/none")).getQROLoggingLevel());
    }
}

// Why a file was not used, as the daemon's warning gives it: the file's
// fault, or the JSON reader's error with its line and column; nothing for
// a file that was used.
TEST_F(QroConfigTest, FallbackKeepsItsReasonAndThePathAsOpened) {
    const std::string path = root.path(kConfFile);
    const struct {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"missing", [] {}, "the file cannot be opened: No such file or directory"},
        {"directory", [&] { root.mkdirs(kConfFile); }, "the file is not a regular file"},
        {"oversized", [&] { root.write(kConfFile, "{" + std::string(qroConfig::MAX_FILE_SIZE, ' ') + "}"); },
         "the file is too large (over " + std::to_string(qroConfig::MAX_FILE_SIZE) + " bytes)"},
        {"cut short", [&] { root.write(kConfFile, "{\n  \"LoggingLevel\": \"Info\",\n  \"CliMo"); },
         "Line 3, Column 3: Missing '}' or object member name"},
        {"missing comma", [&] { root.write(kConfFile, "{\"LoggingLevel\": \"Info\"\n \"CliMode\": \"test\"}"); },
         "Line 2, Column 2: Missing ',' or '}' in object declaration"},
        {"empty", [&] { root.write(kConfFile, ""); },
         "Line 1, Column 1: Syntax error: value, object or array expected."},
        {"one member", [&] { root.write(kConfFile, R"({"LoggingLevel": "Info"})"); },
         "its root has fewer than two members"},
        {"array root", [&] { root.write(kConfFile, R"([1, 2])"); }, "its root is not an object"},
        {"usable", [&] { root.write(kConfFile, withFiller(R"("LoggingLevel": "Info")")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The makers expect nothing at the path, and the "missing" case makes nothing at all, so
        // what the case before it left has to go.
        std::filesystem::remove_all(path);
        c.make();
        qroConfig config(path);
        EXPECT_EQ(config.getDefaultSettingsReason(), c.reason);
        // The flag and the reason must agree in both directions: a fallback has a text to log, and
        // a file that was used has none.
        EXPECT_EQ(config.appliedBuiltInDefaults(), !c.reason.empty());
        // The path is the one handed to the constructor, with the temporary root in front, and not
        // the short installed path.
        EXPECT_EQ(config.getFilePath(), path);
    }
}

TEST_F(QroConfigTest, BuiltInDefaultsRaiseTheProcessFlag) {
    // The object is destroyed at the end of this statement, yet the flag stays raised, so it
    // belongs to the process and not to one configuration. The test does not check that it was
    // down before, since an earlier load may have raised it.
    load(nullptr);
    EXPECT_TRUE(qroConfig::isDefaultSettingsApplied());
}

// Even with "All", a kind number outside 0 to 4 is refused. The query by name has no such limit
// and accepts GPUDevices, which has no kind number of its own.
TEST_F(QroConfigTest, KindQueriesOutsideTheFiveAreFalse) {
    auto config = load(withFiller(R"("EnableResources": ["All"])"));
    EXPECT_FALSE(config->isResourceEnabled(5));
    EXPECT_FALSE(config->isResourceEnabled(-1));
    EXPECT_TRUE(config->checkForResourceString("GPUDevices"));  // "All" answers every name
}

// Unlike the names in the resource list, these are compared with their case. 0 means an unknown
// name, which a caller must not take for an interval. "Global" is a key of the file that sets all
// kinds and is not a kind itself.
TEST_F(QroConfigTest, RefreshIntervalNamesAreExact) {
    auto config = load(nullptr);
    EXPECT_EQ(config->getrefreshInterval("NVMeControllers"), 30);
    EXPECT_EQ(config->getrefreshInterval("nvmecontrollers"), 0);
    EXPECT_EQ(config->getrefreshInterval("Global"), 0);
    // Asking for an unknown name does not add it.
    EXPECT_EQ(config->getrefreshInterval("nvmecontrollers"), 0);
}

// The rules can be called without a file behind them; the configuration here just provides the
// object. The second argument picks the fallback and is compared without case: text without digits
// gives 0 for HealthMonitorFlags and -1 for ProcessorSamplingRateInSeconds. A name that no rule
// knows is refused even when the value is good, with -1, false or an empty string depending on the
// rule.
TEST_F(QroConfigTest, NumericRuleByName) {
    auto config = load(nullptr);
    EXPECT_EQ(config->validateNumerical("", "HealthMonitorFlags"), 0);
    EXPECT_EQ(config->validateNumerical("25", "NotASetting"), -1);
    EXPECT_EQ(config->validateNumerical("25", "processorsamplingrateinseconds"), 25);
    EXPECT_EQ(config->validateNumerical("x", "ProcessorSamplingRateInSeconds"), -1);
    EXPECT_FALSE(config->validateBool("true", "NotAFlag"));
    EXPECT_TRUE(config->validateBool("TRUE", "EnableTelemetryDoorBell"));
    EXPECT_EQ(config->validateString("Info", "Other"), "");
    EXPECT_FALSE(config->getSendTestEventSettings("anything"));
}

// The two bytes in the last line are an upper and lower case pair in Latin-1, but only A to Z are
// folded, so the result does not depend on the locale. The trailing blank shows that the lengths
// must match too.
TEST_F(QroConfigTest, IsEqualsIgnoresAsciiCaseOnly) {
    EXPECT_TRUE(qroConfig::isEquals("", ""));
    EXPECT_TRUE(qroConfig::isEquals("SysLog", "syslog"));
    EXPECT_FALSE(qroConfig::isEquals("syslog", "syslog "));
    EXPECT_FALSE(qroConfig::isEquals("\xC9", "\xE9"));
}

TEST_F(QroConfigTest, InstanceReadsTheInstalledFileOnce) {
    // The instance is made on the first call and kept for the life of the process, so the file has
    // to exist before that call, and no earlier test in the same process may have asked for it.
    // The second write changes both settings; the old values below show that it is not read again.
    root.write(kConfFile, R"({"LoggingLevel": "Error", "CliMode": "inject"})");
    qroConfig* first = qroConfig::getInstance();
    root.write(kConfFile, R"({"LoggingLevel": "Info", "CliMode": "test"})");
    EXPECT_EQ(qroConfig::getInstance(), first);
    EXPECT_EQ(first->getQROLoggingLevel(), "Error");
    EXPECT_EQ(first->getTestEventSettings(), "inject");
}

} // namespace
