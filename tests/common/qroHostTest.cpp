#include "common/qroClock.h"
#include "common/qroHost.h"
#include "common/qroSyslog.h"
#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>

TEST(qroHost, PathsResolveUnderTheRoot) {
    qroTempHostRoot root;
    EXPECT_EQ(qroHost::path("/opt/diruze/vital/qro.conf"), root.dir() + "/opt/diruze/vital/qro.conf");
    qroHost::setRoot("");
    EXPECT_EQ(qroHost::path("/dev/ipmi0"), "/dev/ipmi0");
    qroHost::setRoot(root.dir() + "/");
    EXPECT_EQ(qroHost::path("/sys"), root.dir() + "/sys");
}

TEST(qroHost, FakeRunnerRecordsAndAnswers) {
    qroFakeCommandRunner runner;
    runner.on("localcli system version get", "   Product: VMware ESXi\n");
    FILE* f = qroHost::popen("localcli system version get");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "   Product: VMware ESXi\n");
    EXPECT_EQ(qroHost::pclose(f), 0);
    EXPECT_EQ(qroHost::system("modprobe ipmi_si"), 0);
    EXPECT_EQ(runner.commands(), (std::vector<std::string>{"localcli system version get", "modprobe ipmi_si"}));
}

TEST(qroHost, DefaultRunnerFindsFakeCommandsUnderRootBin) {
    qroTempHostRoot root;
    root.write("/bin/localcli", "#!/bin/sh\necho fake \"$@\"\n");
    ASSERT_EQ(system(("chmod +x " + root.path("/bin/localcli")).c_str()), 0);
    qroHost::setRoot(root.dir());
    FILE* f = qroHost::popen("localcli network nic list");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "fake network nic list\n");
    qroHost::pclose(f);
}

TEST(qroClock, ScaleShortensWaits) {
    qroClock::setScale(0.01);
    EXPECT_EQ(qroClock::scaledSeconds(10).count(), 100);
    qroClock::setScale(1.0);
    EXPECT_EQ(qroClock::scaledSeconds(10).count(), 10000);
}

TEST(qroSyslog, SinkCapturesMessages) {
    std::vector<std::pair<int, std::string>> seen;
    qroSyslog::setSink([&](int p, const std::string& t) { seen.emplace_back(p, t); });
    qroSyslog::write(LOG_WARNING, "hello");
    qroSyslog::setSink(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, LOG_WARNING);
    EXPECT_EQ(seen[0].second, "hello");
}

namespace {
void firstHandler(int) {}
void secondHandler(int) {}
sighandler_t currentSigint() {
    struct sigaction sa;
    sigaction(SIGINT, nullptr, &sa);
    return sa.sa_handler;
}
} // namespace

TEST(qroHost, DefaultSystemReportsStatusAndKeepsSignalHandlers) {
    qroHost::setRunner(nullptr);
    int status = qroHost::system("exit 3");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // A handler installed while a command runs on another thread survives it
    // (the C library's system() would put back the one it found).
    signal(SIGINT, firstHandler);
    std::thread command([] { qroHost::system("sleep 0.3"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    signal(SIGINT, secondHandler);
    command.join();
    EXPECT_EQ(currentSigint(), secondHandler);
    signal(SIGINT, SIG_DFL);
}
