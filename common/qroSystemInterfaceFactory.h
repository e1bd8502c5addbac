#pragma once
// Hands out the process's system interface, set when the library loads.

#include "common/qroOSInterface.h"

class qroSystemInterfaceFactory {
public:
    // Never null; callers keep the pointer and never free it.
    static qroOSInterface* getSystemInterface();

private:
    static qroOSInterface* systemInterface;
};
