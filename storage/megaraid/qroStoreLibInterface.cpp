#include "storage/megaraid/qroStoreLibInterface.h"

void qroStoreLibInterface::setControllerCollectionForTest(const std::vector<CTRL_INFO>& controllers) {
    std::lock_guard<std::mutex> lock(cache_lock);
    if (!currentControllers.empty())
        previousControllers = currentControllers;
    currentControllers = controllers;
}
