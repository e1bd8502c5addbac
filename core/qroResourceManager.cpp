#include "core/qroResourceManager.h"

#include <cstdio>

#include "common/Logger.h"
#include "core/qroJsonAggregator.h"

using CPlusPlusLogging::Logger;

bool qroResourceManager::answerInventoryReady(int iteration, const char* statusFormat,
                                              const char* module, int line) {
    Logger* logger = Logger::getInstance();
    if (logger->getLoglevel() < 3) {
        char buffer[4096];
        snprintf(buffer, sizeof buffer, statusFormat, cacheReady.load() ? 1 : 0);
        logger->info(buffer, module, line);
    }
    return answerInventoryReady(iteration);
}

bool qroResourceManager::finishCacheBuild(const char* pushLine, const char* module, int line,
                                          bool ownRequest) {
    cacheReady.store(true);
    if (!pushPending.load() && !ownRequest)
        return false;
    Logger::getInstance()->debug(pushLine, module, line);
    qroJsonAggregator::getInstance()->sendInventory(true);
    pushPending.store(false);
    return true;
}
