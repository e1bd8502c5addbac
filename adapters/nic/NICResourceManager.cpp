#include "adapters/nic/NICResourceManager.h"

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "core/qroEventHandler.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "NIC_RM";
const char* const CACHE_KIND = "EthernetDevices";

} // namespace

NICResourceManager* NICResourceManager::getInstance() {
    static NICResourceManager instance;
    return &instance;
}

NICResourceManager::NICResourceManager() = default;
NICResourceManager::~NICResourceManager() = default;

void NICResourceManager::init() {
    Logger::getInstance()->debug("Initializing NICRM", MODULE, __LINE__);
    startInventory();
}

void NICResourceManager::startInventory() {
    loop.run(qroConfig::getInstance()->getrefreshInterval(CACHE_KIND), [this] { cacheBuild(); });
}

void NICResourceManager::stopResourceManagerJob() {
    loop.requestStop(false);
}

void NICResourceManager::cacheBuild() {
    cache.beginBuild();
    // Adapter discovery fills the records here once it lands; states are
    // compared with the previous records only once cacheReady is set.
    cache.set(0, {});
    cache.endBuild();
    finishCacheBuild("NICRM requesting cache push", MODULE, __LINE__);
}

bool NICResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "NIC resource status %d", MODULE, __LINE__);
}

int NICResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    return cache.handOut(0, records, MODULE);
}

bool NICResourceManager::isRunning() {
    return qroManagerLoop::retry(
        3, 5, [this] { return !cache.building() && !cache.empty(0); },
        [] { Logger::getInstance()->warning("NIC inventory is not ready yet.", MODULE, __LINE__); });
}

void NICResourceManager::generateTestEvent(int eventId, std::string phyLoc) {
    qroEventHandler::generateInjectedEvent(
        eventId, phyLoc, "NICResourceManager", false, CACHE_KIND,
        qroEventHandler::testRecord("vmnic0", "Ethernet Adapter", "ETH-ADAPTER", phyLoc,
                                    "Running"));
}
