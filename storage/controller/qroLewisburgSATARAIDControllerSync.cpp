// The Lewisburg controller's drive list from one discovery to the next:
// drives pair by location, slot or SCSI link, carry over what this pass did
// not read, and a drive that went away is reported once and dropped.

#include "storage/controller/qroLewisburgSATARAIDController.h"

#include <cstdio>

#include "common/qroLogLine.h"
#include "storage/sas/SASResourceManager.h"

namespace {

const char* const MODULE = "STOR_LB";

#define DEBUG_LINE(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

// An empty text and sixteen F characters both count as no location.
bool validLocation(const qroDiskInfo& d) {
    const std::string location = d.getPhysicalLocation();
    return !location.empty() && location != "FFFFFFFFFFFFFFFF";
}
bool knownSlot(const qroDiskInfo& d) { return d.getSlot() != "-1"; }
bool hasLink(const qroDiskInfo& d) { return !d.getOSSCSILink().empty(); }

// One shared identifier is enough. Only prev is tested for validity, because an equal value in cur
// is then valid too; two drives with slot "-1" therefore do not pair by slot.
bool pairs(const qroDiskInfo& cur, const qroDiskInfo& prev) {
    return (validLocation(prev) && cur.getPhysicalLocation() == prev.getPhysicalLocation()) ||
           (knownSlot(prev) && cur.getSlot() == prev.getSlot()) ||
           (hasLink(prev) && cur.getOSSCSILink() == prev.getOSSCSILink());
}

// A text read only in part this pass (contained in the last one) keeps the last.
std::string keepLonger(const std::string& cur, const std::string& prev) {
    if (cur.empty())
        return prev;
    // With "ABC 123" from the last pass, a current "ABC" is taken as a partial read and the longer
    // text stays, while "ABD" replaces it.
    if (cur != prev && prev.find(cur) != std::string::npos)
        return prev;
    return cur;
}

void takeOffline(qroDiskInfo& d) {
    d.setState(QRO_STATE_OFFLINE);
    d.setHealth(QRO_HEALTH_CRITICAL);
}

void push() { SASResourceManager::sendInventorytToRMCOnCacheBuild(); }

} // namespace

// Works in two passes under the controller lock: the first takes each previous drive and looks for
// it in the current list, the second looks for current drives that no previous one accounts for.
// The current list then becomes the baseline for the next call.
void qroLewisburgSATARAIDController::synchronizePhysicalDrivesInventory() {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    // Read once, so the whole run follows one answer. Without events, pushes and carried-over
    // values still happen.
    const bool events = driveEventsOn();
    for (size_t i = 0; i < prevPhysicalDrives.size(); ++i) {
        qroDiskInfo& prev = prevPhysicalDrives[i];
        if (!validLocation(prev) && !knownSlot(prev) && !hasLink(prev)) {
            DEBUG_LINE("Skipping disk @ index %zu due to invalid location info and SCSI link. [%s, %s]", i,
                       prev.getPhysicalLocation().c_str(), prev.getSlot().c_str());
            continue;
        }
        // Points into physicalDrives, so the edits below change the list itself. Nothing in this
        // function adds or removes elements there, which keeps the pointer valid. The first match
        // wins.
        qroDiskInfo* found = nullptr;
        for (qroDiskInfo& candidate : physicalDrives)
            if (pairs(candidate, prev)) {
                found = &candidate;
                break;
            }
        if (!found) {
            // Works on a copy so that prev keeps its last state and the event can compare before
            // with after. The drive is not put back into physicalDrives, so the final assignment
            // drops it.
            qroDiskInfo gone(prev);
            DEBUG_LINE("%s - %s: Disk detected as offline in the current discovery cycle.",
                       gone.getOSSCSILink().c_str(), gone.getPhysicalLocation().c_str());
            char text[256];
            snprintf(text, sizeof text, "Disk (SCSI link: %s) detected to be offline in the current discovery cycle.",
                     gone.getOSSCSILink().c_str());
            gone.setEventInfoString(text);
            takeOffline(gone);
            push();
            if (events)
                generateEventOnStatusChange(&gone, &prev);
            continue;
        }
        qroDiskInfo& cur = *found;
        // An empty serial number means it was not read this time, not that the drive was swapped.
        const bool anotherDrive = !cur.getSerialNumber().empty() && cur.getSerialNumber() != prev.getSerialNumber();
        if (anotherDrive)
            push();
        if (events && cur.getSerialNumber() != prev.getSerialNumber()) {
            qroDiskInfo old(prev);
            char text[256];
            snprintf(text, sizeof text,
                     "Detected change in disk serial number (Current serial number: %s; Last known serial number: %s).",
                     cur.getSerialNumber().c_str(), prev.getSerialNumber().c_str());
            old.setEventInfoString(text);
            takeOffline(prev);
            generateEventOnStatusChange(&old, &prev);
            cur.setEventInfoString("");
        }
        // Values are carried over for the same drive only; after a swap, the old model or capacity
        // would be pinned on the new drive.
        if (!anotherDrive) {
            if (cur.getSerialNumber().empty())
                cur.setSerialNumber(prev.getSerialNumber());
            if (cur.getPartNumber().empty())
                cur.setPartNumber(prev.getPartNumber());
            cur.setModel(keepLonger(cur.getModel(), prev.getModel()));
            if (cur.getCapacityBytes() == 0)
                cur.setCapacityBytes(prev.getCapacityBytes());
            const std::string protocol = cur.getProtocol();
            // "ATA" and "0xf" are treated like an empty protocol, so an earlier "SATA" survives
            // them.
            if (protocol.empty() || protocol == "ATA" || protocol == "0xf")
                cur.setProtocol(prev.getProtocol());
            if (cur.getMediaType().empty())
                cur.setMediaType(prev.getMediaType());
            cur.setRevision(keepLonger(cur.getRevision(), prev.getRevision()));
            if (cur.getOSDeviceName().empty())
                cur.setOSDeviceName(prev.getOSDeviceName());
            cur.setIfSSDWearPageSupported(prev.getIfSSDWearPageSupported());
            cur.setIfTempPageSupported(prev.getIfTempPageSupported());
            // Compared after the gaps are filled, so a value that was merely not read does not
            // count as a change.
            if (cur.getProtocol() != prev.getProtocol() || cur.getRevision() != prev.getRevision() ||
                cur.getMediaType() != prev.getMediaType() || cur.getModel() != prev.getModel() ||
                cur.getPartNumber() != prev.getPartNumber() || cur.getCapacityBytes() != prev.getCapacityBytes()) {
                DEBUG_LINE("%s - %s: Detected change in inventory attributes. Updated inventory will be pushed to RMC.",
                           cur.getOSSCSILink().c_str(), cur.getPhysicalLocation().c_str());
                push();
            }
        }
        // Slot and location describe the place, so they are filled in for a swapped drive as well.
        // The second pass relies on this to recognise a drive that was paired by its SCSI link
        // alone.
        if (cur.getSlot() == "-1")
            cur.setSlot(prev.getSlot());
        if (!validLocation(cur))
            cur.setPhysicalLocation(prev.getPhysicalLocation());
        discoverPhysicalDiskStatus(cur);
        if (events)
            generateEventOnStatusChange(&cur, &prev);
    }
    for (size_t j = 0; j < physicalDrives.size(); ++j) {
        qroDiskInfo& cur = physicalDrives[j];
        // A drive known just by its SCSI link is not announced as new.
        if (!validLocation(cur) && !knownSlot(cur)) {
            DEBUG_LINE("Skipping disk @ index %zu due to invalid location info. [%s, %s]", j,
                       cur.getPhysicalLocation().c_str(), cur.getSlot().c_str());
            continue;
        }
        bool known = false;
        for (const qroDiskInfo& prev : prevPhysicalDrives)
            if ((validLocation(cur) && prev.getPhysicalLocation() == cur.getPhysicalLocation()) ||
                (knownSlot(cur) && prev.getSlot() == cur.getSlot())) {
                known = true;
                break;
            }
        if (known)
            continue;
        discoverPhysicalDiskStatus(cur);
        push();
        if (events) {
            // The copy stands for the empty place: set offline, it serves as the previous state,
            // so the event shows a change from offline to the drive's present status.
            qroDiskInfo empty(cur);
            DEBUG_LINE("%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
                       empty.getOSSCSILink().c_str(), empty.getPhysicalLocation().c_str());
            takeOffline(empty);
            generateEventOnStatusChange(&cur, &empty);
        }
    }
    // Must come last, since both passes read the old list. It stores the filled-in values, so they
    // outlast several passes that fail to read them.
    prevPhysicalDrives = physicalDrives;
}
