#include "storage/sas/SASResourceManager.h"

#include "common/Logger.h"
#include "common/qroLogLine.h"
#include "common/qroConfig.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "SAS_RM";
// Module tag of the shutdown subject's own lines.
const char* const SUBJECT_MODULE = "DSSN";
const char* const CACHE_KIND = "StorageControllers";
// Inventory types: 1 controllers (0 asks for them too), 2 drives,
// 3 volumes, 4 enclosures.
const int CONTROLLERS = 1;
const int LAST_TYPE = 4;

} // namespace

SASResourceManager* SASResourceManager::getInstance() {
    static SASResourceManager instance;
    return &instance;
}

SASResourceManager::SASResourceManager() {
    // Building the storage manager at library load builds the logger (and
    // with it the configuration) before the daemon's first call. The
    // shutdown subject has no observers until controller factories land;
    // its life is still announced as theirs will be.
    qrolog::line(qrolog::Level::Debug, SUBJECT_MODULE, __LINE__, "Subject[%s]: created.", MODULE);
}

SASResourceManager::~SASResourceManager() {
    qrolog::line(qrolog::Level::Debug, SUBJECT_MODULE, __LINE__, "Subject[%s]: destroyed.", MODULE);
}

void SASResourceManager::init() {
    startInventory();
}

void SASResourceManager::startInventory() {
    loop.run(qroConfig::getInstance()->getrefreshInterval(CACHE_KIND), [this] { cacheBuild(); });
}

void SASResourceManager::stopResourceManagerJob() {
    loop.requestStop(true);
}

void SASResourceManager::cacheBuild() {
    cache.beginBuild();
    // Controller discovery fills the records of each type here once it lands.
    for (int type = CONTROLLERS; type <= LAST_TYPE; ++type)
        cache.set(type, {});
    cache.endBuild();
    finishCacheBuild("SASRM requesting cache push", MODULE, __LINE__, pushAfterBuild.exchange(false));
}

bool SASResourceManager::isInventoryReady(int iteration) {
    return answerInventoryReady(iteration, "SAS RM cache status %d", MODULE, __LINE__);
}

int SASResourceManager::getInventoryJsonObject(std::vector<Json::Value>& records) {
    (void)records;
    return 0;
}

int SASResourceManager::getInventoryJsonObject2(int type, std::vector<Json::Value>& records) {
    if (type < 0 || type > LAST_TYPE) {
        Logger::getInstance()->debug("Unsupported inventory type", MODULE, __LINE__);
        return 0;
    }
    return cache.handOut(type == 0 ? CONTROLLERS : type, records, MODULE);
}

bool SASResourceManager::isRunning() {
    return qroManagerLoop::retry(3, 5,
                                 [this] { return !cache.building() && !cache.empty(CONTROLLERS); });
}
