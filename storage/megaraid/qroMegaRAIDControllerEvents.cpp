// Analysis of the firmware events that name a MegaRAID controller: the
// status of its own record, its volumes and its drives, the events they
// raise and the inventory rebuilds and pushes they ask for. The whole
// analysis holds controllerLock, the delivery of its events included.

#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "physloc/qroIOLoadingHelper.h"
#include "storage/megaraid/qroMegaRAIDConsistencyCheckEventHandler.h"
#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDEventRaise.h"
#include "storage/megaraid/qroMegaRAIDEventTables.h"
#include "storage/megaraid/qroSASEventDetail.h"
#include "storage/model/qroLogicalDiskExtInfo.h"
#include "storage/sas/SASResourceManager.h"

#include <cstdio>

using qrolog::Level;
using namespace qroMegaRAIDEvents;

namespace {

const char* const MODULE = "STOR_MR";
const char* const SYSTEM_MAKER = "TRV";

// Writes the status twice: as the current one and as the event status, meaning the one last
// reported. The analysis compares new events with the event status, so leaving it behind here
// would let the same fault be raised again on the next event.
void setStatus(qroStatusInfo& record, QRO_RESOURCE_STATE state, QRO_RESOURCE_HEALTH health) {
    record.setEventState(state);
    record.setState(state);
    record.setEventHealth(health);
    record.setHealth(health);
}

// Judges by the last reported health, not the current one. A record whose event health is still
// unknown counts as not bad, so its first fault is raised.
bool isBad(const qroStatusInfo& record) {
    return record.getEventHealth() == QRO_HEALTH_CRITICAL || record.getEventHealth() == QRO_HEALTH_WARNING;
}

bool forwardingAll() { return qroConfig::getInstance()->isForwardAllMegaRAIDCriticalOrHigherEventsEnabled(); }

bool isCriticalOrFatal(uint32_t cls) { return cls == CLASS_CRITICAL || cls == CLASS_FATAL; }

// The push is requested before the cache is invalidated, so a rebuild that follows the
// invalidation finds the request already in place. Keep the two calls in this order.
void requestRebuildAndPush() {
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    SASResourceManager::invalidateInventoryCache();
}

// One event's analysis over the records of one controller.
class EventAnalysis {
public:
    // Keeps references to the controller's own records, so status changes made during the analysis
    // land in the controller itself. The object must not outlive the call that builds it or the
    // lock held there; only the library id is copied.
    EventAnalysis(qroMegaRAIDController& controller, QRO_SAS_EVENT_DETAIL& event, qroStorageControllerInfo& record,
                  std::vector<qroDiskInfo>& drives, std::vector<qroLogicalDiskInfo>& volumes,
                  const std::string& pciLocation, uint32_t libraryId)
        : controller(controller), event(event), record(record), drives(drives), volumes(volumes),
          pciLocation(pciLocation), libraryId(libraryId) {}

    void controllerEvent();
    void batteryEvent();
    void volumeEvent();
    void driveEvent();
    // Why the MegaRAID 9560 gate withholds the event, if it does.
    enum class Gate { Pass, InspectionDisabled, NotMakersSystem, BreaksLoadingRules };
    Gate gate(bool gated) const;

private:
    void raiseController(int eventId, bool service);
    void raiseVolume(qroLogicalDiskInfo& volume, int eventId);
    void raiseDrive(qroDiskInfo& drive, int eventId, bool service);
    void volumeRecordEvent(qroLogicalDiskInfo& volume);
    void insertion(bool slotKeyValid, const std::string& slotKey);
    void statusUpdate(qroDiskInfo& drive);
    void firmwareStateUpdate(qroDiskInfo& drive);
    void predictiveError(qroDiskInfo& drive, const char* reportLine);

    qroMegaRAIDController& controller;
    QRO_SAS_EVENT_DETAIL& event;
    qroStorageControllerInfo& record;
    std::vector<qroDiskInfo>& drives;
    std::vector<qroLogicalDiskInfo>& volumes;
    const std::string& pciLocation;
    const uint32_t libraryId;
};

// The info text is stored in the record first because the record itself is handed to raiseEvent
// and carries the text with it.
void EventAnalysis::raiseController(int eventId, bool service) {
    record.setEventInfoString(controller.getAddEventInfo(&event));
    raiseEvent(eventId, record.getPhysicalLocation(), service, record);
}

// A volume event carries the volume together with its member drives. The info text must be set
// before the volume is copied into ext, or the event would go out with the old text. Members are
// looked up by serial number in the controller's drive list, and one that is not found there is
// left out.
void EventAnalysis::raiseVolume(qroLogicalDiskInfo& volume, int eventId) {
    volume.setEventInfoString(controller.getAddEventInfo(&event));
    qroLogicalDiskExtInfo ext;
    ext.LogicalDisk = volume;
    controller.getPhyDiskListForLD(volume, ext.PhysicalDisks);
    raiseEvent(eventId, false, ext);
}

void EventAnalysis::raiseDrive(qroDiskInfo& drive, int eventId, bool service) {
    // A recovery clears the text, so a drive that is well again does not keep the description of
    // an earlier fault.
    drive.setEventInfoString(eventId == DRIVE_OK ? std::string() : controller.getAddEventInfo(&event));
    raiseEvent(eventId, drive.getPhysicalLocation(), service, drive);
}

// The first reason that applies wins: a disabled inspection hides a foreign system, and the
// loading rules are looked up only for a gated card in the maker's own system. A card that is not
// gated passes without reading the configuration.
EventAnalysis::Gate EventAnalysis::gate(bool gated) const {
    if (!gated)
        return Gate::Pass;
    // Drives and volumes of such a card are neither reported nor watched.
    if (qroConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled())
        return Gate::InspectionDisabled;
    if (qroUtils::getSystemManufacturer() != SYSTEM_MAKER)
        return Gate::NotMakersSystem;
    if (!qroIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(pciLocation))
        return Gate::BreaksLoadingRules;
    return Gate::Pass;
}

void EventAnalysis::controllerEvent() {
    if (event.eventClass == CLASS_INFO) {
        // Of the informational events only the recovery codes matter here. A controller whose last
        // reported health is unknown is not yet OK, so a recovery code still sets it to OK and
        // raises the event.
        if (!isControllerRecoveryCode(event.eventCode))
            return;
        if (record.getEventHealth() == QRO_HEALTH_OK) {
            qrolog::line(Level::Info, MODULE, __LINE__, "Dropping the event as Device already in OK state.");
            return;
        }
        setStatus(record, QRO_STATE_RUNNING, QRO_HEALTH_OK);
        raiseController(CONTROLLER_OK, false);
        return;
    }
    // A range test, so it depends on the numeric order of the class constants. It includes
    // CLASS_DEAD, which the volume and drive analyses drop in their default branches.
    if (event.eventClass < CLASS_CRITICAL || event.eventClass > CLASS_DEAD)
        return;
    // A controller already reported as critical stays quiet unless forwarding of all critical
    // events is enabled; then each further one is raised again with its own text.
    if (record.getEventHealth() == QRO_HEALTH_CRITICAL && !forwardingAll())
        return;
    setStatus(record, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL);
    raiseController(CONTROLLER_FAILED, true);
}

void EventAnalysis::batteryEvent() {
    // The namespace must be spelled out: inside this method the plain name would find the member
    // function and not the table lookup.
    const BatteryEvent* row = qroMegaRAIDEvents::batteryEvent(event.eventCode);
    if (!row) {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "Ignoring BBU event (%d: %s) class [%d] received for controller [%s].",
                     static_cast<int>(event.eventCode), event.eventDescription.c_str(),
                     static_cast<int>(event.eventClass), event.controllerSerialNumber.c_str());
        return;
    }
    // Only a controller not yet reported as bad is degraded, so a battery fault never lowers a
    // CRITICAL controller to WARNING. The event itself is raised either way, repeats included: a
    // CRITICAL controller with a degrading row keeps its status and still sends row->eventId.
    if (row->degrade && !isBad(record))
        setStatus(record, QRO_STATE_DEGRADED, QRO_HEALTH_WARNING);
    raiseController(row->eventId, false);
}

void EventAnalysis::volumeEvent() {
    // A new volume is not looked up in the list. The requested rebuild is what brings it into the
    // inventory, and no volume event is raised here.
    if (event.eventCode == LD_CREATED) {
        requestRebuildAndPush();
        return;
    }
    // Volume ids are kept as decimal text, made the same way during discovery, so target 3 is
    // compared as "3".
    const std::string id = std::to_string(static_cast<int>(event.ldTargetId));
    bool found = false;
    for (qroLogicalDiskInfo& volume : volumes) {
        if (volume.getLogicalDiskID() != id)
            continue;
        found = true;
        // Consistency-check events go to their own handler first. When it reports the event as
        // handled, the analysis ends and the volume's status is left to that handler.
        if (qroMegaRAIDConsistencyCheckEventHandler::processConsistencyCheckEvents(&controller, volume, &event))
            return;
        volumeRecordEvent(volume);
    }
    // Only the loss of redundancy or of the whole volume is worth a warning when the volume is
    // unknown; other events for unlisted volumes are dropped without a log line.
    if (!found && isCriticalOrFatal(event.eventClass) &&
        (event.eventCode == LD_DEGRADED || event.eventCode == LD_OFFLINE))
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Ignoring CRITICAL/FATAL event (%d, %d) received for VD[%d] absent in QRO inventory.",
                     static_cast<int>(event.eventCode), static_cast<int>(event.eventClass),
                     static_cast<int>(event.ldTargetId));
}

void EventAnalysis::volumeRecordEvent(qroLogicalDiskInfo& volume) {
    const uint32_t code = event.eventCode;
    switch (event.eventClass) {
    case CLASS_INFO:
        if (code == LD_DELETED) {
            // The record is only marked and the cache invalidated. Unlike a creation, a deletion
            // asks for no push here and raises no volume event.
            volume.setDeletedEventReceived(true);
            qrolog::line(Level::Debug, MODULE, __LINE__, "Invalidate cache as LD has been deleted");
            SASResourceManager::invalidateInventoryCache();
        } else if (code == LD_OPTIMAL && volume.getEventHealth() != QRO_HEALTH_OK) {
            setStatus(volume, QRO_STATE_OPTIMAL, QRO_HEALTH_OK);
            raiseVolume(volume, VOLUME_OPTIMAL);
        } else {
            qrolog::line(Level::Info, MODULE, __LINE__,
                         "Ignoring event ID %d  INFO event as device is already in OK state", static_cast<int>(code));
        }
        return;
    case CLASS_WARNING:
        if (code == LD_PARTIALLY_DEGRADED && !isBad(volume)) {
            setStatus(volume, QRO_STATE_PARTIALLY_DEGRADED, QRO_HEALTH_WARNING);
            raiseVolume(volume, VOLUME_DEGRADED);
        } else {
            qrolog::line(Level::Info, MODULE, __LINE__, "Ignoring WARNING event as device is already in BAD state");
        }
        return;
    case CLASS_CRITICAL:
    case CLASS_FATAL:
        // Order matters in this chain. From OK, LD_DEGRADED gives WARNING and a following
        // LD_OFFLINE gives CRITICAL, and both are raised. A second LD_DEGRADED fails the first two
        // tests and is dropped, unless forwarding is on.
        if (code == LD_DEGRADED && !isBad(volume)) {
            setStatus(volume, QRO_STATE_DEGRADED, QRO_HEALTH_WARNING);
        } else if (code == LD_OFFLINE && volume.getEventHealth() != QRO_HEALTH_CRITICAL) {
            setStatus(volume, QRO_STATE_OFFLINE, QRO_HEALTH_CRITICAL);
        } else if (!forwardingAll()) {
            qrolog::line(Level::Info, MODULE, __LINE__, "Ignoring FATAL event as device already in CRITICAL state.");
            // Reached only with forwarding on. A repeated degraded or offline event is raised
            // again with the status unchanged, so a degraded volume does not turn into a failed
            // one; other codes mark the volume as failed.
            return;
        } else if (code != LD_DEGRADED && code != LD_OFFLINE) {
            setStatus(volume, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL);
        }
        // Degraded, offline and failed volumes share this event id; the state stored in the volume
        // tells them apart.
        raiseVolume(volume, VOLUME_DEGRADED);
        return;
    default:
        return;
    }
}

void EventAnalysis::driveEvent() {
    std::string slotKey;
    // A negative enclosure or slot means the event gives no usable position. The analysis goes on,
    // but the drive can then be found by serial number only.
    const bool slotKeyValid = event.enclosure >= 0 && event.slot >= 0;
    if (slotKeyValid) {
        char key[50];
        // The key has the form of the drive records' slot text: enclosure 252 and slot 3 give
        // "252:3". Two ints with sign, the colon and the terminator need at most 24 bytes, so the
        // buffer cannot truncate it.
        std::snprintf(key, sizeof key, "%d:%d", event.enclosure, event.slot);
        slotKey = key;
    } else {
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "MegaRAID [%s]: Disk slot information from AEN callback (%d:%d) not valid.", pciLocation.c_str(),
                     event.enclosure, event.slot);
    }
    // Handled before the test for an empty list, because the first drive of a controller arrives
    // while the list is still empty.
    if (event.eventCode == PD_INSERTED) {
        insertion(slotKeyValid, slotKey);
        return;
    }
    if (drives.empty())
        return;

    // The serial number names the drive wherever it sits now; the slot only
    // when the event names no drive the list knows.
    qroDiskInfo* match = nullptr;
    const std::string& serial = event.driveSerialNumber;
    if (!serial.empty())
        for (qroDiskInfo& drive : drives)
            if (drive.getSerialNumber() == serial) {
                match = &drive;
                break;
            }
    if (!match && slotKeyValid)
        for (qroDiskInfo& drive : drives)
            if (drive.getSlot() == slotKey) {
                match = &drive;
                break;
            }
    // The pointer leads into the drive list itself, so the status update changes the stored
    // record. Code called from here must not add or remove list entries while it is in use.
    if (match) {
        statusUpdate(*match);
        return;
    }
    if (event.eventClass >= CLASS_WARNING && event.eventClass <= CLASS_FATAL)
        qrolog::line(Level::Info, MODULE, __LINE__,
                     "Ignoring CRITICAL/FATAL/WARNING event (%d, %d) received for PD [%s] @ slot [%d] absent in QRO "
                     "inventory.",
                     static_cast<int>(event.eventCode), static_cast<int>(event.eventClass), serial.c_str(), event.slot);
}

void EventAnalysis::insertion(bool slotKeyValid, const std::string& slotKey) {
    qroDiskInfo inserted;
    bool listed = false;
    for (qroStoreLibInterface::PD_INFO& pd : qroStoreLibInterface::getInstance()->getPDInventoryForCtrl(libraryId)) {
        // Both sides are compared as signed 64-bit values, so a negative position in the event
        // cannot wrap round and match a large unsigned id.
        if (static_cast<int64_t>(pd.enclosureId) != event.enclosure || static_cast<int64_t>(pd.slotNumber) != event.slot)
            continue;
        controller.discoverPhysicalDiskAttributes(inserted, pd);
        listed = true;
        break;
    }
    // Without the library's record there is nothing to report: the drive list stays as it is, and
    // neither a rebuild nor a push is requested.
    if (!listed) {
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Unable to fetch inventory of newly inserted drive [Slot %d]; No drive event will be generated.",
                     event.slot);
        return;
    }
    qrolog::line(Level::Info, MODULE, __LINE__, "QRO has realized that PD has been inserted to existing  location");
    int eventId = DRIVE_OK;
    // Only CRITICAL makes the insertion a failure; a drive with other health, WARNING included, is
    // announced with DRIVE_OK and an empty text. The text is set here and not through raiseDrive
    // because a failure also names the drive's state.
    if (inserted.getHealth() == QRO_HEALTH_CRITICAL) {
        eventId = DRIVE_FAILED;
        std::string extra = std::string("Drive is in ") + qroResourceStateName(inserted.getState()) + " state";
        inserted.setEventInfoString(controller.getAddEventInfo(&event, extra));
    } else {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Setting the event id 540 to PDEventID");
        inserted.setEventInfoString(std::string());
    }
    // A removed drive keeps its record in the list, marked offline, so the new drive takes over
    // the record with the same slot key and the slot is not listed twice. Without a valid key or a
    // matching slot the drive is appended.
    qroDiskInfo* place = nullptr;
    if (slotKeyValid)
        for (qroDiskInfo& drive : drives)
            if (drive.getSlot() == slotKey) {
                place = &drive;
                break;
            }
    if (place)
        *place = inserted;
    else
        drives.push_back(inserted);
    raiseEvent(eventId, inserted.getPhysicalLocation(), false, inserted);
    requestRebuildAndPush();
}

// reportLine is used as a format string and must take the serial number, the slot and the
// controller's serial number, in that order and as %s, %d and %s.
void EventAnalysis::predictiveError(qroDiskInfo& drive, const char* reportLine) {
    const std::string serial = event.driveSerialNumber;
    qrolog::line(Level::Info, MODULE, __LINE__, "Error reported on PD [%s] @ slot [%d] for controller [%s].",
                 serial.c_str(), event.slot, event.controllerSerialNumber.c_str());
    if (drive.getEventHealth() == QRO_HEALTH_WARNING) {
        qrolog::line(Level::Info, MODULE, __LINE__, "Ignoring WARNING event as device is already in BAD state");
        return;
    }
    setStatus(drive, QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING);
    qrolog::line(Level::Info, MODULE, __LINE__, reportLine, serial.c_str(), event.slot,
                 event.controllerSerialNumber.c_str());
    raiseDrive(drive, DRIVE_PREDICTIVE_FAILURE, true);
}

void EventAnalysis::statusUpdate(qroDiskInfo& drive) {
    const uint32_t code = event.eventCode;
    switch (event.eventClass) {
    case CLASS_INFO:
    case CLASS_WARNING:
        // The two classes share one branch because predictive errors and removals count in both. A
        // predictive failure is accepted only as a warning, and a state change only as
        // information.
        if (code == PD_PREDICTIVE_FAILURE && event.eventClass == CLASS_WARNING) {
            if (drive.getEventHealth() == QRO_HEALTH_WARNING) {
                qrolog::line(Level::Info, MODULE, __LINE__,
                             "Ignoring WARNING event as device is already in BAD state");
                return;
            }
            setStatus(drive, QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING);
            raiseDrive(drive, DRIVE_PREDICTIVE_FAILURE, true);
        } else if (code == PD_PREDICTIVE_ERROR) {
            predictiveError(drive, event.eventClass == CLASS_WARNING
                                       ? "Reporting predictive failure event on PD [%s] @ slot [%d] for controller [%s]"
                                       : "Reporting predictive failure event on PD [%s] @ slot [%d] for controller [%s].");
        } else if (code == PD_REMOVED) {
            drive.setEventState(QRO_STATE_OFFLINE);
            drive.setState(QRO_STATE_OFFLINE);
            qrolog::line(Level::Info, MODULE, __LINE__, "QRO has realized that PD has been removed");
            // Read before the health is overwritten below, since it decides whether the removal is
            // news. A drive already reported as failed still becomes OFFLINE and triggers a
            // rebuild when pulled, but no second DRIVE_FAILED is raised.
            const bool reported = drive.getEventHealth() == QRO_HEALTH_CRITICAL;
            if (!reported) {
                drive.setEventHealth(QRO_HEALTH_CRITICAL);
                drive.setHealth(QRO_HEALTH_CRITICAL);
            }
            requestRebuildAndPush();
            if (!reported)
                raiseDrive(drive, DRIVE_FAILED, false);
        } else if (code == PD_STATE_CHANGE && event.eventClass == CLASS_INFO) {
            firmwareStateUpdate(drive);
        }
        return;
    case CLASS_CRITICAL:
    case CLASS_FATAL:
        qrolog::line(Level::Debug, MODULE, __LINE__, "Inside LSI_FATAL");
        // The event code plays no part in these classes: whatever it is, the drive is marked as
        // failed, once, or each time when forwarding is on.
        if (drive.getEventHealth() == QRO_HEALTH_CRITICAL && !forwardingAll()) {
            qrolog::line(Level::Info, MODULE, __LINE__, "Ignoring FATAL event as device already in CRITICAL state.");
            return;
        }
        qrolog::line(Level::Debug, MODULE, __LINE__, "Setting the event id 538 to PDEventID");
        setStatus(drive, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL);
        raiseDrive(drive, DRIVE_FAILED, true);
        return;
    default:
        return;
    }
}

void EventAnalysis::firmwareStateUpdate(qroDiskInfo& drive) {
    qrolog::line(Level::Info, MODULE, __LINE__, "QRO has realized that PD status has been changed New status: %d",
                 static_cast<int>(event.newState));
    // Only the low 16 bits are looked up; a newState of 0x00020018 is treated as 0x0018.
    const DriveFirmwareState fw = driveFirmwareState(static_cast<uint16_t>(event.newState & 0xFFFF));
    // The state is stored before the health is judged, so it follows the firmware even when the
    // event is then skipped as a repeat or as unrecognised. The health changes only in the
    // branches that raise an event.
    drive.setEventState(fw.state);
    drive.setState(fw.state);
    switch (fw.health) {
    case DriveHealth::Good:
        if (drive.getEventHealth() == QRO_HEALTH_OK) {
            qrolog::line(Level::Info, MODULE, __LINE__, "Skipping the event as fru is already OK");
            return;
        }
        qrolog::line(Level::Debug, MODULE, __LINE__, "Setting the event id 540 to PDEventID");
        drive.setEventHealth(QRO_HEALTH_OK);
        drive.setHealth(QRO_HEALTH_OK);
        raiseDrive(drive, DRIVE_OK, false);
        return;
    case DriveHealth::Failed:
        if (drive.getEventHealth() == QRO_HEALTH_CRITICAL) {
            qrolog::line(Level::Info, MODULE, __LINE__, "Skipping the event as fru is already BAD state");
            return;
        }
        qrolog::line(Level::Debug, MODULE, __LINE__, "Setting the event id 538 to PDEventID");
        // Replaces the firmware's state, stored just above, with the general failed state. A drive
        // that was already critical has left this branch earlier and keeps the firmware's state.
        setStatus(drive, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL);
        raiseDrive(drive, DRIVE_FAILED, true);
        return;
    case DriveHealth::Unrecognised:
        qrolog::line(Level::Info, MODULE, __LINE__,
                     "State variable not recognized by QRO SAS RM. Skipping the event");
        return;
    }
}

} // namespace

void qroMegaRAIDController::analyzeAndGenerateEvent(QRO_SAS_EVENT_DETAIL* event) {
    // Taken before the records are touched and held until the events are raised. The mutex is
    // recursive, so controller methods called by the analysis may lock it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    if (!event)
        return;
    EventAnalysis analysis(*this, *event, controllerInfo, physicalDrives, logicalDisks, pciLocation,
                           libraryControllerId);
    const std::string& locale = event->eventLocale;
    const char* pci = pciLocation.c_str();
    const int code = static_cast<int>(event->eventCode);
    // The locale alone selects the analysis, and an unknown one is ignored. The gate is asked for
    // volume and drive events only; controller and battery events are analysed even when the card
    // fails the loading rules.
    if (locale == "LD_EVENT") {
        const int target = static_cast<int>(event->ldTargetId);
        switch (analysis.gate(isIOLoadingGated())) {
        case EventAnalysis::Gate::Pass: analysis.volumeEvent(); break;
        case EventAnalysis::Gate::InspectionDisabled: break;
        case EventAnalysis::Gate::NotMakersSystem:
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Ignoring event [%d] on LD [%d] due to MegaRAID 9560 [%s] being installed on non-TRV system.",
                         code, target, pci);
            break;
        case EventAnalysis::Gate::BreaksLoadingRules:
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Ignoring event [%d] on LD [%d] due to MegaRAID 9560 [%s] or its hosting chassis not "
                         "following I/O loading rules.",
                         code, target, pci);
            break;
        }
    } else if (locale == "PD_EVENT") {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Inside SASEventDetail->eventLocale.compare('PD_EVENT') == 0");
        const char* serial = event->driveSerialNumber.c_str();
        switch (analysis.gate(isIOLoadingGated())) {
        case EventAnalysis::Gate::Pass: analysis.driveEvent(); break;
        // Left without a log line, unlike the two cases below, which say why the event was
        // dropped.
        case EventAnalysis::Gate::InspectionDisabled: break;
        case EventAnalysis::Gate::NotMakersSystem:
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Ignoring event [%d] on PD [%s] @ slot [%d] due to MegaRAID 9560 [%s] being installed on "
                         "non-TRV system.",
                         code, serial, event->slot, pci);
            break;
        case EventAnalysis::Gate::BreaksLoadingRules:
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Ignoring event [%d] on PD [%s] @ slot [%d] due to MegaRAID 9560 [%s] or its hosting chassis "
                         "not following I/O loading rules.",
                         code, serial, event->slot, pci);
            break;
        }
    } else if (locale == "CTRL_EVENT") {
        analysis.controllerEvent();
    } else if (locale == "BBU_EVENT") {
        analysis.batteryEvent();
    }
}
