#pragma once
// Tests that need a given controller list in the storage library's cache
// without a library behind it (the I/O loading inspection) set it here, as
// a controller rebuild would leave it: the current list becomes the
// previous one when it is not empty.

#include "storage/megaraid/qroStoreLibInterface.h"

#include <mutex>
#include <vector>

struct qroStoreLibCacheAccess : qroStoreLibInterface {
    static void setControllers(const std::vector<CTRL_INFO>& controllers) {
        qroStoreLibInterface* cache = getInstance();
        std::vector<CTRL_INFO> qroStoreLibInterface::*current = &qroStoreLibCacheAccess::currentControllers;
        std::vector<CTRL_INFO> qroStoreLibInterface::*previous = &qroStoreLibCacheAccess::previousControllers;
        std::lock_guard<std::mutex> guard(cache_lock);
        if (!(cache->*current).empty())
            cache->*previous = cache->*current;
        cache->*current = controllers;
    }
};
