/*
 * Compares a fresh SMART reading with the health held in the controller record and, for the moves
 * that have event ids, raises one controller event and one drive event. trackStatusChange filters
 * out readings without a change, analyzeAndGenerateEvent does the work, and its two helpers choose
 * the ids and write the alert text. The caller has to pass the controller record as it stood
 * before the new health was written into it; otherwise both sides are equal and nothing is raised.
 */
#include "nvme/qroNvmeEventManager.h"

#include "common/qroLogLine.h"
#include "nvme/NVMeResourceManager.h"

namespace {

const char* const MODULE = "NVME_EVENT_MGR";

// One row of the table below. The flag is a pointer to a member, so a single loop can test the
// rows in turn; bit is text for the message and takes no part in the test.
struct CriticalWarning {
    bool qroNvmeSmartInfo::*flag;
    const char* bit;
    const char* description;
};

// In order of priority: the first flag set is the one reported.
const CriticalWarning CRITICAL_WARNINGS[] = {
    {&qroNvmeSmartInfo::volatileMemoryBackupFailed, "0x10",
     "The Volatile Memory Backup device has failed"},
    {&qroNvmeSmartInfo::readOnlyMode, "0x8", "The NVMe media has been placed in Read Only mode"},
    {&qroNvmeSmartInfo::reliabilityDegraded, "0x4",
     "The NVMe subsystem reliability has been degraded due to significant media related/internal "
     "errors"},
    {&qroNvmeSmartInfo::temperatureWarning, "0x2",
     "The Temperature is above an over temperature threshold or below an under temperature "
     "threshold"},
    {&qroNvmeSmartInfo::availableSpareBelowThreshold, "0x1",
     "The available spare space has fallen below the available spare threshold"},
};

} // namespace

qroNvmeEventManager* qroNvmeEventManager::getInstance() {
    static qroNvmeEventManager instance;
    return &instance;
}

bool qroNvmeEventManager::trackStatusChange(qroStorageControllerInfo controller,
                                            qroNVMeDiskInfo drive, qroNvmeSmartInfo smart) {
    // Only the controller record is compared; the drive record's own health is not looked at.
    if (smart.status.health == controller.getHealth())
        return false;
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "State Change Detected for %s",
                 controller.getDeviceName().c_str());
    analyzeAndGenerateEvent(controller, drive, smart);
    return true;
}

bool qroNvmeEventManager::fetchPropertiesToGenerateEvent(const qroStorageControllerInfo& controller,
                                                         const qroNvmeSmartInfo& smart,
                                                         int& controllerEventId, int& driveEventId,
                                                         bool& isAlert) {
    const QRO_RESOURCE_HEALTH previous = controller.getHealth();
    const QRO_RESOURCE_HEALTH now = smart.status.health;
    // Fills the three outputs together and returns true, so each matching case below is a single
    // return statement.
    auto set = [&](int controllerId, int driveId, bool alert) {
        controllerEventId = controllerId;
        driveEventId = driveId;
        isAlert = alert;
        return true;
    };
    // Both recoveries share one pair of ids: critical to OK and warning to OK give 835 and 540,
    // not as an alert.
    if ((previous == QRO_HEALTH_CRITICAL || previous == QRO_HEALTH_WARNING) && now == QRO_HEALTH_OK)
        return set(835, 540, false);
    if ((previous == QRO_HEALTH_OK || previous == QRO_HEALTH_WARNING) && now == QRO_HEALTH_CRITICAL)
        return set(837, 538, true);
    if (previous == QRO_HEALTH_OK && now == QRO_HEALTH_WARNING)
        return set(836, 539, true);
    // Reached by critical to warning and by a move to or from QRO_HEALTH_UNKNOWN.
    // trackStatusChange still returns true for these.
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "No corresponding status change identified for %s",
                 controller.getDeviceName().c_str());
    return false;
}

void qroNvmeEventManager::analyzeAndGenerateEvent(qroStorageControllerInfo controller,
                                                  qroNVMeDiskInfo drive, qroNvmeSmartInfo smart) {
    std::string text;
    int controllerEventId = 0;
    int driveEventId = 0;
    bool isAlert = false;
    if (!fetchPropertiesToGenerateEvent(controller, smart, controllerEventId, driveEventId,
                                        isAlert)) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Ignoring generating NVMe controller and drive events");
        return;
    }
    // A recovery skips this, so its events carry an empty text.
    if (isAlert)
        getEventInfoDescription(smart, text);
    // Both records are this method's own copies: the text goes out with the events and the
    // caller's records keep theirs.
    controller.setEventInfoString(text);
    drive.setEventInfoString(text);
    NVMeResourceManager::generateEvent(controllerEventId, controller.getPhysicalLocation(), isAlert,
                                       controller);
    NVMeResourceManager::generateEvent(driveEventId, drive.getPhysicalLocation(), isAlert, drive);
}

void qroNvmeEventManager::getEventInfoDescription(qroNvmeSmartInfo smart, std::string& text) {
    // The first two rows are the flags for which fillSmartValues gives critical health, so a
    // critical event is not described by a mere warning flag. With read-only mode and the
    // temperature warning both set, the text is the read-only one with 0x8, followed by the two
    // counters.
    for (const CriticalWarning& warning : CRITICAL_WARNINGS) {
        if (!(smart.*warning.flag))
            continue;
        text = std::string(warning.description) + ", [SMART Info : " + warning.bit +
               ", PercentageUsed : " + std::to_string(smart.percentageUsed) +
               ", PowerOnHours : " + std::to_string(smart.powerOnHours) + "]";
        return;
    }
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Smart Log Critical Warning bit fields are not set");
}
