/*
 * Keeps a cached JSON inventory of the host and rebuilds it in a loop that runs on the thread
 * calling init. startInventory waits on cond for a stop or refresh flag or a timeout, and
 * cacheBuild then gathers host data, memory figures and collection settings into HostInventory.
 * mlock covers a whole build, while cmutex covers only the waiting. Readers do not wait for a
 * build: getInventoryJsonObject falls back to the copy saved under prevInventoryLock, and
 * getHostInventory returns an empty list.
 */
#include "core/HostResourceManager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/platformCheck.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroPosixIo.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "core/HostRMLog.h"
#include "core/qroEventHandler.h"
#include "core/qroJsonAggregator.h"
#include "core/qroManagerLoop.h"

// Both paths are kept unresolved and go through qroHost::path at each use.
std::string hostMemFile = platformCheck::getDirectoryPath() + "/tmp/qro-mem.txt";
std::string esxtopconf = platformCheck::getDirectoryPath() + "/data/esxtopconf";

std::mutex HostResourceManager::mlock;
std::mutex HostResourceManager::cmutex;
std::condition_variable HostResourceManager::cond;
std::mutex HostResourceManager::prevInventoryLock;
std::atomic<bool> HostResourceManager::stopHost{false};
// Starts true so that the first pass of the loop builds at once instead of waiting for the
// timeout.
std::atomic<bool> HostResourceManager::refreshCache{true};
// 0 means that no build has finished yet; startInventory then skips its check for a recent
// refresh.
long HostResourceManager::lastRefreshTime = 0;
// Changed only with mlock held, but atomic so that readers can test it without taking the lock.
std::atomic<bool> HostResourceManager::_cacheBuildInProgress{false};
bool HostResourceManager::getTotalPhysicalMemoryFailureLogged = false;

namespace {

const char* const PREVIOUS_COPY_TEXT = "Cache build is in progress. Returning previous copy of inventory.";
const char* const LOOPBACK_ADDRESS = "127.0.0.1";
const long MAX_MEMORY_MBYTES = 1L << 30;  // 1 PiB

// Both hooks are set by tests before the manager's thread runs.
HostResourceManager::EventSink& eventSink() {
    static HostResourceManager::EventSink sink;
    return sink;
}
HostResourceManager::TimeSource& timeSource() {
    static HostResourceManager::TimeSource source;
    return source;
}

// A value of the memory sample: a double quote and a decimal number.
void readQuotedNumber(const std::string& field, long& value) {
    long parsed = 0;
    if (sscanf(field.c_str(), "\"%ld", &parsed) == 1)
        value = parsed;
}

} // namespace

HostResourceManager::HostResourceManager() = default;

HostResourceManager::~HostResourceManager() {
    if (startStopFile.is_open())
        startStopFile.close();
}

HostResourceManager* HostResourceManager::getInstance() {
    static HostResourceManager instance;
    return &instance;
}

void HostResourceManager::setEventSink(EventSink sink) { eventSink() = std::move(sink); }

void HostResourceManager::setTimeSource(TimeSource source) { timeSource() = std::move(source); }

long HostResourceManager::now() {
    const TimeSource& source = timeSource();
    return source ? source() : static_cast<long>(time(nullptr));
}

void HostResourceManager::raiseEvent(const qroEvent& event) {
    const EventSink& sink = eventSink();
    if (sink)
        sink(event);
    else
        qroEventHandler().generateEvent(event);
}

// An empty hostOSInfoList stands for "not started", as the first build fills it. The call that
// starts the loop returns only when startInventory does.
void HostResourceManager::init() {
    HOSTRM_DEBUG("Entry init()");
    qroStartUpFileOperations(QRO_START);
    if (hostOSInfoList.empty()) {
        genOSBootLogic();
        startInventory();
        return;
    }
    HOSTRM_DEBUG("QRO thread for host already active. Cannot spawn another one.");
}

void HostResourceManager::startInventory() {
    HOSTRM_DEBUG("Entry startInventory");
    if (lastRefreshTime != 0) {
        HOSTRM_DEBUG("Attempting to refresh Cache.");
        // This check runs once on entry, not on later passes. With the last build at 100 and the
        // time now 102, the call returns without entering the loop.
        if (static_cast<double>(now() - lastRefreshTime) < 3.0) {
            HOSTRM_DEBUG("cache was recently refreshed. skipping the current refresh cycle");
            return;
        }
    }

    std::unique_lock<std::mutex> lock(cmutex);
    for (;;) {
        // Waits only when neither flag is set, so a request made during a build is served on the
        // next pass without delay.
        if (!stopHost && !refreshCache) {
            struct timespec clockNow;
            if (clock_gettime(CLOCK_REALTIME, &clockNow) != 0) {
                HOSTRM_ERROR("Failed to get current time! (errno: %d)", errno);
                return;
            }
            const long deadline = static_cast<long>(clockNow.tv_sec) + 60;
            // Only a timeout can set the flag here; after any other wake-up the loop just looks at
            // the flags again. At scale 1, a wait begun at 1000 has deadline 1060: a last build at
            // 1000 gives 60 and a refresh, one at 1001 gives 59 and none.
            if (cond.wait_for(lock, qroClock::scaledSeconds(60)) == std::cv_status::timeout &&
                static_cast<double>(deadline - lastRefreshTime) > 59.0 * qroClock::scale())
                refreshCache = true;
        }
        // cmutex is released for the work below so that other threads can take it during a long
        // build; it is taken again before the flags are tested and cond is waited on.
        lock.unlock();
        // Tested before refreshCache, so a stop wins when both are set.
        if (stopHost) {
            qroStartUpFileOperations(QRO_STOP);
            return;
        }
        if (refreshCache) {
            // Cleared before the build, not after, so that a refresh requested while it runs stays
            // set and leads to another build.
            refreshCache = false;
            cacheBuild();
        }
        lock.lock();
    }
}

void HostResourceManager::cacheBuild() {
    HOSTRM_DEBUG("Starting Host resource manager cache build.");
    {
        std::lock_guard<std::mutex> build(mlock);
        _cacheBuildInProgress = true;
        // Has to come before the steps that replace HostInventory, because readers are sent to
        // this copy until the build ends. During the first build the copy is empty.
        backupInventory();
        hostOSInfoList.clear();
        populateHostInfo();
        populateCollectionInfo();
        createJsonStringUsingJsonCpp();
        _cacheBuildInProgress = false;
        // Taken at the end of the build, so the build's own duration does not count towards the
        // age of the cache.
        lastRefreshTime = now();
    }
    // Called after mlock is released, so the new inventory can already be read while this runs.
    finishCacheBuild("hostRM Requesting cache push", "HOST_RM", __LINE__);
    HOSTRM_DEBUG("Exiting CacheBuild");
}

void HostResourceManager::backupInventory() {
    // Taken while mlock is held. Readers of the previous copy hold only this lock, and only for
    // the time of a copy, so they do not wait for the rest of the build.
    std::lock_guard<std::mutex> lock(prevInventoryLock);
    prevHostInventory = HostInventory;
}

void HostResourceManager::populateHostInfo() {
    HOSTRM_DEBUG(" Populating host information.");
    qroUtils utils;
    qroHostOSInfo info;
    info.setHostName(utils.readHostName());
    info.setOSName(utils.readHostOSName());
    info.setOSVersion(utils.readHostOSVersion());
    info.setOSDescription(utils.readHostOSDescription());
    info.setQroSwVersion(qroVersion);
    int osType = 0;
    utils.getOSType(&osType);
    info.setOSType(osType);
    info.setIPv4Addresses(utils.updateAndFetchIPAddresses());
    // The result is either empty or holds total and free memory in that order; without figures the
    // record reports 0 for both.
    std::vector<double> memory = getTotalPhysicalMemory();
    if (memory.size() >= 2)
        info.setOSMemorySummary(memory[0], memory[1]);
    else
        info.setOSMemorySummary(0.0, 0.0);
    // cacheBuild has just cleared the list, so it holds exactly one record after this, the one
    // createJsonStringUsingJsonCpp takes from the front.
    hostOSInfoList.push_back(info);
}

void HostResourceManager::populateCollectionInfo() {
    // This exact text is compared in createJsonStringUsingJsonCpp; with a different one
    // CollectionInfo would come out as null.
    collectionInfo.setCollectionType("RemoteSupport");
    collectionInfo.setCollectionFrequencyMin(
        static_cast<int>(qroConfig::getInstance()->getInventoryPushIntervalSettings()));
    collectionInfo.setLastCollection(qroUtils().getDateTime());
}

void HostResourceManager::createJsonStringUsingJsonCpp() {
    if (hostOSInfoList.empty())
        return;
    HostInventory.clear();
    const qroHostOSInfo& info = hostOSInfoList.front();

    Json::Value os(Json::objectValue);
    os["HostName"] = info.getHostName();
    os["OSName"] = info.getOSName();
    os["OSVersion"] = info.getOSVersion();
    os["OSDescription"] = info.getOSDescription();
    os["OSType"] = info.getOSType();
    os["OSSoftwareSummary"]["QroSwVersion"] = info.getQroSwVersion();
    os["OSMemorySummary"]["TotalSystemMemoryGiB"] = info.getOSMemorySummary().getTotalSystemMemGiB();
    os["OSMemorySummary"]["TotalFreeSystemMemoryGiB"] =
        info.getOSMemorySummary().getTotalFreeSystemMemoryGiB();
    Json::Value addresses(Json::arrayValue);
    for (const std::string& address : info.getIPv4Addresses().getIPv4Address()) {
        Json::Value entry(Json::objectValue);
        entry["Address"] = address;
        addresses.append(entry);
    }
    // The list gets the loopback address when none was found, so consumers see at least one entry.
    if (addresses.empty()) {
        Json::Value entry(Json::objectValue);
        entry["Address"] = LOOPBACK_ADDRESS;
        addresses.append(entry);
    }
    os["IPv4Addresses"] = addresses;

    Json::Value collection;  // null unless the collection kind is known
    if (collectionInfo.getCollectionType() == "RemoteSupport") {
        collection = Json::Value(Json::objectValue);
        collection["CollectionType"] = collectionInfo.getCollectionType();
        collection["CollectionFrequencyMin"] = collectionInfo.getCollectionFrequencyMin();
        collection["LastCollection"] = collectionInfo.getLastCollection();
    }

    // The record is a member that is reused: both keys are overwritten on each build, and
    // push_back stores a copy of it.
    hostInventoryRecord["CollectionInfo"] = collection;
    hostInventoryRecord["HostOSInfo"] = os;
    HostInventory.push_back(hostInventoryRecord);
}

// Returns 0 with the current inventory or 1 with the previous one. The flag alone is not enough,
// since a build may start right after it is tested; the try-lock closes that gap. The try-lock
// also fails while another reader holds mlock, so 1 does not prove that a build is running.
int HostResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    if (!_cacheBuildInProgress) {
        std::unique_lock<std::mutex> lock(mlock, std::try_to_lock);
        if (lock.owns_lock()) {
            records = HostInventory;
            return 0;
        }
    }
    HOSTRM_DEBUG("%s", PREVIOUS_COPY_TEXT);
    std::lock_guard<std::mutex> lock(prevInventoryLock);
    records = prevHostInventory;
    return 1;
}

bool HostResourceManager::isRunning() {
    for (int retryCount = 0; retryCount < 3; ++retryCount) {
        bool building;
        size_t size;
        {
            // Unlike the other readers this one blocks on mlock and so waits out a running build.
            // The lock ends with this scope, before the pause, or the builder could not get in.
            std::lock_guard<std::mutex> lock(mlock);
            building = _cacheBuildInProgress;
            size = HostInventory.size();
        }
        if (!building && size != 0)
            return true;
        HOSTRM_WARNING("_cacheBuildInProgress = %d,HostInventory.size() =%zu,retryCount =%d",
                       building ? 1 : 0, size, retryCount);
        if (!qroManagerLoop::pause(3))
            return false;  // the managers are stopping
    }
    return false;
}

bool HostResourceManager::isInventoryReady(int iteration) {
    HOSTRM_INFO("Host cache ready %d", cacheReady.load() ? 1 : 0);
    return answerInventoryReady(iteration);
}

// The loop looks at stopHost between builds, so a build already running is finished first.
void HostResourceManager::stopResourceManagerJob() {
    HOSTRM_INFO("Resource manager stop called.");
    qroManagerLoop::request(cmutex, stopHost, &cond);
    HOSTRM_INFO("Signalled for stop.");
}

void HostResourceManager::generateTestEvent(int eventId) {
    qroEvent event(eventId, "NotApplicable", "Host", false, qroUtils().getTime(), "Not-Available",
                   Json::Value(), "QRO-CLI");
    raiseEvent(event);
}

// Runs esxtop once in batch mode and picks two columns from its comma-separated output: the first
// row names them, the second holds the values. Returns total and free memory in GiB, or an empty
// vector when the command, the read or the range check fails.
std::vector<double> HostResourceManager::getTotalPhysicalMemory() {
    const std::string sampleFile = qroHost::path(hostMemFile);
    // A sample left by an earlier (crashed) run would be read first.
    unlink(sampleFile.c_str());
    const std::string command =
        "esxtop -c " + qroHost::path(esxtopconf) + " -b -n 1 >> " + sampleFile;
    if (qroHost::system(command) != 0) {
        // The flag is not reset, so a command that fails on each rebuild is logged once per
        // process.
        if (!getTotalPhysicalMemoryFailureLogged) {
            HOSTRM_ERROR("Error occurred in fetching physical memory information : %s",
                         strerror(errno));
            getTotalPhysicalMemoryFailureLogged = true;
        }
        unlink(sampleFile.c_str());
        return {};
    }

    std::string text;
    std::string why;
    const bool read = qroPosixIo::readRegularFile(sampleFile, qroHost::kMaxCommandOutput, text, &why);
    // Removed before the result is checked, so the file is gone on the failure path too.
    unlink(sampleFile.c_str());
    if (!read) {
        HOSTRM_ERROR("Unable to fetch physical memory information. (%s %s)", sampleFile.c_str(), why.c_str());
        return {};
    }

    int counter = 0;
    bool dataMode = false;
    // Columns count from 1, so 0 means "not found": counter never equals it, and the matching
    // figure stays 0.
    int machineColumn = 0;
    int freeColumn = 0;
    long machineMBytes = 0;
    long freeMBytes = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        // The comma stays with the field before it, and a line break is not a separator, so it
        // becomes the first character of the next row's first field.
        size_t comma = text.find(',', begin);
        size_t end = comma == std::string::npos ? text.size() : comma + 1;
        const std::string field = text.substr(begin, end - begin);
        begin = end;

        ++counter;
        // Restarting at 1 lines the values up with the names. For "T","Machine
        // MBytes",\n"t","65536", the name is field 2; \n"t" switches to data as field 1, and
        // "65536" is field 2 again, giving 64 GiB. The switch happens once, so later rows keep
        // counting upwards and are not matched.
        if (!dataMode && field[0] == '\n') {
            dataMode = true;
            counter = 1;
        }
        if (!dataMode) {
            if (field.find("Machine MBytes") != std::string::npos)
                machineColumn = counter;
            if (field.find("\\Memory\\Free MBytes") != std::string::npos)
                freeColumn = counter;
            continue;
        }
        if (counter == machineColumn)
            readQuotedNumber(field, machineMBytes);
        if (counter == freeColumn)
            readQuotedNumber(field, freeMBytes);
    }
    // No host has negative memory or more than a pebibyte of it: such a
    // sample is garbage, not a figure to report.
    if (machineMBytes < 0 || freeMBytes < 0 || machineMBytes > MAX_MEMORY_MBYTES ||
        freeMBytes > MAX_MEMORY_MBYTES) {
        HOSTRM_WARNING("Discarding a memory sample out of range: %ld MB machine, %ld MB free.",
                       machineMBytes, freeMBytes);
        return {};
    }
    // Whole GiB, as the host record has always reported them.
    return {static_cast<double>(machineMBytes / 1024), static_cast<double>(freeMBytes / 1024)};
}

// An empty result can mean that the lock was busy, not only that there is no data. The list is
// copied before the lock is released.
std::vector<qroHostOSInfo> HostResourceManager::getHostInventory() {
    if (_cacheBuildInProgress)
        return {};
    std::unique_lock<std::mutex> lock(mlock, std::try_to_lock);
    if (!lock.owns_lock())
        return {};
    return hostOSInfoList;
}

// Collects the IPv4 addresses of interfaces other than "lo". An interface with several addresses
// appears once for each, and a failing getifaddrs gives an empty list.
std::vector<std::string> HostResourceManager::getIPAddress() {
    std::vector<std::string> addresses;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before its
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {0};
        const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            continue;
        HOSTRM_DEBUG("%s IP Address %s\n", entry->ifa_name, text);
        if (strcmp(entry->ifa_name, "lo") != 0)
            addresses.push_back(text);
    }
    // The entries and their names belong to this list, so it is freed only after the loop; the
    // addresses kept are copies.
    freeifaddrs(list);
    return addresses;
}
