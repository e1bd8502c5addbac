// qroExecutive as a process: a copy of the sample host as its root, the RMC
// stand-in preloaded in place of /dev/ipmi0, the waits of the library
// shortened with QRO_TIME_SCALE. The checks read what the daemon leaves
// behind: its log, the stand-in's log of RMC commands and the fake host
// commands' log.

#include "common/qroHost.h"
#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

const char* const LOG = "/var/log/qro/qro.log";
const char* const RMC_LOG = "/var/log/rmc.log";
const char* const COMMANDS_LOG = "/var/log/commands.log";
const char* const READY = "QRO_EXEC: QRO ready. Waiting for a SIGTERM or SIGINT";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

struct Settings {
    std::string resources = "[\"All\"]";
    bool capture = false;
    int simulate = 0;
};

// One daemon under its own copy of the sample host.
class DaemonRun {
public:
    explicit DaemonRun(const Settings& settings) : DaemonRun(configuration(settings)) {}

    // An empty text: no configuration file at all.
    explicit DaemonRun(const std::string& configurationText) {
        qroCopyHostTree(QRO_SOURCE_DIR "/tests/fakes/host/sample", root);
        if (configurationText.empty())
            fs::remove(root.path("/opt/diruze/vital/qro.conf"));
        else
            root.write("/opt/diruze/vital/qro.conf", configurationText);
    }

    static std::string configuration(const Settings& settings) {
        return "{\n"
               "  \"EnableResources\": " + settings.resources + ",\n"
               "  \"LoggingLevel\": \"Info\",\n"
               "  \"EnableDebugLog\": \"true\",\n"
               "  \"QROLogLocation\": \"" + std::string(LOG) + "\",\n"
               "  \"DebugLogLocation\": \"" + std::string(LOG) + "\",\n"
               "  \"CacheRefreshInSeconds\": {\"Global\": 60},\n"
               "  \"InventoryQueryIntervalInSeconds\": 4,\n"
               "  \"IPMIDoorBellMonitorInterval\": 1,\n"
               "  \"CaptureUnhandledExceptionStack\": \"" + (settings.capture ? "true" : "false") + "\",\n"
               "  \"SimulateUnhandledException\": " + std::to_string(settings.simulate) + "\n"
               "}\n";
    }

    ~DaemonRun() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }

    // Arguments, if any, follow the program's name; the daemon ignores them.
    void start(std::vector<std::string> args = {}) { pid = spawn(args, "/var/log/daemon.out"); }

    // One more qroExecutive on the same root, its output to outFile (a host path).
    pid_t spawn(std::vector<std::string> args, const std::string& outFile) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            for (const char* drop : {"QRO_", "LD_PRELOAD=", "LD_LIBRARY_PATH=", "ASAN_OPTIONS="})
                if (entry.compare(0, strlen(drop), drop) == 0) entry.clear();
            if (!entry.empty()) env.push_back(entry);
        }
        for (std::string& entry : qroDaemonEnvironment(root, "0.05", QRO_RMC_STANDIN, QRO_PLUGIN_DIR))
            env.push_back(std::move(entry));
        for (const std::string& entry : environment) {
            std::string name = entry.substr(0, entry.find('=') + 1);
            for (std::string& old : env)
                if (old.compare(0, name.size(), name) == 0) old = entry;
            if (std::find(env.begin(), env.end(), entry) == env.end()) env.push_back(entry);
        }
        // Under the sanitizers: the stand-in comes first, and a fault must
        // stay a fault rather than become the sanitizer's report.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:handle_segv=0:handle_abort=0");
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string out = root.path(outFile);

        pid_t child = fork();
        if (child == 0) {
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            FILE* sink = fopen(out.c_str(), "w");
            if (sink != nullptr) {
                dup2(fileno(sink), STDOUT_FILENO);
                dup2(fileno(sink), STDERR_FILENO);
            }
            if (chdir(root.dir().c_str()) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(QRO_EXECUTIVE)};
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execve(QRO_EXECUTIVE, argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GE(child, 0);
        return child;
    }

    std::string log() const { return root.exists(LOG) ? root.read(LOG) : ""; }
    std::string rmcLog() const { return root.exists(RMC_LOG) ? root.read(RMC_LOG) : ""; }
    std::string commands() const { return root.exists(COMMANDS_LOG) ? root.read(COMMANDS_LOG) : ""; }

    bool holds(const char* file, const std::string& text) const {
        return root.exists(file) && root.read(file).find(text) != std::string::npos;
    }

    // Polls until the file holds the text; false on timeout or when the
    // daemon ended first.
    bool waitFor(const char* file, const std::string& text, std::chrono::milliseconds limit = qroPatience) {
        return qroWaitUntil([&] { return holds(file, text) || hasEnded(); }, limit) && holds(file, text);
    }

    // The handler of the signal is in place (the kernel's list of caught
    // signals), also for runs whose log level hides the ready line.
    bool waitForHandler(int signal) {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        auto caught = [&] {
            std::ifstream in(status);
            std::string line;
            while (std::getline(in, line))
                if (line.compare(0, 7, "SigCgt:") == 0)
                    return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (signal - 1))) != 0;
            return false;
        };
        return qroWaitUntil([&] { return hasEnded() || caught(); }) && !hasEnded();
    }

    bool hasEnded() {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    }

    // Waits for the end; false on timeout (the destructor kills it).
    bool waitForEnd() { return qroWaitUntil([&] { return hasEnded(); }); }

    qroTempHostRoot root;
    // More "NAME=value" entries for the daemon (the RMC stand-in's faults);
    // they replace those of the same name.
    std::vector<std::string> environment;
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
};

// Index of the first line at or after from that contains text; -1 if none.
long findLine(const std::vector<std::string>& lines, const std::string& text, long from = 0) {
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
}

// Each text is found after the one before it.
void expectInOrder(const std::string& text, const std::vector<std::string>& expected) {
    std::vector<std::string> lines = linesOf(text);
    long at = 0;
    for (const std::string& want : expected) {
        long found = findLine(lines, want, at);
        ASSERT_GE(found, 0) << "missing, or out of order: \"" << want << "\"\n" << text;
        at = found + 1;
    }
}

// The RMC commands in arrival order: name and payload.
std::vector<std::pair<std::string, std::string>> rmcCommands(const std::string& rmcLog) {
    std::vector<std::pair<std::string, std::string>> commands;
    for (const std::string& line : linesOf(rmcLog)) {
        if (line.compare(0, 4, "CMD ") != 0) continue;
        size_t nameEnd = line.find(' ', 4);
        size_t lengthEnd = nameEnd == std::string::npos ? nameEnd : line.find(' ', nameEnd + 1);
        if (lengthEnd == std::string::npos) continue;
        commands.emplace_back(line.substr(4, nameEnd - 4), line.substr(lengthEnd + 1));
    }
    return commands;
}

Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

int eventId(const std::pair<std::string, std::string>& command) {
    if (command.first != "MPEventGen") return -1;
    Json::Value event = parse(command.second);
    return event.isObject() && event["ID"].isInt() ? event["ID"].asInt() : -1;
}

struct StopCase {
    const char* name;
    std::vector<int> signals;
    std::vector<std::string> args = {};
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignalTest : public ::testing::TestWithParam<StopCase> {};

// Start-up in order, then each stop request (and a double one) gives the
// ordered shutdown, event 435 once, and status 0.
TEST_P(StopSignalTest, StartsInOrderAndStopsInOrder) {
    DaemonRun daemon{Settings{}};
    daemon.start(GetParam().args);
    ASSERT_TRUE(daemon.waitFor(LOG, READY)) << daemon.log();
    ASSERT_TRUE(daemon.waitFor(RMC_LOG, "CMD WriteInventory ")) << daemon.rmcLog() << daemon.log();

    for (int signal : GetParam().signals) {
        ASSERT_TRUE(daemon.waitForHandler(signal)) << "no handler for signal " << signal;
    }
    for (int signal : GetParam().signals) {
        ASSERT_EQ(kill(daemon.pid, signal), 0);
    }
    ASSERT_TRUE(daemon.waitForEnd()) << "no shutdown\n" << daemon.log();
    ASSERT_TRUE(WIFEXITED(daemon.status)) << "status " << daemon.status;
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);

    std::string log = daemon.log();
    std::string banner = "QRO_EXEC: [" + std::to_string(daemon.pid) +
                         "] *** Started Quorvane (QRO) - Version-3.5.1.2 ***";
    std::string sender = "; Sender PID: " + std::to_string(getpid()) + ")";
    expectInOrder(log, {banner,
                        "QRO_EXEC: initializing resourcemanager",
                        READY,
                        "QRO_EXEC: Sending order to various modules to terminate. (Signal: ",
                        "QRO_EXEC: Received signal to stop QRO",
                        "QRO_EXEC: Sending order to various modules to terminate.",
                        "stopping all the RM",
                        "QRO Exiting Gracefully!",
                        "QRO_EXEC: QROExecutive received shutdown notification. Stopping..."});
    // One shutdown, however many requests, naming one of them and its sender.
    std::vector<std::string> lines = linesOf(log);
    long orderLine = findLine(lines, "(Signal: ");
    ASSERT_GE(orderLine, 0);
    bool named = false;
    for (int signal : GetParam().signals)
        named |= lines[orderLine].find("(Signal: " + std::to_string(signal) + sender) != std::string::npos;
    EXPECT_TRUE(named) << lines[orderLine];
    long stopLine = findLine(lines, "QRO_EXEC: Received signal to stop QRO");
    EXPECT_EQ(findLine(lines, "QRO_EXEC: Received signal to stop QRO", stopLine + 1), -1);
    EXPECT_THAT(log, Not(HasSubstr("Error setting signal handler")));

    // The start event before anything else reached the RMC, the stop event
    // once and last.
    auto commands = rmcCommands(daemon.rmcLog());
    ASSERT_GE(commands.size(), 3u) << daemon.rmcLog();
    EXPECT_EQ(eventId(commands.front()), 434);
    EXPECT_EQ(eventId(commands.back()), 435);
    int stops = 0;
    for (const auto& command : commands) stops += eventId(command) == 435 ? 1 : 0;
    EXPECT_EQ(stops, 1);
    Json::Value start = parse(commands.front().second);
    EXPECT_EQ(start["Source"].asString(), "QRO");
    EXPECT_FALSE(start.isMember("PhysicalLocation")) << commands.front().second;

    bool inventorySent = false;
    for (const auto& command : commands)
        if (command.first == "WriteInventory") inventorySent |= parse(command.second).isMember("HostDataCollection");
    EXPECT_TRUE(inventorySent) << daemon.rmcLog();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(StopCase{"SIGTERM", {SIGTERM}}, StopCase{"SIGINT", {SIGINT}},
                                           StopCase{"SIGPIPE", {SIGPIPE}},
                                           StopCase{"TwoSIGTERMs", {SIGTERM, SIGTERM}},
                                           StopCase{"SIGINTThenSIGTERM", {SIGINT, SIGTERM}},
                                           // Arguments change nothing.
                                           StopCase{"SIGTERMWithArguments", {SIGTERM}, {"-h", "--stop", "now"}}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST(ExecutiveProcessTest, HangupIsOnlyLoggedOnce) {
    DaemonRun daemon{Settings{}};
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, READY)) << daemon.log();

    ASSERT_EQ(kill(daemon.pid, SIGHUP), 0);
    std::string ignored = "QRO_EXEC: Ignoring signal [1] received from PID [" + std::to_string(getpid()) + "].";
    ASSERT_TRUE(daemon.waitFor(LOG, ignored)) << daemon.log();
    // Several more one-second wake-ups (50 ms each at this scale).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(daemon.hasEnded());
    EXPECT_THAT(daemon.log(), Not(HasSubstr("Received signal to stop QRO")));

    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForEnd());
    ASSERT_TRUE(WIFEXITED(daemon.status));
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);
    std::vector<std::string> lines = linesOf(daemon.log());
    long first = findLine(lines, "Ignoring signal");
    EXPECT_EQ(findLine(lines, "Ignoring signal", first + 1), -1) << daemon.log();
}

// The RMC asks for the inventory through its doorbell: one more push.
TEST(ExecutiveProcessTest, DoorbellAskingForInventoryGetsOneMorePush) {
    // A doorbell every minute: 3 s at this time scale, time enough to answer just one.
    // Only the host manager runs: the hardware managers ask for pushes of
    // their own (a late first build, a storage event), which would blur what
    // the doorbell alone brings.
    DaemonRun daemon{Settings{"[\"HostOSInfo\"]"}};
    daemon.start();
    auto pushes = [&] {
        int n = 0;
        for (const auto& command : rmcCommands(daemon.rmcLog())) n += command.first == "WriteInventory";
        return n;
    };
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Every push the daemon has begun (its info line comes first) has reached the RMC.
    auto quiet = [&](const std::string& log) {
        int begun = count(log, "*************printing final Json String*******");
        return begun > 0 && begun == pushes();
    };
    // The pushes of start-up are over: the first one, and the one the host
    // manager asks for when it was still building at the aggregator's last
    // readiness query (its last answer is 0) -- a push begun after its request.
    auto settled = [&] {
        const std::string log = daemon.log();
        const std::string answer = "HOST_RM: Host cache ready ";
        size_t last = log.rfind(answer);
        if (last == std::string::npos || !quiet(log))
            return false;
        if (log.compare(last + answer.size(), 1, "0") != 0)
            return true;
        size_t request = log.find("hostRM Requesting cache push");
        return request != std::string::npos &&
               log.find("*************printing final Json String*******", request) != std::string::npos;
    };
    ASSERT_TRUE(qroWaitUntil(settled)) << daemon.log();
    const int initial = pushes();
    EXPECT_THAT(daemon.rmcLog(), HasSubstr("{\"HostDataCollection\":{\"Oem\":{"));

    daemon.root.write("/var/run/rmc.doorbell", "WriteInventory");
    ASSERT_TRUE(daemon.waitFor(RMC_LOG, "DOORBELL 0x81 WriteInventory")) << daemon.rmcLog();
    fs::remove(daemon.root.path("/var/run/rmc.doorbell"));
    auto doorbells = [&] {
        int n = 0;
        for (const std::string& line : linesOf(daemon.rmcLog())) n += line.compare(0, 9, "DOORBELL ") == 0;
        return n;
    };
    // Until one more doorbell, which asks for nothing, has been answered and
    // no push is under way.
    const int asked = doorbells();
    ASSERT_TRUE(qroWaitUntil([&] { return pushes() >= initial + 1 && doorbells() > asked && quiet(daemon.log()); }))
        << daemon.rmcLog();
    EXPECT_EQ(pushes(), initial + 1) << daemon.rmcLog();

    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForEnd());
    EXPECT_TRUE(WIFEXITED(daemon.status) && WEXITSTATUS(daemon.status) == 0);
}

struct ResourceCase {
    const char* name;
    const char* resources;
    std::vector<std::string> running;  // log tags of managers that ran
    std::vector<std::string> absent;   // log tags that must not appear
    bool hostCommands;                 // the host manager's commands ran
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class EnableResourcesTest : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(EnableResourcesTest, OnlyEnabledKindsRun) {
    const ResourceCase& c = GetParam();
    Settings settings;
    settings.resources = c.resources;
    DaemonRun daemon{settings};
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, READY)) << daemon.log();
    for (const std::string& tag : c.running) {
        ASSERT_TRUE(daemon.waitFor(LOG, " " + tag + ": ")) << tag;
    }
    if (c.hostCommands) {
        ASSERT_TRUE(daemon.waitFor(COMMANDS_LOG, "vim-cmd hostsvc/firmware/sync_config"));
    }
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForEnd());
    ASSERT_TRUE(WIFEXITED(daemon.status));
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);

    std::string log = daemon.log();
    for (const std::string& tag : c.absent) {
        EXPECT_THAT(log, Not(HasSubstr(" " + tag + ": "))) << tag;
    }
    if (!c.hostCommands) {
        EXPECT_THAT(daemon.commands(), Not(HasSubstr("vim-cmd"))) << daemon.commands();
    }
    // The stop event still closes the run.
    auto sent = rmcCommands(daemon.rmcLog());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(eventId(sent.back()), 435);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EnableResourcesTest,
    ::testing::Values(ResourceCase{"HostOnly", "[\"HostOSInfo\"]", {"HOST_RM"}, {"FC_RM", "NIC_RM", "SAS_RM", "NVMe_RM"}, true},
                      ResourceCase{"AdaptersWithoutHost",
                                   "[\"FibreChannelDevices\", \"EthernetDevices\"]",
                                   {"FC_RM", "NIC_RM"},
                                   {"HOST_RM", "SAS_RM", "NVMe_RM"},
                                   false}),
    [](const ::testing::TestParamInfo<ResourceCase>& info) { return info.param.name; });

struct ConfigurationCase {
    const char* name;
    std::string configuration;
    const char* log;                    // where the main log goes
    std::vector<std::string> present;   // in the log; "{ROOT}" stands for the host root
    std::vector<std::string> absent;
};

std::string underRoot(std::string text, const std::string& root) {
    for (size_t at = text.find("{ROOT}"); at != std::string::npos; at = text.find("{ROOT}", at + root.size()))
        text.replace(at, 6, root);
    return text;
}

void PrintTo(const ConfigurationCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationTest : public ::testing::TestWithParam<ConfigurationCase> {};

// Start-up completes and the stop is orderly whatever the file holds; the
// banner is written whatever the level.
TEST_P(ConfigurationTest, StartsAndStopsWithIt) {
    const ConfigurationCase& c = GetParam();
    DaemonRun daemon{c.configuration};
    daemon.start();
    ASSERT_TRUE(daemon.waitForHandler(SIGTERM)) << daemon.log();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForEnd());
    ASSERT_TRUE(WIFEXITED(daemon.status)) << "status " << daemon.status;
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);

    std::string log = daemon.root.exists(c.log) ? daemon.root.read(c.log) : "";
    EXPECT_THAT(log, HasSubstr("QRO_EXEC: [" + std::to_string(daemon.pid) + "] *** Started Quorvane (QRO)"));
    for (const std::string& text : c.present) {
        EXPECT_THAT(log, HasSubstr(underRoot(text, daemon.root.dir())));
    }
    for (const std::string& text : c.absent) {
        EXPECT_THAT(log, Not(HasSubstr(text)));
    }
    auto sent = rmcCommands(daemon.rmcLog());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(eventId(sent.front()), 434);
    EXPECT_EQ(eventId(sent.back()), 435);
}

// The file named as opened, under the host root, and why it was not used.
const char* const DEFAULTS_WARNING =
    "An error occurred in reading the configuration file {ROOT}/opt/diruze/vital/qro.conf. Resorting to default "
    "settings. (";

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigurationTest,
    ::testing::Values(
        // Defaults: the main log is the system log, here the host root's file.
        ConfigurationCase{"Unparsable", "{ \"LoggingLevel\": ", "/var/log/qro.syslog",
                          {std::string(DEFAULTS_WARNING) +
                           "Line 1, Column 19: Syntax error: value, object or array expected.)"},
                          {}},
        ConfigurationCase{"CutShort", "{\n  \"EnableResources\": [\"All\"],\n  \"LoggingLevel\": \"Info\",\n  \"Debu",
                          "/var/log/qro.syslog",
                          {std::string(DEFAULTS_WARNING) + "Line 4, Column 3: Missing '}' or object member name)"},
                          {}},
        ConfigurationCase{"Missing", "", "/var/log/qro.syslog",
                          {std::string(DEFAULTS_WARNING) + "the file cannot be opened: No such file or directory)"},
                          {}},
        ConfigurationCase{"ErrorLevel",
                          std::string("{\"LoggingLevel\": \"Error\", \"QROLogLocation\": \"") + LOG + "\"}",
                          LOG,
                          {},
                          {"initializing resourcemanager", "Resorting to default settings"}}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

struct CrashCase {
    const char* name;
    bool capture;
    int simulate;
    int signal;
    const char* firstLine;  // after "Signal "; empty when no report is due
    const char* frame;      // a frame the report names; empty for none
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, ReportsAndDiesByTheSignal) {
    const CrashCase& c = GetParam();
    Settings settings;
    settings.capture = c.capture;
    settings.simulate = c.simulate;
    DaemonRun daemon{settings};
    daemon.start();
    ASSERT_TRUE(daemon.waitForEnd()) << daemon.log();
    ASSERT_TRUE(WIFSIGNALED(daemon.status)) << "status " << daemon.status << "\n" << daemon.log();
    EXPECT_EQ(WTERMSIG(daemon.status), c.signal);

    std::string log = daemon.log();
    if (*c.firstLine == '\0') {
        EXPECT_THAT(log, Not(HasSubstr("Encountered unhandled exception.")));
        return;
    }
    std::string first = "*** [PID " + std::to_string(daemon.pid) + "] Signal " + c.firstLine;
    expectInOrder(log, {"QRO_EXEC: Encountered unhandled exception.", first, "    [bt]: (0) ", "    [bt]: (1) "});
    if (*c.frame != '\0') {
        EXPECT_THAT(log, HasSubstr(c.frame));
    }
    // The report is written to the log, not to standard error.
    std::string out = daemon.root.exists("/var/log/daemon.out") ? daemon.root.read("/var/log/daemon.out") : "";
    EXPECT_THAT(out, Not(HasSubstr("Encountered unhandled exception.")));
    // Nothing after the crash: no stop event.
    for (const auto& command : rmcCommands(daemon.rmcLog())) {
        EXPECT_NE(eventId(command), 435);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulated, CrashTest,
    // The faulting frame is the library's function that wrote through null,
    // named as backtrace_symbols names it. (The throw is in the function's
    // cold part, which has no name of its own.)
    ::testing::Values(CrashCase{"NullWrite", true, 11, SIGSEGV, "11 Segmentation fault, address is 0 from 0x",
                                "libqro.so(_Z27simulateUnhandledExceptionsv+0x"},
                      CrashCase{"UncaughtException", true, 6, SIGABRT, "6 Aborted, address is ", ""},
                      CrashCase{"NullWriteWithoutCapture", false, 11, SIGSEGV, "", ""},
                      CrashCase{"UncaughtExceptionWithoutCapture", false, 6, SIGABRT, "", ""}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// ---- faults the daemon must come through in order ----

// The stop's orderly end: status 0, the stop event last at the RMC, the
// stop written into the start/stop record.
void expectOrderlyStop(DaemonRun& daemon) {
    ASSERT_TRUE(daemon.waitForEnd()) << "no shutdown\n" << daemon.log();
    ASSERT_TRUE(WIFEXITED(daemon.status)) << "status " << daemon.status << "\n" << daemon.log();
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);
    expectInOrder(daemon.log(), {"QRO_EXEC: Received signal to stop QRO", "QRO Exiting Gracefully!",
                                 "QRO_EXEC: QROExecutive received shutdown notification. Stopping..."});
    auto commands = rmcCommands(daemon.rmcLog());
    ASSERT_FALSE(commands.empty()) << daemon.rmcLog();
    EXPECT_EQ(eventId(commands.back()), 435) << daemon.rmcLog();
    const char* record = "/opt/diruze/vital/trvQROStartStop.txt";
    ASSERT_TRUE(daemon.root.exists(record));
    EXPECT_THAT(daemon.root.read(record), Not(HasSubstr("last_stop 0\n"))) << daemon.root.read(record);
}

bool processRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A test scale brings the host-command time limit down to its floor.
const std::chrono::milliseconds COMMAND_LIMIT = std::chrono::seconds(qroHost::kMinCommandTimeLimitSeconds);

std::string killedLine(const std::string& command) {
    return "QRO_HOST: Host command ran longer than " + std::to_string(COMMAND_LIMIT.count()) +
           " ms and was killed: " + command;
}

// A stop does not wait for a host command that never returns to reach its
// time limit (60 s, 12 s at this scale): the command is killed at once, with
// its group, and the stop is orderly.
TEST(ExecutiveFaultTest, HungHostCommandIsKilledAtTheStopAndTheStopIsOrderly) {
    DaemonRun daemon{Settings{}};
    daemon.environment.push_back("QRO_TIME_SCALE=0.2");
    daemon.root.write("/bin/esxtop",
                      "#!/bin/sh\necho $$ > \"$QRO_HOST_ROOT/var/run/esxtop.pid\"\nexec sleep 100000\n");
    ASSERT_EQ(chmod(daemon.root.path("/bin/esxtop").c_str(), 0755), 0);
    daemon.start();
    ASSERT_TRUE(daemon.waitFor("/var/run/esxtop.pid", "\n")) << daemon.log();
    pid_t hung = static_cast<pid_t>(std::atol(daemon.root.read("/var/run/esxtop.pid").c_str()));
    ASSERT_TRUE(daemon.waitForHandler(SIGTERM));
    auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    EXPECT_THAT(daemon.log(), HasSubstr("QRO_HOST: Host command killed at the stop: esxtop -c "));
    EXPECT_THAT(daemon.log(), Not(HasSubstr("Host command ran longer than")));
    EXPECT_FALSE(processRuns(hung));
}

// Every localcli hangs, the start-up ones too (OS version and name, hardware
// PCI list, one after the other): each is killed at the limit, counts as
// failed, and start-up and stop go on in order.
TEST(ExecutiveFaultTest, HungStartUpCommandsDoNotHoldStartUp) {
    DaemonRun daemon{Settings{}};
    daemon.root.write("/bin/localcli", "#!/bin/sh\nexec sleep 100000\n");
    ASSERT_EQ(chmod(daemon.root.path("/bin/localcli").c_str(), 0755), 0);
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, READY, 3 * COMMAND_LIMIT + qroPatience)) << daemon.log();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    expectInOrder(daemon.log(), {killedLine("localcli hardware pci list"),
                                 "Command failed (status 0x9): localcli hardware pci list",
                                 "QRO_EXEC: Error occured in populating the hardware pci list", READY});
}

// An RMC that never answers: every exchange ends at its reply time limit,
// start-up and stop go on in order.
TEST(ExecutiveFaultTest, SilentRmcStillGivesAnOrderlyStop) {
    DaemonRun daemon{Settings{}};
    std::string silent;
    for (int request = 1; request <= 400; ++request) silent += (request > 1 ? "," : "") + std::to_string(request);
    daemon.environment.push_back("QRO_RMC_SILENT=" + silent);
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, READY)) << daemon.log();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForEnd()) << "no shutdown\n" << daemon.log();
    ASSERT_TRUE(WIFEXITED(daemon.status)) << "status " << daemon.status;
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);
    std::string log = daemon.log();
    EXPECT_THAT(log, HasSubstr("IPMI: No reply from the IPMI device within 5 seconds"));
    expectInOrder(log, {"QRO_EXEC: Received signal to stop QRO", "QRO Exiting Gracefully!",
                        "QRO_EXEC: QROExecutive received shutdown notification. Stopping..."});
    EXPECT_THAT(rmcCommands(daemon.rmcLog()), ::testing::IsEmpty());  // nothing was answered
}

// A stop during start-up is handled once start-up is done: no death by the
// signal, the stop event and record as at any stop.
TEST(ExecutiveFaultTest, StopDuringStartUpIsHandledInOrder) {
    DaemonRun daemon{Settings{}};
    daemon.environment.push_back("QRO_RMC_SILENT=1");  // the start event's first packet: start-up lasts longer
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, "*** Started Quorvane (QRO)")) << daemon.log();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    std::string log = daemon.log();
    EXPECT_LT(log.find("*** Started Quorvane (QRO)"), log.find(READY));
    EXPECT_THAT(log, HasSubstr("(Signal: 15; Sender PID: " + std::to_string(getpid()) + ")"));
    EXPECT_THAT(log, HasSubstr("QRO_EXEC: QRO_HOST_ROOT is set: host paths and commands are taken from "));
    EXPECT_THAT(log, HasSubstr("QRO_EXEC: QRO_TIME_SCALE=0.05: every wait is scaled by 0.05 (a test setting)."));
}

const char* const SYNC_CONFIG = "vim-cmd hostsvc/firmware/sync_config";

// The host's config sync of the boot logic runs at an early stop too.
void expectConfigSynced(DaemonRun& daemon) {
    EXPECT_THAT(daemon.commands(), HasSubstr(SYNC_CONFIG)) << daemon.commands();
    EXPECT_THAT(daemon.log(), Not(HasSubstr(std::string("/bin/") + SYNC_CONFIG)));  // refused or killed
}

// A start-up command that hangs (the OS version of the start event, the
// hardware PCI list) is killed at a stop that comes meanwhile: start-up goes
// on at once to the ordered stop instead of waiting out the command's limit
// (60 s at production speed).
class HungStartUpCommandTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HungStartUpCommandTest, StopKillsItAndEndsStartUpAtOnce) {
    const std::string hung = GetParam();
    DaemonRun daemon{Settings{}};
    daemon.environment.push_back("QRO_TIME_SCALE=1");
    daemon.root.write("/bin/localcli",
                      "#!/bin/sh\n"
                      "if [ \"localcli $*\" = \"" + hung + "\" ]; then\n"
                      "  echo $$ > \"$QRO_HOST_ROOT/var/run/hung.pid\"\n"
                      "  exec sleep 100000\n"
                      "fi\n"
                      ". \"$(dirname \"$(readlink -f \"$0\")\")/_fakecommand.sh\"\n"
                      "fake_answer localcli \"$@\"\n");
    ASSERT_EQ(chmod(daemon.root.path("/bin/localcli").c_str(), 0755), 0);
    daemon.start();
    ASSERT_TRUE(daemon.waitFor("/var/run/hung.pid", "\n")) << daemon.log();
    pid_t command = static_cast<pid_t>(std::atol(daemon.root.read("/var/run/hung.pid").c_str()));
    auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    // Not a measurement: the command's own limit would be 60 s.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stopped).count(), 30);
    EXPECT_FALSE(processRuns(command));
    std::string log = daemon.log();
    EXPECT_THAT(log, HasSubstr("QRO_HOST: Host command killed at the stop: " + hung));
    EXPECT_THAT(log, HasSubstr("(Signal: 15; Sender PID: " + std::to_string(getpid()) + ")"));
    auto sent = rmcCommands(daemon.rmcLog());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(eventId(sent.front()), 434) << daemon.rmcLog();
    expectConfigSynced(daemon);
}

INSTANTIATE_TEST_SUITE_P(Commands, HungStartUpCommandTest,
                         ::testing::Values("localcli system version get", "localcli hardware pci list"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// The first SMART log read of an NVMe drive leaves a child of its own
// session behind that holds the command's output, as a host daemon started
// from a command does.
struct LeftoverCase {
    const char* name;
    const char* scale;
    bool byStop;  // else the command's limit ends the read
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverHoldsOutputTest : public ::testing::TestWithParam<LeftoverCase> {
protected:
    void TearDown() override {
        if (leftover > 0)
            kill(leftover, SIGKILL);
    }

    // Whether a descriptor of the process points at the host path.
    bool holds(pid_t pid, const std::string& target) const {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code unread;
            if (fs::read_symlink(fd.path(), unread).string() == target)
                return true;
        }
        return false;
    }

    pid_t leftover = -1;
};

// The read ends at the kill all the same: the NVMe manager builds and polls
// on (a drive put in Read Only mode reaches the RMC), the stop is prompt and
// orderly, and the leftover holds neither the log nor the instance lock.
TEST_P(LeftoverHoldsOutputTest, ReadEndsAtTheKillAndTheDaemonGoesOn) {
    const LeftoverCase& c = GetParam();
    const std::string smart = "esxcli nvme device log smart get -A vmhba4";
    DaemonRun daemon{Settings{}};
    daemon.environment.push_back(std::string("QRO_TIME_SCALE=") + c.scale);
    daemon.root.write("/bin/esxcli",
                      "#!/bin/sh\n"
                      "if [ \"esxcli $*\" = \"" + smart + "\" ] && mkdir \"$QRO_HOST_ROOT/var/run/left\" 2>/dev/null; then\n"
                      "  setsid sleep 100000 &\n"
                      "  echo $! > \"$QRO_HOST_ROOT/var/run/leftover.pid\"\n"
                      "fi\n"
                      ". \"$(dirname \"$(readlink -f \"$0\")\")/_fakecommand.sh\"\n"
                      "fake_answer esxcli \"$@\"\n");
    ASSERT_EQ(chmod(daemon.root.path("/bin/esxcli").c_str(), 0755), 0);
    daemon.start();
    ASSERT_TRUE(daemon.waitFor("/var/run/leftover.pid", "\n")) << daemon.log();
    leftover = static_cast<pid_t>(std::atol(daemon.root.read("/var/run/leftover.pid").c_str()));

    if (c.byStop) {
        ASSERT_TRUE(daemon.waitForHandler(SIGTERM));
    } else {
        ASSERT_TRUE(daemon.waitFor(LOG, killedLine(smart), COMMAND_LIMIT + qroPatience)) << daemon.log();
        // Once a later read has ended (the one after it has started), the
        // drive's health is known; a change after it is an event.
        auto reads = [&] {
            const std::string commands = daemon.commands();
            size_t count = 0;
            for (size_t at = commands.find(smart + "\n"); at != std::string::npos; at = commands.find(smart + "\n", at + 1))
                ++count;
            return count;
        };
        ASSERT_TRUE(qroWaitUntil([&] { return reads() >= 3; })) << daemon.commands();
        ASSERT_EQ(std::system(("/bin/sh " QRO_SOURCE_DIR "/tests/fakes/host/nvme-drive.sh " + daemon.root.dir() +
                               " vmhba4 smart 'Read Only Mode' true").c_str()),
                  0);
        Json::Value event;
        EXPECT_TRUE(qroAwaitEvent(daemon.root, 837, "QRO", event)) << daemon.rmcLog();
    }
    const std::string lock = daemon.root.path("/var/run/qroExecutive.lock");
    EXPECT_FALSE(holds(leftover, daemon.root.path(LOG)));
    EXPECT_FALSE(holds(leftover, lock));

    auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    // Not a measurement: a stop held by the read would take minutes, or never end.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stopped).count(), 30);
    if (c.byStop) {
        EXPECT_THAT(daemon.log(), HasSubstr("QRO_HOST: Host command killed at the stop: " + smart));
    }
    EXPECT_THAT(daemon.log(), Not(HasSubstr("has not ended 5000 ms after the stop")));

    // The leftover outlives the daemon and does not keep the next one out.
    ASSERT_TRUE(processRuns(leftover));
    int d = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(d, 0);
    EXPECT_EQ(flock(d, LOCK_EX | LOCK_NB), 0) << strerror(errno);
    close(d);
}

INSTANTIATE_TEST_SUITE_P(Ends, LeftoverHoldsOutputTest,
                         ::testing::Values(LeftoverCase{"AtTheLimit", "0.05", false},
                                           LeftoverCase{"AtTheStop", "1", true}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// A stop during the host manager's first wait, before its boot logic: the
// boot logic runs at the stop, its config sync with it.
TEST(ExecutiveFaultTest, StopBeforeTheBootLogicStillSyncsTheHostConfig) {
    DaemonRun daemon{Settings{}};
    daemon.environment.push_back("QRO_TIME_SCALE=1");  // the wait is 20 s
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, READY)) << daemon.log();
    ASSERT_THAT(daemon.commands(), Not(HasSubstr(SYNC_CONFIG))) << "the wait was over before the stop";
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    expectConfigSynced(daemon);
}

// A second daemon on the host refuses to start and leaves the first one's
// request pipe alone.
TEST(ExecutiveFaultTest, SecondDaemonRefusesToStart) {
    DaemonRun daemon{Settings{}};
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, READY)) << daemon.log();
    pid_t second = daemon.spawn({}, "/var/log/second.out");
    int status = 0;
    if (!qroWaitForExit(second, status)) {
        kill(second, SIGKILL);
        waitpid(second, &status, 0);
        FAIL() << "the second daemon did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_THAT(daemon.root.read("/var/log/second.out"),
                HasSubstr("Another qroExecutive is already running on this host; this one does not start."));
    EXPECT_TRUE(daemon.root.exists("/var/run/diruze"));
    EXPECT_FALSE(daemon.hasEnded());
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    expectOrderlyStop(daemon);
    int starts = 0;
    for (const auto& command : rmcCommands(daemon.rmcLog())) starts += eventId(command) == 434;
    EXPECT_EQ(starts, 1);
}

struct HostRootCase {
    const char* name;
    const char* below;    // the root, below the run's own
    const char* problem;  // what stderr names
};

void PrintTo(const HostRootCase& c, std::ostream* os) { *os << c.name; }

class HostRootTest : public ::testing::TestWithParam<HostRootCase> {};

// A host root that cannot be used is refused at once, on stderr, with
// status 1, rather than run blind and without a log.
TEST_P(HostRootTest, UnusableRootIsRefusedAtStart) {
    DaemonRun daemon{Settings{}};
    daemon.root.write("/file", "not a directory");
    const std::string hostRoot = daemon.root.dir() + GetParam().below;
    daemon.environment.push_back("QRO_HOST_ROOT=" + hostRoot);
    daemon.start();
    ASSERT_TRUE(daemon.waitForEnd()) << "the daemon did not end";
    ASSERT_TRUE(WIFEXITED(daemon.status)) << daemon.status;
    EXPECT_EQ(WEXITSTATUS(daemon.status), 1);
    EXPECT_EQ(daemon.root.read("/var/log/daemon.out"),
              "The host root " + hostRoot + " (QRO_HOST_ROOT) cannot be used: " + GetParam().problem +
                  "; qroExecutive does not start.\n");
}

INSTANTIATE_TEST_SUITE_P(Roots, HostRootTest,
                         ::testing::Values(HostRootCase{"Missing", "/no/such/dir", "No such file or directory"},
                                           HostRootCase{"File", "/file", "not a directory"}),
                         [](const ::testing::TestParamInfo<HostRootCase>& info) { return info.param.name; });

// Test settings out of range are refused, and said so.
TEST(ExecutiveFaultTest, TimeScaleOutOfRangeIsRefused) {
    DaemonRun daemon{Settings{}};
    daemon.environment.push_back("QRO_TIME_SCALE=0");
    daemon.start();
    ASSERT_TRUE(daemon.waitFor(LOG, "QRO_EXEC: QRO_TIME_SCALE=0 refused (outside [0.001, 1]): waits are not scaled."))
        << daemon.log();
    // At production speed the host manager's first wait alone is 20 s: the
    // run ends with the test (SIGKILL).
}

// The configuration and the SMBIOS image as FIFOs: start-up goes on with
// the defaults and without SMBIOS, and the stop is orderly.
TEST(ExecutiveFaultTest, FifosInPlaceOfTheConfigurationAndSmbiosDoNotBlockStartUp) {
    DaemonRun daemon{Settings{}};
    for (const char* file : {"/opt/diruze/vital/qro.conf", "/vmfs/devices/char/mem/smbios"}) {
        fs::remove(daemon.root.path(file));
        ASSERT_EQ(mkfifo(daemon.root.path(file).c_str(), 0600), 0);
    }
    daemon.start();
    ASSERT_TRUE(daemon.waitForHandler(SIGTERM));
    ASSERT_EQ(kill(daemon.pid, SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForEnd());
    ASSERT_TRUE(WIFEXITED(daemon.status)) << daemon.status;
    EXPECT_EQ(WEXITSTATUS(daemon.status), 0);
    std::string log = daemon.root.read("/var/log/qro.syslog");
    EXPECT_THAT(log, HasSubstr("*** Started Quorvane (QRO)"));
    EXPECT_THAT(log, HasSubstr(underRoot(DEFAULTS_WARNING, daemon.root.dir()) + "the file is not a regular file)"));
    auto sent = rmcCommands(daemon.rmcLog());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(eventId(sent.back()), 435);
}

} // namespace
