#pragma once
// What MegaRAID firmware events do, as data: the event ids raised, the
// battery codes, the controller's recovery codes, the consistency-check
// codes and the drive firmware states. The handling reads only these.

#include <cstdint>

#include "common/qroTables.h"

namespace qroMegaRAIDEvents {

// The system's event ids.
enum EventId : int {
    CONTROLLER_OK = 397,
    CONTROLLER_FAILED = 398,
    DRIVE_FAILED = 538,
    DRIVE_PREDICTIVE_FAILURE = 539,
    DRIVE_OK = 540,
    VOLUME_DEGRADED = 681,
    VOLUME_OPTIMAL = 683,
    CC_FAILED = 1385,
    CC_DONE_WITH_FAULTS = 1387,
    CC_DONE = 1388,
};

// Record classes (firmware class + 2).
enum EventClass : uint32_t {
    CLASS_INFO = 2,
    CLASS_WARNING = 3,
    CLASS_CRITICAL = 4,
    CLASS_FATAL = 5,
    CLASS_DEAD = 6,
};

// Firmware event codes the analysis tells apart.
enum EventCode : uint32_t {
    PD_PREDICTIVE_ERROR = 87,
    PD_INSERTED = 91,
    PD_PREDICTIVE_FAILURE = 96,
    PD_REMOVED = 112,
    PD_STATE_CHANGE = 114,
    LD_CREATED = 138,
    LD_DELETED = 139,
    LD_OPTIMAL = 249,
    LD_PARTIALLY_DEGRADED = 250,
    LD_DEGRADED = 251,
    LD_OFFLINE = 252,
};

// Information codes after which a controller is running again.
bool isControllerRecoveryCode(uint32_t code);

// A battery code's event; null for a code that raises none.
struct BatteryEvent {
    uint32_t code;
    bool degrade;  // Degraded / Warning unless already Critical or Warning
    int eventId;
};
const BatteryEvent* batteryEvent(uint32_t code);

// Consistency-check codes.
enum class CCAction {
    Corrected,             // first fault; corrected medium errors + 1
    Uncorrectable,         // first fault; uncorrectable multiple medium errors + 1
    InconsistentParity,    // first fault; inconsistent parity + 1
    ParityLoggingStopped,  // too many inconsistent parity
    End,                   // end of check, one event
};
enum class CCDetail { None, FirstFaultMessage, Summary };
// For an end of check: what follows when the running check had a fault
// (the first three) and when it had none (the last three).
struct CCOutcome {
    int result;
    int eventId;
    CCDetail detail;
};
struct CCEvent {
    uint32_t code;
    const char* name;  // the firmware's name of the event
    CCAction action;
    CCOutcome withFault;
    CCOutcome withoutFault;
    bool stateLines;  // the old and new state are logged (debug logging on)
};
const CCEvent* consistencyCheckEvent(uint32_t code);
// Codes about a check that change nothing.
bool isConsistencyCheckNoEvent(uint32_t code);

// A drive's firmware state (PD_STATE_CHANGE): the state it sets and how it
// counts for health.
enum class DriveHealth { Good, Failed, Unrecognised };
struct DriveFirmwareState {
    QRO_RESOURCE_STATE state;
    DriveHealth health;
};
DriveFirmwareState driveFirmwareState(uint16_t firmwareState);

} // namespace qroMegaRAIDEvents
