// qroExecutive on a copy of the sample host whose HBA library list is a
// FIFO: the list is refused with a warning, the rest of the daemon works,
// and SIGTERM stops it in order (event 435, exit status 0).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <json/json.h>

#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

namespace {

const std::string BIN = QRO_BINARY_DIR;
const std::string EXECUTIVE = BIN + "/daemon/qroExecutive";
const std::string STANDIN = BIN + "/tests/fakes/ipmi/libqro_rmc_standin.so";
const std::string PLUGINS = BIN + "/plugins/physloc";
const char* const LIST = "/opt/diruze/data/hba.conf";

std::string readIfThere(const qroTempHostRoot& root, const std::string& hostPath) {
    return root.exists(hostPath) ? root.read(hostPath) : "";
}

TEST(FcListFileDaemon, AFifoListIsRefusedAndTheDaemonStopsInOrder) {
    qroTempHostRoot root;
    qroCopyHostTree(QRO_SOURCE_DIR "/tests/fakes/host/sample", root);
    std::remove(root.path(LIST).c_str());
    ASSERT_EQ(mkfifo(root.path(LIST).c_str(), 0644), 0);
    pid_t daemon = qroStartDaemon(EXECUTIVE, root, "0.01", STANDIN, PLUGINS);
    ASSERT_GT(daemon, 0);
    auto rmc = [&] { return readIfThere(root, "/var/log/rmc.log"); };
    auto log = [&] { return readIfThere(root, "/var/log/qro/qro.log"); };

    const std::string warning = "Skipping HBA library list [" + root.path(LIST) + "]: not a regular file.";
    EXPECT_TRUE(qroWaitUntil([&] { return log().find(warning) != std::string::npos; })) << log();
    EXPECT_TRUE(qroWaitUntil([&] { return !qroRmcDocuments(rmc(), "WriteInventory").empty(); })) << rmc();

    int status = qroStopProcess(daemon);
    EXPECT_NE(status, -1) << "SIGTERM did not end the daemon";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    bool stopEvent = false;
    for (const Json::Value& event : qroRmcDocuments(rmc(), "MPEventGen"))
        stopEvent = stopEvent || event["ID"].asInt() == 435;
    EXPECT_TRUE(stopEvent) << rmc();
}

} // namespace
