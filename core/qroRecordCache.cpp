#include "core/qroRecordCache.h"

#include "common/Logger.h"

void qroRecordCache::beginBuild() {
    buildRunning.store(true);
    std::lock_guard<std::mutex> keep(previousLock);
    std::lock_guard<std::mutex> lock(cacheLock);
    previous = current;
}

void qroRecordCache::set(int type, std::vector<Json::Value> records) {
    std::lock_guard<std::mutex> lock(cacheLock);
    current[type] = std::move(records);
}

void qroRecordCache::endBuild() {
    buildRunning.store(false);
}

bool qroRecordCache::empty(int type) {
    std::lock_guard<std::mutex> lock(cacheLock);
    auto found = current.find(type);
    return found == current.end() || found->second.empty();
}

int qroRecordCache::handOut(int type, std::vector<Json::Value>& records, const char* module) {
    {
        std::unique_lock<std::mutex> lock(cacheLock, std::try_to_lock);
        if (lock.owns_lock() && !buildRunning.load()) {
            auto found = current.find(type);
            records = found == current.end() ? std::vector<Json::Value>() : found->second;
            return 0;
        }
    }
    // Never wait on cacheLock while holding previousLock (builds take them
    // the other way round).
    std::lock_guard<std::mutex> keep(previousLock);
    auto found = previous.find(type);
    records = found == previous.end() ? std::vector<Json::Value>() : found->second;
    CPlusPlusLogging::Logger::getInstance()->debug(
        "Cache build is in progress. Returning previous copy of inventory.", module, __LINE__);
    return 1;
}
