#pragma once
// Chooses the process's location interface once, by the platform id.

#include "physloc/qroPhysLocInterface.h"

#include <atomic>
#include <mutex>

class qroPhysLocFactory {
public:
    // Never null; the same object for the life of the process.
    static qroPhysLocInterface* getPhysLocInterface();

    // Set once by the first getPhysLocInterface (tests may set it before).
    static std::atomic<qroPhysLocInterface*> pllInterface;
    static std::mutex factoryLock;
};
