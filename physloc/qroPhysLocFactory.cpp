#include "physloc/qroPhysLocFactory.h"

#include "physloc/qroMockPhysLocInterface.h"

std::atomic<qroPhysLocInterface*> qroPhysLocFactory::pllInterface{nullptr};
std::mutex qroPhysLocFactory::factoryLock;

// No platform location library is built in yet: every platform gets the
// interface that knows no location.
qroPhysLocInterface* qroPhysLocFactory::getPhysLocInterface() {
    qroPhysLocInterface* chosen = pllInterface.load(std::memory_order_acquire);
    if (chosen)
        return chosen;
    std::lock_guard<std::mutex> lock(factoryLock);
    chosen = pllInterface.load(std::memory_order_acquire);
    if (!chosen) {
        chosen = __qroMockPhysLocInterface__getInstance();
        pllInterface.store(chosen, std::memory_order_release);
    }
    return chosen;
}
