// The crash handler in a forked copy of this process: the report reaches
// the log when the logger is free, standard error when the faulting thread
// holds the logger's lock or the log write never finishes (as when the
// fault hit inside the allocator), and the process dies by the signal
// either way.

#include "daemon/qroCrashHandler.h"

#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "qroTempHostRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const LOG = "/var/log/qro/qro.log";
int* volatile nowhere = nullptr;

enum class Fault { NullWrite, Abort, StackOverflow };

struct HandlerCase {
    const char* name;
    Fault fault;
    int signal;
    bool holdLoggerLock;
    const char* firstLine;  // after "Signal "
    // The log is a FIFO whose buffer is full: the lock is free, but the
    // report's write blocks until the watchdog takes over.
    bool logStuck = false;
};

// What the handler writes, as a pattern over standard error.
std::string reportPattern(const HandlerCase& c) {
    return std::string("Encountered unhandled exception\\.\n") + "\\*\\*\\* \\[PID [0-9]+\\] Signal " +
           c.firstLine + "[^\n]* \\*\\*\\*\n" + "    \\[bt\\]: \\(0\\) [^\n]+\n" + "    \\[bt\\]: \\(1\\) ";
}

// The fault itself, not the sanitizer's report of it.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() { *nowhere = 1; }

// Recurses until the stack is gone; the volatile buffer keeps every frame.
volatile bool deeper = true;
__attribute__((noinline)) int overflowStack(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return deeper ? overflowStack(depth + 1) + frame[0] : 0;
}

// Makes the log a FIFO that nobody drains, filled to the brim.
void jamLog(const std::string& logFile) {
    unlink(logFile.c_str());
    if (mkfifo(logFile.c_str(), 0600) != 0) _exit(90);
    // A reader that never reads, so the logger's open does not wait.
    if (open(logFile.c_str(), O_RDONLY | O_NONBLOCK) < 0) _exit(91);
}

void fillLog(const std::string& logFile) {
    int fd = open(logFile.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) _exit(92);
    static const char chunk[4096] = {};
    while (write(fd, chunk, sizeof chunk) > 0) {
    }
}

void crashWith(const HandlerCase& c, const std::string& configFile, const std::string& logFile) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (c.logStuck) jamLog(logFile);
    // The library may have built its logger when it was loaded, before this
    // test chose a host root: this process logs to the test's file instead.
    static CPlusPlusLogging::Logger* replaced = CPlusPlusLogging::Logger::m_Instance;  // kept reachable
    (void)replaced;
    CPlusPlusLogging::Logger::m_Instance = new CPlusPlusLogging::Logger(qroConfig(configFile));
    if (c.logStuck) fillLog(logFile);
    prepareCrashHandler();
    struct sigaction action {};
    action.sa_sigaction = unhandledExceptionHandler;
    action.sa_flags = CRASH_HANDLER_FLAGS;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGABRT, &action, nullptr);
    // As if the fault hit while this thread was writing a log line.
    if (c.holdLoggerLock) CPlusPlusLogging::Logger::getInstance()->lock();
    if (c.fault == Fault::NullWrite)
        writeThroughNull();
    else if (c.fault == Fault::StackOverflow)
        overflowStack(0);
    else
        abort();
}

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class CrashHandlerTest : public ::testing::TestWithParam<HandlerCase> {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        qroClock::setScale(0.05);
        root.mkdirs("/var/log/qro");
        root.write("/opt/diruze/vital/qro.conf",
                   std::string("{\"LoggingLevel\": \"Info\", \"QROLogLocation\": \"") + LOG +
                       "\", \"DebugLogLocation\": \"" + LOG + "\"}\n");
    }
    qroTempHostRoot root;
};

TEST_P(CrashHandlerTest, ReportsWithoutHangingAndDiesByTheSignal) {
    const HandlerCase& c = GetParam();
    const bool toStderr = c.holdLoggerLock || c.logStuck;
    std::string onStderr = toStderr ? reportPattern(c) : std::string();
    EXPECT_EXIT(crashWith(c, root.path("/opt/diruze/vital/qro.conf"), root.path(LOG)),
                ::testing::KilledBySignal(c.signal), onStderr);
    if (c.logStuck) return;  // the log is the jammed FIFO

    std::string log = root.exists(LOG) ? root.read(LOG) : "";
    if (toStderr) {
        EXPECT_THAT(log, Not(HasSubstr("Encountered unhandled exception.")));
    } else {
        EXPECT_THAT(log, HasSubstr("[ERROR]   "));
        EXPECT_THAT(log, ::testing::ContainsRegex(reportPattern(c).substr(strlen("Encountered unhandled exception\\.\n"))));
        EXPECT_THAT(log, HasSubstr("QRO_EXEC: Encountered unhandled exception."));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashHandlerTest,
    ::testing::Values(HandlerCase{"NullWriteLoggerFree", Fault::NullWrite, SIGSEGV, false,
                                  "11 Segmentation fault, address is 0 from 0x[0-9a-f]+"},
                      HandlerCase{"NullWriteLoggerHeld", Fault::NullWrite, SIGSEGV, true,
                                  "11 Segmentation fault, address is 0 from 0x[0-9a-f]+"},
                      HandlerCase{"AbortLoggerFree", Fault::Abort, SIGABRT, false, "6 Aborted, address is "},
                      HandlerCase{"AbortLoggerHeld", Fault::Abort, SIGABRT, true, "6 Aborted, address is "},
                      HandlerCase{"NullWriteLogStuck", Fault::NullWrite, SIGSEGV, false,
                                  "11 Segmentation fault, address is 0 from 0x[0-9a-f]+", true},
                      HandlerCase{"AbortLogStuck", Fault::Abort, SIGABRT, false, "6 Aborted, address is ", true},
                      // The handler runs on its own stack, so an overflow is reported too.
                      HandlerCase{"StackOverflow", Fault::StackOverflow, SIGSEGV, false,
                                  "11 Segmentation fault, address is [0-9a-fx]+ from 0x[0-9a-f]+"}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return info.param.name; });

} // namespace
