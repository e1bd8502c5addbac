#include "core/qroFactory.h"

#include "adapters/fc/FCResourceManager.h"
#include "adapters/nic/NICResourceManager.h"
#include "core/HostResourceManager.h"
#include "nvme/NVMeResourceManager.h"
#include "storage/sas/SASResourceManager.h"

namespace {

const int KIND_COUNT = 5;

// One manager per kind, created while the library loads (host, storage,
// Ethernet, Fibre Channel, NVMe) and only read afterwards.
struct Managers {
    qroResourceManager* byKind[KIND_COUNT];
    Managers() {
        byKind[1] = HostResourceManager::getInstance();
        byKind[2] = SASResourceManager::getInstance();
        byKind[3] = NICResourceManager::getInstance();
        byKind[0] = FCResourceManager::getInstance();
        byKind[4] = NVMeResourceManager::getInstance();
    }
};

Managers& managers() {
    static Managers all;
    return all;
}

// Builds the singletons at load time rather than on first use.
const Managers& loadTimeManagers = managers();

} // namespace

qroResourceManager* qroFactory::createInstance(int kind) {
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    return managers().byKind[kind];
}

qroResourceManager* qroFactory::replaceInstance(int kind, qroResourceManager* rm) {
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    qroResourceManager* previous = managers().byKind[kind];
    managers().byKind[kind] = rm;
    return previous;
}
