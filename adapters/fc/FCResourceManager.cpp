#include "adapters/fc/FCResourceManager.h"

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
    loop.run(qroConfig::getInstance()->getrefreshInterval(CACHE_KIND), [this] { cacheBuild(); });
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
    return answerInventoryReady(iteration, "FC cache status %d", MODULE, __LINE__);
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
    qroEventHandler::generateInjectedEvent(
        eventId, phyLoc, "FCResourceManager", false, CACHE_KIND,
        qroEventHandler::testRecord("vmhba64", "Fibre Channel HBA", "FC-HBA", phyLoc, "Online"));
}
