// The generic controller around discovery: event switches, the 10-second
// poll of ports and drives, retirement of a vanished controller and the
// hand-over from the object a controller had before.

#include "storage/controller/qroStorageController.h"

#include "common/qroLogLine.h"
#include "storage/sas/SASResourceManager.h"

namespace {

// Status changes are found by comparing two copies of each record, the current one and a prev one
// that holds what was last judged. A step refreshes or overwrites the current copy, lets
// generateEventOnStatusChange weigh the pair, then copies current over prev so the same change is
// not raised twice. Polling does nothing until events are enabled, and nothing again once
// isRemoved() is true. The lock has to be recursive because the methods holding it call others
// that take it again.
const char* const MODULE = "STOR_CTLR";

void takeOffline(qroStatusInfo& record) {
    record.setState(QRO_STATE_OFFLINE);
    record.setHealth(QRO_HEALTH_CRITICAL);
}

} // namespace

bool qroStorageController::enableEvents() {
    if (isRemoved())
        return false;
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    eventFlags |= EVENT_ENABLED;
    // A controller that is not new, or was found on the first pass, only gets the flag: nothing is
    // announced and the result is still true.
    if (!getNewDevice() || getFoundOnFirstDiscoveryPass())
        return true;
    // A controller that appeared after start is announced with its drives.
    takeOffline(prevControllerInfo);
    // Against a prev record forced to offline and critical, a healthy controller looks like a
    // change from CRITICAL to OK, which can raise event 397. One that is critical itself shows no
    // change in health and raises nothing.
    generateEventOnStatusChange();
    prevControllerInfo = controllerInfo;
    // Drives are paired with their prev records by index, so the loop stops at the end of the
    // shorter list.
    for (size_t i = 0; i < physicalDrives.size() && i < prevPhysicalDrives.size(); ++i) {
        takeOffline(prevPhysicalDrives[i]);
        generateEventOnStatusChange(&physicalDrives[i], &prevPhysicalDrives[i]);
        prevPhysicalDrives[i] = physicalDrives[i];
    }
    return true;
}

bool qroStorageController::disableEvents() {
    if (isRemoved())
        return false;
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    eventFlags &= ~EVENT_ENABLED;
    return true;
}

void qroStorageController::poll() {
    if (isRemoved() || !(readEventFlags() & EVENT_ENABLED))
        return;
    // When set, this flag skips only the port half of the poll; the drive half has a flag of its
    // own.
    if (!(readEventFlags() & EVENT_PORT_STATUS_BY_SUBCLASS)) {
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        bool changed = false;
        for (size_t i = 0; i < getPortListSize() && i < controllerInfo.getControllerPortListSize() &&
                           i < prevControllerInfo.getControllerPortListSize();
             ++i) {
            qroStorageControllerPortInfo fresh = controllerInfo.getControllerPort(i);
            const qroStorageControllerPortInfo old = prevControllerInfo.getControllerPort(i);
            discoverControllerPortStatus(fresh);
            if (fresh.getState() == old.getState() && fresh.getHealth() == old.getHealth()) {
                qroStorageControllerPortInfo kept = controllerInfo.getControllerPort(i);
                // A port newly in recovery still reads RUNNING and OK, so it lands here. Its
                // timestamp must be stored all the same, or each poll would start the grace period
                // afresh.
                kept.setLastRecoveryTimestamp(fresh.getLastRecoveryTimestamp());
                controllerInfo.setControllerPort(i, kept);
                continue;
            }
            qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "%s: Detected port status change. [%s, %s, %s, %s]",
                         getPort(i).c_str(), qroResourceStateName(fresh.getState()),
                         qroResourceStateName(old.getState()), qroResourceHealthName(fresh.getHealth()),
                         qroResourceHealthName(old.getHealth()));
            controllerInfo.setControllerPort(i, fresh);
            changed = true;
        }
        // Judged once after the loop, so several ports changing in one poll give at most one
        // controller event.
        if (changed) {
            computeControllerStatus();
            if (generateEventOnStatusChange())
                SASResourceManager::invalidateInventoryCache();
            prevControllerInfo = controllerInfo;
        }
    }
    // Read under the lock: the flags change on other threads.
    if (readEventFlags() & EVENT_DRIVE_STATUS_BY_SUBCLASS)
        return;
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    for (size_t i = 0; i < physicalDrives.size() && i < prevPhysicalDrives.size(); ++i) {
        discoverPhysicalDiskStatus(physicalDrives[i]);
        if (generateEventOnStatusChange(&physicalDrives[i], &prevPhysicalDrives[i]))
            SASResourceManager::invalidateInventoryCache();
        prevPhysicalDrives[i] = physicalDrives[i];
    }
}

void qroStorageController::processDeviceRemoval() {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Controller @ [%s] removal processing started.",
                 getPciLocation().c_str());
    {
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        // Marking under the lock lets one removal through; a repeated call leaves here and never
        // reaches release() a second time.
        if (!markRemoved())
            return;  // its list reference went with the first removal
        for (size_t i = 0; i < controllerInfo.getControllerPortListSize(); ++i) {
            qroStorageControllerPortInfo port = controllerInfo.getControllerPort(i);
            takeOffline(port);
            controllerInfo.setControllerPort(i, port);
        }
        // Must follow the loop above, because the controller's status is folded from the port
        // states.
        computeControllerStatus();
        if (controllerEventsOn())
            generateEventOnStatusChange();
        prevControllerInfo = controllerInfo;
        const bool driveEvents = driveEventsOn();
        for (size_t i = 0; i < physicalDrives.size() && i < prevPhysicalDrives.size(); ++i) {
            qroDiskInfo& drive = physicalDrives[i];
            // A drive already marked missing keeps its record and text and raises no further
            // event.
            if (drive.getDeviceMissing())
                continue;
            // Set before the event call, which passes this record on with the event.
            drive.setEventInfoString("Unable to determine the transport protocol of the disk drive.");
            takeOffline(drive);
            if (driveEvents)
                generateEventOnStatusChange(&drive, &prevPhysicalDrives[i]);
            prevPhysicalDrives[i] = drive;
        }
    }
    // Outside the lock: this may destroy the object.
    release();
}

// Takes over current and prev records together with the event flags, so the next comparison
// continues from what the old object last judged. A null pointer, an object of another class or
// this object itself changes nothing.
void qroStorageController::processDeviceAddition(IqroStorageController* previous) {
    // Only controllers of this family of classes hand over their records.
    auto* before = dynamic_cast<qroStorageController*>(previous);
    if (!before || before == this)
        return;
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    std::lock_guard<std::recursive_mutex> lockPrevious(before->controllerLock);
    controllerInfo = before->controllerInfo;
    physicalDrives = before->physicalDrives;
    prevControllerInfo = before->prevControllerInfo;
    prevPhysicalDrives = before->prevPhysicalDrives;
    eventFlags = before->eventFlags;
}
