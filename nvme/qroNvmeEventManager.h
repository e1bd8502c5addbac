#pragma once
// Turns a change of an NVMe drive's SMART health into a controller event
// (835/836/837) and a drive event (538/539/540). Keeps no state: the previous
// health is the one stored in the caller's controller record.

#include <string>

#include "nvme/qroNVMeDiskInfo.h"
#include "nvme/qroNvmeSmartInfo.h"
#include "storage/model/qroStorageControllerInfo.h"

class qroNvmeEventManager {
public:
    static qroNvmeEventManager* getInstance();

    // True when the SMART health differs from the controller record's
    // (whether or not the change has events); the events are raised here.
    bool trackStatusChange(qroStorageControllerInfo controller, qroNVMeDiskInfo drive,
                           qroNvmeSmartInfo smart);
    void analyzeAndGenerateEvent(qroStorageControllerInfo controller, qroNVMeDiskInfo drive,
                                 qroNvmeSmartInfo smart);
    // False, outputs untouched, for a change without events.
    bool fetchPropertiesToGenerateEvent(const qroStorageControllerInfo& controller,
                                        const qroNvmeSmartInfo& smart, int& controllerEventId,
                                        int& driveEventId, bool& isAlert);
    // The alert text of the highest-priority critical-warning bit set;
    // text unchanged when none is.
    void getEventInfoDescription(qroNvmeSmartInfo smart, std::string& text);
};
