#include "daemon/qroCrashHandler.h"

#include <execinfo.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <algorithm>

#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroLogLine.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "QRO_EXEC";
const int MAX_FRAMES = 50;
const char ENTRY_LINE[] = "Encountered unhandled exception.";
const char NO_FRAMES_LINE[] = "No addresses returned by backtrace(). Using caller's address.";
// How long the log may take before standard error takes over.
const long long WATCHDOG_SECONDS = 2;
const long long WATCHDOG_FLOOR_MS = 250;
// Room for the report: its frames, the formatting and the logger's write.
const size_t ALTERNATE_STACK_BYTES = 256 * 1024;

// What the report needs, gathered before any lock is taken or memory
// allocated, so that both ways of writing it print the same lines.
struct CrashReport {
    int signal = 0;
    void* frames[MAX_FRAMES];
    int frameCount = 0;
    bool callerAddressOnly = false;
    char firstLine[256];
    size_t firstLineLength = 0;
};

// The report the faulting thread is writing to the log; whoever takes it
// out (the thread when done, or the watchdog) owns the rest of the work.
std::atomic<CrashReport*> pendingReport{nullptr};
itimerval watchdogTime{};

// Appends text to a fixed buffer without allocating (safe in a handler).
class FixedText {
public:
    FixedText(char* buffer, size_t size) : buffer(buffer), size(size) { buffer[0] = '\0'; }

    void add(const char* text) {
        while (*text != '\0' && used + 1 < size)
            buffer[used++] = *text++;
        buffer[used] = '\0';
    }
    void addDecimal(long long value) {
        char digits[24];
        int n = 0;
        unsigned long long magnitude =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) digits[n++] = '-';
        addReversed(digits, n);
    }
    // As a stream prints a pointer: 0x and lower-case hex, null as 0.
    void addPointer(const void* pointer) {
        uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
        if (value == 0) {
            add("0");
            return;
        }
        char digits[2 * sizeof value];
        int n = 0;
        while (value != 0) {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        add("0x");
        addReversed(digits, n);
    }
    size_t length() const { return used; }

private:
    void addReversed(const char* digits, int n) {
        while (n > 0 && used + 1 < size)
            buffer[used++] = digits[--n];
        buffer[used] = '\0';
    }

    char* buffer;
    size_t size;
    size_t used = 0;
};

void* instructionPointer(void* context) {
    if (context == nullptr) return nullptr;
    const ucontext_t* saved = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(saved->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(saved->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(saved->uc_mcontext.pc);
#else
    (void)saved;
    return nullptr;
#endif
}

// The first line and the stand-in frame; the frames themselves are taken by
// the handler, so that the back-trace starts there.
void describe(CrashReport& report, int signal, const siginfo_t* info, void* context) {
    void* pc = instructionPointer(context);
    report.signal = signal;
    FixedText line(report.firstLine, sizeof report.firstLine);
    line.add("*** [PID ");
    line.addDecimal(getpid());
    line.add("] Signal ");
    line.addDecimal(signal);
    line.add(" ");
    // strsignal's text, without its locale lookup and static buffer.
    const char* description = sigdescr_np(signal);
    line.add(description != nullptr ? description : "Unknown signal");
    line.add(", address is ");
    line.addPointer(info != nullptr ? info->si_addr : nullptr);
    line.add(" from ");
    line.addPointer(pc);
    line.add(" ***\n");
    report.firstLineLength = line.length();

    if (report.frameCount <= 0) {
        report.frames[0] = pc;
        report.frameCount = 1;
        report.callerAddressOnly = true;
    }
}

bool debugOn(const Logger* logger) {
    return logger->getDebugLoglevel() == 1 || logger->getLoglevel() < 2;
}

void writeAll(const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void writeText(const char* text) { writeAll(text, strlen(text)); }

// The same lines as the log gets, with async-signal-safe calls only.
void writeToStandardError(const CrashReport& report) {
    writeText(ENTRY_LINE);
    writeText("\n");
    const Logger* logger = Logger::m_Instance;
    if (report.callerAddressOnly && logger != nullptr && debugOn(logger)) {
        writeText(NO_FRAMES_LINE);
        writeText("\n");
    }
    writeAll(report.firstLine, report.firstLineLength);
    for (int i = 0; i < report.frameCount; ++i) {
        char prefix[32];
        FixedText text(prefix, sizeof prefix);
        text.add("    [bt]: (");
        text.addDecimal(i);
        text.add(") ");
        writeAll(prefix, text.length());
        backtrace_symbols_fd(&report.frames[i], 1, STDERR_FILENO);  // ends with '\n'
    }
}

void writeToLog(Logger* logger, const CrashReport& report) {
    if (logger->getLoglevel() < 5) logger->error(ENTRY_LINE, MODULE, __LINE__);
    if (report.callerAddressOnly && debugOn(logger)) logger->debug(NO_FRAMES_LINE, MODULE, __LINE__);
    std::ostringstream text;
    text << report.firstLine;
    char** symbols = backtrace_symbols(report.frames, report.frameCount);
    if (symbols != nullptr) {
        for (int i = 0; i < report.frameCount; ++i)
            text << "    [bt]: (" << i << ") " << symbols[i] << '\n';
        free(symbols);
    }
    if (logger->getLoglevel() < 5) logger->error(text.str(), MODULE, __LINE__);
}

// Another thread may be writing a line right now; the faulting thread itself
// may hold the lock, which never frees. So see for a moment whether it frees.
bool logLockFreesSoon(Logger* logger) {
    const timespec pause{0, 10 * 1000 * 1000};
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (logger->tryLock()) {
            logger->unlock();
            return true;
        }
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Ends the process by the signal: SA_RESETHAND has restored its default
// action, and the signal is blocked while its handler runs.
void raiseAgain(int signal) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void watchdogExpired(int) {
    CrashReport* report = pendingReport.exchange(nullptr);
    if (report == nullptr) return;  // the log was written after all
    writeToStandardError(*report);
    raiseAgain(report->signal);
}

void armWatchdog() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = watchdogExpired;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(SIGALRM, &action, nullptr);
    setitimer(ITIMER_REAL, &watchdogTime, nullptr);
}

void disarmWatchdog() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
}

} // namespace

void prepareCrashHandler() {
    // backtrace loads the unwinder on its first call (dlopen, malloc): do
    // that now rather than in a crashed process.
    void* frame[1];
    backtrace(frame, 1);
    // A thread whose stack overflowed has no room left for the handler.
    // Mapped, not filled: its pages become resident only if a crash uses them.
    const size_t size = std::max<size_t>(ALTERNATE_STACK_BYTES, SIGSTKSZ);
    void* alternateStack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = size;
    if (alternateStack == MAP_FAILED || sigaltstack(&stack, nullptr) != 0)
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "No alternate signal stack: %d", errno);
    long long ms = qroClock::scaled(std::chrono::seconds(WATCHDOG_SECONDS)).count();
    if (ms < WATCHDOG_FLOOR_MS) ms = WATCHDOG_FLOOR_MS;
    watchdogTime.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    watchdogTime.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
}

void unhandledExceptionHandler(int signal, siginfo_t* info, void* context) {
    CrashReport report;
    report.frameCount = backtrace(report.frames, MAX_FRAMES);
    describe(report, signal, info, context);

    Logger* logger = Logger::m_Instance;  // never build a logger in a crashed process
    bool logFree = logger != nullptr && logLockFreesSoon(logger);
    CrashReport* none = nullptr;
    // A second crash while the first is being logged goes to standard error.
    if (logFree && pendingReport.compare_exchange_strong(none, &report)) {
        armWatchdog();
        writeToLog(logger, report);
        if (pendingReport.exchange(nullptr) == nullptr) {
            // The watchdog took over and is ending the process.
            raiseAgain(signal);
            return;
        }
        disarmWatchdog();
    } else {
        writeToStandardError(report);
    }
    raiseAgain(signal);
}
