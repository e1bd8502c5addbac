/*
 * Keeps two maps of record lists, current and previous, so that readers can be served while a
 * build replaces records. A build calls beginBuild, then set for its types, then endBuild; handOut
 * chooses which map to read. The maps hold shared pointers to immutable lists, so copying one map
 * over the other copies no record text.
 */
#include "core/qroRecordCache.h"

#include <string>

#include "common/Logger.h"
#include "core/qroJsonAggregator.h"

namespace {

qroRecordCache::Texts find(const std::map<int, qroRecordCache::Texts>& lists, int type) {
    auto found = lists.find(type);
    return found == lists.end() ? nullptr : found->second;
}

} // namespace

void qroRecordCache::beginBuild() {
    // Raised before the copy, so that handOut turns to previous before set starts to change
    // current.
    buildRunning.store(true);
    std::lock_guard<std::mutex> keep(previousLock);
    std::lock_guard<std::mutex> lock(cacheLock);
    previous = current;
}

void qroRecordCache::set(int type, std::vector<Json::Value> records) {
    Texts texts = qroJsonAggregator::writeRecordTexts(records);
    // Taken only after the texts are written, so the lock covers no more than a pointer
    // assignment.
    std::lock_guard<std::mutex> lock(cacheLock);
    current[type] = std::move(texts);
}

void qroRecordCache::set(int type, qroRecordTexts texts) {
    Texts shared = std::make_shared<const qroRecordTexts>(std::move(texts));
    std::lock_guard<std::mutex> lock(cacheLock);
    current[type] = std::move(shared);
}

std::string qroRecordCache::text(const Json::Value& record) {
    std::string text = qroJsonAggregator::writeSingleLine(record);
    text.shrink_to_fit();
    return text;
}

void qroRecordCache::endBuild() {
    {
        // Nothing older than the current records is needed any more.
        std::lock_guard<std::mutex> keep(previousLock);
        std::lock_guard<std::mutex> lock(cacheLock);
        previous = current;
    }
    buildRunning.store(false);
}

// Waits for the lock, unlike handOut, and looks at current even during a build.
bool qroRecordCache::empty(int type) {
    std::lock_guard<std::mutex> lock(cacheLock);
    Texts texts = find(current, type);
    return texts == nullptr || texts->empty();
}

int qroRecordCache::handOut(int type, Texts& texts, const char* module) {
    {
        // A failed try, even against another reader, leads to the previous copy and result 1.
        std::unique_lock<std::mutex> lock(cacheLock, std::try_to_lock);
        if (lock.owns_lock() && !buildRunning.load()) {
            texts = find(current, type);
            return 0;
        }
    }
    // Never wait on cacheLock while holding previousLock (builds take them
    // the other way round).
    {
        std::lock_guard<std::mutex> keep(previousLock);
        texts = find(previous, type);
    }
    CPlusPlusLogging::Logger::getInstance()->debug(
        "Cache build is in progress. Returning previous copy of inventory.", module, __LINE__);
    return 1;
}

int qroRecordCache::handOut(int type, std::vector<Json::Value>& records, const char* module) {
    Texts texts;
    int result = handOut(type, texts, module);
    records.clear();
    // Null means the type was never set: records stays empty, and the result does not show it.
    if (texts != nullptr)
        qroJsonAggregator::readRecordTexts(*texts, records);
    return result;
}
