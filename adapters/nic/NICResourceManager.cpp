/*
 * Keeps the host's Ethernet interface records current and turns their state changes into events.
 * init enters startInventory, a loop that stays on the manager's thread and calls cacheBuild when
 * the refresh interval has run out or a link poll sees a change. A build discovers the interfaces,
 * makes the old records the previous ones, renders the JSON texts and then compares both record
 * lists. mlock covers the records for the whole build and prevInventoryLock, taken after it, the
 * previous ones; rm_cmutex guards the loop's wait. stopNIC ends both the loop and a running
 * discovery.
 */
#include "adapters/nic/NICResourceManager.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "adapters/nic/NICLoopClock.h"
#include "adapters/nic/NICPhysicalAdapter.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroHardwarePciList.h"
#include "common/qroLogLine.h"
#include "common/qroSystemInterfaceFactory.h"
#include "common/qroUtils.h"
#include "core/qroEventHandler.h"
#include "core/qroJsonAggregator.h"
#include "core/qroManagerLoop.h"

using qrolog::Level;

namespace {

const char* const MODULE = "NIC_RM";
const char* const CACHE_KIND = "EthernetDevices";
const long long WAIT_SECONDS = 10;
const int64_t DEFAULT_INTERVAL = 30;
const int TRIES = 3;
const long long RETRY_SECONDS = 5;

// One wait of the loop; never shorter than a millisecond, so that a zero
// time scale cannot make the loop spin.
std::chrono::milliseconds loopWait() {
    std::chrono::milliseconds wait = qroClock::scaledSeconds(WAIT_SECONDS);
    return wait.count() < 1 ? std::chrono::milliseconds(1) : wait;
}

// One wait of the loop on rm_cond (lock held); true when it ran out with no
// stop requested. Through the clock seam, so that tests can end it by hand.
bool waitStep(std::unique_lock<std::mutex>& lock) {
    // The end is fixed once before the loop, so a wakeup without a stop goes back to waiting for
    // the remaining time instead of starting a fresh wait.
    const qroClock::TimePoint until = qroClock::now() + loopWait();
    while (!NICResourceManager::stopNIC)
        if (qroClock::waitUntil(NICResourceManager::rm_cond, lock, until))
            return !NICResourceManager::stopNIC;
    return false;
}

// Seconds of the loop's clock; keeps fallback when the clock cannot be read.
time_t loopSeconds(time_t fallback) {
    // Callers choose the fallback by what a failed clock should mean: startInventory passes a time
    // that lets it go on, cacheBuild passes the old refresh time so that it stays unchanged.
    timespec now;
    return NICLoopClock::active().read(now) == 0 ? now.tv_sec : fallback;
}

// Says that a build ends with the records of the one before.
void keepPreviousRecords(size_t count) {
    qrolog::line(Level::Warning, MODULE, __LINE__, "Keeping the %zu interface records of the previous build.", count);
}

} // namespace

std::vector<PhyAdapterInventory> NICResourceManager::_NICInfo;
std::vector<PhyAdapterInventory> NICResourceManager::_prevNICInfo;
std::mutex NICResourceManager::mlock;
std::mutex NICResourceManager::prevInventoryLock;
std::mutex NICResourceManager::rm_cmutex;
std::condition_variable NICResourceManager::rm_cond;
std::atomic<bool> NICResourceManager::stopNIC{false};
// Starts as true so that the loop's first pass skips the wait and builds at once.
bool NICResourceManager::refreshCache = true;
bool NICResourceManager::checkNICState = false;
// Zero means that no build has recorded its time yet, and startInventory then skips its check for
// a recent refresh.
time_t NICResourceManager::lastRefreshTime = 0;
bool NICResourceManager::pollFailureSaid = false;

NICResourceManager* NICResourceManager::getInstance() {
    static NICResourceManager instance;
    return &instance;
}

NICResourceManager::NICResourceManager() = default;
NICResourceManager::~NICResourceManager() = default;

// Must run on the manager's own thread: it names the calling thread, and startInventory returns
// only on a stop or when the cache was just refreshed. With records already present no loop is
// started.
void NICResourceManager::init() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Initializing NICRM");
    // So that top -H and the daemon profile can tell this thread's share.
    pthread_setname_np(pthread_self(), MODULE);
    bool empty;
    {
        // The lock ends with this block because startInventory leads to cacheBuild, which locks
        // the same non-recursive mutex on this thread.
        std::lock_guard<std::mutex> lock(mlock);
        empty = _NICInfo.empty();
    }
    if (empty)
        startInventory();
}

void NICResourceManager::startInventory() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Entry startInventory");
    if (lastRefreshTime != 0) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Attempting to refresh Cache.");
        // An unreadable clock yields lastRefreshTime + 3, a difference of exactly 3.0, so the loop
        // still starts. With a readable clock, a build that ended 2 seconds ago makes this call
        // return without entering the loop.
        if (difftime(loopSeconds(lastRefreshTime + 3), lastRefreshTime) < 3.0) {
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "cache was recently refreshed. skipping the current refresh cycle");
            return;
        }
    }
    int64_t interval = qroConfig::getInstance()->getrefreshInterval(CACHE_KIND);
    // An interval of zero or less would make every wait end in a build, so it falls back to 30
    // seconds.
    if (interval < 1)
        interval = DEFAULT_INTERVAL;

    // At most one link poll per build: at the first timed-out wait after
    // it, when that wait began in the second the build ended in. A build
    // whose comparison, events or push carried it past that second has no
    // poll; its next build comes on the grid all the same.
    bool firstWaitAfterBuild = false;
    // Held while the flags are read and during the wait, but released for a build or poll, so that
    // a stop can be requested while host commands run.
    std::unique_lock<std::mutex> lock(rm_cmutex);
    for (;;) {
        if (!stopNIC && !refreshCache) {
            timespec now;
            if (NICLoopClock::active().read(now) != 0) {
                // Wait one step and read again: a clock that failed once
                // must not end the inventory for good.
                qrolog::line(Level::Error, MODULE, __LINE__, "Failed to get current time! (errno: %d)", errno);
                waitStep(lock);
            } else {
                // The deadline is computed before the wait and used afterwards in place of a
                // second clock reading, so a late wakeup does not disturb the exact comparison
                // with WAIT_SECONDS below.
                const time_t deadline = now.tv_sec + WAIT_SECONDS;
                if (waitStep(lock)) {
                    // With an interval of 30 and a build that ended at second 100, waits beginning
                    // at 100, 110 and 120 give 10, 20 and 30: the first asks for a link poll, the
                    // second for nothing, the third for a build. Had the first wait begun at 101,
                    // elapsed would be 11 and no poll would follow.
                    const time_t elapsed = deadline - lastRefreshTime;
                    if (interval <= elapsed)
                        refreshCache = true;
                    else if (firstWaitAfterBuild && elapsed == WAIT_SECONDS)
                        checkNICState = true;
                    firstWaitAfterBuild = false;
                }
            }
        }
        // Copied under the lock, so the decision to return matches the state in which the wait
        // ended.
        const bool stop = stopNIC;
        lock.unlock();
        if (stop)
            return;
        if (refreshCache) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "Refreshing Ethernet cache");
            refreshCache = false;
            cacheBuild();
            firstWaitAfterBuild = true;
        } else if (checkNICState) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "Polling for interface link state change.");
            checkNICState = false;
            // The poll only detects a change; the full build that follows refreshes the records
            // and raises the events. It also counts as a build for the next poll.
            if (checkLinkState()) {
                cacheBuild();
                firstWaitAfterBuild = true;
            }
        }
        lock.lock();
    }
}

void NICResourceManager::stopResourceManagerJob() {
    qrolog::line(Level::Info, MODULE, __LINE__, "Resource manager stop called.");
    qroManagerLoop::request(rm_cmutex, stopNIC, &rm_cond);
    qrolog::line(Level::Info, MODULE, __LINE__, "Signalled for stop.");
}

void NICResourceManager::cacheBuild() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Building NIC Cache");
    // Read before the build begins, so that nothing the build does can decide whether its own
    // result is compared.
    const bool compare = cacheReady.load();
    {
        // Held across discovery and rendering, host commands included, so code that takes mlock
        // never sees new records beside old JSON texts. Such callers wait until the build ends.
        std::lock_guard<std::mutex> lock(mlock);
        cache.beginBuild();
        getInventory();
        createJsonStringUsingJsonCpp();
        cache.endBuild();
        // If the clock cannot be read, the time of the earlier build stays, and the next build
        // comes sooner than a full interval after this one.
        lastRefreshTime = loopSeconds(lastRefreshTime);
        pollFailureSaid = false;
    }
    // Runs after the block above because it locks mlock itself.
    if (compare)
        compareStatusAndGenerateEvent();
    finishCacheBuild("NICRM requesting cache push", MODULE, __LINE__);
    qrolog::line(Level::Debug, MODULE, __LINE__, "Exiting CacheBuild");
}

// The caller must hold mlock, since _NICInfo is read or replaced here while only prevInventoryLock
// is taken.
void NICResourceManager::backupInventory(std::vector<PhyAdapterInventory>* replacement) {
    // The JSON list's copy is taken by the record cache as the build begins.
    std::lock_guard<std::mutex> keep(prevInventoryLock);
    if (!replacement) {
        _prevNICInfo = _NICInfo;
        return;
    }
    // The order matters: the current records must move to the previous list before the replacement
    // overwrites them.
    _prevNICInfo = std::move(_NICInfo);
    _NICInfo = std::move(*replacement);
}

int NICResourceManager::getInventory() {
    {
        // Refilled as the discovery ends, and read only under mlock, which
        // the build holds: no need to keep a third list meanwhile.
        std::lock_guard<std::mutex> keep(prevInventoryLock);
        // Swapping with an empty temporary releases the memory, whereas clear() would keep the
        // capacity.
        std::vector<PhyAdapterInventory>().swap(_prevNICInfo);
    }
    std::vector<PhyAdapterInventory> found;
    // A failed discovery passes null, so a partly filled found is dropped and the old records are
    // copied to the previous list. Both lists then start out equal and the failure itself looks
    // like no change.
    backupInventory(discoverInterfaces(found) ? &found : nullptr);
    return 0;
}

// Needs mlock held by the caller, as it reads _NICInfo. One unusable row is skipped, but a stop or
// a killed command gives up the whole result, so that interfaces not yet reached do not vanish
// from the records.
bool NICResourceManager::discoverInterfaces(std::vector<PhyAdapterInventory>& found) {
    std::vector<std::vector<std::string>> rows;
    if (getInterfaceDetails(rows) != 0) {
        // The records of the last good build stay, so the next build still
        // sees a change that happened across this one.
        keepPreviousRecords(_NICInfo.size());
        return false;
    }
    if (rows.empty()) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "No NIC found!");
        return false;
    }
    qroSystemInterfaceFactory::getSystemInterface()->refreshHardwarePCIDetails();
    // Read once after the refresh and shared by the rows, so that all records of a build rest on
    // the same saved list.
    const qroHardwarePciList pciList = qroHardwarePciList::saved();
    found.reserve(rows.size());
    std::set<std::string> names, repeated;
    NICPhysicalAdapter adapter;
    for (std::vector<std::string>& row : rows) {
        // Copied, because the row is moved into the discovery below while the name is still needed
        // for the log.
        const std::string name = row[0];
        if (!names.insert(name).second) {
            // A second record of a name would be compared with the first.
            if (repeated.insert(name).second)
                qrolog::line(Level::Warning, MODULE, __LINE__,
                             "Interface %.64s is listed more than once; its first row counts.", name.c_str());
            continue;
        }
        if (stopNIC) {
            qrolog::line(Level::Info, MODULE, __LINE__, "Stop requested; interface discovery ended before %.64s.",
                         name.c_str());
            keepPreviousRecords(_NICInfo.size());
            return false;
        }
        PhyAdapterInventory record;
        // Each row goes with its discovery, as the records take its place.
        const int result = adapter.discoverPhyAdapterInventory(record, std::move(row), pciList);
        if (result == NICPhysicalAdapter::COMMAND_KILLED) {
            // The next interface's command would most likely hang as well.
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "Interface discovery ended at %s, whose command was killed or refused.", name.c_str());
            keepPreviousRecords(_NICInfo.size());
            return false;
        }
        // The remaining negative result is NOT_USABLE, which concerns this interface alone.
        if (result < 0)
            continue;
        if (result == NICPhysicalAdapter::FIRMWARE_UNKNOWN) {
            // The match is by interface name. Carrying the last known version over keeps a failed
            // firmware query from blanking it in the inventory; an interface without an earlier
            // record keeps what discovery left.
            auto known = std::find(_NICInfo.begin(), _NICInfo.end(), record);
            if (known != _NICInfo.end())
                record.setFirmVersion(known->getFirmVersion());
        }
        found.push_back(std::move(record));
    }
    // When no row was usable the result counts as a failure too, and the earlier records stay.
    return !found.empty();
}

// Takes no lock itself, because both callers, cacheBuild and updateStateAndHealth, already hold
// mlock.
void NICResourceManager::createJsonStringUsingJsonCpp() {
    if (_NICInfo.empty())
        return;
    qroRecordTexts texts;
    texts.reserve(_NICInfo.size());
    for (PhyAdapterInventory& record : _NICInfo) {
        Json::Value object;
        populateInventory(object, record);
        object["Status"]["State"] = record.getState();
        object["Status"]["Health"] = record.getHealth();
        texts.push_back(qroRecordCache::text(object));
        if (qrolog::enabled(Level::Debug))
            qrolog::line(Level::Debug, MODULE, __LINE__, "Printing Ethernet Instance %zu:    %s", texts.size() - 1,
                         texts.back().c_str());
    }
    // The texts are handed over as one complete list, in the order of the records.
    cache.set(0, std::move(texts));
}

// Shared by the JSON list and the event data, so a key changed here changes both. Status is left
// out because only the list adds it.
void NICResourceManager::populateInventory(Json::Value& out, PhyAdapterInventory& record) {
    out["Model"] = record.getNICModel();
    out["SerialNumber"] = record.getSerialNumber();
    out["PartNumber"] = record.getPartNumber();
    out["FirmwareVersion"] = record.getFirmVersion();
    out["MACAddress"] = record.getMACAddress();
    out["SpeedMbps"] = record.getSpeed();
    out["Manufacturer"] = record.getManufacturer();
    Json::Value& oem = out["Oem"];
    oem["DeviceName"] = record.getDeviceName();
    oem["Description"] = record.getPCIDescription();
    oem["PhysicalLocation"] = record.getPhyLocation();
}

// Only interfaces in both lists can raise an event: one that is new has nothing to be compared
// with, and one that is gone is not visited.
void NICResourceManager::compareStatusAndGenerateEvent() {
    std::lock_guard<std::mutex> lock(mlock);
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "Entry compare size of current inventory %d, size of prev inventory %d",
                 static_cast<int>(_NICInfo.size()), static_cast<int>(_prevNICInfo.size()));
    if (_NICInfo.empty())
        return;
    NICPhysicalAdapter adapter;
    for (PhyAdapterInventory& current : _NICInfo) {
        // Held to the end of the pass because previous points into the list. Events are generated
        // under both locks, so nothing called from here may lock either again.
        std::lock_guard<std::mutex> keep(prevInventoryLock);
        auto previous = std::find(_prevNICInfo.begin(), _prevNICInfo.end(), current);
        if (previous == _prevNICInfo.end())
            continue;
        if (previous->getState() == current.getState() && previous->getHealth() == current.getHealth())
            continue;
        int condition = -1;
        adapter.fetchNICAdapterCondition(current.getState(), current.getHealth(), previous->getState(),
                                         previous->getHealth(), current.getIntfName(), condition);
        // The initial -1 also stands for a change that names no event, so such a change is dropped
        // silently.
        if (condition <= 0)
            continue;
        int eventId = 0;
        bool serviceEvent = false;
        adapter.setEventAttributes(condition, eventId, serviceEvent);
        generateEvent(eventId, current.getPhyLocation(), serviceEvent, current);
    }
}

std::string NICResourceManager::getDescription(int eventId) {
    switch (eventId) {
    case 0: return "Injected Event";
    case 678: return "Errors detected on NIC, use 'ip' command for status. Refer to syslog for further details.";
    case 1384: return "The connectivity between the Ethernet port and the switch has been lost.";
    default: return "";
    }
}

Json::Value NICResourceManager::getVariableData(PhyAdapterInventory& record, int eventId) {
    if (record.getDeviceName().empty())
        return Json::Value();
    Json::Value data(Json::objectValue);
    populateInventory(data["Data"], record);
    data["Type"] = "EthernetDevice";
    data["EventInfo"] = getDescription(eventId);
    return data;
}

void NICResourceManager::generateEvent(int eventId, std::string phyLoc, bool serviceEvent,
                                       PhyAdapterInventory record) {
    qroEvent event(eventId, phyLoc, "NICEVENT", serviceEvent, qroUtils::getTime(), "Not Available",
                   getVariableData(record, eventId), "QRO");
    qroEventHandler().generateEvent(event);
}

// Sends a made-up record through the same event path without touching _NICInfo. On a platform not
// named below the PCI description stays empty.
void NICResourceManager::generateTestEvent(int eventId, std::string phyLoc) {
    PhyAdapterInventory record;
    record.setNICModel("TRV Ethernet 1Gb 2-port 118Q Adapter");
    record.setSerialNumber("");
    record.setPartNumber("");
    record.setFirmVersion("5.4a 0x600047e1 1.0.0");
    record.setMACAddress("02:1A:3C:5E:7F:90");
    record.setSpeed(1000);
    record.setDeviceName("/sys/class/net/eth0");
    record.setManufacturer("Intel Corporation");
    const std::string platform = qroUtils::getPlatformFamily();
    if (platform == "1590PID02020001")
        record.setPCIDescription("PCI 0000:c3:00.0 r001u01p0i00");
    else if (platform == "1590PID03020102" || platform == "1590PID03020101")
        record.setPCIDescription("PCI 0000:c3:00.0 r001i01s00");
    record.setPhyLocation(phyLoc);
    // Zero, not eventId, goes to getVariableData, so the text reads "Injected Event" while the
    // event itself carries the requested id.
    qroEvent event(eventId, phyLoc, "NICEVENT", false, qroUtils::getTime(), "Not Available",
                   getVariableData(record, 0), "QRO-CLI");
    qroEventHandler().generateEvent(event);
}

// Goes to the record cache without taking mlock here, as a build holds that lock throughout.
int NICResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    return cache.handOut(0, records, MODULE);
}

int NICResourceManager::getInventoryJsonTexts(int type, std::shared_ptr<const qroRecordTexts>& texts) {
    if (type != 0)
        return qroResourceManager::getInventoryJsonTexts(type, texts);
    return cache.handOut(0, texts, MODULE);
}

// Each failed check is followed by a pause, the third included, so the answer false takes up to 3
// x 5 = 15 nominal seconds. The lock is dropped before the pause so that a build can proceed.
bool NICResourceManager::isRunning() {
    for (int retry = 0; retry < TRIES; ++retry) {
        {
            // Under mlock the JSON list holds one object per record.
            std::lock_guard<std::mutex> lock(mlock);
            if (!cache.building() && !_NICInfo.empty())
                return true;
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "_cacheBuildInProgress = %d,NICInventory.size() =%zu, retryCount = %d",
                         cache.building() ? 1 : 0, _NICInfo.size(), retry);
        }
        if (!qroManagerLoop::pause(RETRY_SECONDS))
            return false;  // the managers are stopping
    }
    return false;
}

bool NICResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "NIC resource status %d", MODULE, __LINE__);
}

std::vector<std::string> NICResourceManager::getHealthOfIntf(const char* intfName) {
    std::lock_guard<std::mutex> lock(mlock);
    // A null name matches no record and gives the empty result; otherwise state comes first and
    // health second.
    for (const PhyAdapterInventory& record : _NICInfo)
        if (intfName != nullptr && record.getIntfName() == intfName)
            return {record.getState(), record.getHealth()};
    return {};
}

void NICResourceManager::updateStateAndHealth(const char* intfName, std::string state, std::string health) {
    std::lock_guard<std::mutex> lock(mlock);
    for (PhyAdapterInventory& record : _NICInfo) {
        if (intfName != nullptr && record.getIntfName() == intfName) {
            record.setState(state);
            record.setHealth(health);
            // The JSON texts hold their own copy of state and health, so they are rendered again.
            // A static method has no cache of its own and uses that of the shared instance.
            getInstance()->createJsonStringUsingJsonCpp();
            return;
        }
    }
}
