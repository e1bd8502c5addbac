// qroExecutive: brings the services of libqro up in a fixed order, waits for
// a stop signal and takes them down in a fixed order. All logic lives in the
// library; this program only orders it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/Logger.h"
#include "common/platformCheck.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroMallocSettings.h"
#include "common/qroOSInterface.h"
#include "common/qroSystemInterfaceFactory.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "core/qroEvent.h"
#include "core/IPMIUtils.h"
#include "core/qroEventHandler.h"
#include "core/qroIPMIDBService.h"
#include "core/qroJobManager.h"
#include "core/qroJsonAggregator.h"
#include "daemon/qroCrashHandler.h"

using CPlusPlusLogging::Logger;

void handleTerminationSignal(int signal, siginfo_t* info, void* context);
void handleIgnoredSignal(int signal, siginfo_t* info, void* context);

namespace {

const char* const MODULE = "QRO_EXEC";
const int DAEMON_START_EVENT = 434;
const int DAEMON_STOP_EVENT = 435;

// Written by the signal handlers, read by the main thread once a second.
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
std::atomic<int> stopSender{0};
std::atomic<int> ignoredSignal{0};
std::atomic<int> ignoredSender{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers need lock-free flags");

// The glibc and the POSIX strerror_r differ in what they return.
const char* errorText(char* buffer, size_t size, int error) {
    auto result = strerror_r(error, buffer, size);
    if constexpr (std::is_same_v<decltype(result), int>)
        return buffer;
    else
        return result;
}

void installHandler(int signal, const char* name, void (*handler)(int, siginfo_t*, void*), int flags) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) == 0) return;
    int error = errno;
    char reason[256];
    qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Error setting signal handler for %s: %d - %s", name,
                 error, errorText(reason, sizeof reason, error));
}

// The signals the daemon handles. They are blocked from the first line of
// main, so that every thread started meanwhile inherits the block, and only
// the main thread takes them once the handlers are in place: a stop that
// comes during start-up is handled, in order, once start-up is done.
sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGPIPE, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

// No more waiting for an IPMI driver that did not come, nor for host
// commands: the threads that run them must be free to end.
void cancelWaits() {
    ipmi::IPMIUtils::cancelDriverWaits();
    qroHost::cancelCommands();
}

// Until the handlers are in place, a thread takes the blocked signals as
// they come, notes them as the handlers do and, at a stop, ends the waits at
// once: a start-up host command that hangs must not hold the stop for its
// whole time limit. Start-up then goes on, quickly, to the ordered stop.
std::atomic<bool> startUpDone{false};
const long START_UP_WATCH_TICK_NS = 100 * 1000 * 1000;

void* watchStartUp(void*) {
    const sigset_t handled = handledSignals();
    const struct timespec tick = {0, START_UP_WATCH_TICK_NS};
    while (!startUpDone.load()) {
        siginfo_t info;
        int signal = sigtimedwait(&handled, &info, &tick);
        if (signal == SIGHUP) {
            handleIgnoredSignal(signal, &info, nullptr);
        } else if (signal > 0) {
            handleTerminationSignal(signal, &info, nullptr);
            cancelWaits();
        }
    }
    return nullptr;
}

// One daemon per host: the lock is held for the process's life (its
// descriptor is never closed) and goes with it, however it ends.
const char* const INSTANCE_LOCK = "/var/run/qroExecutive.lock";

bool holdInstanceLock() {
    std::string path = qroHost::path(INSTANCE_LOCK);
    int d = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d < 0) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Unable to open the instance lock %s: %s",
                     path.c_str(), strerror(errno));
        return true; // no lock to be had: run, as before there was one
    }
    if (flock(d, LOCK_EX | LOCK_NB) == 0)
        return true;
    const char* message = "Another qroExecutive is already running on this host; this one does not start.";
    fprintf(stderr, "%s (lock %s)\n", message, path.c_str());
    qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "%s (lock %s)", message, path.c_str());
    close(d);
    return false;
}

// A host root that cannot be used would leave the daemon blind (no host
// path, no host command) and without a log: refused before anything runs.
bool hostRootUsable() {
    const std::string problem = qroHost::rootProblem();
    if (problem.empty())
        return true;
    fprintf(stderr, "The host root %s (QRO_HOST_ROOT) cannot be used: %s; qroExecutive does not start.\n",
            qroHost::root().c_str(), problem.c_str());
    return false;
}

// The test settings of the environment are never silent in the log.
void warnAboutTestSettings() {
    const char* root = getenv("QRO_HOST_ROOT");
    if (root != nullptr && *root != '\0')
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "QRO_HOST_ROOT is set: host paths and commands are taken from %s (a test setting).", root);
    const char* scale = getenv("QRO_TIME_SCALE");
    if (scale != nullptr) {
        if (qroClock::environmentScaleRefused())
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "QRO_TIME_SCALE=%s refused (outside [0.001, 1]): waits are not scaled.", scale);
        else
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "QRO_TIME_SCALE=%s: every wait is scaled by %g (a test setting).", scale, qroClock::scale());
    }
}

qroEvent daemonEvent(int id) {
    return qroEvent(id, "NotApplicable", "QROExec", false, qroUtils::getTime(), "Not available", "QRO");
}

} // namespace

void handleTerminationSignal(int signal, siginfo_t* info, void*) {
    stopSignal.store(signal);
    stopSender.store(info != nullptr ? static_cast<int>(info->si_pid) : 0);
    stopRequested.store(true);
}

void handleIgnoredSignal(int signal, siginfo_t* info, void*) {
    ignoredSender.store(info != nullptr ? static_cast<int>(info->si_pid) : 0);
    ignoredSignal.store(signal);
}

void reportDaemonStart() {
    Logger* logger = Logger::getInstance();
    char text[4096];
    snprintf(text, sizeof text, "[%ld] *** Started Quorvane (QRO) - %s ***", static_cast<long>(getpid()),
             qroVersionLabel);
    logger->always(text, MODULE, __LINE__);

    qroEventHandler().generateEvent(daemonEvent(DAEMON_START_EVENT));

    if (qroConfig::isDefaultSettingsApplied()) {
        // The file as it was opened, and why it was not used.
        const qroConfig* config = qroConfig::getInstance();
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "An error occurred in reading the configuration file %s. Resorting to default settings. (%s)",
                     config->getFilePath().c_str(), config->getDefaultSettingsReason().c_str());
    }
}

void reportDaemonStop() {
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "QROExecutive received shutdown notification. Stopping...");
    qroEventHandler().generateEvent(daemonEvent(DAEMON_STOP_EVENT));
}

void startAllResourceManagers() {
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "initializing resourcemanager");
    qroJobManager::getInstance()->startResourceManagers();
}

void startInventoryAggregator() { qroJsonAggregator::getInstance()->sendInventory(false); }

void startDoorBellService() { qroIPMIDBService::getInstance()->startqroIPMIDBService(); }

void startTestEventService() { qroJobManager::getInstance()->startQROServer(); }

void waitForStopSignal() {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "QRO ready. Waiting for a SIGTERM or SIGINT");
    while (!stopRequested.load()) {
        qroClock::sleepSeconds(1);
        int ignored = ignoredSignal.exchange(0);
        if (ignored != 0)
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Ignoring signal [%d] received from PID [%d].",
                         ignored, ignoredSender.load());
    }
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Sending order to various modules to terminate. (Signal: %d; Sender PID: %d)", stopSignal.load(),
                 stopSender.load());
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Received signal to stop QRO");
}

int main() {
    qroMallocSettings::apply();
    const sigset_t handled = handledSignals();
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    if (!hostRootUsable())
        return 1;

    platformCheck::setDirectoryPath();
    Logger::loggerInit();
    if (!holdInstanceLock())
        return 1;
    warnAboutTestSettings();

    // Before the first host command (the start event names the OS version).
    stopRequested.store(false);
    pthread_t startUpWatch;
    const bool watching = pthread_create(&startUpWatch, nullptr, watchStartUp, nullptr) == 0;
    if (!watching)
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "No thread to watch for a stop during start-up: a stop waits for start-up to end.");

    if (qroConfig::getInstance()->isUnhandledExceptionStackCaptureEnabled()) {
        prepareCrashHandler();
        installHandler(SIGSEGV, "SIGSEGV", unhandledExceptionHandler, CRASH_HANDLER_FLAGS);
        installHandler(SIGABRT, "SIGABRT", unhandledExceptionHandler, CRASH_HANDLER_FLAGS);
    }

    reportDaemonStart();

    qroUtils::initializeSMBIOS();
    qroUtils::getPlatformFamily();

    qroOSInterface* system = qroSystemInterfaceFactory::getSystemInterface();
    system->Initialize();
    if (system->populateHardwarePCIDetails() == -1) {
        int error = errno;  // what the failed pipe left, as the line has always shown
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                     "Error occured in populating the hardware pci list, Error = %d", error);
    }
    qroUtils::initGeoIDMap();
    qroUtils::updateAndFetchIPAddresses();

    startAllResourceManagers();
    startInventoryAggregator();
    startDoorBellService();
    startTestEventService();

    // Only now that every service runs; a stop that came earlier has been
    // noted by the watch, or waits, blocked, and is taken here.
    startUpDone.store(true);
    if (watching)
        pthread_join(startUpWatch, nullptr);
    installHandler(SIGTERM, "SIGTERM", handleTerminationSignal, SA_SIGINFO);
    installHandler(SIGINT, "SIGINT", handleTerminationSignal, SA_SIGINFO);
    installHandler(SIGPIPE, "SIGPIPE", handleTerminationSignal, SA_SIGINFO);
    installHandler(SIGHUP, "SIGHUP", handleIgnoredSignal, SA_SIGINFO);
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);

    waitForStopSignal();
    cancelWaits();

    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Sending order to various modules to terminate.");
    qroIPMIDBService::getInstance()->stopqroIPMIDBService();
    qroJsonAggregator::getInstance()->stopqroJsonAggregator();
    const bool managersEnded = qroJobManager::getInstance()->stopResourceManagers();
    system->UnInitialize();
    const bool serverEnded = qroJobManager::getInstance()->stopQROServer();
    reportDaemonStop();
    if (!managersEnded || !serverEnded) {
        // A thread left behind may still use the library's singletons: leave
        // without their destructors. Log lines are flushed as they are written.
        fflush(nullptr);
        _exit(0);
    }
    return 0;
}
