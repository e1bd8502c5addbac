// The daemon on a copy of the sample host whose storage library scripts
// firmware events: each becomes the system's event at the RMC stand-in with
// its id and text, the inventory is pushed again after a drive removal and
// insertion, and qroCli's storage test events arrive as injected events.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

namespace {

const std::string BIN = QRO_BINARY_DIR;
const std::string SOURCE = QRO_SOURCE_DIR;
const std::string EXECUTIVE = BIN + "/daemon/qroExecutive";
const std::string CLI = BIN + "/cli/qroCli";
const std::string STANDIN = BIN + "/tests/fakes/ipmi/libqro_rmc_standin.so";
const std::string PLUGINS = BIN + "/plugins/physloc";
const std::string SAMPLE = SOURCE + "/tests/fakes/host/sample";
const std::string SCENARIO = SOURCE + "/tests/fakes/storelib/scenarios/firmware-events.json";
const char* const GUIDE = ". Please refer to MegaRAID Software User Guide for further details.";

class MegaRAIDDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing build product skips the test instead of failing it. GTEST_SKIP returns from
        // SetUp, so no tree is copied and no daemon is started.
        for (const std::string& file : {EXECUTIVE, CLI, STANDIN})
            if (access(file.c_str(), R_OK) != 0)
                GTEST_SKIP() << "not built: " << file;
        qroCopyHostTree(SAMPLE, root);
        std::ifstream in(SCENARIO);
        std::stringstream text;
        text << in.rdbuf();
        root.write("/etc/storelib/scenario.json", text.str());
        // The inject mode goes with the qroCli runs at the end of the test, and the one-second
        // inventory interval with the wait for a WriteInventory document.
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"CliMode\":\"inject\",\"EnableDebugLog\":\"false\",\"InventoryQueryIntervalInSeconds\":1,"
                   "\"CacheRefreshInSeconds\":{\"Global\":30}}");
        daemon = qroStartDaemon(EXECUTIVE, root, "0.01", STANDIN, PLUGINS);
        ASSERT_GT(daemon, 0);
    }
    void TearDown() override { qroStopProcess(daemon); }
    // Nothing is kept between calls: the log is asked for again each time, which lets the polling
    // lambdas see new documents.
    std::vector<Json::Value> sent(const std::string& command) const {
        return qroRmcDocuments(qroRmcLog(root), command);
    }
    // Keeps the order of the log, because the test compares by index. An event with ID 434 is
    // dropped whatever its source, as it would shift those indexes.
    std::vector<Json::Value> storageEvents(const std::string& source) const {
        std::vector<Json::Value> out;
        for (const Json::Value& e : sent("MPEventGen"))
            if (e["Source"].asString() == source && e["ID"].asInt() != 434)
                out.push_back(e);
        return out;
    }

    qroTempHostRoot root;
    // Stays -1 as long as no daemon has been started, for example after a skipped SetUp.
    pid_t daemon = -1;
};

// One scripted event as it must arrive. A null code means that the EventInfo text must be empty,
// and description and detail are then not looked at.
struct Expected {
    int id;
    const char* code;  // the text's hex code
    const char* description;
    const char* detail;  // optional detail, or null
    const char* type;    // "Drive", "Volume", "Controller"
};

TEST_F(MegaRAIDDaemonTest, ScriptedFirmwareEventsBecomeTheSystemsEvents) {
    // The order of the rows is part of the check. The three state changes of VD 00/0 form a chain,
    // optimal to degraded to offline and back to optimal, giving 681, 681 and 683.
    const Expected expected[] = {
        {538, "0x0072", "State change on PD 08(e0xfc/s1) from ONLINE(18) to FAILED(11)", nullptr, "Drive"},
        {538, "0x0070", "Removed: PD 0c(e0xfc/s5)", nullptr, "Drive"},
        {540, nullptr, nullptr, nullptr, "Drive"},
        {681, "0x00fb", "State change on VD 00/0 from OPTIMAL(3) to DEGRADED(2)", nullptr, "Volume"},
        {681, "0x00fc", "State change on VD 00/0 from DEGRADED(2) to OFFLINE(0)", nullptr, "Volume"},
        {683, "0x00f9", "State change on VD 00/0 from OFFLINE(0) to OPTIMAL(3)", nullptr, "Volume"},
        {1387, "0x003a", "Consistency Check done on VD 01/1", "# Corrected medium errors = 1", "Volume"},
        {1179, "0x0092", "Battery voltage low", nullptr, "Controller"},
        {1181, "0x0096", "Battery needs replacement - SOH Bad", nullptr, "Controller"},
        {1182, "0x0091", "Battery has failed and cannot support data retention. Please replace the battery", nullptr,
         "Controller"},
        {1183, "0x0182", "BBU disabled; changing WB virtual disks to WT", nullptr, "Controller"},
    };
    const size_t n = sizeof expected / sizeof expected[0];
    // Waiting for at least n and then asserting exactly n makes a surplus event fail with the log
    // printed.
    ASSERT_TRUE(qroWaitUntil([&] { return storageEvents("QRO").size() >= n; })) << qroRmcLog(root);
    const std::vector<Json::Value> events = storageEvents("QRO");
    ASSERT_EQ(events.size(), n) << root.read("/var/log/rmc.log");
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Expected& x = expected[i];
        EXPECT_EQ(events[i]["ID"].asInt(), x.id);
        EXPECT_EQ(events[i]["VariableData"]["Type"].asString(), x.type);
        std::string text;
        if (x.code) {
            // Row 6 gives "[Msg # 0x003a] Consistency Check done on VD 01/1, (# Corrected medium
            // errors = 1)" followed by the guide sentence.
            text = std::string("[Msg # ") + x.code + "] " + x.description;
            if (x.detail)
                text += std::string(", (") + x.detail + ")";
            text += GUIDE;
        }
        EXPECT_EQ(events[i]["VariableData"]["EventInfo"].asString(), text);
    }
    // Drive and controller events carry a location, volume events none.
    EXPECT_TRUE(events[0].isMember("PhysicalLocation"));
    EXPECT_FALSE(events[3].isMember("PhysicalLocation"));
    // The indexes are those of the table: 0 is the failed drive, 2 the inserted one, whose text is
    // empty so that the serial number has to identify it, and 7 the first battery event, which
    // carries the controller's serial number.
    EXPECT_EQ(events[0]["VariableData"]["Data"]["SerialNumber"].asString(), "WFK0A1B2");
    EXPECT_EQ(events[2]["VariableData"]["Data"]["SerialNumber"].asString(), "ZBS1ABCD");
    EXPECT_EQ(events[7]["VariableData"]["Data"]["SerialNumber"].asString(), "SKC4060812");

    // The removal and the insertion ask for a push after the next build,
    // which shows the failed drive.
    Json::Value shown;
    // The predicate passes over inventory documents that do not yet show the drive of events[0] as
    // critical.
    ASSERT_TRUE(qroAwaitRmcDocument(
        root, "WriteInventory",
        [&](const Json::Value& doc) {
            for (const Json::Value& d : doc["HostDataCollection"]["Drives"])
                if (d["SerialNumber"].asString() == "WFK0A1B2" && d["Status"]["Health"].asString() == "Critical")
                    return true;
            return false;
        },
        shown))
        << qroRmcLog(root);

    // Storage test events through qroCli.
    std::vector<std::string> env = {"QRO_HOST_ROOT=" + root.dir(), "PATH=/usr/bin:/bin"};
    for (const char* id : {"538", "1387", "1179"}) {
        SCOPED_TRACE(id);
        // Each run is waited for before the next one starts, so that the injected events can be
        // compared by position below.
        pid_t cli = qroSpawnProcess({CLI, "-t", id, "-l", "0123456789ABCDEF"}, env, root.path("/var/log/cli.out"));
        int status = 0;
        waitpid(cli, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << root.read("/var/log/cli.out");
    }
    ASSERT_TRUE(qroWaitUntil([&] { return storageEvents("QRO-CLI").size() >= 3; })) << qroRmcLog(root);
    const std::vector<Json::Value> injected = storageEvents("QRO-CLI");
    EXPECT_EQ(injected[0]["ID"].asInt(), 538);
    EXPECT_EQ(injected[1]["ID"].asInt(), 1387);
    EXPECT_EQ(injected[2]["ID"].asInt(), 1179);
    // An injected event carries this fixed text in place of a firmware message, and the location
    // given with -l.
    EXPECT_EQ(injected[0]["VariableData"]["EventInfo"].asString(), "Injected Event");
    EXPECT_EQ(injected[0]["PhysicalLocation"].asString(), "0123456789ABCDEF");
}

} // namespace
