// qroCli against the real daemon, run on a copy of the sample host with the
// RMC stand-in preloaded: the events it asks for reach the RMC.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qroCliProcess.h"
#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

using ::testing::HasSubstr;

namespace {

const std::string BIN = QRO_BINARY_DIR;
const std::string EXECUTIVE = BIN + "/daemon/qroExecutive";
const std::string STANDIN = BIN + "/tests/fakes/ipmi/libqro_rmc_standin.so";
const std::string PLUGINS = BIN + "/plugins/physloc";
const std::string SAMPLE = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample";
const std::string SENT = "qroCli: Test Event sent to RMC. Please check logs for details.\n";

std::string config(const std::string& mode) {
    // Debug lines on: the end of the first push is one.
    return "{\"CliMode\":\"" + mode + "\",\"EnableDebugLog\":\"true\",\"InventoryQueryIntervalInSeconds\":\"1\"}";
}

class CliDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(EXECUTIVE.c_str(), X_OK) != 0)
            GTEST_SKIP() << "the daemon is not built: " << EXECUTIVE;
        if (access(STANDIN.c_str(), R_OK) != 0)
            GTEST_SKIP() << "the RMC stand-in is not built: " << STANDIN;
        qroCopyHostTree(SAMPLE, root);
        root.write("/opt/diruze/vital/qro.conf", config("test"));
        startDaemon();
    }

    void TearDown() override { qroStopProcess(daemon); }

    void startDaemon(const std::vector<std::string>& extra = {}) {
        daemon = qroStartDaemon(EXECUTIVE, root, "0.01", STANDIN, PLUGINS, extra);
        ASSERT_GT(daemon, 0);
    }

    void restartDaemon(const std::vector<std::string>& extra) {
        ASSERT_NE(qroStopProcess(daemon), -1);
        startDaemon(extra);
    }

    bool logHolds(const std::string& text) const {
        const char* log = "/var/log/qro.syslog";
        return root.exists(log) && root.read(log).find(text) != std::string::npos;
    }

    // The stand-in's log line of the first completed command that holds all the texts.
    std::string rmcCommand(const std::vector<std::string>& texts) const {
        std::istringstream log(qroRmcLog(root));
        std::string line;
        while (std::getline(log, line)) {
            bool all = line.rfind("CMD ", 0) == 0;
            for (const std::string& t : texts)
                all = all && line.find(t) != std::string::npos;
            if (all)
                return line;
        }
        return "";
    }

    // Events other than the daemon's own are held back until the first
    // inventory push has ended, so the tests start after it: after the
    // daemon has had the RMC's answer, not merely once the RMC has the
    // document.
    void awaitFirstInventory() {
        ASSERT_TRUE(qroWaitUntil([&] { return logHolds("Success in delivering inventory string to RMC!"); }))
            << root.read("/var/log/daemon.out");
        ASSERT_FALSE(rmcCommand({"CMD WriteInventory "}).empty());
        ASSERT_TRUE(root.exists("/var/run/diruze"));
    }

    qroCliRun cli(const std::vector<std::string>& args) const {
        return runQroCli(BIN + "/cli/qroCli", root.dir(), args, {"PATH=/usr/bin:/bin"});
    }

    // Runs the client until the daemon's request FIFO has its reader.
    qroCliRun cliOnceServed(const std::vector<std::string>& args) const {
        qroCliRun run;
        EXPECT_TRUE(qroWaitUntil([&] { return (run = cli(args)).out != "QRO CLI failed. Please check log for details.\n"; }))
            << root.read("/var/log/daemon.out");
        return run;
    }

    qroTempHostRoot root;
    pid_t daemon = -1;
};

TEST_F(CliDaemonTest, TestEvent708ReachesTheRmc) {
    awaitFirstInventory();
    qroCliRun run = cli({"-t", "708"});
    EXPECT_EQ(SENT, run.out);
    EXPECT_EQ(0, run.exitStatus);
    std::string event;
    ASSERT_TRUE(qroWaitUntil([&] { return !(event = rmcCommand({"CMD MPEventGen ", "\"ID\":708"})).empty(); }))
        << qroRmcLog(root);
    EXPECT_THAT(event, HasSubstr("\"EnabledResourceType\""));
    EXPECT_THAT(event, HasSubstr("\"OperationalResourceType\""));
    EXPECT_THAT(event, HasSubstr("\"Source\":\"QRO-CLI\""));
    EXPECT_FALSE(root.exists("/var/run/trvqrocli" + std::to_string(run.pid)));
}

// Once the daemon has stopped, the client fails at once and the log says
// that the daemon is not running, naming its FIFO under the host root.
TEST_F(CliDaemonTest, StoppedDaemonIsSaidInTheLog) {
    awaitFirstInventory();
    ASSERT_EQ(qroStopProcess(daemon), 0);
    daemon = -1;
    qroCliRun run = cli({"-t", "708"});
    EXPECT_EQ("QRO CLI failed. Please check log for details.\n", run.out);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logHolds("QRO_CLI: Write to " + root.path("/var/run/diruze") +
                         " failed: the daemon is not running"))
        << root.read("/var/log/qro.syslog");
}

// Before the first inventory push the daemon holds the test event back: the
// client hears that it was not sent and ends with status 1.
TEST_F(CliDaemonTest, TestEventHeldBeforeTheFirstPushIsReportedNotSent) {
    ASSERT_NE(qroStopProcess(daemon), -1);
    // Readiness queries 100000 s apart (1000 s at this scale): no push during the test.
    root.write("/opt/diruze/vital/qro.conf",
               "{\"CliMode\":\"test\",\"EnableDebugLog\":\"false\",\"InventoryQueryIntervalInSeconds\":\"100000\"}");
    startDaemon();
    qroCliRun run = cliOnceServed({"-t", "708"});
    EXPECT_EQ("qroCli: Test Event couldn't be sent to RMC. Please check logs for details.\n", run.out);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(rmcCommand({"CMD MPEventGen ", "\"ID\":708"}).empty());
    EXPECT_TRUE(rmcCommand({"CMD WriteInventory "}).empty());
}

// An RMC that answers every command with a non-zero exit status takes
// none of them: the client hears so and ends with status 1, and the log
// names each refused command.
TEST_F(CliDaemonTest, EventsTheRmcRefusesAreReportedNotSent) {
    restartDaemon({"QRO_RMC_EXIT=1"});
    ASSERT_TRUE(qroWaitUntil([&] { return logHolds("RMC did not accept WriteInventory: command exit status 0x1"); }))
        << root.read("/var/log/daemon.out");
    qroCliRun run = cliOnceServed({"-t", "708"});
    EXPECT_EQ("qroCli: Test Event couldn't be sent to RMC. Please check logs for details.\n", run.out);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logHolds("RMC did not accept MPEventGen: command exit status 0x1"));
}

TEST_F(CliDaemonTest, InjectedDocumentArrivesAsTheClientsEvent) {
    awaitFirstInventory();
    root.write("/opt/diruze/vital/qro.conf", config("inject"));
    const std::string doc = "{\"EventTime\":\"2024-01-02 03:04:05\",\"HostName\":\"h\",\"ID\":999,"
                            "\"IPv4Addresses\":[],\"OSType\":\"o\",\"OSVersion\":\"v\",\"Source\":\"someone\"}";
    qroCliRun run = cli({"-p", doc, "-t", "538", "-l", "0123456789ABCDEF"});
    EXPECT_EQ(SENT + SENT, run.out);
    EXPECT_EQ(0, run.exitStatus);
    std::string packet, storage;
    ASSERT_TRUE(qroWaitUntil([&] {
        packet = rmcCommand({"CMD MPEventGen ", "\"ID\":999"});
        storage = rmcCommand({"CMD MPEventGen ", "\"ID\":538"});
        return !packet.empty() && !storage.empty();
    })) << qroRmcLog(root);
    EXPECT_THAT(packet, HasSubstr("\"EventTime\":\"2024-01-02 03:04:05\""));
    EXPECT_THAT(packet, HasSubstr("\"Source\":\"QRO-CLI\""));
    EXPECT_THAT(storage, HasSubstr("\"PhysicalLocation\":\"0123456789ABCDEF\""));
}

TEST_F(CliDaemonTest, EveryStorageTestEventReachesTheRmcWithItsRecord) {
    awaitFirstInventory();
    root.write("/opt/diruze/vital/qro.conf", config("inject"));
    const struct {
        int id;
        const char* type;
        const char* text;  // of the canned record
    } cases[] = {
        {397, "Controller", "Intel C600/X79 series chipset SATA RAID Controller"},
        {398, "Controller", "Intel C600/X79 series chipset SATA RAID Controller"},
        {538, "Drive", "4KT7WRN2"}, {539, "Drive", "4KT7WRN2"}, {540, "Drive", "4KT7WRN2"},
        {681, "Volume", "600605B05E21D93F4A7C08B6D1E2F37A"},
        {683, "Volume", "600605B05E21D93F4A7C08B6D1E2F37A"},
        {1179, "Controller", "Adaptec SmartRAID 3154-24i Controller"},
        {1180, "Controller", "Adaptec SmartRAID 3154-24i Controller"},
        {1181, "Controller", "Adaptec SmartRAID 3154-24i Controller"},
        {1182, "Controller", "Adaptec SmartRAID 3154-24i Controller"},
        {1183, "Controller", "Adaptec SmartRAID 3154-24i Controller"},
        {1385, "Volume", "600605B05E21D93F4A7C08B6D1E2F37A"},
        {1387, "Volume", "600605B05E21D93F4A7C08B6D1E2F37A"},
        {1388, "Volume", "600605B05E21D93F4A7C08B6D1E2F37A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        qroCliRun run = cli({"-t", std::to_string(c.id), "-l", "00000102030405A6"});
        EXPECT_EQ(SENT, run.out);
        std::string event;
        ASSERT_TRUE(qroWaitUntil(
            [&] { return !(event = rmcCommand({"CMD MPEventGen ", "\"ID\":" + std::to_string(c.id) + ","})).empty(); }))
            << qroRmcLog(root);
        EXPECT_THAT(event, HasSubstr("\"PhysicalLocation\":\"00000102030405A6\""));
        EXPECT_THAT(event, HasSubstr("\"Source\":\"QRO-CLI\""));
        EXPECT_THAT(event, HasSubstr(std::string("\"Type\":\"") + c.type + "\""));
        EXPECT_THAT(event, HasSubstr(c.text));
        EXPECT_THAT(event, HasSubstr("\"EventInfo\":\"Injected Event\""));
    }
    // A location that is not 16 hex digits is refused by the client itself.
    qroCliRun run = cli({"-t", "540", "-l", "0123456789ABCDEZ"});
    EXPECT_EQ("qroCli: invalid Physical Location. \nqroCli: Physical Location should be 16 chars. \n", run.out);
    EXPECT_EQ(1, run.exitStatus);
}

} // namespace
