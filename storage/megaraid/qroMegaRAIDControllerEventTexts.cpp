// The texts MegaRAID events carry, and the events of a drive's or a
// volume's status change between two copies of its record.

#include "common/qroLogLine.h"
#include "common/qroTables.h"
#include "storage/megaraid/qroIntToHex.h"
#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDEventRaise.h"
#include "storage/megaraid/qroMegaRAIDEventTables.h"
#include "storage/megaraid/qroSASEventDetail.h"

using qrolog::Level;
using namespace qroMegaRAIDEvents;

namespace {

// Composes the message text of firmware events and decides whether a difference between two copies
// of a drive's or volume's record deserves an event. The texts share one frame: message number and
// description first, the user guide sentence last, extra detail in between. For a drive the state
// decides, for a volume the health. A status change that raises nothing is still logged, and the
// result tells the caller whether an event was raised.
const char* const MODULE = "STOR_MR";
const char* const GUIDE = ". Please refer to MegaRAID Software User Guide for further details.";

// The detail is dereferenced unchecked, here and so in the three text methods, which means callers
// must pass a real event.
std::string head(const QRO_SAS_EVENT_DETAIL* detail) {
    return "[Msg # " + int_to_hex(static_cast<int>(detail->eventCode)) + "] " + detail->eventDescription;
}

bool isIn(QRO_RESOURCE_STATE state, std::initializer_list<QRO_RESOURCE_STATE> states) {
    for (QRO_RESOURCE_STATE s : states)
        if (s == state)
            return true;
    return false;
}

} // namespace

// GUIDE brings its own leading full stop: a description "Disk removed" ends up as "Disk removed.
// Please refer to" and so on.
std::string qroMegaRAIDController::getAddEventInfo(QRO_SAS_EVENT_DETAIL* detail) { return head(detail) + GUIDE; }

// The extra text becomes a sentence of its own and needs no closing full stop. It is joined in
// without a test for emptiness; the variant for optional detail makes that test.
std::string qroMegaRAIDController::getAddEventInfo(QRO_SAS_EVENT_DETAIL* detail, std::string& extra) {
    return head(detail) + ". " + extra + GUIDE;
}

std::string qroMegaRAIDController::getAddEventInfoWithOptionalDetail(QRO_SAS_EVENT_DETAIL* detail,
                                                                     std::string& optionalDetail) {
    std::string text = head(detail);
    // A detail "slot 3" gives "Disk removed, (slot 3)." before the guide sentence; an empty one
    // gives the same text as getAddEventInfo without extra.
    if (!optionalDetail.empty())
        text += ", (" + optionalDetail + ")";
    return text + GUIDE;
}

// Both pointers must be valid. Only the state is compared: a drive whose health alone changes
// returns false here without a log line.
bool qroMegaRAIDController::generateEventOnStatusChange(qroDiskInfo* current, qroDiskInfo* previous) {
    const QRO_RESOURCE_STATE now = static_cast<QRO_RESOURCE_STATE>(current->getState());
    const QRO_RESOURCE_STATE before = static_cast<QRO_RESOURCE_STATE>(previous->getState());
    if (now == before)
        return false;
    // The new copy may lack slot or location, so the previous one fills the gap. The slot serves
    // the log lines; the location also goes into the event.
    std::string slot = current->getSlot();
    if (slot.empty())
        slot = previous->getSlot();
    std::string location = current->getPhysicalLocation();
    if (location.empty())
        location = previous->getPhysicalLocation();
    const std::string serial = getInventory().getSerialNumber();
    const std::string pci = getPciLocation();
    qrolog::line(Level::Info, MODULE, __LINE__,
                 "Controller [%s] @ [%s]: Physical Drive @ [%s, %s]: Detected disk status change. [CurrState=%s, "
                 "PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
                 serial.c_str(), pci.c_str(), slot.c_str(), location.c_str(), qroResourceStateName(now),
                 qroResourceStateName(before), qroResourceHealthName(current->getHealth()),
                 qroResourceHealthName(previous->getHealth()));
    // An event needs a crossing between the two lists. A move within one list, such as ONLINE to
    // REBUILD, or one touching a state in neither list, only reaches the log line at the end.
    const auto up = {QRO_STATE_ONLINE, QRO_STATE_REBUILD, QRO_STATE_UNCONFIGURED_BAD};
    const auto down = {QRO_STATE_OFFLINE, QRO_STATE_FAILED};
    if (isIn(before, down) && isIn(now, up)) {
        raiseEvent(DRIVE_OK, location, false, *current);
        return true;
    }
    if (isIn(before, up) && isIn(now, down)) {
        raiseEvent(DRIVE_FAILED, location, true, *current);
        return true;
    }
    qrolog::line(Level::Info, MODULE, __LINE__,
                 "Controller [%s] @ [%s]: Physical Drive @ [%s, %s]: Event not generated for status change.",
                 serial.c_str(), pci.c_str(), slot.c_str(), location.c_str());
    return false;
}

// The state appears in the log line but does not count: a volume whose state changes while its
// health stays the same returns false at once.
bool qroMegaRAIDController::generateEventOnStatusChange(qroLogicalDiskInfo* current, qroLogicalDiskInfo* previous) {
    const uint8_t now = current->getHealth();
    const uint8_t before = previous->getHealth();
    if (now == before)
        return false;
    // The fallback name is for the log only; the event is raised from the current record as it
    // stands.
    std::string name = current->getDurableName();
    if (name.empty())
        name = previous->getDurableName();
    const std::string serial = getInventory().getSerialNumber();
    const std::string pci = getPciLocation();
    qrolog::line(Level::Info, MODULE, __LINE__,
                 "Controller [%s] @ [%s]: Logical Disk [%s]: Detected status change. [CurrState=%s, PrevState=%s, "
                 "CurrHealth=%s, PrevHealth=%s]",
                 serial.c_str(), pci.c_str(), name.c_str(), qroResourceStateName(current->getState()),
                 qroResourceStateName(previous->getState()), qroResourceHealthName(now),
                 qroResourceHealthName(before));
    // Only the new health picks the event, whatever came before. Going from Critical to Warning
    // raises nothing; going on from Warning to OK raises VOLUME_OPTIMAL.
    if (now == QRO_HEALTH_OK || now == QRO_HEALTH_CRITICAL) {
        raiseEvent(now == QRO_HEALTH_OK ? VOLUME_OPTIMAL : VOLUME_DEGRADED,
                                          now == QRO_HEALTH_CRITICAL, *current);
        return true;
    }
    qrolog::line(Level::Info, MODULE, __LINE__,
                 "Controller [%s] @ [%s]: Logical Disk [%s]: Event not generated for status change.", serial.c_str(),
                 pci.c_str(), name.c_str());
    return false;
}
