/*
 * Runs a loop on one thread that rebuilds the records of the host's Fibre Channel adapters and
 * raises events when a port state differs from the previous build. init reads the host's maps and
 * enters startInventory, which loops until a stop is requested. A build moves the current records
 * to prevFcDeviceList, opens and reads the adapters by index, falls back on the earlier records
 * where a call failed, and stores the JSON texts in inventory. Between builds waitOnPortState
 * reads the adapters again and can bring the next build forward. mlock is held for a whole build;
 * cmutex guards the loop's wait and is released while work runs.
 */
#include "adapters/fc/FCResourceManager.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

#include "adapters/fc/fcDevListMap.h"
#include "adapters/fc/hbaLoader.h"
#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "common/qroSystemInterfaceFactory.h"
#include "common/qroUtils.h"
#include "core/qroEventHandler.h"
#include "core/qroJsonAggregator.h"
#include "core/qroManagerLoop.h"

using qrolog::Level;

namespace {

const char* const MODULE = "FC_RM";
const char* const CACHE_KIND = "FibreChannelDevices";
const char* const EVENT_MODULE = "FCHBA";
const long long DEFAULT_INTERVAL = 30;
// Added to the cache's age in startInventory, so a wait that began in the same second the build
// ended gives exactly this value, which selects a port check.
const time_t CHECK_OFFSET = 10;

// Wall-clock seconds as the loop counts them. Under a shortened time scale
// (tests, the sample host) the seconds pass as much faster as the waits are
// shorter, so the loop keeps its rhythm.
time_t fcNow() {
    double scale = qroClock::scale();
    if (scale >= 1.0)
        return time(nullptr);
    // Both statics are set by the first scaled call, which therefore returns the real time; later
    // calls add stretched steady-clock time to it.
    static const auto origin = std::chrono::steady_clock::now();
    static const time_t epoch = time(nullptr);
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    // At a scale of 0.1, three real seconds count as thirty. The lower bound keeps a scale of zero
    // from dividing by zero.
    return epoch + static_cast<time_t>(real / (scale > 1e-6 ? scale : 1e-6));
}

} // namespace

FCResourceManager* FCResourceManager::getInstance() {
    static FCResourceManager instance;
    return &instance;
}

FCResourceManager::FCResourceManager() {
    cacheReady.store(false);
    pushPending.store(false);
}

FCResourceManager::~FCResourceManager() = default;

// Does not return while the loop runs, so it needs a thread of its own. The maps are read before
// the first build because the builds use them to find PCI addresses.
void FCResourceManager::init() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Initializing FCRM");
    // So that top -H and the daemon profile can tell this thread's share.
    pthread_setname_np(pthread_self(), MODULE);
    readHostMaps();
    // The first build looks names up in this reading rather than run it again.
    hostMapsFresh = hostMapsGood;
    bool empty;
    {
        std::lock_guard<std::mutex> lock(mlock);
        empty = fcDeviceList.empty();
    }
    if (empty)
        startInventory();
}

// The manager's loop: wait, decide between a build, a port check and nothing, then act with cmutex
// released. A build that ends early leaves lastRefreshTime as it was, so a missing library or a
// host without adapters is tried again after each timed-out wait.
void FCResourceManager::startInventory() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Entry startInventory");
    if (lastRefreshTime != 0 && difftime(fcNow(), lastRefreshTime) < 3.0) {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "Cache was recently refreshed. skipping the current refresh cycle");
        return;
    }
    long long interval = qroConfig::getInstance()->getrefreshInterval(CACHE_KIND);
    if (interval <= 0)
        interval = DEFAULT_INTERVAL;
    time_t elapsed = 0;
    std::unique_lock<std::mutex> lock(cmutex);
    for (;;) {
        // refreshCache starts out true, so the first pass builds without waiting. stopFC is tested
        // with cmutex held and wait_for gives the mutex up atomically, so a stop set under cmutex
        // cannot fall between the test and the wait.
        if (!stopFC.load() && !refreshCache) {
            // Taken before the wait: the age worked out below is the one at the start of the wait,
            // not at its end.
            time_t t0 = fcNow();
            if (cond.wait_for(lock, qroClock::scaledSeconds(interval)) == std::cv_status::no_timeout) {
                qrolog::line(Level::Debug, MODULE, __LINE__, " in cond wait timeout.");
            } else {
                if (stopFC.load()) {
                    unLoadLibrary();
                    return;
                }
                // elapsed still holds the previous wake's value here. If that was 10, the flag is
                // set even when this wake goes on to build. The build leaves it set, so the wake
                // after it checks the ports even if its own sum comes to 11.
                if (elapsed == CHECK_OFFSET)
                    checkPortState = true;
                // With an interval of 30 and a build ending at second 100, a wait begun at 100
                // gives 100 - 100 + 10 = 10, a port check. The next wait begins at 130 and gives
                // 40, which is at least 30, so it builds. Without any completed build the sum is
                // set to the interval, which builds at once.
                elapsed = lastRefreshTime == 0 ? interval : t0 - lastRefreshTime + CHECK_OFFSET;
                if (elapsed >= interval)
                    refreshCache = true;
                else if (elapsed == CHECK_OFFSET)
                    checkPortState = true;
            }
        }
        // Builds and port checks can take long; with cmutex free a stop request need not wait for
        // them. The stop takes effect when the running work returns.
        lock.unlock();
        if (stopFC.load()) {
            unLoadLibrary();
            return;
        }
        // Cleared before the build, so the next pass waits again even if the build gives up early.
        // A due build wins over a due port check.
        if (refreshCache) {
            refreshCache = false;
            cacheBuild();
        } else if (checkPortState && haveRecords()) {
            checkPortState = false;
            if (waitOnPortState())
                cacheBuild();
        }
        lock.lock();
    }
}

void FCResourceManager::stopResourceManagerJob() {
    qrolog::line(Level::Info, MODULE, __LINE__, "Resource manager stop called.");
    // Hands over the same mutex, flag and condition variable that startInventory waits with;
    // another mutex here could lose the wakeup.
    qroManagerLoop::request(cmutex, stopFC, &cond);
    qrolog::line(Level::Info, MODULE, __LINE__, "Signalled for stop.");
}

// Reads all adapters anew under mlock. beginBuild and endBuild must stay paired on every way out,
// since readers ask inventory.building(). std::mutex is not recursive, so nothing called from here
// may take mlock on this thread, as haveRecords and getPreviousFCInventory do.
void FCResourceManager::cacheBuild() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Building FC Cache");
    std::lock_guard<std::mutex> lock(mlock);
    backupInventory();
    // An empty list does not replace the earlier records: after a build that found nothing, the
    // next one still compares with the last build that had records.
    if (!fcDeviceList.empty())
        prevFcDeviceList = std::move(fcDeviceList);
    fcDeviceList.clear();
    warnedCalls.clear();
    // A good reading by init serves the first build. If that reading failed, or in later builds,
    // pciAddressOf may run the maps again once.
    hostMapsPass = hostMapsFresh ? MapsReadForPass : MapsMayRead;
    hostMapsFresh = false;

    if (!fcVendorLibraryLoaded) {
        if (!loadLibrary()) {
            inventory.endBuild();
            return;
        }
        fcVendorLibraryLoaded = true;
    }
    discoverInstances();
    // The count is taken once, so the loop below keeps its bound whatever a later discovery
    // stores.
    int count = NumFcaEntries.load();
    if (count < 1) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "No FCA Entries Found! Cache build terminating!!!");
        inventory.endBuild();
        cacheReady.store(true);
        return;
    }
    // The part numbers and makers come from the saved PCI list.
    qroSystemInterfaceFactory::getSystemInterface()->refreshHardwarePCIDetails();
    fcDeviceList.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        qroFCDeviceInfo record;
        record.adapterIndex = static_cast<uint32_t>(i);
        bool opened = openAdapter(record);
        if (!opened) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "openAdapter() for FcaEntry %d Failed!", i);
            // Named but not opened: a failed call, not a vanished adapter.
            if (record.adapterName[0] == '\0' || !keepLastKnown(record, 1))
                continue;
        } else {
            int read = getFcHbaData(record);
            if (read != 0) {
                qrolog::line(Level::Debug, MODULE, __LINE__, "getFcHbaData() for FcaEntry %d Failed!", i);
                keepLastKnown(record, read);
            }
        }
        // Taken after keepLastKnown, so a failed read carries the earlier state forward and does
        // not look like a change.
        QRO_RESOURCE_STATE state =
            static_cast<QRO_RESOURCE_STATE>(record.getqroFCStatus().getFCDeviceState());
        QRO_RESOURCE_HEALTH health =
            static_cast<QRO_RESOURCE_HEALTH>(record.getqroFCStatus().getFCDeviceHealth());
        // The reference for waitOnPortState, kept by adapter index. It must hold the state the
        // record ends up with, or the next port check would see a difference that is not there.
        lastPortState[i] = state;
        warnRepeatedNode(record);
        fcDeviceList.push_back(record);

        // Zero means no event; compareStatusAndFetchEventAttributes leaves it alone when nothing
        // changed.
        int eventId = 0;
        bool serviceEvent = false;
        if (record.stateRead)
            compareStatusAndFetchEventAttributes(state, health, record.getqroFCWWNN(), eventId,
                                                 serviceEvent, record.adapterName);
        if (eventId > 0) {
            qroEvent event(eventId, record.getqroFCOemPhyLoc().getFCPhysicalLocation(), EVENT_MODULE,
                           serviceEvent, qroUtils::getTime(), record.getqroFCPartNumber(),
                           getVariableData(record, eventId), "QRO");
            qroEventHandler().generateEvent(event);
        }
        // An adapter that could not be opened has no handle to close, even though its earlier
        // record was kept.
        if (opened)
            closeAdapter(record.hbaHandle);
    }
    createJsonStringUsingJsonCpp();
    inventory.endBuild();
    // Set at the end, so the age counts from when the data was complete and a slow build does not
    // shorten the time to the next one.
    lastRefreshTime = fcNow();
    cacheReady.store(true);
    // Comes after endBuild and cacheReady, so the push is asked for when the new list is already
    // in place.
    if (pushPending.load()) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "FCRM requesting cache push");
        qroJsonAggregator::getInstance()->sendInventory(true);
        pushPending.store(false);
    }
}

void FCResourceManager::backupInventory() { inventory.beginBuild(); }

// Called with mlock held. With no records it returns early and leaves the stored texts and
// inventorySize untouched.
void FCResourceManager::createJsonStringUsingJsonCpp() {
    if (fcDeviceList.empty())
        return;
    qroRecordTexts records;
    records.reserve(fcDeviceList.size());
    for (qroFCDeviceInfo& record : fcDeviceList) {
        Json::Value object(Json::objectValue);
        jsonInventory(object, record);
        qroFCDeviceStatusInfo status = record.getqroFCStatus();
        uint8_t state = status.getFCDeviceState();
        uint8_t health = status.getFCDeviceHealth();
        // The tables are indexed by raw state and health numbers; a number beyond 24 or 3 falls
        // back to entry 0 rather than reading past the table.
        object["Status"]["State"] = qroResourceStateMap[state < 25 ? state : 0];
        object["Status"]["Health"] = qroResourceHealthMap[health < 4 ? health : 0];
        records.push_back(qroRecordCache::text(object));
    }
    // Must come before the move, after which records no longer has its size.
    inventorySize.store(records.size());
    inventory.set(0, std::move(records));
}

void FCResourceManager::jsonInventory(Json::Value& out, qroFCDeviceInfo& record) {
    out["Model"] = record.getqroFCModel();
    out["SerialNumber"] = record.getqroFCSerialNumber();
    out["PartNumber"] = record.getqroFCPartNumber();
    out["FirmwareVersion"] = record.getqroFCFirmwareVersion();
    out["RomVersion"] = record.getqroFCRomVersion();
    out["WWPN"] = record.getqroFCWWPN();
    out["WWNN"] = record.getqroFCWWNN();
    out["Manufacturer"] = record.getqroFCManufacturer();
    out["Oem"]["Description"] = record.getqroFCDescription();
    out["Oem"]["PhysicalLocation"] = record.getqroFCOemPhyLoc().getFCPhysicalLocation();
}

// The event payload is the record without its Status object, which createJsonStringUsingJsonCpp
// adds for the inventory alone. An id without a text in getDescription, such as 384 or 1391, gets
// an empty EventInfo.
Json::Value FCResourceManager::getVariableData(qroFCDeviceInfo record, int eventId) {
    Json::Value data(Json::objectValue);
    Json::Value object(Json::objectValue);
    jsonInventory(object, record);
    data["Data"] = object;
    data["Type"] = "FibreChannelDevice";
    data["EventInfo"] = getDescription(eventId);
    return data;
}

std::string FCResourceManager::getDescription(int eventId) {
    switch (eventId) {
    case 0:
        return "Injected Event";
    case 385:
        return "The Fibre Channel device port has gone offline. Refer to /var/log/messages for "
               "further details.";
    case 386:
        return "Fibre channel device port has changed to a state of link down. Check the FC "
               "cabling to this port.";
    case 388:
        return "The Fibre Channel device port has failed. Refer to /var/log/messages for further "
               "details.";
    default:
        return "";
    }
}

// Looks for the adapter in the previous build and lets fetchFCEventInfo choose the event when the
// state differs. The caller must set eventId and serviceEvent beforehand, as they stay untouched
// without a difference. A known adapter name that now reports another node name is not compared at
// all.
void FCResourceManager::compareStatusAndFetchEventAttributes(QRO_RESOURCE_STATE state,
                                                             QRO_RESOURCE_HEALTH health,
                                                             std::string nodeWWN, int& eventId,
                                                             bool& serviceEvent,
                                                             const std::string& adapterName) {
    (void)health;  // a change of health alone raises nothing
    const auto compareWith = [&](const qroFCDeviceInfo& record) {
        QRO_RESOURCE_STATE before =
            static_cast<QRO_RESOURCE_STATE>(record.getqroFCStatus().getFCDeviceState());
        // An earlier record whose state was never read is no basis for a change, so it raises
        // nothing.
        if (record.stateRead && before != state)
            fetchFCEventInfo(state, before, eventId, serviceEvent);
    };
    if (earlierRecordOf(adapterName, nullptr) != nullptr) {
        // The adapter's own record: another adapter may report its node name.
        if (const qroFCDeviceInfo* record = earlierRecordOf(adapterName, &nodeWWN))
            compareWith(*record);
    } else {
        // A name not seen before (a renamed adapter): by node name alone,
        // the last differing record deciding.
        for (const qroFCDeviceInfo& record : prevFcDeviceList)
            if (record.getqroFCWWNN() == nodeWWN)
                compareWith(record);
    }
    if (eventId <= 0)
        qrolog::line(Level::Debug, MODULE, __LINE__, "No FCHBA event detected to generate");
}

// Chooses the event by the new state; the previous state matters for Online alone. serviceEvent is
// only ever raised here, so Offline and Online keep the caller's value.
void FCResourceManager::fetchFCEventInfo(QRO_RESOURCE_STATE state, QRO_RESOURCE_STATE previousState,
                                         int& eventId, bool& serviceEvent) {
    std::string name = qroResourceStateMap[state < 25 ? state : QRO_STATE_UNKNOWN];
    // The state table and fcStateMap spell this name differently; without the change the lookup
    // would miss and the state would count as a link down.
    if (name == "Diagnostic mode")
        name = "DiagnosticMode";
    auto found = fcStateMap.find(name);
    // A state whose name fcStateMap lacks is treated as Linkdown and gives event 386 with the
    // service flag.
    fcState kind = found == fcStateMap.end() ? fcState::Linkdown : found->second;
    switch (kind) {
    case fcState::Error:
        eventId = 388;
        serviceEvent = true;
        break;
    case fcState::Linkdown:
        eventId = 386;
        serviceEvent = true;
        break;
    case fcState::Offline:
        eventId = 385;
        break;
    case fcState::Online:
        // Going from link down to online gives 1391; coming online from another state gives 384.
        eventId = previousState == QRO_STATE_LINKDOWN ? 1391 : 384;
        break;
    case fcState::DiagnosticMode:
    case fcState::Loopback:
    case fcState::Bypassed:
        eventId = 0;
        break;
    }
}

// Reads the adapters in full, as a build does, but keeps nothing of the records. The first
// difference ends the search, since the rebuild that follows reads them all anyway.
bool FCResourceManager::waitOnPortState(int) {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Inside waitOnPortState");
    if (!fcVendorLibraryLoaded)
        return false;
    hostMapsPass = MapsNotRead;  // the builds do that
    discoverInstances();
    int count = NumFcaEntries.load();
    if (count < 1)
        return false;
    for (int i = 0; i < count; ++i) {
        qroFCDeviceInfo record;
        record.adapterIndex = static_cast<uint32_t>(i);
        if (!openAdapter(record)) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "openAdapter() for FcaEntry %d Failed!", i);
            continue;
        }
        int read = getFcHbaData(record);
        if (read != 0)
            qrolog::line(Level::Debug, MODULE, __LINE__, "getFcHbaData() for FcaEntry %d Failed!", i);
        closeAdapter(record.hbaHandle);
        // A call that failed says nothing about the port: no change.
        if (read != 0 || lastPortState.empty())
            continue;
        // emplace leaves an existing entry alone. An index the last build did not record starts as
        // Unknown, so a new adapter that reads Online counts as a change and brings on a build.
        auto recorded = lastPortState.emplace(i, QRO_STATE_UNKNOWN).first;
        if (record.getqroFCStatus().getFCDeviceState() != recorded->second)
            return true;
    }
    return false;
}

// Touches no hardware and no shared list. The given id goes into the event, while the payload is
// built with id 0 and so carries the text "Injected Event".
void FCResourceManager::generateTestEvent(int eventId, std::string phyLoc) {
    qroFCDeviceInfo record;
    record.setqroFCModel("TRV Fibre Channel 8Gb Dual-Port Adapter");
    record.setqroFCSerialNumber("ZK90315B7Q");
    record.setqroFCPartNumber("Q4T27C");
    record.setqroFCFirmwareVersion("3.12.07 (b4e1)");
    record.setqroFCRomVersion("2.17");
    record.setqroFCWWPN("21:03:5c:9d:4e:86:f2:1a");
    record.setqroFCWWNN("21:03:5c:9d:4e:86:f2:1b");
    record.setqroOemPhyLoc(phyLoc);
    // The same two ids for which fetchFCEventInfo sets the service flag; keep the two in step.
    bool serviceEvent = eventId == 386 || eventId == 388;
    qroEventHandler().generateEvent(qroEvent(eventId, phyLoc, EVENT_MODULE, serviceEvent,
                                             qroUtils::getTime(), "NOT AVAILABLE",
                                             getVariableData(record, 0), "QRO-CLI"));
}

// Does not take mlock, which a build holds from start to end, so a query need not wait for the
// build here.
int FCResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    return inventory.handOut(0, records, MODULE);
}

int FCResourceManager::getInventoryJsonTexts(int type, std::shared_ptr<const qroRecordTexts>& texts) {
    if (type != 0)
        return qroResourceManager::getInventoryJsonTexts(type, texts);
    return inventory.handOut(0, texts, MODULE);
}

// True once there are records, or when the latest discovery counted no adapters, so a host without
// any is not reported as failing. The tries and their spacing are left to qroManagerLoop::retry.
bool FCResourceManager::isRunning() {
    int failures = 0;
    return qroManagerLoop::retry(
        3, 3,
        [this] {
            // A try made during a build blocks here until that build is over, then judges its
            // result.
            std::lock_guard<std::mutex> lock(mlock);
            return (!inventory.building() && inventorySize.load() > 0) || NumFcaEntries.load() < 1;
        },
        [this, &failures] {
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "_cacheBuildInProgress = %d,FCInventory.size() =%zu,retryCount = %d",
                         inventory.building() ? 1 : 0, inventorySize.load(), failures++);
        });
}

bool FCResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "FC cache status %d", MODULE, __LINE__);
}

// Called from cacheBuild with mlock held, which clearing the list needs. The caller sets
// fcVendorLibraryLoaded on success; after a failure it stays false and the next build tries again.
bool FCResourceManager::loadLibrary() {
    if (HBA_LoadLibrary() != HBA_STATUS_OK) {
        qrolog::line(Level::Warning, MODULE, __LINE__, "Could not load FC HBA vendor library");
        fcDeviceList.clear();
        return false;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "FC HBA vendor library loaded successfully");
    return true;
}

void FCResourceManager::unLoadLibrary() {
    if (fcVendorLibraryLoaded)
        HBA_FreeLibrary();
}

// Asks the library anew in every build and port check, so added or removed adapters show up. The
// count is atomic because isRunning may read it from another thread.
void FCResourceManager::discoverInstances() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Inside discoverInstances");
    NumFcaEntries.store(static_cast<int>(HBA_GetNumberOfAdapters()));
    qrolog::line(Level::Debug, MODULE, __LINE__, "%d FC instances found!!", NumFcaEntries.load());
}

// The name is stored before the open is tried. On failure the caller can thus tell an adapter that
// gave no name, which is skipped, from one that is named but did not open, whose earlier record
// can be kept.
bool FCResourceManager::openAdapter(qroFCDeviceInfo& record) {
    qrolog::line(Level::Debug, MODULE, __LINE__, "openAdapter() start...");
    char name[256] = {};
    if (HBA_GetAdapterName(record.adapterIndex, name) != HBA_STATUS_OK) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "HBA_GetAdapterName() Failed\n");
        return false;
    }
    // The record keeps what fits; the open uses the whole name.
    size_t length = strnlen(name, sizeof record.adapterName - 1);
    memcpy(record.adapterName, name, length);
    record.adapterName[length] = '\0';
    qrolog::line(Level::Debug, MODULE, __LINE__, "Adapter name is %s", record.adapterName);
    HBA_HANDLE handle = HBA_OpenAdapter(name);
    if (handle == 0) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "HBA_OpenAdapter() %s Failed()\n", name);
        warnCallFailed(record, "HBA_OpenAdapter", "no handle");
        return false;
    }
    record.hbaHandle = handle;
    return true;
}

void FCResourceManager::closeAdapter(uint32_t hbaHandle) {
    qrolog::line(Level::Debug, MODULE, __LINE__, "closeAdapter() start...");
    HBA_CloseAdapter(hbaHandle);
}

// Gives the first match. The pointer leads into prevFcDeviceList, so it is good only until the
// next build replaces that list; call with mlock held.
const qroFCDeviceInfo* FCResourceManager::earlierRecordOf(const std::string& adapterName,
                                                          const std::string* nodeWWN) const {
    for (const qroFCDeviceInfo& previous : prevFcDeviceList)
        if (adapterName == previous.adapterName &&
            (nodeWWN == nullptr || *nodeWWN == previous.getqroFCWWNN()))
            return &previous;
    return nullptr;
}

// Must run before the record is added to fcDeviceList, which then holds the adapters read earlier
// in this build.
void FCResourceManager::warnRepeatedNode(const qroFCDeviceInfo& record) {
    const std::string node = record.getqroFCWWNN();
    // A node name equal to that of a fresh record means none was read; several such adapters are
    // no repetition.
    if (node == qroFCDeviceInfo().getqroFCWWNN() || repeatedNodesWarned.count(node) != 0)
        return;
    for (const qroFCDeviceInfo& other : fcDeviceList) {
        if (other.getqroFCWWNN() != node || strcmp(other.adapterName, record.adapterName) == 0)
            continue;
        repeatedNodesWarned.insert(node);
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Adapters [%s] and [%s] report the same node name %s; each is compared with "
                     "its own earlier record.",
                     other.adapterName, record.adapterName, node.c_str());
        return;
    }
}

// Callers use the result differently: an adapter that did not open is dropped on false, while one
// whose read failed stays in the list with stateRead false and raises no event.
bool FCResourceManager::keepLastKnown(qroFCDeviceInfo& record, int read) {
    // Nothing read (1): the node name is not known either.
    const std::string node = record.getqroFCWWNN();
    const qroFCDeviceInfo* known = earlierRecordOf(record.adapterName, read == 1 ? nullptr : &node);
    if (known == nullptr) {
        // Nothing earlier to keep: a state the calls did not give is no reading.
        record.stateRead = false;
        return false;
    }
    if (read == 1) {
        // Nothing of the adapter was read: its whole last record stands.
        uint32_t index = record.adapterIndex;
        uint32_t handle = record.hbaHandle;
        record = *known;
        // The index and handle belong to this pass. Keeping the old handle would make cacheBuild
        // close the wrong one and leave the new one open.
        record.adapterIndex = index;
        record.hbaHandle = handle;
    } else {
        // The adapter's own attributes were read, so only what comes from a port, its name and its
        // state, is taken from the earlier record.
        qroFCDeviceStatusInfo status = known->getqroFCStatus();
        record.setqroFCWWPN(known->getqroFCWWPN());
        record.setqroFCStatus(static_cast<QRO_RESOURCE_STATE>(status.getFCDeviceState()),
                              static_cast<QRO_RESOURCE_HEALTH>(status.getFCDeviceHealth()));
        record.stateRead = known->stateRead;
    }
    return true;
}

bool FCResourceManager::haveRecords() {
    std::lock_guard<std::mutex> lock(mlock);
    return !fcDeviceList.empty();
}

// Never waits: an empty result can mean that a build holds the lock, not that there are no
// adapters.
std::vector<qroFCDeviceInfo> FCResourceManager::getFCInventory() {
    std::unique_lock<std::mutex> lock(mlock, std::try_to_lock);
    if (!lock.owns_lock() || inventory.building())
        return {};
    return fcDeviceList;
}

// Unlike getFCInventory this waits for a running build, and then gives the records that build
// compared with.
std::vector<qroFCDeviceInfo> FCResourceManager::getPreviousFCInventory() {
    std::lock_guard<std::mutex> lock(mlock);
    return prevFcDeviceList;
}
