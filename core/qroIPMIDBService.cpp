/*
 * Polls the RMC's doorbell from one thread and triggers an inventory push when the doorbell asks
 * for it. The start function creates the thread, which loops in startMonitoring: sleep on cond,
 * take the flags, then read and push with cmutex released. The stop function sets stopMoni,
 * signals and joins. cmutex guards both flags and threadRunning, while the replaceable push
 * callback has a mutex of its own.
 */
#include "core/qroIPMIDBService.h"

#include "common/qroLogLine.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "core/IPMIUtils.h"
#include "core/qroCondWait.h"
#include "core/qroJsonAggregator.h"

#include <cerrno>
#include <mutex>

pthread_t qroIPMIDBService::thread;
pthread_mutex_t qroIPMIDBService::cmutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t qroIPMIDBService::cond = PTHREAD_COND_INITIALIZER;
bool qroIPMIDBService::stopMoni = false;
bool qroIPMIDBService::checkIPMIDevice = false;

namespace {

const char* const MODULE = "IPMI_DB";

// Longest wait the deadline arithmetic accepts (about 30 years).
constexpr long long MAX_WAIT_SECONDS = 1000000000LL;

// Macros, not functions, so that __LINE__ gives the line of the call.
#define DB_ERROR(...) qrolog::line(qrolog::Level::Error, MODULE, __LINE__, __VA_ARGS__)
#define DB_DEBUG(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

// Whether `thread` holds a thread that has not been joined yet; guarded by
// cmutex. A stop without a running thread must not join a stale handle.
bool threadRunning = false;

std::mutex pushRequestMutex;
std::function<void()> pushRequest;

void requestPush() {
    std::function<void()> request;
    {
        std::lock_guard<std::mutex> lock(pushRequestMutex);
        // Copied under the lock and called after its release, so a callback may itself call
        // setPushRequest without deadlock.
        request = pushRequest;
    }
    if (request)
        request();
    else
        qroJsonAggregator::getInstance()->sendInventory(true);
}

} // namespace

qroIPMIDBService* qroIPMIDBService::getInstance() {
    static qroIPMIDBService instance;
    return &instance;
}

void qroIPMIDBService::setPushRequest(std::function<void()> request) {
    std::lock_guard<std::mutex> lock(pushRequestMutex);
    pushRequest = std::move(request);
}

extern "C" void* startIPMIDBMonitor(void* /*arg*/) {
    qroIPMIDBService::getInstance()->startMonitoring();
    return nullptr;
}

void qroIPMIDBService::startqroIPMIDBService() {
    pthread_mutex_lock(&cmutex);
    if (threadRunning) {
        pthread_mutex_unlock(&cmutex);
        return;
    }
    // Created with cmutex held, so a concurrent stop sees the handle and threadRunning change
    // together.
    int rc = pthread_create(&thread, nullptr, startIPMIDBMonitor, nullptr);
    threadRunning = (rc == 0);
    pthread_mutex_unlock(&cmutex);
    if (rc != 0)
        DB_ERROR("Error: Unable to create thread: %d", rc);
}

void qroIPMIDBService::stopqroIPMIDBService() {
    DB_DEBUG("Stopping qroIPMIDBService");
    pthread_mutex_lock(&cmutex);
    stopMoni = true;
    pthread_cond_signal(&cond);
    // Taking and clearing the flag in one locked step means that of two stops only one joins;
    // joining a thread twice is undefined.
    bool join = threadRunning;
    threadRunning = false;
    pthread_mutex_unlock(&cmutex);
    DB_DEBUG("Signaled for stop.");
    if (!join)
        return;
    // Must follow the unlock: the monitor needs cmutex to return from its wait and see stopMoni.
    int rc = pthread_join(thread, nullptr);
    if (rc != 0)
        DB_ERROR("Error: Unable to join thread: %d", rc);
}

void qroIPMIDBService::startMonitoring() {
    // A setting of 5 gives 300 seconds before scaling; a negative product is then raised to 0.
    long long seconds = qroConfig::getInstance()->getDoorBellSleepInterval() * 60;
    if (seconds < 0)
        seconds = 0;
    if (seconds > MAX_WAIT_SECONDS)
        seconds = MAX_WAIT_SECONDS;
    const std::chrono::milliseconds wait = qroClock::scaledSeconds(seconds);

    pthread_mutex_lock(&cmutex);
    for (;;) {
        // The flags are tested before the wait, so a stop signalled before the thread got here is
        // not missed. A timeout, a signal or a spurious wake-up without a stop all lead to a
        // doorbell check.
        while (!stopMoni && !checkIPMIDevice) {
            if (!qroCondWaitFor(&cond, &cmutex, wait)) {
                DB_ERROR("Failed to get current time! (error no: %d)", errno);
                pthread_mutex_unlock(&cmutex);
                // Ends the thread but leaves threadRunning true, so a later stop still joins it.
                return;
            }
            DB_DEBUG("DB service thread up.");
            if (stopMoni)
                break;
            checkIPMIDevice = true;
        }
        // Both flags are copied under the lock because they may change once it is released. A stop
        // wins over a check that is due at the same time.
        const bool stop = stopMoni;
        const bool check = checkIPMIDevice;
        checkIPMIDevice = false;
        pthread_mutex_unlock(&cmutex);
        if (stop)
            return;
        if (check) {
            // Read and push run without cmutex: the read takes the link's
            // mutex, the push the aggregator's, never both at once.
            bool wanted;
            {
                ipmi::IPMIUtils link;
                wanted = link.checkIPMIDBRequest();
            }
            if (wanted)
                requestPush();
        }
        pthread_mutex_lock(&cmutex);
    }
}
