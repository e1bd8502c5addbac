#pragma once
// Process-wide wrapper of the MegaRAID storage library: the cache of what
// the library reports about its controllers. So far only the controller list
// is offered, and it stays empty until the library itself is bound.
//
// The readers below are inline so that units outside the storage folder
// (the I/O loading inspection) can read the list without linking it.

#include "common/qroClock.h"
#include "common/qroLogLine.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class qroStoreLibInterface {
public:
    // One controller as the library reports it; copied by value.
    struct CTRL_INFO {
        std::string firmwareVersion;
        uint32_t controllerId = 0;
        std::string serialNumber;
        uint32_t subsysId = 0;  // subsystem device << 16 | subsystem vendor
        uint32_t pciId = 0;     // device << 16 | vendor
        std::string interface;
        std::string pciLocation;  // "%04x:%02x:%02x.%x"
    };

    // Created on first use, never destroyed.
    static qroStoreLibInterface* getInstance() {
        static qroStoreLibInterface* instance = new qroStoreLibInterface();
        return instance;
    }

    // A copy of the cached controller list; the previous list when the cache
    // lock cannot be had.
    std::vector<CTRL_INFO> getControllerCollection() {
        if (!takeLock())
            return previousControllers;
        std::vector<CTRL_INFO> copy = currentControllers;
        cache_lock.unlock();
        return copy;
    }

    // TEST ONLY: replaces the cached controller list (the current list becomes
    // the previous one), as a controller rebuild would. Production code never
    // calls it.
    void setControllerCollectionForTest(const std::vector<CTRL_INFO>& controllers);

    // Held by a rebuild for its whole run, by a reader while it copies.
    static inline std::mutex cache_lock;

private:
    qroStoreLibInterface() = default;

    // Three tries of the cache lock, each failure followed by two seconds.
    static bool takeLock() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (cache_lock.try_lock())
                return true;
            qroClock::sleepSeconds(2);
        }
        qrolog::line(qrolog::Level::Warning, "LSI_INTERF", __LINE__, "Failed to acquire lock.");
        return false;
    }

    std::vector<CTRL_INFO> currentControllers;
    std::vector<CTRL_INFO> previousControllers;
};
