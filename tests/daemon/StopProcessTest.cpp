// qroExecutive's stop as a process, on a copy of the sample host with the
// RMC stand-in: a stop always finishes with the stop event and the stop
// record, whatever a manager's thread is stuck in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

const char* const LOG = "/var/log/qro/qro.log";
const char* const RECORD = "/opt/diruze/vital/trvQROStartStop.txt";
const char* const HBA_FIXTURE = "/opt/diruze/lib/libqro_hba_standin.adapters";
const char* const SCENARIO = "/etc/storelib/scenario.json";

struct StuckCase {
    const char* name;
    std::function<void(qroTempHostRoot&)> arrange;  // makes a library call hang
    std::function<bool(qroTempHostRoot&)> inCall;   // a thread has entered the hung call
    const char* leftBehind;                         // the manager named in the error line
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

// The stand-in HBA library installed, every GetAdapterAttributes ten minutes long.
void hangTheHbaLibrary(qroTempHostRoot& root) {
    fs::copy_file(QRO_BINARY_DIR "/tests/fakes/hba/libqro_hba_standin.so",
                  root.path("/opt/diruze/lib/libqro_hba_standin.so"));
    root.write(HBA_FIXTURE, "delay 600000\n" + root.read(HBA_FIXTURE));
    for (const char* file : {"/opt/diruze/lib/libqro_hba_standin.so", "/opt/diruze/data/hba.conf", HBA_FIXTURE})
        chmod(root.path(file).c_str(), 0644);
}

bool inTheHbaLibrary(qroTempHostRoot& root) { return root.exists(std::string(HBA_FIXTURE) + ".delayed"); }

// Every storage-library command ten minutes long.
void hangTheStorageLibrary(qroTempHostRoot& root) {
    Json::Value scenario;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream in(root.read(SCENARIO));
    ASSERT_TRUE(Json::parseFromStream(reader, in, &scenario, &errors)) << errors;
    Json::Value hang(Json::objectValue);
    hang["delayMs"] = 600000;
    scenario["faults"] = Json::Value(Json::arrayValue);
    scenario["faults"].append(hang);
    root.write(SCENARIO, Json::writeString(Json::StreamWriterBuilder(), scenario));
}

bool inTheStorageLibrary(qroTempHostRoot& root) {
    return root.exists("/var/log/storelib.log") && root.read("/var/log/storelib.log").find("DELAY ") != std::string::npos;
}

class StuckManagerTest : public ::testing::TestWithParam<StuckCase> {
protected:
    // Starts the daemon on the sample host (debug lines too when debug), the manager's
    // library call made to hang, and waits until the first push is out and a
    // thread is inside the hung call.
    void startStuck(bool debug) {
        qroCopyHostTree(QRO_SOURCE_DIR "/tests/fakes/host/sample", root);
        Json::Value config(Json::objectValue);
        config["EnableResources"].append("All");
        config["LoggingLevel"] = "Info";
        config["EnableDebugLog"] = debug ? "true" : "false";
        config["CliMode"] = "test";
        config["QROLogLocation"] = LOG;
        config["DebugLogLocation"] = LOG;
        config["InventoryQueryIntervalInSeconds"] = 4;
        root.write("/opt/diruze/vital/qro.conf", Json::writeString(Json::StreamWriterBuilder(), config));
        GetParam().arrange(root);
        daemon = qroStartDaemon(QRO_EXECUTIVE, root, "0.05", QRO_RMC_STANDIN, QRO_PLUGIN_DIR);
        ASSERT_GT(daemon, 0);
        // The first push waits for nine readiness queries of the stuck manager;
        // its thread may still be running host commands then, which the stop
        // kills, so the test also waits until the thread is inside the call.
        ASSERT_TRUE(qroWaitUntil([&] { return !qroRmcDocuments(rmcLog(), "WriteInventory").empty(); })) << log();
        ASSERT_TRUE(qroWaitUntil([&] { return GetParam().inCall(root); })) << log();
    }

    // The stuck thread is named and left behind; the rest of the stop goes
    // on in order and the process ends with status 0.
    void expectStopFinishes() {
        int status = qroStopProcess(daemon);
        daemon = -1;
        ASSERT_NE(status, -1) << "no end after the stop\n" << log();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);

        EXPECT_THAT(log(), HasSubstr(std::string("JOB_MGR: The thread of resource manager ") + GetParam().leftBehind +
                                     " has not ended 5000 ms after the stop; it is left behind."));
        EXPECT_THAT(log(), Not(HasSubstr("QRO Exiting Gracefully!")));
        EXPECT_THAT(log(), HasSubstr("QRO_EXEC: QROExecutive received shutdown notification. Stopping..."));
        std::vector<Json::Value> events = qroRmcDocuments(rmcLog(), "MPEventGen");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["ID"].asInt(), 435) << rmcLog();
        ASSERT_TRUE(root.exists(RECORD));
        EXPECT_THAT(root.read(RECORD), Not(HasSubstr("last_stop 0\n"))) << root.read(RECORD);
    }

    void TearDown() override { qroStopProcess(daemon); }

    std::string rmcLog() const { return root.exists("/var/log/rmc.log") ? root.read("/var/log/rmc.log") : ""; }
    std::string log() const { return root.exists(LOG) ? root.read(LOG) : ""; }

    qroTempHostRoot root;
    pid_t daemon = -1;
};

TEST_P(StuckManagerTest, StopFinishesWithTheStopEventAndRecord) {
    startStuck(false);
    expectStopFinishes();
}

// The test-event server asks each manager whether it runs, which waits for
// the stuck manager's lock; the stop leaves that thread behind too.
TEST_P(StuckManagerTest, StopFinishesWhileATestEventWaitsOnTheStuckManager) {
    startStuck(true);
    pid_t cli = qroSpawnProcess({QRO_CLI, "-t", "708"},
                                {"QRO_HOST_ROOT=" + root.dir(), "PATH=/usr/bin:/bin"}, root.path("/var/log/cli.out"));
    ASSERT_GT(cli, 0);
    bool served = qroWaitUntil([&] { return log().find("msgFromClient->payload = 708") != std::string::npos; });
    expectStopFinishes();
    qroStopProcess(cli);
    ASSERT_TRUE(served) << log();
    EXPECT_THAT(log(), HasSubstr("QRO_SERVER: The test-event server thread has not ended 5000 ms after the stop; "
                                 "it is left behind."));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, StuckManagerTest,
    ::testing::Values(StuckCase{"HbaLibrary", hangTheHbaLibrary, inTheHbaLibrary, "FibreChannelDevices [0]"},
                      StuckCase{"StorageLibrary", hangTheStorageLibrary, inTheStorageLibrary, "StorageControllers [2]"}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return info.param.name; });

} // namespace
