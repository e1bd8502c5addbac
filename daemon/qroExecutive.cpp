// qroExecutive: brings the services of libqro up in a fixed order, waits for
// a stop signal and takes them down in a fixed order. All logic lives in the
// library; this program only orders it.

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
#include "common/qroLogLine.h"
#include "common/qroOSInterface.h"
#include "common/qroSystemInterfaceFactory.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "core/qroEvent.h"
#include "core/qroEventHandler.h"
#include "core/qroIPMIDBService.h"
#include "core/qroJobManager.h"
#include "core/qroJsonAggregator.h"
#include "daemon/qroCrashHandler.h"

using CPlusPlusLogging::Logger;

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
        std::string path = platformCheck::getDirectoryPath() + "/vital/qro.conf";
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "An error occurred in reading the configuration file %s. Resorting to default settings.",
                     path.c_str());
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
    platformCheck::setDirectoryPath();
    Logger::loggerInit();

    if (qroConfig::getInstance()->isUnhandledExceptionStackCaptureEnabled()) {
        prepareCrashHandler();
        installHandler(SIGSEGV, "SIGSEGV", unhandledExceptionHandler, CRASH_HANDLER_FLAGS);
        installHandler(SIGABRT, "SIGABRT", unhandledExceptionHandler, CRASH_HANDLER_FLAGS);
    }

    reportDaemonStart();
    stopRequested.store(false);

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

    // Only now that every service runs: a stop before this ends the process
    // at once, by the signal's default action.
    installHandler(SIGTERM, "SIGTERM", handleTerminationSignal, SA_SIGINFO);
    installHandler(SIGINT, "SIGINT", handleTerminationSignal, SA_SIGINFO);
    installHandler(SIGPIPE, "SIGPIPE", handleTerminationSignal, SA_SIGINFO);
    installHandler(SIGHUP, "SIGHUP", handleIgnoredSignal, SA_SIGINFO);

    waitForStopSignal();

    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Sending order to various modules to terminate.");
    qroIPMIDBService::getInstance()->stopqroIPMIDBService();
    qroJsonAggregator::getInstance()->stopqroJsonAggregator();
    qroJobManager::getInstance()->stopResourceManagers();
    system->UnInitialize();
    qroJobManager::getInstance()->stopQROServer();
    reportDaemonStop();
    return 0;
}
