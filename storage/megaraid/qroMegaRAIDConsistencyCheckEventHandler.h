#pragma once
// Turns the firmware's consistency-check events of a volume into changes of
// the volume's check state and, when a check ends, into one event about the
// volume. Runs inside the controller's event analysis, its lock held.

#include "storage/model/qroLogicalDiskInfo.h"

class qroMegaRAIDController;
struct QRO_SAS_EVENT_DETAIL;

class qroMegaRAIDConsistencyCheckEventHandler {
public:
    // True when the code is about a consistency check (handled, even when it
    // changes nothing); false for any other code.
    static bool processConsistencyCheckEvents(qroMegaRAIDController* controller, qroLogicalDiskInfo& volume,
                                              QRO_SAS_EVENT_DETAIL* event);
};
