#include "nvme/NVMeResourceManager.h"

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "core/qroEventHandler.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "NVMe_RM";
const char* const CACHE_KIND = "NVMeControllers";
// Inventory types: 1 controllers (0 asks for them too), 2 drives.
const int CONTROLLERS = 1;
const int DRIVES = 2;

} // namespace

NVMeResourceManager* NVMeResourceManager::getInstance() {
    static NVMeResourceManager instance;
    return &instance;
}

NVMeResourceManager::NVMeResourceManager() = default;
NVMeResourceManager::~NVMeResourceManager() = default;

void NVMeResourceManager::init() {
    if (cache.building() || initialised.exchange(true))
        return;
    startInventory();
}

void NVMeResourceManager::startInventory() {
    loop.run(qroConfig::getInstance()->getrefreshInterval(CACHE_KIND), [this] { cacheBuild(); });
}

void NVMeResourceManager::stopResourceManagerJob() {
    loop.requestStop(true);
}

void NVMeResourceManager::cacheBuild() {
    cache.beginBuild();
    // NVMe discovery fills the controller and drive records here once it lands.
    cache.set(CONTROLLERS, {});
    cache.set(DRIVES, {});
    cache.endBuild();
    finishCacheBuild("NVMeRM requesting cache push", MODULE, __LINE__,
                     pushAfterBuild.exchange(false));
}

bool NVMeResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "NVMe RM cache status %d", MODULE, __LINE__);
}

int NVMeResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    (void)records;
    return 0;
}

int NVMeResourceManager::getInventoryJsonObject2(int type, std::vector<Json::Value>& records) {
    if (type < 0 || type > DRIVES)
        return 0;
    return cache.handOut(type == 0 ? CONTROLLERS : type, records, MODULE);
}

bool NVMeResourceManager::isRunning() {
    return qroManagerLoop::retry(3, 5,
                                 [this] { return !cache.building() && !cache.empty(CONTROLLERS); });
}

void NVMeResourceManager::generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent) {
    qroEventHandler::generateInjectedEvent(
        eventId, phyLoc, "NVMeResourceManager", isServiceEvent, CACHE_KIND,
        qroEventHandler::testRecord("nvme0", "NVMe Controller", "NVME-DRIVE", phyLoc, "Online"));
}
