#pragma once
// Chooses the process's location interface once, by the SMBIOS platform id:
// the platform family's plug-in interface, or the mock (no location known)
// when the platform is unknown or its plug-in cannot be bound.

#include "physloc/qroPhysLocInterface.h"

#include <atomic>
#include <mutex>

class qroPhysLocFactory {
public:
    // Never null; the same object for the life of the process. Callers may
    // hold it and never free it.
    static qroPhysLocInterface* getPhysLocInterface();

    // Published (release) only once fully initialised, so readers need no
    // lock. Tests may store their own interface here before the first call.
    static std::atomic<qroPhysLocInterface*> pllInterface;
    // Guards the choice.
    static std::mutex factoryLock;
};
