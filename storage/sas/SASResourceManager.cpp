/*
 * Runs the loop that keeps the SAS storage inventory: after initializing the registered controller
 * factories, it rebuilds the record lists at intervals or on request, and polls the devices. A
 * build holds cache_lock and moves the old lists aside first, so readers that arrive meanwhile are
 * given the previous inventory instead of waiting. Other threads steer the loop through flags
 * guarded by rm_cmutex, and a stop is confirmed through a second mutex and condition variable. The
 * thread that calls init stays in the loop until that stop.
 */
#include "storage/sas/SASResourceManager.h"

#include <cerrno>

#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "core/qroJsonAggregator.h"
#include "core/qroManagerLoop.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageCatalogue.h"

namespace {

const char* const MODULE = "SAS_RM";
const char* const CACHE_KIND = "StorageControllers";
const long POLL_SECONDS = 10;

std::vector<IqroStorageControllerFactory*>& factories() {
    return qroRegistryManager<IqroStorageControllerFactory*>::_registryList();
}

// The text is passed as an argument of "%s", so a percent sign in it is not taken as a format.
void debug(int line, const char* format) { qrolog::line(qrolog::Level::Debug, MODULE, line, "%s", format); }

} // namespace

std::mutex SASResourceManager::cache_lock;
// Guards the previous lists. A build takes it while holding cache_lock, so code that needs both
// must lock in that order.
std::mutex SASResourceManager::prevInventoryLock;
std::mutex SASResourceManager::rm_cmutex;
std::condition_variable SASResourceManager::rm_cond;
std::mutex SASResourceManager::rmstop_cmutex;
std::condition_variable SASResourceManager::rmstop_cond;
bool SASResourceManager::condSignal = false;
bool SASResourceManager::stopSAS = false;
// Starts out true so that the loop builds the cache at once instead of waiting for the first
// interval.
bool SASResourceManager::refreshCache = true;
bool SASResourceManager::sendInventoryToRMC = false;
// Empty until the first poll, which makes a poll due at the first timed-out wait.
std::optional<qroClock::TimePoint> SASResourceManager::lastPollTime;
std::optional<qroClock::TimePoint> SASResourceManager::lastRefreshTime;
std::atomic<bool> SASResourceManager::_cacheBuildInProgress{false};

SASResourceManager* SASResourceManager::getInstance() {
    static SASResourceManager instance;
    return &instance;
}

SASResourceManager::SASResourceManager() : ShutdownNotifier(MODULE) {}

SASResourceManager::~SASResourceManager() = default;

void SASResourceManager::init() {
    debug(__LINE__, "Entered init");
    // The size is read on every turn: the registry is complete at load, but
    // nothing here relies on that.
    for (size_t i = 0; i < factories().size(); ++i) {
        IqroStorageControllerFactory* factory = factories()[i];
        // A factory that fails is only logged. It stays registered and is still polled, asked for
        // controllers and shut down later.
        if (!factory->initialize(&ShutdownNotifier))
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Factory [%p] failed initialization process.", static_cast<void*>(factory));
    }
    // Does not return before the loop has been stopped.
    startInventory();
}

void SASResourceManager::startInventory() {
    debug(__LINE__, "reached startInventory");
    const long refresh = static_cast<long>(qroConfig::getInstance()->getrefreshInterval(CACHE_KIND));
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "SAS refresh interval: %ld", refresh);
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "SAS poll interval: %ld", POLL_SECONDS);
    // Every interval is measured on the monotonic clock and scaled like
    // every other wait; a step never shrinks to nothing.
    const auto step = std::max(qroClock::scaledSeconds(compute_gcd(refresh, POLL_SECONDS)),
                               std::chrono::milliseconds(1));
    const auto refreshSpan = qroClock::scaledSeconds(refresh);
    const auto pollSpan = qroClock::scaledSeconds(POLL_SECONDS);

    // Whatever ends the loop, the stop handshake is told.
    struct StopAcknowledgement {
        // An ordinary stop has already been acknowledged by processResourceManagerStop; this
        // covers leaving the loop through an exception, so the stopping thread is not left
        // waiting.
        ~StopAcknowledgement() { qroManagerLoop::acknowledgeStop(rmstop_cmutex, rmstop_cond, condSignal); }
    } acknowledgement;

    // Declared after the acknowledgement object and so destroyed before it: the mutex is free when
    // the handshake is signalled.
    std::unique_lock<std::mutex> lock(rm_cmutex);
    for (;;) {
        // Tested before the refresh flag, so a stop also discards a pending rebuild.
        if (stopSAS) {
            refreshCache = false;
            lock.unlock();
            processResourceManagerStop();
            return;
        }
        // Catches requests made while the loop was working without the lock, when no wait was
        // there to be woken. Clearing the flag before the build keeps a request that arrives
        // during it, which then causes one more build.
        if (refreshCache) {
            refreshCache = false;
            lock.unlock();
            cacheBuild();
            lock.lock();
            continue;
        }
        const qroClock::TimePoint deadline = qroClock::now() + step;
        const bool timedOut = qroClock::waitUntil(rm_cond, lock, deadline);
        bool build = refreshCache;
        bool poll = false;
        // An early wake serves only an explicit request; the interval checks are left to a wait
        // that runs its full step.
        if (timedOut) {
            // Measured at the planned deadline, not at the actual wake time. With a span of 60
            // seconds and a build that ended at second 3, a deadline at 60 gives 57 and skips the
            // build, while one at 63 gives 60 and starts it.
            build = build || !lastRefreshTime || deadline - *lastRefreshTime >= refreshSpan;
            poll = !lastPollTime || deadline - *lastPollTime >= pollSpan;
        }
        // Cleared under the same lock that covered the read above, so no request can slip in
        // between and be lost.
        refreshCache = false;
        const bool stop = stopSAS;
        lock.unlock();
        // A stop takes precedence over a build or poll that has fallen due.
        if (stop) {
            processResourceManagerStop();
            return;
        }
        if (build)
            cacheBuild();
        if (poll)
            pollDevices();
        lock.lock();
    }
}

void SASResourceManager::cacheBuild() {
    debug(__LINE__, "Building storage cache.");
    {
        std::lock_guard<std::mutex> lock(cache_lock);
        // Readers that see this flag go straight to the previous lists. In the short gap before it
        // is set, their attempt to lock cache_lock fails and leads them to the same place.
        _cacheBuildInProgress.store(true);
        // Has to come before the lists are rendered again, because it empties the current ones.
        backupInventory();
        ControllerInfoList.clear();
        DiskInfoList.clear();
        LogicalDiskInfoList.clear();
        StorageEnclosureInfoList.clear();
        getInventory();
        createJsonStringUsingJsonCpp();
        _cacheBuildInProgress.store(false);
        // The interval counts from the end of a build, so a slow build is not followed at once by
        // another.
        lastRefreshTime = qroClock::now();
    }
    // Called after cache_lock is released, so readers can already obtain the new lists.
    finishCacheBuild("SASRM requesting cache push", MODULE, __LINE__, rm_cmutex, sendInventoryToRMC);
}

void SASResourceManager::pollDevices() {
    debug(__LINE__, "Polling devices.");
    for (size_t i = 0; i < factories().size(); ++i) {
        IqroStorageControllerFactory* factory = factories()[i];
        factory->poll();
        std::vector<IqroStorageController*> controllers;
        // The controllers handed out here are held until the release calls below, which must
        // follow on every one of them.
        factory->getControllers(QRO_STORAGE_FAMILY_ANY, controllers);
        for (IqroStorageController* controller : controllers)
            controller->poll();
        lastPollTime = qroClock::now();
        for (IqroStorageController* controller : controllers)
            controller->release();
    }
}

void SASResourceManager::processResourceManagerStop() {
    debug(__LINE__, "Resource manager stop in progress.");
    for (size_t i = 0; i < factories().size(); ++i)
        factories()[i]->shutdownFactory();
    // Comes after the factories have shut down, so an acknowledged stop means their shutdown calls
    // have returned.
    qroManagerLoop::acknowledgeStop(rmstop_cmutex, rmstop_cond, condSignal);
}

void SASResourceManager::stopResourceManagerJob() {
    debug(__LINE__, "Resource manager stop called.");
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "Resource manager stop called.");
    // Tells the observers first, through the same notifier the factories received in init, and
    // only then asks the loop to end.
    ShutdownNotifier.signalSubjectShutdown();
    qroManagerLoop::request(rm_cmutex, stopSAS, &rm_cond);
    debug(__LINE__, "Signalled for stop.");
    // Must run on another thread than the loop, which could not acknowledge while waiting here.
    // The wait is bounded, and a timeout is logged.
    qroManagerLoop::awaitStopAcknowledgement(rmstop_cmutex, rmstop_cond, condSignal, MODULE, __LINE__,
                                             "Resource manager did not acknowledge the stop within %lld ms.");
    debug(__LINE__, "Resource manager stopped.");
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "Resource manager stopped.");
}

void SASResourceManager::invalidateInventoryCache() {
    debug(__LINE__, "Invalidating inventory cache.");
    // Returns without waiting for the build. Requests made before the loop looks at the flag merge
    // into a single rebuild.
    qroManagerLoop::request(rm_cmutex, refreshCache, &rm_cond);
    debug(__LINE__, "Inventory cache invalidated.");
}

void SASResourceManager::sendInventorytToRMCOnCacheBuild() {
    debug(__LINE__, "Signalling for inventory push to RMC on cache build.");
    // No condition variable is passed, so this does not wake the loop; the push goes with the next
    // build that finishes.
    qroManagerLoop::request(rm_cmutex, sendInventoryToRMC);
    debug(__LINE__, "Signalled inventory push.");
}

bool SASResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "SAS RM cache status %d", MODULE, __LINE__);
}

bool SASResourceManager::isRunning() {
    std::unique_lock<std::mutex> lock(cache_lock);
    // Waits only if controllers were found but their rendered list is not there yet. With no
    // controllers at all it goes straight on to the event check.
    for (int tries = 0; (_cacheBuildInProgress.load() || qroRecordCount(ControllerInventory) == 0) &&
                        !ControllerInfoList.empty();) {
        // Read while the lock is still held: a build may change the list.
        const size_t shown = qroRecordCount(ControllerInventory);
        // Released during the pause, since a build needs this lock to produce the list being
        // waited for.
        lock.unlock();
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "_cacheBuildInProgress = %d,ControllerInventory.size() = %zu,retryCount = %d",
                     _cacheBuildInProgress.load() ? 1 : 0, shown, tries);
        // Each try waits its 5 seconds, the last one too: 15 seconds in all;
        // a stop ends the wait.
        if (!qroManagerLoop::pause(5) || ++tries == 3)
            return false;
        lock.lock();
    }
    // cache_lock is still held from here to the return, so no build runs while the controllers are
    // queried.
    for (size_t i = 0; i < factories().size(); ++i) {
        std::vector<IqroStorageController*> controllers;
        factories()[i]->getControllers(QRO_STORAGE_FAMILY_ANY, controllers);
        bool enabled = true;
        for (IqroStorageController* controller : controllers) {
            if (!controller->isEventsEnabled()) {
                enabled = false;
                break;
            }
        }
        // Covers the whole list even if the search stopped early, because each controller was
        // handed out.
        for (IqroStorageController* controller : controllers)
            controller->release();
        if (!enabled) {
            qrolog::line(qrolog::Level::Info, MODULE, __LINE__,
                         "LSI Events are disabled.Hence Storage Controllers is%39spartially functional.", "");
            return false;
        }
    }
    return true;
}

bool SASResourceManager::isControllerModelSupported(uint32_t pciId, uint32_t subsystemId) {
    for (IqroStorageControllerFactory* factory : factories()) {
        for (const auto& model : factory->getSupportedControllerModels()) {
            // A model's subsystem id of 0 matches every subsystem: entry (0x10, 0) accepts 0x10
            // with 0x7, while entry (0x10, 0x5) accepts 0x10 only with 0x5.
            if (std::get<0>(model) == pciId && (std::get<1>(model) == 0 || std::get<1>(model) == subsystemId))
                return true;
        }
    }
    return false;
}

int SASResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    (void)records;
    return 0;
}

// Types 0 and 1 both select the controllers. The result points at the member itself, so reading
// the list through it requires cache_lock; comparing it with null does not.
qroSharedRecordTexts* SASResourceManager::currentListOfType(int type) {
    switch (type) {
    case 0:
    case 1: return &ControllerInventory;
    case 2: return &DiskInventory;
    case 3: return &LogicalDiskInventory;
    case 4: return &StorageEnclosureInventory;
    default: return nullptr;
    }
}

// Must map the types as currentListOfType does; the lists are read under prevInventoryLock.
qroSharedRecordTexts* SASResourceManager::previousListOfType(int type) {
    switch (type) {
    case 0:
    case 1: return &PrevControllerInventory;
    case 2: return &PrevDiskInventory;
    case 3: return &PrevLogicalDiskInventory;
    case 4: return &PrevStorageEnclosureInventory;
    default: return nullptr;
    }
}

int SASResourceManager::getInventoryJsonObject2(int type, std::vector<Json::Value>& records) {
    qroSharedRecordTexts texts;
    int result = handOutTexts(type, texts);
    if (currentListOfType(type) == nullptr)
        return result;  // an unsupported type leaves the caller's records alone
    // A supported type without an inventory therefore yields an empty vector, not the caller's old
    // records.
    records.clear();
    if (texts != nullptr)
        qroJsonAggregator::readRecordTexts(*texts, records);
    return result;
}

int SASResourceManager::getInventoryJsonTexts(int type, qroSharedRecordTexts& texts) {
    // Type 0 is left to the base class here, unlike in getInventoryJsonObject2, where it means the
    // controllers.
    if (type == 0)
        return qroResourceManager::getInventoryJsonTexts(type, texts);
    return handOutTexts(type, texts);
}

// Returns 0 with the current list or 1 with the previous one, and does not wait for a running
// build. An unsupported type leaves texts unchanged.
int SASResourceManager::handOutTexts(int type, qroSharedRecordTexts& texts) {
    debug(__LINE__, "reached getInventoryJsonObject2");
    if (_cacheBuildInProgress.load()) {
        debug(__LINE__, "Cache build is in progress. Returning previously saved inventory.");
        fetchPrevInventoryOfType(type, texts);
        return 1;
    }
    std::unique_lock<std::mutex> lock(cache_lock, std::try_to_lock);
    // The lock can also be held by another reader or by isRunning; the previous list is served
    // then too.
    if (!lock.owns_lock()) {
        debug(__LINE__, "Cache build is in progress. Returning previously saved inventory. ");
        fetchPrevInventoryOfType(type, texts);
        return 1;
    }
    // Shared, not copied: a build replaces the lists, never changes them.
    if (const qroSharedRecordTexts* current = currentListOfType(type))
        texts = *current;
    else
        debug(__LINE__, "Unsupported inventory type");
    lock.unlock();
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "returning Inventory size: %zu", qroRecordCount(texts));
    return 0;
}

void SASResourceManager::fetchPrevInventoryOfType(int type, qroSharedRecordTexts& texts) {
    // Needed because a build may be replacing these pointers at the same moment.
    std::lock_guard<std::mutex> lock(prevInventoryLock);
    if (const qroSharedRecordTexts* previous = previousListOfType(type))
        texts = *previous;
    else
        debug(__LINE__, "Unsupported inventory type");
}

void SASResourceManager::backupInventory() {
    // The build renders the current lists afresh under cache_lock, so they
    // move to the previous ones instead of being copied.
    std::lock_guard<std::mutex> lock(prevInventoryLock);
    // After builds A and B the previous lists hold A; when the third build starts they take B,
    // which readers get until it ends. During the first build they are still null.
    PrevControllerInventory = std::move(ControllerInventory);
    PrevDiskInventory = std::move(DiskInventory);
    PrevLogicalDiskInventory = std::move(LogicalDiskInventory);
    PrevStorageEnclosureInventory = std::move(StorageEnclosureInventory);
    ControllerInventory.reset();
    DiskInventory.reset();
    LogicalDiskInventory.reset();
    StorageEnclosureInventory.reset();
}
