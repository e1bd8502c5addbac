// Drive and volume identity across cache builds: a drive is its place
// (location, else slot), a volume its DurableName. Units that went away stay
// as placeholders marked missing; swapped and new drives ask for a push.

#include "storage/controller/qroStorageController.h"

#include <cstdio>
#include <unordered_map>

#include "common/qroLogLine.h"
#include "storage/sas/SASResourceManager.h"

namespace {

const char* const MODULE = "STOR_CTLR";
const size_t NOWHERE = static_cast<size_t>(-1);

bool usableLocation(const std::string& location) { return !location.empty() && location != "FFFFFFFFFFFFFFFF"; }
bool usableSlot(const std::string& slot) { return slot != "-1"; }

#define DEBUG_LINE(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

// The places of a drive list, each with the first record (in list order)
// that stands there, so a look-up finds what a walk of the list from its
// start finds: a record X stands at the place of a reference record R when
// R's location is usable and X's equals it, or R's slot is usable and X's
// equals it. Only usable values are kept: an equal value is usable too.
struct DrivePlaces {
    explicit DrivePlaces(size_t drives) {
        byLocation.reserve(drives);
        bySlot.reserve(drives);
    }

    std::unordered_map<std::string, size_t> byLocation;
    std::unordered_map<std::string, size_t> bySlot;

    // Adds the record at index of its list. A place already held keeps its
    // first record; the result is that record, or NOWHERE when every place
    // of this one was free.
    size_t add(const std::string& location, const std::string& slot, size_t index) {
        size_t holder = NOWHERE;
        if (usableLocation(location)) {
            auto placed = byLocation.emplace(location, index);
            if (!placed.second)
                holder = placed.first->second;
        }
        if (usableSlot(slot)) {
            auto placed = bySlot.emplace(slot, index);
            if (!placed.second && holder == NOWHERE)
                holder = placed.first->second;
        }
        return holder;
    }
    // The first record at the place of a record with this location and
    // slot, or NOWHERE.
    size_t find(const std::string& location, const std::string& slot) const {
        size_t found = NOWHERE;
        if (usableLocation(location)) {
            auto at = byLocation.find(location);
            if (at != byLocation.end())
                found = at->second;
        }
        if (usableSlot(slot)) {
            auto at = bySlot.find(slot);
            if (at != bySlot.end() && at->second < found)
                found = at->second;
        }
        return found;
    }
};

} // namespace

void qroStorageController::synchronizePhysicalDrivesInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    const bool events = driveEventsOn();
    DEBUG_LINE("Inside synchronizePhysicalDrivesInventory");
    // Both lists are looked up by place: the cost of a build grows with the
    // drives, not with their square.
    DrivePlaces currentPlaces(physicalDrives.size() + prevPhysicalDrives.size());
    for (size_t j = 0; j < physicalDrives.size(); ++j) {
        const qroDiskInfo& cur = physicalDrives[j];
        const std::string location = cur.getPhysicalLocation();
        const std::string slot = cur.getSlot();
        const size_t holder = currentPlaces.add(location, slot, j);
        if (holder != NOWHERE)
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "Disk [SN %s] stands at the place [%s, %s] of disk [SN %s]; only the first is matched.",
                         cur.getSerialNumber().c_str(), location.c_str(), slot.c_str(),
                         physicalDrives[holder].getSerialNumber().c_str());
    }
    DrivePlaces previousPlaces(prevPhysicalDrives.size());
    for (size_t i = 0; i < prevPhysicalDrives.size(); ++i) {
        qroDiskInfo& prev = prevPhysicalDrives[i];
        const std::string location = prev.getPhysicalLocation();
        const std::string slot = prev.getSlot();
        previousPlaces.add(location, slot, i);
        if (!usableLocation(location) && !usableSlot(slot)) {
            DEBUG_LINE("Skipping prev disk @ index %zu due to invalid location info. [%s, %s]", i, location.c_str(),
                       slot.c_str());
            continue;
        }
        const size_t found = currentPlaces.find(location, slot);
        if (found != NOWHERE) {
            qroDiskInfo& cur = physicalDrives[found];
            const bool sameSerial = cur.getSerialNumber() == prev.getSerialNumber();
            if (sameSerial) {
                DEBUG_LINE("Disk [SN %s] found at its place [%s, %s].", cur.getSerialNumber().c_str(),
                           location.c_str(), slot.c_str());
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
        qroDiskInfo gone(prev);
        DEBUG_LINE("%s - %s: Disk detected as offline in the current discovery cycle.", gone.getOSSCSILink().c_str(),
                   location.c_str());
        const bool wentMissing = !gone.getDeviceMissing();
        gone.setDeviceMissing(true);
        gone.setState(QRO_STATE_OFFLINE);
        gone.setHealth(QRO_HEALTH_CRITICAL);
        // A placeholder holds no descriptor of this pass.
        gone.setOSSGHandle(-1);
        // Later drives of the previous list may stand at its place too.
        currentPlaces.add(location, slot, physicalDrives.size());
        physicalDrives.push_back(gone);
        if (wentMissing)
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (events)
            generateEventOnStatusChange(&gone, &prev);
    }
    for (size_t j = 0; j < physicalDrives.size(); ++j) {
        qroDiskInfo& cur = physicalDrives[j];
        const std::string location = cur.getPhysicalLocation();
        const std::string slot = cur.getSlot();
        if (!usableLocation(location) && !usableSlot(slot)) {
            DEBUG_LINE("Skipping disk @ index %zu due to invalid location info. [%s, %s]", j, location.c_str(),
                       slot.c_str());
            continue;
        }
        if (previousPlaces.find(location, slot) != NOWHERE)
            continue;
        DEBUG_LINE("%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
                   cur.getOSSCSILink().c_str(), location.c_str());
        discoverPhysicalDiskStatus(cur);
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (events) {
            qroDiskInfo empty(cur);
            empty.setState(QRO_STATE_OFFLINE);
            empty.setHealth(QRO_HEALTH_CRITICAL);
            if (cur.getState() != QRO_STATE_RUNNING)
                generateEventOnStatusChange(&cur, &empty);
        }
    }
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
