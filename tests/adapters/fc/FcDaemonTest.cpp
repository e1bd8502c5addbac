// qroExecutive on a copy of the sample host with the stand-in HBA library
// installed, as the demo runs it: the inventory carries the two adapters,
// a port that goes down while the daemon runs raises 386 at the RMC, and
// the daemon stops in order.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <json/json.h>

#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

namespace {

const char* const FIXTURE = "/opt/diruze/lib/libqro_hba_standin.adapters";

TEST(FcDaemon, InventoryAndPortEventReachTheRmc) {
    qroTempHostRoot root;
    qroCopyHostTree(QRO_SOURCE_DIR "/tests/fakes/host/sample", root);
    std::filesystem::copy_file(QRO_BINARY_DIR "/tests/fakes/hba/libqro_hba_standin.so",
                               root.path("/opt/diruze/lib/libqro_hba_standin.so"));
    for (const char* file : {"/opt/diruze/lib/libqro_hba_standin.so", "/opt/diruze/data/hba.conf", FIXTURE})
        chmod(root.path(file).c_str(), 0644);

    pid_t pid = qroStartDaemon(QRO_BINARY_DIR "/daemon/qroExecutive", root, "0.05",
                               QRO_BINARY_DIR "/tests/fakes/ipmi/libqro_rmc_standin.so", QRO_BINARY_DIR "/plugins/physloc");
    ASSERT_GT(pid, 0);

    // On a busy host the first push can go out before the FC manager's
    // first build; that build asks for one of its own.
    Json::Value fc;
    bool pushed = qroAwaitInventorySection(root, "FibreChannelDevices", fc);
    if (pushed) {
        ASSERT_EQ(fc.size(), 2u) << qroRmcLog(root);
        EXPECT_EQ(fc[0]["WWNN"].asString(), "20:00:00:24:ff:7a:1b:2c");
        EXPECT_EQ(fc[0]["Oem"]["Description"].asString(), "PCI 0000:3b:00.0 r001u05p0i02");
        EXPECT_EQ(fc[0]["PartNumber"].asString(), "SB202-Q32D");
        EXPECT_EQ(fc[1]["Status"]["State"].asString(), "Linkdown");
        std::string location = fc[0]["Oem"]["PhysicalLocation"].asString();
        EXPECT_EQ(location.size(), 16u);
        EXPECT_NE(location, "FFFFFFFFFFFFFFFF");

        std::string fixture = root.read(FIXTURE);
        fixture.replace(fixture.find("1b:2c online"), strlen("1b:2c online"), "1b:2c linkdown");
        root.write(FIXTURE + std::string(".new"), fixture);
        chmod(root.path(FIXTURE + std::string(".new")).c_str(), 0644);
        std::filesystem::rename(root.path(FIXTURE + std::string(".new")), root.path(FIXTURE));
        Json::Value event;
        EXPECT_TRUE(qroAwaitEvent(root, 386, "", event)) << qroRmcLog(root);
        for (const Json::Value& e : qroRmcDocuments(qroRmcLog(root), "MPEventGen"))
            if (e["ID"].asInt() == 386) {
                EXPECT_EQ(e["PhysicalLocation"].asString(), location);
                EXPECT_EQ(e["VariableData"]["Data"]["WWNN"].asString(), "20:00:00:24:ff:7a:1b:2c");
            }
    } else {
        ADD_FAILURE() << "no inventory with the FC section\n" << qroRmcLog(root) << root.read("/var/log/daemon.out");
    }
    int status = qroStopProcess(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
