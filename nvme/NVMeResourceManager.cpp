/*
 * Runs a loop that keeps JSON texts of the host's NVMe controllers and drives current and follows
 * the drives' health. The thread that enters init stays in startInventory, where a timed wait on
 * rm_cond leads to a full rebuild in cacheBuild, a lighter poll in pollDevices, or the exit. Other
 * threads ask for a rebuild or a stop through flags tied to rm_cmutex. Readers go through
 * handOutTexts, which gives the current lists under cache_lock or, when that is taken, the
 * previous ones under prevInventoryLock. Where those two locks nest, cache_lock comes first.
 */
#include "nvme/NVMeResourceManager.h"

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <ctime>
#include <numeric>
#include <pthread.h>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "core/qroEvent.h"
#include "core/qroEventHandler.h"
#include "core/qroJsonAggregator.h"
#include "core/qroManagerLoop.h"
#include "nvme/qroNvmeOutputParser.h"
#include "storage/sas/qroStorageJson.h"

namespace {

const char* const MODULE = "NVMe_RM";
const char* const CACHE_KIND = "NVMeControllers";
// Counted in loop seconds. It also bounds waitStep, so a single wait is never longer than this.
const long long POLL_SECONDS = 10;
// A pause follows each of the three tries, so the pauses alone let isRunning take 15 seconds
// before it answers false.
const long long IS_RUNNING_TRIES = 3;
const long long IS_RUNNING_RETRY_SECONDS = 5;

// The attribute lets the compiler check the arguments from the third on against the format in the
// second, as it does for printf.
__attribute__((format(printf, 2, 3))) void debug(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qrolog::vline(qrolog::Level::Debug, MODULE, line, format, args);
    va_end(args);
}

bool readWallClock(timespec& now) { return clock_gettime(CLOCK_REALTIME, &now) == 0; }

// The loop's seconds: wall-clock seconds, stretched by the clock scale so a
// shortened wait still counts as its full length.
long long loopSeconds(const timespec& at) {
    const double scale = qroClock::scale();
    if (scale == 1.0)
        return at.tv_sec;
    // Nanoseconds count because a small scale magnifies them: at scale 0.1, 2.5 real seconds
    // become 25 loop seconds. The lower bound of 1e-6 keeps a zero scale from dividing by zero.
    const double seconds = static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
    return static_cast<long long>(seconds / (scale > 1e-6 ? scale : 1e-6));
}

// Loop seconds now; keeps the old value when the clock cannot be read.
void stampNow(long long& stamp) {
    timespec now;
    if (readWallClock(now))
        stamp = loopSeconds(now);
}

// The cast is explicit because the clock's tick may be coarser than a nanosecond, and chrono does
// not convert with loss on its own.
std::chrono::system_clock::time_point toTimePoint(const timespec& at) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
}

// Carries whole seconds out of the nanoseconds so that tv_nsec stays below one billion. For
// example, 5 s 900000000 ns plus 1500 ms gives 1400000000 ns, which becomes 7 s 400000000 ns.
timespec plus(timespec at, std::chrono::milliseconds wait) {
    long long nanoseconds = at.tv_nsec + (wait.count() % 1000) * 1000000LL;
    at.tv_sec += static_cast<time_t>(wait.count() / 1000 + nanoseconds / 1000000000LL);
    at.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    return at;
}

// The casts choose a 64-bit JSON integer for the capacities, since a drive size such as
// 1600000000000 does not fit in 32 bits. The detected size, slot and location go into the nested
// Oem object.
Json::Value driveObject(const qroNVMeDiskInfo& record) {
    Json::Value object(Json::objectValue);
    object["SerialNumber"] = record.getSerialNumber();
    object["PartNumber"] = record.getPartNumber();
    object["Model"] = record.getModel();
    object["CapacityBytes"] = Json::Int64(record.getCapacityBytes());
    object["Protocol"] = record.getProtocol();
    object["MediaType"] = record.getMediaType();
    object["Revision"] = record.getRevision();
    object["Manufacturer"] = record.getManufacturer();
    object["Status"] = qroStorageStatusJson(record);
    Json::Value oem(Json::objectValue);
    oem["CapacityBytesDetected"] = Json::UInt64(record.getCapacityBytesDetected());
    oem["Slot"] = Json::Int(record.getSlot());
    oem["PhysicalLocation"] = record.getPhysicalLocation();
    object["Oem"] = oem;
    return object;
}

// The records of a list as their texts, each logged on one line.
template <typename Record>
qroSharedRecordTexts textsOf(const std::vector<Record>& records, Json::Value (*render)(const Record&),
                             const char* format) {
    // A new list is built on each call and never edited once returned, which is what lets readers
    // keep sharing an older one. The format must take a size_t and then a string, in that order.
    auto texts = std::make_shared<qroRecordTexts>();
    texts->reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        texts->push_back(qroJsonAggregator::writeSingleLine(render(records[i])));
        texts->back().shrink_to_fit();
        if (qrolog::enabled(qrolog::Level::Debug))
            debug(__LINE__, format, i, texts->back().c_str());
    }
    return texts;
}

// The first record of the adapter, or nullptr.
template <typename Record>
const Record* recordOf(const std::vector<Record>& records, const std::string& adapter) {
    // The result points into the caller's vector, so it must not be used after that vector is
    // replaced or resized.
    for (const Record& record : records)
        if (record.getDeviceName() == adapter)
            return &record;
    return nullptr;
}

// Whether both records of an adapter are of the drive with this serial number.
bool sameDrive(const qroStorageControllerInfo* controller, const qroNVMeDiskInfo* drive,
               const std::string& serial) {
    // Both records must exist and carry the serial number; one match is not enough, because the
    // controller and drive lists are searched separately.
    return controller != nullptr && drive != nullptr && controller->getSerialNumber() == serial &&
           drive->getSerialNumber() == serial;
}

// Shared end of real and test events; only the source text tells the two apart, "QRO" for
// generateEvent and "QRO-CLI" for generateTestEvent.
void raise(int eventId, const std::string& physicalLocation, bool isServiceEvent,
           const qroInventoryBase& item, const char* source) {
    qroEvent event(eventId, physicalLocation, "NVMeHBA", isServiceEvent, qroUtils::getTime(),
                   "NotAvailable", item.getVariableData(), source);
    qroEventHandler().generateEvent(event);
}

} // namespace

// The local static is built on the first call, and C++ guarantees that this happens once even when
// threads race for it.
NVMeResourceManager* NVMeResourceManager::getInstance() {
    static NVMeResourceManager instance;
    return &instance;
}

NVMeResourceManager::NVMeResourceManager()
    : inventoryManager(qroNvmeInventoryManager::getInstance()),
      eventManager(qroNvmeEventManager::getInstance()) {}

NVMeResourceManager::~NVMeResourceManager() = default;

// Does not return until the loop ends, and names the calling thread, so it belongs on a thread of
// its own. When a build is already marked as running it returns without starting the loop.
void NVMeResourceManager::init() {
    debug(__LINE__, "Entered init");
    // Named for top -H and the daemon profile.
    pthread_setname_np(pthread_self(), MODULE);
    if (!_cacheBuildInProgress.load())
        startInventory();
}

// The greatest common divisor makes both periods whole multiples of the step, so neither falls due
// in the middle of a wait: an interval of 3600 gives steps of 10 seconds, and one of 25 gives
// steps of 5.
long long NVMeResourceManager::waitStep(long long refreshInterval) {
    return std::gcd(refreshInterval, POLL_SECONDS);
}

// A request overrides the interval. As only a successful build moves lastRefresh, a failed one
// that was due stays due and is tried again after the next timed-out wait.
bool NVMeResourceManager::rebuildDue(long long t, long long lastRefresh, long long refreshInterval,
                                     bool requested) {
    return t - lastRefresh >= refreshInterval || requested;
}

// In whole seconds this means at least 10 have passed: 9 is not yet due, 10 is.
bool NVMeResourceManager::pollDue(long long t, long long lastPoll) {
    return t - lastPoll > POLL_SECONDS - 1;
}

// Holds rm_cmutex while it looks at the flags and lets go of it for builds, polls and the stop
// answer, so that callers can set flags during long device work. Each way out calls
// processResourceManagerStop, because stopResourceManagerJob waits for that answer.
void NVMeResourceManager::startInventory() {
    debug(__LINE__, "reached startInventory");
    const long long refreshInterval = qroConfig::getInstance()->getrefreshInterval(CACHE_KIND);
    debug(__LINE__, "NVMe refresh interval: %ld", static_cast<long>(refreshInterval));
    debug(__LINE__, "NVMe poll interval: %ld", static_cast<long>(POLL_SECONDS));
    const std::chrono::milliseconds step = qroClock::scaledSeconds(waitStep(refreshInterval));

    std::unique_lock<std::mutex> lock(rm_cmutex);
    for (;;) {
        // Checked at the top of each turn, so a stop raised while the loop was working, when
        // nobody waited on rm_cond, is still noticed before the next wait.
        if (stopNVMe.load()) {
            refreshCache = false;
            lock.unlock();
            processResourceManagerStop();
            return;
        }
        // Catches a rebuild requested while the loop was busy, whose notification found no waiter.
        // Clearing the flag before the build means that a request arriving during it leads to
        // another build.
        if (refreshCache) {
            refreshCache = false;
            lock.unlock();
            cacheBuild();
            // Answers kept from the build must go before the loop moves on, or a later poll could
            // be given old readings.
            nvmeController.forgetBuildAnswers();
            lock.lock();
            continue;
        }
        timespec now;
        if (!readWallClock(now)) {
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "Failed to get current time! (errno: %d)", errno);
            lock.unlock();
            // A stop that comes later must not wait for a loop that is gone.
            processResourceManagerStop();
            return;
        }
        // Wait until a fixed wall-clock time rather than for a duration, because the same deadline
        // serves below as the current time.
        const timespec deadline = plus(now, step);
        if (rm_cond.wait_until(lock, toTimePoint(deadline)) == std::cv_status::timeout) {
            // Uses the planned deadline, not the moment of waking, so a slightly late wake-up does
            // not shift the due times.
            const long long t = loopSeconds(deadline);
            const bool rebuild = rebuildDue(t, lastRefreshTime, refreshInterval, refreshCache);
            const bool poll = pollDue(t, lastPollTime);
            // Both flags are read, and the request cleared, before the lock is released; a request
            // that comes after this point stays set for the next turn.
            refreshCache = false;
            const bool stop = stopNVMe.load();
            lock.unlock();
            if (stop) {
                processResourceManagerStop();
                return;
            }
            if (rebuild)
                cacheBuild();
            // A poll in a build's turn reads what the build just read.
            if (poll)
                pollDevices(rebuild);
            nvmeController.forgetBuildAnswers();
        } else {
            // Woken before the deadline by a request, a stop or a spurious wake-up. Only a
            // requested build runs here; with neither flag set, the loop just waits again.
            const bool rebuild = refreshCache;
            const bool stop = stopNVMe.load();
            refreshCache = false;
            lock.unlock();
            if (stop) {
                processResourceManagerStop();
                return;
            }
            if (rebuild)
                cacheBuild();
            nvmeController.forgetBuildAnswers();
        }
        lock.lock();
    }
}

void NVMeResourceManager::stopResourceManagerJob() {
    debug(__LINE__, "Resource manager stop called.");
    // With the count at zero, isRunning answers true at its next check instead of going on with
    // its retries.
    numControllers.store(0);
    {
        // The flag is set under the loop's mutex so that the notification cannot fall between the
        // loop's check of the flag and the start of its wait, where it would be lost until the
        // deadline.
        std::lock_guard<std::mutex> lock(rm_cmutex);
        stopNVMe.store(true);
        nvmeController.notifyNvmeRMStop();
        rm_cond.notify_all();
    }
    debug(__LINE__, "Signalled for stop.");
    // Backstop of the handshake: the loop answers after the adapter in
    // progress, whose commands a stop kills.
    qroManagerLoop::awaitStopAcknowledgement(rmstop_cmutex, rmstop_cond, condSignal, MODULE, __LINE__,
                                             "The NVMe loop did not acknowledge the stop within %lld ms.");
    debug(__LINE__, "Resource manager stopped.");
}

// Counterpart of awaitStopAcknowledgement: both use the same mutex, condition and flag, so the
// answer also reaches a stop that begins after the loop has ended.
void NVMeResourceManager::processResourceManagerStop() {
    debug(__LINE__, "Resource manager stop in progress.");
    qroManagerLoop::acknowledgeStop(rmstop_cmutex, rmstop_cond, condSignal);
}

// Answers true when controller records exist and no build is running, and also when no controllers
// are counted, since there is then nothing to wait for. It retries only while controllers are
// counted but no records are available.
bool NVMeResourceManager::isRunning() {
    for (long long attempt = 0; attempt < IS_RUNNING_TRIES; ++attempt) {
        size_t shown = 0;
        {
            // cacheBuild keeps this lock for its whole length, so the call blocks until a running
            // build is over.
            std::lock_guard<std::mutex> lock(cache_lock);
            if (!_cacheBuildInProgress.load() && qroRecordCount(ControllerInventory) != 0)
                return true;
            if (numControllers.load() <= 0)
                return true;
            shown = qroRecordCount(ControllerInventory);
        }
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "_cacheBuildInProgress = %d,ControllerInventory.size() =%zu, retryCount = %d",
                     _cacheBuildInProgress.load() ? 1 : 0, shown, static_cast<int>(attempt));
        if (!qroManagerLoop::pause(IS_RUNNING_RETRY_SECONDS))
            return false;  // the managers are stopping
    }
    return false;
}

bool NVMeResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "NVMe RM cache status %d", MODULE, __LINE__);
}

// Passes rm_cond along with the flag, so the loop can wake at once rather than at its next
// deadline.
void NVMeResourceManager::invalidateInventoryCache() {
    debug(__LINE__, "Invalidating inventory cache.");
    qroManagerLoop::request(rm_cmutex, refreshCache, &rm_cond);
    debug(__LINE__, "Inventory cache invalidated.");
}

// Passes no condition, unlike invalidateInventoryCache: the flag starts no build and is handed to
// finishCacheBuild after the next one that succeeds.
void NVMeResourceManager::sendInventorytToRMCOnCacheBuild() {
    debug(__LINE__, "Signalling for inventory push to RMC on cache build.");
    qroManagerLoop::request(rm_cmutex, sendInventoryToRMC);
    debug(__LINE__, "Signalled inventory push.");
}

// Holds cache_lock during the device reads. Readers do not wait for it, because handOutTexts sees
// the flag or fails to get the lock and turns to the copy saved by the first backupInventory.
void NVMeResourceManager::cacheBuild() {
    debug(__LINE__, "Building storage cache.");
    {
        std::lock_guard<std::mutex> lock(cache_lock);
        _cacheBuildInProgress.store(true);
        backupInventory();
        // The record lists are replaced only by a build that succeeds; a
        // failed one still ends, so readers and polls go on with the lists.
        if (getInventory() < 0) {
            _cacheBuildInProgress.store(false);
            return;
        }
        // The build is over: readers need nothing older than its lists.
        backupInventory();
        _cacheBuildInProgress.store(false);
        // Reached only on success, so the refresh interval counts from the end of the last good
        // build.
        stampNow(lastRefreshTime);
    }
    // Runs after cache_lock is released, so readers can already get the new lists while the push
    // is requested.
    finishCacheBuild("NVMeRM requesting cache push", MODULE, __LINE__, rm_cmutex, sendInventoryToRMC);
}

// Returns 0 once new records and texts are in place, or -1 with the stored ones untouched.
// Everything is collected in local lists first, so a stop halfway through leaves no mixed
// inventory.
int NVMeResourceManager::getInventory() {
    std::vector<std::string> names;
    const int status = nvmeController.discoverNvmeControllers(names);
    if (status != 0) {
        // A listing that failed says nothing about the adapters: the last
        // records and JSON stay until a listing succeeds.
        if (listingFailures.admit("listing"))
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "Error occurred in identifying NVMe instances. (%s; failed builds in a row: %llu)",
                         qroNvmeRound::statusText(status).c_str(), listingFailures.count("listing"));
        return -1;
    }
    listingFailures.reset("listing");
    // Updated before the drives are read, so after a pass that was cut short the count may already
    // differ from the stored records.
    numControllers.store(static_cast<int>(names.size()));
    // The flag keeps a host without NVMe drives from logging the same warning on every build.
    if (names.empty() && !warningMessageLoggedAlready) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "discoverNvmeControllers() completed, zero NVMe cards identified");
        warningMessageLoggedAlready = true;
    }
    // No adapters is an inventory too: drives that vanished leave it.
    std::vector<qroStorageControllerInfo> controllers;
    if (nvmeController.discoverControllerInventory(controllers, names) < 0)
        return -1;
    std::vector<qroNVMeDiskInfo> drives;
    if (nvmeController.discoverPhysicalDiskInventory(drives, names) < 0)
        return -1;
    // Has to come before the two saves, since it takes the earlier records from the store that
    // they replace.
    keepLastRecordsOfFailedReads(names, controllers, drives);
    inventoryManager->saveControllerInventory(std::move(controllers));
    inventoryManager->savePhysicalDiskInventory(std::move(drives));
    const qroNvmeInventoryManager::View saved = inventoryManager->inventory();
    debug(__LINE__, "controllerList : size is %d", static_cast<int>(saved.controllers.size()));
    debug(__LINE__, "diskList size is %d", static_cast<int>(saved.drives.size()));
    createJsonStringUsingJsonCpp(saved);
    return 0;
}

void NVMeResourceManager::keepLastRecordsOfFailedReads(
    const std::vector<std::string>& names, std::vector<qroStorageControllerInfo>& controllers,
    std::vector<qroNVMeDiskInfo>& drives) {
    // Read in place: the store changes only once this build's lists are saved.
    const qroNvmeInventoryManager::View last = inventoryManager->inventory();
    // Relies on the three lists having the same order, with entry i of each belonging to names[i];
    // the size checks stop at the shortest.
    for (size_t i = 0; i < names.size() && i < controllers.size() && i < drives.size(); ++i) {
        if (!nvmeController.readFailed(names[i]))
            continue;
        const qroStorageControllerInfo* controller = recordOf(last.controllers, names[i]);
        const qroNVMeDiskInfo* drive = recordOf(last.drives, names[i]);
        if (controller == nullptr || drive == nullptr)
            continue;  // never read whole: what this build read is all there is
        debug(__LINE__, "Keeping the last known records of %s", names[i].c_str());
        // Both records are replaced together, so an adapter never shows an old controller beside a
        // new drive.
        controllers[i] = *controller;
        drives[i] = *drive;
    }
}

// Only pointers are copied, so the lock is held briefly. It is separate from cache_lock so that
// readers can fetch this copy while a build holds the other.
void NVMeResourceManager::backupInventory() {
    // The lists are shared and never changed, only replaced: no copy.
    std::lock_guard<std::mutex> lock(prevInventoryLock);
    prevControllerInventory = ControllerInventory;
    prevDiskInventory = DiskInventory;
}

// Types 0 and 1 both mean controllers and 2 means drives; for another type the caller's pointer
// stays as it was.
void NVMeResourceManager::fetchPrevInventoryOfType(int type, qroSharedRecordTexts& texts) {
    std::lock_guard<std::mutex> lock(prevInventoryLock);
    if (type == 0 || type == 1)
        texts = prevControllerInventory;
    else if (type == 2)
        texts = prevDiskInventory;
    else
        debug(__LINE__, "Unsupported inventory type");
}

void NVMeResourceManager::pollDevices() { pollDevices(false); }

// Works from the shared lists taken at the start and holds no cache_lock while it reads the
// drives, so slow devices do not hold up readers. With withBuildAnswers set, the health reads may
// use what the build of the same turn collected.
void NVMeResourceManager::pollDevices(bool withBuildAnswers) {
    debug(__LINE__, "Polling devices.");
    // Shared, not copied: a health change replaces the current lists only.
    const qroNvmeInventoryManager::Lists polled = inventoryManager->backup();
    const std::vector<qroStorageControllerInfo>& controllers = *polled.controllers;
    const std::vector<qroNVMeDiskInfo>& drives = *polled.drives;
    if (!controllers.empty() && stopNVMe.load())
        return;
    for (size_t i = 0; i < controllers.size(); ++i) {
        const qroStorageControllerInfo& controller = controllers[i];
        const std::string adapter = controller.getDeviceName();
        // Paired by adapter name: serial numbers may be empty or repeat.
        const qroNVMeDiskInfo* drive = recordOf(drives, adapter);
        if (drive == nullptr) {
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "NVMe drive inventory for %s not found", adapter.c_str());
        } else {
            qroNvmeSmartInfo smart;
            // An unreadable log is no news: the last known health stays.
            if (nvmeController.fetchNVMeHealthInfo(adapter, smart, withBuildAnswers))
                trackHealth(adapter, controller, *drive, smart);
        }
        // Not checked after the last adapter, when the reading is done and only the bookkeeping
        // remains. A stop seen earlier leaves lastPollTime and the texts as they were.
        if (i + 1 < controllers.size() && stopNVMe.load())
            return;
    }
    stampNow(lastPollTime);
    // Taken only now, to swap the texts. A reader that arrives meanwhile fails its try_lock and
    // gets the previous copy.
    std::lock_guard<std::mutex> lock(cache_lock);
    const qroNvmeInventoryManager::View records = inventoryManager->inventory();
    inventoryManager->backupCurrentInventory();
    createJsonStringUsingJsonCpp(records);
    // Outside a build the copy for readers that cannot take the lock is the
    // current one; after a failed build they keep the copy from its start.
    if (!_cacheBuildInProgress.load())
        backupInventory();
}

// Guards against a drive swapped under the same adapter name. If the polled records say A, the log
// says B and the last build also found B, the reading is compared with the build's records; if
// neither says B, it is dropped, so no event mixes two drives.
void NVMeResourceManager::trackHealth(const std::string& adapter,
                                      const qroStorageControllerInfo& controller,
                                      const qroNVMeDiskInfo& drive, const qroNvmeSmartInfo& smart) {
    // A reading is compared only with the stored health of the same drive:
    // the adapter's polled records, or those of the last build, which first
    // saw the drive under this name and read its health to start from.
    if (sameDrive(&controller, &drive, smart.serialNumber)) {
        if (eventManager->trackStatusChange(controller, drive, smart))
            inventoryManager->updateInventory(adapter, smart);
        return;
    }
    const qroNvmeInventoryManager::View current = inventoryManager->inventory();
    const qroStorageControllerInfo* built = recordOf(current.controllers, adapter);
    const qroNVMeDiskInfo* builtDrive = recordOf(current.drives, adapter);
    if (!sameDrive(built, builtDrive, smart.serialNumber)) {
        debug(__LINE__,
              "NVMe adapter %s holds the drive [%s], not the drive [%s] of its records; its health "
              "is followed from the next build on",
              adapter.c_str(), qroNvmeOutputParser::printable(smart.serialNumber).c_str(),
              qroNvmeOutputParser::printable(controller.getSerialNumber()).c_str());
        return;
    }
    // Taken as copies before the update replaces the lists that current shows.
    if (eventManager->trackStatusChange(*built, *builtDrive, smart))
        inventoryManager->updateInventory(adapter, smart);
}

// Replaces the list pointers and leaves the old lists intact for readers that still hold them.
// Both callers here reach it with cache_lock held, which handOutTexts relies on.
void NVMeResourceManager::createJsonStringUsingJsonCpp(
    const qroNvmeInventoryManager::View& records) {
    // Rebuilt from the current records every time, so an empty list empties
    // the inventory of its kind.
    ControllerInventory = textsOf<qroStorageControllerInfo>(
        records.controllers, qroStorageControllerJson, "Printing controller instance %zu:    %s");
    DiskInventory =
        textsOf<qroNVMeDiskInfo>(records.drives, driveObject, "Printing disk instance %zu:    %s");
}

int NVMeResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    (void)records;
    return 0;
}

// Returns 0 for current records and 1 for the previous ones. For a supported type the caller's
// vector is emptied first, so when no list has been built yet it comes back empty.
int NVMeResourceManager::getInventoryJsonObject2(int type, std::vector<Json::Value>& records) {
    qroSharedRecordTexts texts;
    int result = handOutTexts(type, texts);
    if (type < 0 || type > 2)
        return result;  // an unsupported type leaves the caller's records alone
    records.clear();
    if (texts != nullptr)
        qroJsonAggregator::readRecordTexts(*texts, records);
    return result;
}

// Type 0, which handOutTexts would answer with the controller texts, goes to the base class here.
int NVMeResourceManager::getInventoryJsonTexts(int type, qroSharedRecordTexts& texts) {
    if (type == 0)
        return qroResourceManager::getInventoryJsonTexts(type, texts);
    return handOutTexts(type, texts);
}

// Never waits for a build: a set flag or a failed try_lock leads to the previous copy and a result
// of 1. A drive request during a build, for example, gets prevDiskInventory.
int NVMeResourceManager::handOutTexts(int type, qroSharedRecordTexts& texts) {
    debug(__LINE__, "reached getInventoryJsonObject2");
    std::unique_lock<std::mutex> lock(cache_lock, std::defer_lock);
    if (_cacheBuildInProgress.load() || !lock.try_lock()) {
        debug(__LINE__, "Cache build is in progress. Returning previously saved inventory.");
        fetchPrevInventoryOfType(type, texts);
        return 1;
    }
    if (type == 0 || type == 1)
        texts = ControllerInventory;
    else if (type == 2)
        texts = DiskInventory;
    // The caller's pointer now shares ownership of the list, so a later rebuild cannot take it
    // away and the lock is no longer needed.
    lock.unlock();
    debug(__LINE__, "returning Inventory size: %zu", qroRecordCount(texts));
    return 0;
}

void NVMeResourceManager::generateEvent(int eventId, std::string physicalLocation,
                                        bool isServiceEvent, qroInventoryBase& item) {
    raise(eventId, physicalLocation, isServiceEvent, item, "QRO");
}

// Fills a made-up record that suits the event id, a controller for 835 to 837 and a drive for 538
// to 540, and sends it the way real events go. Other ids are only logged.
void NVMeResourceManager::generateTestEvent(int eventId, std::string physicalLocation,
                                            bool isServiceEvent) {
    if (eventId >= 835 && eventId <= 837) {
        qroStorageControllerInfo record;
        record.setModel("Intel Corporation Optane DC P4800X series");
        record.setSerialNumber("ZKMV382915RT406DQW");
        record.setFirmwareVersion("5.0.0.1139");
        record.setProtocol("NVMe");
        record.setManufacturer("Intel Corporation");
        const std::string platform = qroUtils::getPlatformFamily();
        // Event 836 gets this description on every platform. For 835 and 837 the platform decides,
        // and one that is not listed leaves the description unset.
        if (eventId == 836 || platform == "1590PID03020102" || platform == "1590PID03020101")
            record.setDescription("PCI 0000:00:17.0 r001i01s00");
        else if (platform == "1590PID02020001")
            record.setDescription("PCI 0000:00:17.0 r001u01p0i00");
        record.setPhysicalLocation(physicalLocation);
        record.setEventInfoString("Injected Event");
        raise(eventId, physicalLocation, isServiceEvent, record, "QRO-CLI");
    } else if (eventId >= 538 && eventId <= 540) {
        qroNVMeDiskInfo record;
        record.setSerialNumber("ZKMV382915RT406DQW");
        record.setModel("VN004820RQXPL");
        record.setRevision("7QLMRZD2");
        record.setProtocol("NVMe");
        record.setManufacturer("Intel Corporation");
        record.setCapacityBytes(1000204886016LL);
        record.setCapacityBytesDetected(1600000000000ULL);
        record.setSlot(2);
        record.setPhysicalLocation(physicalLocation);
        record.setEventInfoString("Injected Event");
        raise(eventId, physicalLocation, isServiceEvent, record, "QRO-CLI");
    } else {
        debug(__LINE__, "No NVMe test event for id %d", eventId);
    }
}
