#pragma once
// Maps a resource kind (0 to 4) to the process-wide manager of that kind.
// The five managers are created while the library loads.

#include "core/qroResourceManager.h"

class qroFactory {
public:
    // The manager of the kind, or null for any kind outside 0 to 4.
    qroResourceManager* createInstance(int kind);

    // Test seam: puts rm in place of the kind's manager and returns the one
    // it replaces (null for a kind outside 0 to 4). Only for use before any
    // thread of the system runs.
    static qroResourceManager* replaceInstance(int kind, qroResourceManager* rm);
};
