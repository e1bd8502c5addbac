#include "common/qroClock.h"
#include "common/qroHost.h"
#include "common/qroSyslog.h"
#include "qroFakeCommandRunner.h"
#include "qroSyslogCapture.h"
#include "qroTempHostRoot.h"
#include "qroWait.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <sys/utsname.h>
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

// A root the programs refuse to start under, and why.
TEST(qroHost, RootThatIsNoDirectoryHasItsProblemNamed) {
    qroTempHostRoot root;
    root.write("/file", "not a directory");
    const struct {
        std::string root;
        std::string problem;
    } cases[] = {
        {"", ""},
        {root.dir(), ""},
        {root.dir() + "/", ""},
        {root.dir() + "/none", "No such file or directory"},
        {root.dir() + "/file", "not a directory"},
        {root.dir() + "/file/", "not a directory"},
        {root.dir() + "/file/below", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        qroHost::setRoot(c.root);
        EXPECT_EQ(qroHost::rootProblem(), c.problem);
    }
    qroHost::setRoot(root.dir());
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

namespace {

// Whether a process still runs (a zombie waiting for its reaper does not).
bool running(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr)
        return false;
    char state = '?';
    int scanned = std::fscanf(stat, "%*d (%*[^)]) %c", &state);
    std::fclose(stat);
    return scanned == 1 && state != 'Z' && state != 'X';
}

// The kill reaches every member of the group, but a member may take a
// moment to end after it.
bool endsSoon(pid_t pid) {
    for (int i = 0; i < 200 && running(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !running(pid);
}

pid_t readPid(const qroTempHostRoot& root) {
    return static_cast<pid_t>(std::atol(root.read("/child.pid").c_str()));
}

// The hung command that run starts fails, killed with its group at its
// limit, not before.
void expectKilledAtLimit(const std::function<int()>& run, std::chrono::milliseconds limit,
                         const qroTempHostRoot& root) {
    auto started = std::chrono::steady_clock::now();
    int status = run();
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_GE(took, limit - std::chrono::milliseconds(100));
    // Not a measurement: a guard against a kill that never came.
    EXPECT_LT(took, std::chrono::seconds(40));
    EXPECT_TRUE(endsSoon(readPid(root)));
}

} // namespace

// A command that never returns is killed at the time limit, with the whole
// process group it started, and counts as failed.
TEST(qroHostTimeLimit, HungCommandsAreKilledWithTheirGroupAndFail) {
    qroTempHostRoot root;
    qroHost::setRunner(nullptr);
    qroSyslogCapture syslog;
    qroClock::setScale(0.02); // the floor, 10 s
    const std::string hang = "sleep 100000 & echo $! > " + root.path("/child.pid") + "; wait";

    expectKilledAtLimit([&] { return qroHost::system(hang); }, std::chrono::seconds(10), root);

    // Reading: the reader sees the end of the output once the group is gone.
    std::string output;
    int status = qroHost::run("echo partial; " + hang, output);
    EXPECT_EQ(status, SIGKILL);
    EXPECT_EQ(output, "partial\n");
    EXPECT_TRUE(endsSoon(readPid(root)));
    qroClock::setScale(1.0);

    EXPECT_NE(syslog.text().find("Host command ran longer than 10000 ms and was killed: echo partial; sleep 100000"),
              std::string::npos)
        << syslog.text();
}

// The stop ends every running command at once, whatever is left of its
// time limit, and no command starts after it.
TEST(qroHostTimeLimit, StopKillsRunningCommandsAndRefusesLaterOnes) {
    qroTempHostRoot root;
    qroHost::setRunner(nullptr);
    qroSyslogCapture syslog;
    qroClock::setScale(1.0); // 60 s limit: only the stop can end them in time
    const std::string hang = "sleep 100000 & echo $! > " + root.path("/child.pid") + "; wait";

    int systemStatus = 0;
    int readStatus = 0;
    std::string output;
    std::thread bySystem([&] { systemStatus = qroHost::system(hang); });
    std::thread byReading([&] {
        readStatus = qroHost::run("echo partial; echo > " + root.path("/reader.started") + "; sleep 100000", output);
    });
    auto started = [&](const char* file) { return root.exists(file) && root.read(file).find('\n') != std::string::npos; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(started("/child.pid") && started("/reader.started")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    auto stopped = std::chrono::steady_clock::now();
    qroHost::cancelCommands();
    bySystem.join();
    byReading.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
    EXPECT_TRUE(WIFSIGNALED(systemStatus) && WTERMSIG(systemStatus) == SIGKILL) << systemStatus;
    EXPECT_EQ(readStatus, SIGKILL);
    EXPECT_EQ(output, "partial\n");
    EXPECT_TRUE(endsSoon(readPid(root)));
    EXPECT_NE(syslog.text().find("Host command killed at the stop: sleep 100000 & echo"), std::string::npos)
        << syslog.text();

    errno = 0;
    EXPECT_EQ(qroHost::system("true"), -1);
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(qroHost::popen("true"), nullptr);
    EXPECT_EQ(qroHost::run("echo late", output), -1);
    EXPECT_NE(syslog.text().find("Host command not started, the daemon is stopping: echo late"), std::string::npos)
        << syslog.text();

    qroHost::resumeCommands();
    EXPECT_EQ(qroHost::system("true"), 0);
}

// A command that must run at the stop as well (the host's config sync)
// runs after the stop, and one running when the stop comes goes on; either
// is killed once the stop limit has passed, so it cannot hold the stop.
TEST(qroHostTimeLimit, CommandThatRunsAtTheStopIsNotRefusedButBoundByTheStopLimit) {
    qroTempHostRoot root;
    qroHost::setRunner(nullptr);
    qroSyslogCapture syslog;
    qroClock::setScale(1.0); // 60 s command limit, 5 s at the stop
    const std::string hang = "sleep 100000 & echo $! > " + root.path("/child.pid") + "; wait";

    int runningStatus = 0;
    std::thread atStop([&] { runningStatus = qroHost::systemAtStop(hang); });
    auto started = [&] { return root.exists("/child.pid") && root.read("/child.pid").find('\n') != std::string::npos; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!started() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(started());
    const pid_t first = readPid(root);
    qroHost::cancelCommands();
    EXPECT_EQ(qroHost::systemAtStop("true"), 0) << "refused at the stop";
    EXPECT_EQ(qroHost::systemAtStop("exit 3"), 3 << 8);
    EXPECT_TRUE(running(first)) << "killed at once by the stop";
    atStop.join();
    EXPECT_TRUE(WIFSIGNALED(runningStatus) && WTERMSIG(runningStatus) == SIGKILL) << runningStatus;
    EXPECT_TRUE(endsSoon(first));

    // Started after the stop: the stop limit from its start, not the
    // command limit (60 s).
    expectKilledAtLimit([&] { return qroHost::systemAtStop(hang); }, std::chrono::seconds(5), root);
    EXPECT_NE(syslog.text().find("Host command ran longer than 5000 ms after the stop and was killed: sleep 100000"),
              std::string::npos)
        << syslog.text();
    EXPECT_EQ(syslog.text().find("Host command killed at the stop: sleep"), std::string::npos) << syslog.text();
    EXPECT_EQ(qroHost::system("true"), -1) << "others are still refused";
    qroHost::resumeCommands();
}

// A command may end and leave a child of its own session holding the pipe
// (the host's daemons start so): the kill at the limit or at the stop does
// not reach that child, yet the reader or writer stops there all the same.
TEST(qroHostTimeLimit, PipeHeldByAChildOfAnotherSessionEndsAtTheLimitAndAtTheStop) {
    const struct {
        const char* name;
        bool writing;
        bool byStop;
    } cases[] = {
        {"reading, limit", false, false},
        {"reading, stop", false, true},
        {"writing, stop", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qroTempHostRoot root;
        qroHost::setRunner(nullptr);
        qroSyslogCapture syslog;
        qroClock::setScale(c.byStop ? 1.0 : 0.02); // 60 s: only the stop ends it; else the floor, 10 s
        signal(SIGPIPE, SIG_IGN);
        // The leftover holds the pipe: standard output, or standard input
        // (an asynchronous command's is /dev/null unless given).
        const std::string leave = std::string(c.writing ? "exec 3<&0; setsid sleep 100000 <&3 3<&- &" : "setsid sleep 100000 &") +
                                  " echo $! > " + root.path("/child.pid") + "; echo $$ > " + root.path("/shell.pid") +
                                  (c.writing ? "" : "; echo answer");
        std::atomic<bool> ended{false};
        int status = 0;
        std::string output;
        std::thread command([&] {
            if (c.writing) {
                FILE* in = qroHost::popen(leave, "w");
                if (in != nullptr) {
                    const std::string block(64 * 1024, 'x');
                    for (int i = 0; i < 64 && fwrite(block.data(), 1, block.size(), in) == block.size(); ++i) {
                    }
                    status = qroHost::pclose(in);
                }
            } else {
                status = qroHost::run(leave, output);
            }
            ended = true;
        });
        auto written = [&](const char* file) { return root.exists(file) && root.read(file).find('\n') != std::string::npos; };
        ASSERT_TRUE(qroWaitUntil([&] { return written("/child.pid") && written("/shell.pid"); }));
        const pid_t leftover = readPid(root);
        const pid_t shell = static_cast<pid_t>(std::atol(root.read("/shell.pid").c_str()));
        // The command itself has ended; only the leftover holds the pipe.
        EXPECT_TRUE(qroWaitUntil([&] { return !running(shell); }));
        if (c.byStop)
            qroHost::cancelCommands();
        const bool endedFirst = qroWaitUntil([&] { return ended.load(); });
        const bool leftoverRan = running(leftover);
        kill(leftover, SIGKILL); // so that a command that waits for it ends
        command.join();
        qroHost::resumeCommands();
        qroClock::setScale(1.0);
        signal(SIGPIPE, SIG_DFL);

        EXPECT_TRUE(endedFirst) << "the command's end waited for the leftover";
        EXPECT_TRUE(leftoverRan);
        EXPECT_EQ(status, SIGKILL);
        if (!c.writing) {
            EXPECT_EQ(output, "answer\n");
        }
        EXPECT_NE(syslog.text().find(c.byStop ? "Host command killed at the stop: " + leave
                                              : "Host command ran longer than 10000 ms and was killed: " + leave),
                  std::string::npos)
            << syslog.text();
    }
}

// A test scale shortens the limit down to a floor that leaves room for a
// command slowed by a busy host.
TEST(qroHostTimeLimit, LimitIsScaledButNeverUnderTheFloor) {
    const struct {
        double scale;
        std::chrono::milliseconds limit;
    } cases[] = {
        {1.0, std::chrono::seconds(60)}, {0.5, std::chrono::seconds(30)}, {0.2, std::chrono::seconds(12)},
        {0.1, std::chrono::seconds(10)}, {0.01, std::chrono::seconds(10)}, {0.0, std::chrono::seconds(10)},
    };
    for (const auto& c : cases) {
        qroClock::setScale(c.scale);
        EXPECT_EQ(qroHost::commandTimeLimit(), c.limit) << c.scale;
    }
    qroClock::setScale(1.0);
}

TEST(qroHost, CommandsStartWithNoBlockedOrIgnoredSignalsInTheirOwnGroup) {
    qroHost::setRunner(nullptr);
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    signal(SIGPIPE, SIG_IGN);
    std::string output;
    EXPECT_EQ(qroHost::run("grep -E '^(SigBlk|SigIgn)' /proc/self/status; ps -o pgid= -p $$; echo $$", output), 0);
    signal(SIGPIPE, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_NE(output.find("SigBlk:\t0000000000000000\n"), std::string::npos) << output;
    size_t ignored = output.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << output;
    unsigned long long ignoredMask = std::strtoull(output.c_str() + ignored + 8, nullptr, 16);
    EXPECT_EQ(ignoredMask & (1ull << (SIGPIPE - 1)), 0u) << output;
    // The shell leads its own group: pgid == pid.
    std::istringstream lines(output.substr(output.find("SigIgn")));
    std::string skip;
    long pgid = 0, pid = -1;
    std::getline(lines, skip);
    lines >> pgid >> pid;
    EXPECT_EQ(pgid, pid) << output;
}

TEST(qroHost, OutputIsCutAtTheCapAndTheCommandStillReportsItsStatus) {
    qroHost::setRunner(nullptr);
    qroSyslogCapture syslog;
    std::string output;
    int status = qroHost::run("head -c 5000000 /dev/zero | tr '\\0' x; exit 3", output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(output.size(), qroHost::kMaxCommandOutput);
    EXPECT_NE(syslog.text().find("Output of host command cut after 4194304 bytes: head -c 5000000"),
              std::string::npos)
        << syslog.text();
    EXPECT_EQ(qroHost::run("exit 0", output), 0);
}

// A command whose output is cut at every run (a failed build repeated) is
// said once; the count of the runs cut after it comes when its output fits
// again, and a later cut is said anew. Each command line is its own.
TEST(qroHost, RepeatedCutsOfOneCommandAreSaidOnceWithACount) {
    qroTempHostRoot root;
    qroHost::setRunner(nullptr);
    qroSyslogCapture syslog;
    const std::string large = "head -c 5000000 /dev/zero";
    const std::string command = "cat " + root.path("/output");
    const std::string other = "cat " + root.path("/other");
    ASSERT_EQ(qroHost::system(large + " > " + root.path("/output")), 0);
    ASSERT_EQ(qroHost::system(large + " > " + root.path("/other")), 0);
    auto count = [&](const std::string& text) {
        const std::string all = syslog.text();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    };
    const std::string cutLine = "Output of host command cut after 4194304 bytes: " + command + "\n";
    const std::string countLine = "2 more warnings of this pass about the cut output of " + command + " were left out";

    std::string output;
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(qroHost::run(command, output), 0);
    EXPECT_EQ(qroHost::run(other, output), 0);
    EXPECT_EQ(count(cutLine), 1u) << syslog.text();
    EXPECT_EQ(count("Output of host command cut after 4194304 bytes: " + other + "\n"), 1u) << syslog.text();
    EXPECT_EQ(count(countLine), 0u) << "before its output fits\n" << syslog.text();

    root.write("/output", "small\n");
    output.clear();
    EXPECT_EQ(qroHost::run(command, output), 0);
    EXPECT_EQ(output, "small\n");
    EXPECT_EQ(count(countLine), 1u) << syslog.text();
    ASSERT_EQ(qroHost::system(large + " > " + root.path("/output")), 0);
    EXPECT_EQ(qroHost::run(command, output), 0);
    EXPECT_EQ(count(cutLine), 2u) << syslog.text();
}

TEST(qroHost, WritingToACommandAndCommandsThatCannotStart) {
    qroTempHostRoot root;
    qroHost::setRunner(nullptr);
    FILE* in = qroHost::popen("cat > " + root.path("/written"), "w");
    ASSERT_NE(in, nullptr);
    fputs("to the command\n", in);
    EXPECT_EQ(qroHost::pclose(in), 0);
    EXPECT_EQ(root.read("/written"), "to the command\n");
    EXPECT_EQ(qroHost::popen("true", "x"), nullptr);
    EXPECT_EQ(qroHost::pclose(stdin), -1);  // not one of ours
}

TEST(qroHost, FakeHostGivesItsOwnKernelAndAddresses) {
    qroTempHostRoot root;
    struct utsname names;
    ASSERT_EQ(qroHost::uname(names), 0);
    struct utsname real;
    ASSERT_EQ(::uname(&real), 0);
    EXPECT_STREQ(names.nodename, real.nodename);  // no file: the machine's own

    root.write("/etc/uname", "VMkernel\nesx-sample\n7.0.3\n#1 SMP Release build-21930508\nx86_64\n");
    root.write("/etc/ifaddrs", "lo 127.0.0.1\nvmk0 10.20.30.40\nvmk1 not-an-address\nvmk1 10.20.31.41\n");
    ASSERT_EQ(qroHost::uname(names), 0);
    EXPECT_STREQ(names.sysname, "VMkernel");
    EXPECT_STREQ(names.nodename, "esx-sample");
    EXPECT_STREQ(names.release, "7.0.3");
    EXPECT_STREQ(names.version, "#1 SMP Release build-21930508");
    EXPECT_STREQ(names.machine, "x86_64");
    std::vector<std::pair<std::string, std::string>> interfaces;
    ASSERT_TRUE(qroHost::ipv4Interfaces(interfaces));
    EXPECT_EQ(interfaces, (std::vector<std::pair<std::string, std::string>>{
                              {"lo", "127.0.0.1"}, {"vmk0", "10.20.30.40"}, {"vmk1", "10.20.31.41"}}));

    // A name longer than the field is cut, not overrun.
    root.write("/etc/uname", "VMkernel\n" + std::string(200, 'n') + "\n");
    ASSERT_EQ(qroHost::uname(names), 0);
    EXPECT_EQ(std::string(names.nodename), std::string(sizeof names.nodename - 1, 'n'));
    EXPECT_STREQ(names.release, "");
}
