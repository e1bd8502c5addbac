/*
 * Holds the shared parts of a manager's life: the bound on stop waits, the first-push protocol and
 * the default way to hand out records as texts. A readiness query may leave pushPending set, and
 * finishCacheBuild later settles it with one push.
 */
#include "core/qroResourceManager.h"

#include <algorithm>

#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroLogLine.h"
#include "core/qroJsonAggregator.h"

using CPlusPlusLogging::Logger;

std::chrono::milliseconds qroResourceManager::stopWaitLimit() {
    // With a scale of 0.1 the 10 seconds become 1, and the floor raises them to 5.
    const std::chrono::milliseconds floor = std::chrono::seconds(kMinStopWaitSeconds);
    return std::max(qroClock::scaledSeconds(kStopWaitSeconds), floor);
}

bool qroResourceManager::answerInventoryReady(int iteration, const char* statusFormat,
                                              const char* module, int line) {
    qrolog::line(qrolog::Level::Info, module, line, statusFormat, cacheReady.load() ? 1 : 0);
    return answerInventoryReady(iteration);
}

bool qroResourceManager::finishCacheBuild(const char* pushLine, const char* module, int line, std::mutex& mutex,
                                          bool& pushOnCacheBuild) {
    // The caller must not hold this mutex already, as std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex);
    const bool ownRequest = pushOnCacheBuild;
    pushOnCacheBuild = false;
    return finishCacheBuild(pushLine, module, line, ownRequest);
}

bool qroResourceManager::finishCacheBuild(const char* pushLine, const char* module, int line,
                                          bool ownRequest) {
    // Set before pushPending is read, so a query arriving from here on answers ready and leaves no
    // new request.
    cacheReady.store(true);
    if (!pushPending.load() && !ownRequest)
        return false;
    Logger::getInstance()->debug(pushLine, module, line);
    qroJsonAggregator::getInstance()->sendInventory(true);
    pushPending.store(false);
    return true;
}

int qroResourceManager::getInventoryJsonTexts(int type, std::shared_ptr<const qroRecordTexts>& texts) {
    std::vector<Json::Value> records;
    // A manager without its own getInventoryJsonObject2 yields no records and result 0 for types
    // other than 0.
    int result = type == 0 ? getInventoryJsonObject(records) : getInventoryJsonObject2(type, records);
    texts = qroJsonAggregator::writeRecordTexts(records);
    return result;
}
