// The daemon on a copy of the sample host whose storage library cannot
// initialise: the named scenario is missing or malformed. The library's
// initialisation fails at each attempt with its status in the daemon's log,
// the stand-in says why in its own log, and the host's own scenario is not
// used in its place.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "qroDaemonHost.h"
#include "qroTempHostRoot.h"

namespace {

const std::string BIN = QRO_BINARY_DIR;
const std::string SOURCE = QRO_SOURCE_DIR;
const std::string EXECUTIVE = BIN + "/daemon/qroExecutive";
const std::string STANDIN = BIN + "/tests/fakes/ipmi/libqro_rmc_standin.so";
const std::string PLUGINS = BIN + "/plugins/physloc";
const char* const LOG = "/var/log/qro/qro.log";
const char* const STORELIB_LOG = "/var/log/storelib.log";

struct ScenarioCase {
    const char* name;
    const char* file;     // under the root; written when text is given
    const char* text;     // null: the file does not exist
    const char* reason;   // the stand-in's reason: "ERROR <reason><path><after>"
    const char* after;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

class MegaRAIDInitFailureTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(MegaRAIDInitFailureTest, StatusInTheLogAndNoFallback) {
    for (const std::string& file : {EXECUTIVE, STANDIN})
        if (access(file.c_str(), R_OK) != 0)
            GTEST_SKIP() << "not built: " << file;
    const ScenarioCase& c = GetParam();
    qroTempHostRoot root;
    qroCopyHostTree(SOURCE + "/tests/fakes/host/sample", root);
    ASSERT_TRUE(root.exists("/etc/storelib/scenario.json"));  // what a fall-back would read
    root.write("/opt/diruze/vital/qro.conf",
               std::string("{\"LoggingLevel\":\"Info\",\"QROLogLocation\":\"") + LOG +
                   "\",\"EnableResources\":[\"StorageControllers\"],\"CacheRefreshInSeconds\":{\"Global\":60}}");
    if (c.text)
        root.write(c.file, c.text);
    const std::string path = root.path(c.file);
    pid_t daemon = qroStartDaemon(EXECUTIVE, root, "0.05", STANDIN, PLUGINS, {"QRO_STORELIB_SCENARIO=" + path});
    ASSERT_GT(daemon, 0);

    const std::string failed = "LSI_INTERF: InitLib failed for MegaRAID SAS Controller!! (status 0x8002)";
    auto holds = [&](const char* file, const std::string& text) {
        return root.exists(file) && root.read(file).find(text) != std::string::npos;
    };
    EXPECT_TRUE(qroWaitUntil([&] { return holds(LOG, failed); })) << (root.exists(LOG) ? root.read(LOG) : "");
    const std::string reason = std::string("ERROR ") + c.reason + path + c.after;
    EXPECT_TRUE(qroWaitUntil([&] { return holds(STORELIB_LOG, reason); }))
        << (root.exists(STORELIB_LOG) ? root.read(STORELIB_LOG) : "");
    EXPECT_EQ(qroStopProcess(daemon), 0);

    // Every initialisation failed: the host's own scenario never answered.
    const std::string commands = root.read(STORELIB_LOG);
    EXPECT_NE(commands.find("CMD 0/0 ctrl=0x0 dev=0 target=0 size=260 status=0x8002"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("status=0x0\n"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("LIST "), std::string::npos) << commands;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, MegaRAIDInitFailureTest,
    ::testing::Values(ScenarioCase{"Missing", "/etc/storelib/none.json", nullptr, "cannot read scenario ",
                                   ": No such file or directory\n"},
                      ScenarioCase{"Malformed", "/etc/storelib/cut.json", "{\"controllers\": [{\"id\": 0,",
                                   "bad scenario ", ": "}),
    [](const ::testing::TestParamInfo<ScenarioCase>& info) { return info.param.name; });

} // namespace
