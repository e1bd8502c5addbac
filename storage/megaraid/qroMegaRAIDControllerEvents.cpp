// Analysis of the firmware events that name a MegaRAID controller.

#include "storage/megaraid/qroMegaRAIDController.h"

void qroMegaRAIDController::analyzeAndGenerateEvent(QRO_SAS_EVENT_DETAIL* event) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    (void)event;  // no firmware event reaches a controller yet
}
