// Drive and volume identity across cache builds: a drive is its place
// (location, else slot), a volume its DurableName. Units that went away stay
// as placeholders marked missing; swapped and new drives ask for a push.

#include "storage/controller/qroStorageController.h"

#include <cstdio>

#include "common/qroLogLine.h"
#include "storage/sas/SASResourceManager.h"

namespace {

const char* const MODULE = "STOR_CTLR";

bool usableLocation(const qroDiskInfo& d) {
    const std::string location = d.getPhysicalLocation();
    return !location.empty() && location != "FFFFFFFFFFFFFFFF";
}
bool usableSlot(const qroDiskInfo& d) { return d.getSlot() != "-1"; }

// x stands at the place of the reference record r.
bool atPlaceOf(const qroDiskInfo& x, const qroDiskInfo& r) {
    return (usableLocation(r) && x.getPhysicalLocation() == r.getPhysicalLocation()) ||
           (usableSlot(r) && x.getSlot() == r.getSlot());
}

#define DEBUG_LINE(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

} // namespace

void qroStorageController::synchronizePhysicalDrivesInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const bool events = driveEventsOn();
    DEBUG_LINE("Inside synchronizePhysicalDrivesInventory");
    for (size_t i = 0; i < prevPhysicalDrives.size(); ++i) {
        qroDiskInfo& prev = prevPhysicalDrives[i];
        DEBUG_LINE("Inside first for loop");
        if (!usableLocation(prev) && !usableSlot(prev)) {
            DEBUG_LINE("Skipping prev disk @ index %zu due to invalid location info. [%s, %s]", i,
                       prev.getPhysicalLocation().c_str(), prev.getSlot().c_str());
            continue;
        }
        qroDiskInfo* found = nullptr;
        for (qroDiskInfo& candidate : physicalDrives) {
            DEBUG_LINE("Walking the latest inventory and finding this pd discovered in previous cycle");
            if (atPlaceOf(candidate, prev)) {
                found = &candidate;
                break;
            }
        }
        if (found) {
            qroDiskInfo& cur = *found;
            const bool sameSerial = cur.getSerialNumber() == prev.getSerialNumber();
            if (sameSerial) {
                cur.setIfSSDWearPageSupported(prev.getIfSSDWearPageSupported());
                cur.setIfTempPageSupported(prev.getIfTempPageSupported());
            } else {
                DEBUG_LINE("Push inventory with new disk details to RMC");
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
            discoverPhysicalDiskStatus(cur);
            if (events) {
                if (!sameSerial) {
                    qroDiskInfo old(prev);
                    char text[256];
                    snprintf(text, sizeof text,
                             "Detected change in disk serial number (Current serial number: %s; Last known serial "
                             "number: %s).",
                             cur.getSerialNumber().c_str(), prev.getSerialNumber().c_str());
                    old.setEventInfoString(text);
                    prev.setState(QRO_STATE_OFFLINE);
                    prev.setHealth(QRO_HEALTH_CRITICAL);
                    generateEventOnStatusChange(&old, &prev);
                }
                cur.setEventInfoString("");
                generateEventOnStatusChange(&cur, &prev);
            }
            continue;
        }
        DEBUG_LINE("Inside no entry in new drives inventory");
        qroDiskInfo gone(prev);
        DEBUG_LINE("%s - %s: Disk detected as offline in the current discovery cycle.", gone.getOSSCSILink().c_str(),
                   gone.getPhysicalLocation().c_str());
        bool wentMissing = false;
        if (!gone.getDeviceMissing()) {
            DEBUG_LINE("Inside disk just went missing.");
            gone.setDeviceMissing(true);
            wentMissing = true;
        }
        gone.setState(QRO_STATE_OFFLINE);
        gone.setHealth(QRO_HEALTH_CRITICAL);
        // A placeholder holds no descriptor of this pass.
        gone.setOSSGHandle(-1);
        physicalDrives.push_back(gone);
        if (wentMissing)
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (events)
            generateEventOnStatusChange(&gone, &prev);
    }
    DEBUG_LINE("Before Second for loop");
    for (size_t j = 0; j < physicalDrives.size(); ++j) {
        qroDiskInfo& cur = physicalDrives[j];
        DEBUG_LINE("Inside Second for loop");
        if (!usableLocation(cur) && !usableSlot(cur)) {
            DEBUG_LINE("Skipping disk @ index %zu due to invalid location info. [%s, %s]", j,
                       cur.getPhysicalLocation().c_str(), cur.getSlot().c_str());
            continue;
        }
        bool known = false;
        for (const qroDiskInfo& prev : prevPhysicalDrives)
            if (atPlaceOf(prev, cur)) {
                known = true;
                break;
            }
        if (known)
            continue;
        DEBUG_LINE("Inside this is a new PD at a previously-empty slot");
        discoverPhysicalDiskStatus(cur);
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (events) {
            qroDiskInfo empty(cur);
            DEBUG_LINE("%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
                       empty.getOSSCSILink().c_str(), empty.getPhysicalLocation().c_str());
            empty.setState(QRO_STATE_OFFLINE);
            empty.setHealth(QRO_HEALTH_CRITICAL);
            if (cur.getState() != QRO_STATE_RUNNING)
                generateEventOnStatusChange(&cur, &empty);
        }
    }
    DEBUG_LINE("Inside synchronizePhysicalDrivesInventory last part of code");
    prevPhysicalDrives = physicalDrives;
}

void qroStorageController::synchronizeLogicalDiskInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const std::string sn = controllerInfo.getSerialNumber();
    DEBUG_LINE("Controller [SN %s]: Inside synchronizeLogicalDiskInventory", sn.c_str());
    for (qroLogicalDiskInfo& prev : prevLogicalDisks) {
        const std::string name = prev.getDurableName();
        if (name.empty()) {
            DEBUG_LINE("Controller [SN %s]: Found a logical disk with empty durable name. [LogicalDiskID = %s]",
                       sn.c_str(), prev.getLogicalDiskID().c_str());
            continue;
        }
        DEBUG_LINE("Controller [SN %s]: Looking for LD [%s] in latest inventory.", sn.c_str(), name.c_str());
        bool present = false;
        for (const qroLogicalDiskInfo& cur : logicalDisks)
            if (cur.getDurableName() == name) {
                present = true;
                break;
            }
        if (present) {
            DEBUG_LINE("Controller [SN %s]: Found LD [%s] in latest inventory.", sn.c_str(), name.c_str());
            continue;
        }
        if (prev.getDeletedEventReceived()) {
            DEBUG_LINE("Controller [SN %s]: Omitting LD [%s] that has received deleted-event. (Device %s)", sn.c_str(),
                       name.c_str(), prev.getDeviceMissing() ? "missing" : "not missing");
            continue;
        }
        if (!prev.getDeviceMissing()) {
            DEBUG_LINE("Controller [SN %s]: Added placeholder for LD [%s] in latest inventory.", sn.c_str(),
                       name.c_str());
            prev.setDeviceMissing(true);
        } else {
            DEBUG_LINE("Controller [SN %s]: Re-added missing LD [%s] to latest inventory.", sn.c_str(), name.c_str());
        }
        logicalDisks.push_back(prev);
    }
}
