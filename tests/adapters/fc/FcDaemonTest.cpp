// qroExecutive on a copy of the sample host with the stand-in HBA library
// installed, as the demo runs it: the inventory carries the two adapters,
// a port that goes down while the daemon runs raises 386 at the RMC, and
// the daemon stops in order.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "fcTestHost.h"
#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

extern char** environ;

namespace {

const char* const FIXTURE = "/opt/diruze/lib/libqro_hba_standin.adapters";

std::vector<Json::Value> sent(const std::string& rmcLog, const std::string& command) {
    return qroRmcDocuments(rmcLog, command);
}

bool eventually(const std::function<bool()>& done) {
    return qroWaitUntil(done, std::chrono::seconds(30));
}

TEST(FcDaemon, InventoryAndPortEventReachTheRmc) {
    qroTempHostRoot root;
    qroCopyHostTree(QRO_SOURCE_DIR "/tests/fakes/host/sample", root);
    std::filesystem::copy_file(QRO_BINARY_DIR "/tests/fakes/hba/libqro_hba_standin.so",
                               root.path("/opt/diruze/lib/libqro_hba_standin.so"));
    for (const char* file : {"/opt/diruze/lib/libqro_hba_standin.so", "/opt/diruze/data/hba.conf", FIXTURE})
        chmod(root.path(file).c_str(), 0644);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "QRO_", 4) != 0 && strncmp(*e, "LD_", 3) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.push_back(*e);
    for (const std::string& entry :
         qroDaemonEnvironment(root, "0.05", QRO_BINARY_DIR "/tests/fakes/ipmi/libqro_rmc_standin.so",
                              QRO_BINARY_DIR "/plugins/physloc"))
        env.push_back(entry);
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    pid_t pid = qroSpawnProcess({QRO_BINARY_DIR "/daemon/qroExecutive"}, env, root.path("/var/log/daemon.out"));
    ASSERT_GT(pid, 0);
    auto rmc = [&] { return root.exists("/var/log/rmc.log") ? root.read("/var/log/rmc.log") : ""; };

    bool pushed = eventually([&] { return !sent(rmc(), "WriteInventory").empty(); });
    if (pushed) {
        Json::Value fc = sent(rmc(), "WriteInventory")[0]["HostDataCollection"]["FibreChannelDevices"];
        ASSERT_EQ(fc.size(), 2u) << rmc();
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
        auto portDown = [&] {
            for (const Json::Value& event : sent(rmc(), "MPEventGen"))
                if (event["ID"].asInt() == 386)
                    return true;
            return false;
        };
        EXPECT_TRUE(eventually(portDown)) << rmc();
        for (const Json::Value& event : sent(rmc(), "MPEventGen"))
            if (event["ID"].asInt() == 386) {
                EXPECT_EQ(event["PhysicalLocation"].asString(), location);
                EXPECT_EQ(event["VariableData"]["Data"]["WWNN"].asString(), "20:00:00:24:ff:7a:1b:2c");
            }
    } else {
        ADD_FAILURE() << "no inventory pushed\n" << rmc() << root.read("/var/log/daemon.out");
    }
    kill(pid, SIGTERM);
    int status = -1;
    bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
