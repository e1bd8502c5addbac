// The MegaRAID event tables.

#include "storage/megaraid/qroMegaRAIDEventTables.h"

#include <algorithm>
#include <iterator>

namespace qroMegaRAIDEvents {

namespace {

// Order is free here, since the lookup scans the whole array.
const uint32_t controllerRecoveryCodes[] = {12, 452, 505, 511};

// Rows are grouped by event id, and the flag is independent of it: 146 and 142 both raise 1179,
// but only 146 asks for a degrade. A code must appear once, because the lookup stops at the first
// match.
const BatteryEvent batteryEvents[] = {
    {146, true, 1179},  {154, true, 1179},  {200, true, 1179},  {211, true, 1179}, {330, true, 1179},
    {142, false, 1179}, {253, false, 1179}, {307, false, 1179}, {378, false, 1179},
    {150, true, 1181},  {161, true, 1181},
    {145, true, 1182},  {431, true, 1182},
    {386, true, 1183},
};

// Fills both outcome columns of the rows whose action is not End; those rows only count or flag
// something and raise no event of their own.
constexpr CCOutcome none{0, 0, CCDetail::None};
// An End row is read by whether the running check had a fault. Code 58 with a fault gives result
// 2, event 1387 and a summary; without one it gives result 1 and event 1388 with no detail. Rows
// such as 61 carry the same outcome twice because the fault makes no difference.
const CCEvent ccEvents[] = {
    {56, "MR_EVT_LD_CC_ABORTED", CCAction::End, {3, CC_FAILED, CCDetail::FirstFaultMessage},
     {3, CC_DONE_WITH_FAULTS, CCDetail::None}, true},
    {57, "MR_EVT_LD_CC_CORRECTED_MEDIUM_ERROR", CCAction::Corrected, none, none, true},
    {58, "MR_EVT_LD_CC_DONE", CCAction::End, {2, CC_DONE_WITH_FAULTS, CCDetail::Summary},
     {1, CC_DONE, CCDetail::None}, true},
    {59, "MR_EVT_LD_CC_DONE_INCON", CCAction::End, {2, CC_DONE_WITH_FAULTS, CCDetail::Summary},
     {2, CC_DONE_WITH_FAULTS, CCDetail::Summary}, true},
    {60, "MR_EVT_LD_CC_DOUBLE_MEDIUM_ERRORS", CCAction::Uncorrectable, none, none, true},
    {61, "MR_EVT_LD_CC_FAILED", CCAction::End, {4, CC_FAILED, CCDetail::None}, {4, CC_FAILED, CCDetail::None}, true},
    {62, "MR_EVT_LD_CC_FAILED_UNCOR", CCAction::End, {5, CC_FAILED, CCDetail::Summary},
     {5, CC_FAILED, CCDetail::None}, true},
    {63, "MR_EVT_LD_CC_INCONSISTENT_PARITY", CCAction::InconsistentParity, none, none, true},
    {64, "MR_EVT_LD_CC_INCONSISTENT_PARITY_LOGGING_DISABLED", CCAction::ParityLoggingStopped, none, none, false},
    {198, "MR_EVT_LD_CC_OWNERSHIP_LOSS_ABORT", CCAction::End, {3, CC_DONE_WITH_FAULTS, CCDetail::None},
     {3, CC_DONE_WITH_FAULTS, CCDetail::None}, false},
};

// None of these codes has a row in ccEvents, so a code is found by one of the two lookups at most.
const uint32_t ccNoEventCodes[] = {14, 65, 66, 305, 327, 407, 408, 414};

bool listed(const uint32_t* first, const uint32_t* last, uint32_t code) {
    return std::find(first, last, code) != last;
}

} // namespace

bool isControllerRecoveryCode(uint32_t code) {
    return listed(std::begin(controllerRecoveryCodes), std::end(controllerRecoveryCodes), code);
}

// The pointer leads into the constant table: it stays valid for the whole run and must not be
// freed.
const BatteryEvent* batteryEvent(uint32_t code) {
    for (const BatteryEvent& e : batteryEvents)
        if (e.code == code)
            return &e;
    return nullptr;
}

// As with batteryEvent, the result points into static data, and null means the code has no row.
const CCEvent* consistencyCheckEvent(uint32_t code) {
    for (const CCEvent& e : ccEvents)
        if (e.code == code)
            return &e;
    return nullptr;
}

bool isConsistencyCheckNoEvent(uint32_t code) {
    return listed(std::begin(ccNoEventCodes), std::end(ccNoEventCodes), code);
}

// Several raw states fold into one: 0 and 24 both give online and Good. States 16 and 17 both
// count as Failed but keep separate resource states.
DriveFirmwareState driveFirmwareState(uint16_t firmwareState) {
    switch (firmwareState) {
    case 0: case 2: case 24: case 32: case 64: return {QRO_STATE_ONLINE, DriveHealth::Good};
    case 20: return {QRO_STATE_REBUILD, DriveHealth::Good};
    case 1: return {QRO_STATE_UNCONFIGURED_BAD, DriveHealth::Failed};
    case 16: return {QRO_STATE_OFFLINE, DriveHealth::Failed};
    case 17: return {QRO_STATE_FAILED, DriveHealth::Failed};
    // An unlisted value is reported as Unrecognised, not Failed, so that a caller can tell a new
    // state from a broken drive.
    default: return {QRO_STATE_UNKNOWN, DriveHealth::Unrecognised};
    }
}

} // namespace qroMegaRAIDEvents
