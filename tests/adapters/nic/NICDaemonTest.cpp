// The daemon on a copy of the sample host with the RMC stand-in: the
// Ethernet section of its inventory, the events of a link taken down and
// up while it runs, and an Ethernet test event injected with qroCli.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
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
const std::string NIC_STATUS = SOURCE + "/tests/fakes/host/nic-status.sh";

// Runs a program to its end with the given environment; its exit status.
int run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outPath) {
    pid_t child = qroSpawnProcess(args, env, outPath);
    // A normal exit gives 0 to 255. Anything else is moved above 1000, so a child killed by signal
    // 9 gives 1009 and cannot be mistaken for an exit status.
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
}

class NICDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before a daemon is started, yet gtest still runs TearDown,
        // which then gets the initial -1.
        for (const std::string& file : {EXECUTIVE, CLI, STANDIN})
            if (access(file.c_str(), R_OK) != 0)
                GTEST_SKIP() << "not built: " << file;
        qroCopyHostTree(SAMPLE, root);
        // The configuration has to be in place before the daemon starts. The one second inventory
        // interval keeps the waits below short.
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"CliMode\":\"inject\",\"EnableDebugLog\":\"false\",\"InventoryQueryIntervalInSeconds\":1,"
                   "\"CacheRefreshInSeconds\":{\"Global\":30}}");
        daemon = qroStartDaemon(EXECUTIVE, root, "0.01", STANDIN, PLUGINS);
        ASSERT_GT(daemon, 0);
    }
    void TearDown() override { qroStopProcess(daemon); }
    // Gives back the script's exit status, so callers must compare it with 0 before they wait for
    // an event.
    int setStatus(const std::string& intf, const std::string& column, const std::string& status) const {
        return run({"/bin/sh", NIC_STATUS, root.dir(), intf, column, status}, {"PATH=/usr/bin:/bin"},
                   root.path("/var/log/nic-status.out"));
    }

    // Members are destroyed after TearDown, so the daemon is stopped while its root still exists.
    qroTempHostRoot root;
    pid_t daemon = -1;
};

TEST_F(NICDaemonTest, InventoryLinkEventsAndInjectedTestEvent) {
    // The first push may go out before the first Ethernet build has ended;
    // that build then asks for another.
    Json::Value devices;
    ASSERT_TRUE(qroAwaitInventorySection(root, "EthernetDevices", devices)) << qroRmcLog(root);
    ASSERT_EQ(4u, devices.size()) << devices.toStyledString();
    // Keyed by name so that the checks do not depend on the order of the array. The size is
    // checked first because a repeated name would silently overwrite its entry here.
    std::map<std::string, Json::Value> byName;
    for (const Json::Value& d : devices)
        byName[d["Oem"]["DeviceName"].asString()] = d;
    EXPECT_EQ("FFFF000105FFFF88", byName["vmnic0"]["Oem"]["PhysicalLocation"].asString());
    EXPECT_EQ("PCI 0000:5e:00.0 r001u05p0i00", byName["vmnic0"]["Oem"]["Description"].asString());
    EXPECT_EQ("TRV", byName["vmnic0"]["Manufacturer"].asString());
    EXPECT_EQ("SIN-0202-0001", byName["vmnic0"]["PartNumber"].asString());
    EXPECT_EQ("8.50 0x8000b6c5 1.3082.0", byName["vmnic0"]["FirmwareVersion"].asString());
    EXPECT_EQ("Linkdown", byName["vmnic1"]["Status"]["State"].asString());
    // For the slotted card the test fixes just the form of the location: 16 characters, and not
    // the all-F value that stands for no location.
    const std::string slotted = byName["vmnic2"]["Oem"]["PhysicalLocation"].asString();
    EXPECT_EQ(16u, slotted.size());
    EXPECT_NE("FFFFFFFFFFFFFFFF", slotted);
    EXPECT_EQ("Broadcom Inc. and subsidiaries", byName["vmnic2"]["Manufacturer"].asString());
    EXPECT_EQ(25000, byName["vmnic2"]["SpeedMbps"].asInt());
    EXPECT_EQ("", byName["vmnic3"]["Model"].asString()) << "its ids hit no model row";
    EXPECT_EQ("", byName["vmnic3"]["PartNumber"].asString());

    // The down event is awaited before the link goes up again; two quick changes could otherwise
    // fall between two looks of the daemon and show no difference.
    ASSERT_EQ(0, setStatus("vmnic0", "link", "Down"));
    Json::Value event;
    ASSERT_TRUE(qroAwaitEvent(root, 1384, "QRO", event)) << qroRmcLog(root);
    EXPECT_EQ("FFFF000105FFFF88", event["PhysicalLocation"].asString());
    EXPECT_EQ("vmnic0", event["VariableData"]["Data"]["Oem"]["DeviceName"].asString());
    ASSERT_EQ(0, setStatus("vmnic0", "link", "Up"));
    ASSERT_TRUE(qroAwaitEvent(root, 1390, "QRO", event)) << qroRmcLog(root);

    std::vector<std::string> env = {"QRO_HOST_ROOT=" + root.dir(), "PATH=/usr/bin:/bin"};
    EXPECT_EQ(0, run({CLI, "-t", "1384", "-l", "0123456789ABCDEF"}, env, root.path("/var/log/cli.out")))
        << root.read("/var/log/cli.out");
    // The daemon has already sent its own 1384 under the source QRO. Waiting for QRO-CLI keeps
    // that earlier event from satisfying this check.
    ASSERT_TRUE(qroAwaitEvent(root, 1384, "QRO-CLI", event)) << qroRmcLog(root);
    EXPECT_EQ("0123456789ABCDEF", event["PhysicalLocation"].asString());
    EXPECT_EQ("Injected Event", event["VariableData"]["EventInfo"].asString());
    EXPECT_EQ("EthernetDevice", event["VariableData"]["Type"].asString());
}

} // namespace
