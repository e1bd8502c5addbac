// How the generic controller judges its ports and drives: port state from
// sysfs with a grace period for recovery, the controller's status folded
// from its ports, and which changes raise controller and drive events.

#include "storage/controller/qroStorageController.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/sysfs.h"
#include "storage/controller/qroStorageSysfs.h"
#include "storage/sas/SASResourceManager.h"

namespace {

// Turns raw port and drive states into status and decides which changes become events. A port's
// sysfs text becomes a state and health, computeControllerStatus folds the ports into one
// controller status with a message, and generateEventOnStatusChange compares the current record
// with the prev one. The order matters: ports first, then the fold, then the event, and the caller
// updates the prev record last. Controller events follow health and remember the last kind sent,
// while drive events follow state alone.
const char* const MODULE = "STOR_CTLR";
const char* const NO_LOCATION = "FFFFFFFFFFFFFFFF";
// A port in recovery this long counts against the controller.
const long RECOVERY_GRACE_SECONDS = 59;

const int EVENT_CONTROLLER_RESTORED = 397;
const int EVENT_CONTROLLER_FAILED = 398;
const int EVENT_DRIVE_FAILED = 538;
const int EVENT_DRIVE_PREDICTIVE = 539;
const int EVENT_DRIVE_RUNNING = 540;

// The all-F text stands for "no location", just as an empty one does; events are not raised for
// either.
bool knownLocation(const std::string& location) { return !location.empty() && location != NO_LOCATION; }

// The state whose name the text is (any letter case), or -1.
int stateByName(const char* text) {
    // The index found is cast to QRO_RESOURCE_STATE by the caller, so the names in the map must
    // stay in the order of the enum values.
    for (unsigned k = 0; k < sizeof qroResourceStateMap / sizeof qroResourceStateMap[0]; ++k)
        if (strcasecmp(text, qroResourceStateMap[k]) == 0)
            return static_cast<int>(k);
    return -1;
}

} // namespace

// Updates only the record passed in. The caller decides whether to store it, which lets poll
// compare a fresh copy with the old one first. The result is 0 on every path, so the outcome is
// read from the port.
int qroStorageController::discoverControllerPortStatus(qroStorageControllerPortInfo& port) {
    char* text = get_sysfs_str(qroHost::path(qroStorageSysfsPath(port.getOSInstanceName(), "/state")).c_str());
    if (!text) {
        port.setState(QRO_STATE_OFFLINE);
        port.setHealth(QRO_HEALTH_CRITICAL);
        return 0;
    }
    const long last = port.getLastRecoveryTimestamp();
    const long now = static_cast<long>(time(nullptr));
    const int k = stateByName(text);
    // The text is owned here and has to be freed; only the index k is used from now on.
    free(text);
    if (k == QRO_STATE_CREATED || k == QRO_STATE_RUNNING) {
        port.setState(static_cast<QRO_RESOURCE_STATE>(k));
        port.setHealth(QRO_HEALTH_OK);
        // Zero means "not in recovery", so a later recovery gets a full grace period.
        port.setLastRecoveryTimestamp(0);
    } else if (k == QRO_STATE_RECOVERY) {
        // First sight of recovery starts the clock but still reports RUNNING and OK, so a short
        // recovery raises nothing. With a start at 1000, a poll at 1059 gives 59 and stays
        // RUNNING; one at 1060 gives 60 and turns to RECOVERY with a warning.
        if (last == 0) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Controller port [%s] went into recovery mode.",
                         port.getOSInstanceName().c_str());
            port.setState(QRO_STATE_RUNNING);
            port.setHealth(QRO_HEALTH_OK);
            port.setLastRecoveryTimestamp(now);
        } else if (now - last > RECOVERY_GRACE_SECONDS) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Controller port [%s] in recovery mode for atleast 60 seconds.",
                         port.getOSInstanceName().c_str());
            port.setState(QRO_STATE_RECOVERY);
            port.setHealth(QRO_HEALTH_WARNING);
        } else {
            port.setState(QRO_STATE_RUNNING);
            port.setHealth(QRO_HEALTH_OK);
        }
    } else {
        // Text that matches no name becomes UNKNOWN; a known name outside the cases above keeps
        // its own state. Both are critical.
        port.setState(k < 0 ? QRO_STATE_UNKNOWN : static_cast<QRO_RESOURCE_STATE>(k));
        port.setHealth(QRO_HEALTH_CRITICAL);
        port.setLastRecoveryTimestamp(0);
    }
    return 0;
}

void qroStorageController::computeControllerStatus() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const qroStorageControllerInfo record = getInventory();
    const size_t ports = record.getControllerPortListSize();
    const size_t maximum = getMaxSupportedControllerPorts();
    // A non-zero supported maximum sets the number of ports judged, even when fewer are listed;
    // otherwise the listed ports count.
    const size_t n = maximum != 0 ? maximum : ports;

    size_t running = 0, recovering = 0, offline = 0, other = 0;
    for (size_t i = 0; i < n; ++i) {
        // A port that is expected but not listed counts as offline. With a maximum of 4 and 3
        // running ports listed, offline is 1 and the controller becomes DEGRADED with a warning.
        if (i >= ports) {
            ++offline;
            continue;
        }
        switch (record.getControllerPort(i).getState()) {
        case QRO_STATE_RUNNING:
        case QRO_STATE_CREATED: ++running; break;
        case QRO_STATE_RECOVERY: ++recovering; break;
        case QRO_STATE_OFFLINE: ++offline; break;
        default: ++other; break;
        }
    }
    const size_t down = offline + other;

    QRO_RESOURCE_STATE state;
    QRO_RESOURCE_HEALTH health;
    STORAGE_EVENT_INFO_TYPE type;
    // Having no ports to judge counts as running, not as a failure.
    if (n == 0 || running == n) {
        state = QRO_STATE_RUNNING, health = QRO_HEALTH_OK, type = STORAGE_EVENT_INFO_PORTS_ONLINE;
    } else if (down == 0) {
        state = QRO_STATE_RECOVERING;
        // No port is down here, so those not recovering are running. Of 4 ports, 2 recovering
        // gives a warning, while 3 recovering leaves one running and is critical.
        const bool atMostOneRunning = recovering + 1 >= n;
        health = atMostOneRunning ? QRO_HEALTH_CRITICAL : QRO_HEALTH_WARNING;
        type = atMostOneRunning ? STORAGE_EVENT_INFO_PORTS_DOWN : STORAGE_EVENT_INFO_PORTS_DEGRADED;
    } else if (down + 1 < n) {
        state = QRO_STATE_DEGRADED, health = QRO_HEALTH_WARNING, type = STORAGE_EVENT_INFO_PORTS_DEGRADED;
    } else if (down + 1 == n) {
        state = QRO_STATE_DEGRADED, health = QRO_HEALTH_CRITICAL, type = STORAGE_EVENT_INFO_PORTS_DOWN;
    } else {
        // OFFLINE needs every port offline; a single port in some other state, such as UNKNOWN,
        // makes it FAILED.
        state = offline == n ? QRO_STATE_OFFLINE : QRO_STATE_FAILED;
        health = QRO_HEALTH_CRITICAL, type = STORAGE_EVENT_INFO_PORTS_DOWN;
    }
    // Only the current record is written. The prev record stays untouched so that the event check
    // can still see the difference.
    controllerInfo.setState(state);
    controllerInfo.setHealth(health);
    controllerInfo.setEventInfoString(formatControllerEventInfoString(type));
}

std::string qroStorageController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) {
    if (type == STORAGE_EVENT_INFO_PORTS_ONLINE)
        return "The storage controller port(s) are now online.";
    if (type != STORAGE_EVENT_INFO_PORTS_DOWN)
        return "";
    const size_t n = getInventory().getControllerPortListSize();
    if (n == 1)
        return "The storage controller port has gone offline or will be removed from the system, or has been in "
               "recovery state for >= 60 seconds.";
    // Has to come before the text below, where n - 1 would wrap around for an unsigned zero.
    if (n == 0)
        return "";
    char text[512];
    snprintf(text, sizeof text,
             "At least %zu of %zu ports of the storage controller have gone offline or will be removed from the "
             "system, or have been in recovery state for >= 60 seconds.",
             n - 1, n);
    return text;
}

// Returns true only when an event was sent, which poll uses to drop the inventory cache. A change
// of state with the same health is ignored, as is a prev record with an unknown state or a
// location that is unusable or differs from the current one.
bool qroStorageController::generateEventOnStatusChange() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const qroStorageControllerInfo& prev = prevControllerInfo;
    const qroStorageControllerInfo& cur = controllerInfo;
    if (cur.getHealth() == prev.getHealth() || !knownLocation(prev.getPhysicalLocation()) ||
        prev.getPhysicalLocation() != cur.getPhysicalLocation() || prev.getState() == QRO_STATE_UNKNOWN)
        return false;
    const std::string location = prev.getPhysicalLocation();
    const char* curState = qroResourceStateName(cur.getState());
    const char* prevState = qroResourceStateName(prev.getState());
    const char* curHealth = qroResourceHealthName(cur.getHealth());
    const char* prevHealth = qroResourceHealthName(prev.getHealth());
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__,
                 "%s: Detected controller status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
                 location.c_str(), curState, prevState, curHealth, prevHealth);

    int event = 0;
    const QRO_RESOURCE_HEALTH from = prev.getHealth(), to = cur.getHealth();
    // A warning raises no event itself, so the last kind sent (0 restored, 1 failed) decides what
    // leaving it means. OK, CRITICAL, WARNING, OK sends 398 and then 397; CRITICAL, WARNING,
    // CRITICAL sends no second 398; OK, WARNING, OK sends nothing if the last kind was 0.
    if (to == QRO_HEALTH_OK && (from == QRO_HEALTH_CRITICAL || (from == QRO_HEALTH_WARNING && lastControllerEventKind != 0)))
        event = EVENT_CONTROLLER_RESTORED;
    else if (to == QRO_HEALTH_CRITICAL && (from == QRO_HEALTH_OK || (from == QRO_HEALTH_WARNING && lastControllerEventKind != 1)))
        event = EVENT_CONTROLLER_FAILED;
    if (event == 0) {
        qrolog::line(qrolog::Level::Info, MODULE, __LINE__,
                     "%s: Event not generated for controller status change. [CurrState=%s, PrevState=%s, "
                     "CurrHealth=%s, PrevHealth=%s]",
                     location.c_str(), curState, prevState, curHealth, prevHealth);
        return false;
    }
    lastControllerEventKind = event == EVENT_CONTROLLER_RESTORED ? 0 : 1;
    SASResourceManager::generateEvent(event, location, event == EVENT_CONTROLLER_FAILED, controllerInfo);
    return true;
}

// Takes no lock itself, so callers hold controllerLock around it. Neither record's state is
// changed, and copying current over previous is left to the caller.
bool qroStorageController::generateEventOnStatusChange(qroDiskInfo* current, qroDiskInfo* previous) {
    std::string name = previous->getOSSCSILink();
    if (name.empty())
        name = current->getOSSCSILink();
    if (current->getState() == previous->getState())
        return false;
    std::string location;
    // The current location wins and the previous one is the fallback, so a drive that lost its
    // location can still be reported. With neither usable, no event is sent.
    if (knownLocation(current->getPhysicalLocation()))
        location = current->getPhysicalLocation();
    else if (knownLocation(previous->getPhysicalLocation()))
        location = previous->getPhysicalLocation();
    const char* curState = qroResourceStateName(current->getState());
    const char* prevState = qroResourceStateName(previous->getState());
    const char* curHealth = qroResourceHealthName(current->getHealth());
    const char* prevHealth = qroResourceHealthName(previous->getHealth());
    if (location.empty()) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "%s: Invalid physical location detected. [OldLoc=%s, NewLoc=%s, CurrState=%s, PrevState=%s, "
                     "CurrHealth=%s, PrevHealth=%s]",
                     name.c_str(), previous->getPhysicalLocation().c_str(), current->getPhysicalLocation().c_str(),
                     curState, prevState, curHealth, prevHealth);
        return false;
    }
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__,
                 "%s: %s - Detected disk status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
                 name.c_str(), previous->getPhysicalLocation().c_str(), curState, prevState, curHealth, prevHealth);

    int event = 0;
    switch (current->getState()) {
    case QRO_STATE_RUNNING:
        // Cleared before the event goes out, so a text left from an earlier failure does not
        // travel with the running event.
        current->setEventInfoString("");
        event = EVENT_DRIVE_RUNNING;
        break;
    case QRO_STATE_PREDICTIVE_FAILURE: event = EVENT_DRIVE_PREDICTIVE; break;
    case QRO_STATE_FAILED: event = EVENT_DRIVE_FAILED; break;
    case QRO_STATE_OFFLINE:
        // Going offline counts as a failure only for a drive that was still working; a change from
        // FAILED to OFFLINE sends nothing.
        if (previous->getState() == QRO_STATE_PREDICTIVE_FAILURE || previous->getState() == QRO_STATE_RUNNING)
            event = EVENT_DRIVE_FAILED;
        break;
    default: break;
    }
    if (event == 0) {
        qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "%s: Event not generated for disk status change.",
                     name.c_str());
        return false;
    }
    SASResourceManager::generateEvent(event, location, event != EVENT_DRIVE_RUNNING, *current);
    return true;
}

uint32_t qroStorageController::readEventFlags() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    return eventFlags;
}

// Both bits are masked but only EVENT_ENABLED may remain, so the result is false when events are
// off and also when the subclass flag for ports is set.
bool qroStorageController::controllerEventsOn() {
    return (readEventFlags() & (EVENT_PORT_STATUS_BY_SUBCLASS | EVENT_ENABLED)) == EVENT_ENABLED;
}

bool qroStorageController::driveEventsOn() {
    return (readEventFlags() & (EVENT_DRIVE_STATUS_BY_SUBCLASS | EVENT_ENABLED)) == EVENT_ENABLED;
}
