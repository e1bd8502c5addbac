#include "adapters/fc/FCResourceManager.h"

#include <cstdio>

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroUtils.h"
#include "core/qroEventHandler.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "FC_RM";
const char* const CACHE_KIND = "FibreChannelDevices";

} // namespace

FCResourceManager* FCResourceManager::getInstance() {
    static FCResourceManager instance;
    return &instance;
}

FCResourceManager::FCResourceManager() = default;
FCResourceManager::~FCResourceManager() = default;

void FCResourceManager::init() {
    Logger::getInstance()->debug("Initializing FCRM", MODULE, __LINE__);
    qroUtils::initFcInfoMap();
    qroUtils::initFcNameMap();
    startInventory();
}

void FCResourceManager::startInventory() {
    long long refresh = qroConfig::getInstance()->getrefreshInterval(CACHE_KIND);
    if (!loop.enter())
        return;
    do {
        cacheBuild();
    } while (!loop.waitForStop(refresh < 1 ? 1 : refresh));
    loop.leave();
}

void FCResourceManager::stopResourceManagerJob() {
    loop.requestStop(false);
}

void FCResourceManager::cacheBuild() {
    cache.beginBuild();
    // HBA discovery fills the records here once it lands.
    cache.set(0, {});
    cache.endBuild();
    if (cache.empty(0))
        cacheReady.store(true);  // without an adapter there is nothing to push
    else
        finishCacheBuild("FCRM requesting cache push", MODULE, __LINE__);
}

bool FCResourceManager::isInventoryReady(int iteration) {
    Logger* logger = Logger::getInstance();
    if (logger->getLoglevel() < 3) {
        char buffer[4096];
        snprintf(buffer, sizeof buffer, "FC cache status %d", cacheReady.load() ? 1 : 0);
        logger->info(buffer, MODULE, __LINE__);
    }
    return answerInventoryReady(iteration);
}

int FCResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    return cache.handOut(0, records, MODULE);
}

bool FCResourceManager::isRunning() {
    // Without an adapter there is nothing to wait for.
    return qroManagerLoop::retry(
        3, 3, [this] { return cache.empty(0) || !cache.building(); },
        [] { Logger::getInstance()->warning("FC inventory is not ready yet.", MODULE, __LINE__); });
}

void FCResourceManager::generateTestEvent(int eventId, std::string phyLoc) {
    Json::Value record(Json::objectValue);
    record["Id"] = "vmhba64";
    record["Name"] = "Fibre Channel HBA";
    record["Model"] = "FC-HBA";
    record["PhysicalLocation"] = phyLoc;
    record["Status"]["State"] = "Online";
    record["Status"]["Health"] = "OK";
    qroEventHandler::generateInjectedEvent(eventId, phyLoc, "FCResourceManager", false, CACHE_KIND,
                                           record);
}
