// The MegaRAID controller's volume inventory and the member drives of a volume.

#include <cstring>
#include <string>
#include <vector>

#include "common/qroLogLine.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDLogicalDiskConsistencyCheckState.h"

using qrolog::Level;

namespace {

const char* const MODULE = "STOR_MR";

const qroLogicalDiskInfo* findByDurableName(const std::vector<qroLogicalDiskInfo>& volumes, const std::string& name) {
    for (const qroLogicalDiskInfo& volume : volumes)
        if (volume.getDurableName() == name)
            return &volume;
    return nullptr;
}

} // namespace

int qroMegaRAIDController::discoverLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) {
    std::lock_guard<std::recursive_mutex> lock(controllerLock);
    // Moved whole: an assignment would leave the event status behind.
    prevLogicalDisks.swap(logicalDisks);
    logicalDisks.clear();
    volumes.clear();
    qrolog::line(Level::Debug, MODULE, __LINE__, "Gathering volume inventory for MegaRAID controller @ %s [0x%X, 0x%X].",
                 pciLocation.c_str(), chipsetID, boardID);
    if (!passesIOLoadingGate(false))
        return 0;
    populateDeviceNameMap();

    const std::string hostLocation = qroPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciLocation);
    for (const qroStoreLibInterface::LD_INFO& ld :
         qroStoreLibInterface::getInstance()->getLDInventoryForCtrl(libraryControllerId)) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "discoverLogicalDiskInventory %d", static_cast<int>(ld.targetId));
        qroLogicalDiskInfo volume;
        volume.setLogicalDiskID(std::to_string(ld.targetId));
        volume.setDurableName(ld.durableName);
        volume.setCapacityBytes(ld.size);
        volume.setState(getStateEnum(ld.state));
        volume.setHealth(getHealthEnum(static_cast<int>(ld.health)));

        // A check in progress survives the rebuild through the durable name.
        const qroLogicalDiskInfo* previous = findByDurableName(prevLogicalDisks, ld.durableName);
        if (previous && previous->getCurrentCCState() && previous->getPreviousCCState()) {
            volume.cloneConsistencyCheckState(*previous);
        } else {
            if (previous)
                qrolog::line(Level::Info, MODULE, __LINE__,
                             "Volume [%s] had no consistency-check state; starting a fresh one.",
                             ld.durableName.c_str());
            volume.initializeConsistencyCheckState<qroMegaRAIDLogicalDiskConsistencyCheckState>();
        }
        for (const std::string& member : ld.members)
            volume.addPhysicalDisk(member);
        volume.setRAIDLevel(ld.raidLevel);
        volume.setDeviceName(getLogicalDeviceName(ld.durableName));
        volume.setHostControllerPhysicalLocation(hostLocation);

        logicalDisks.push_back(volume);
        // The copy starts without an event status: take the one last
        // reported, so a rebuild does not raise the same event again.
        if (previous) {
            logicalDisks.back().setEventState(previous->getEventState());
            logicalDisks.back().setEventHealth(previous->getEventHealth());
        }
        // Seen for the first time: what it is now is what the RMC knows of
        // it, as for drives, so a first event repeating it raises nothing.
        if (logicalDisks.back().getEventState() == QRO_STATE_UNKNOWN)
            logicalDisks.back().setEventState(logicalDisks.back().getState());
        if (logicalDisks.back().getEventHealth() == QRO_HEALTH_UNKNOWN)
            logicalDisks.back().setEventHealth(logicalDisks.back().getHealth());
    }
    synchronizeLogicalDiskInventory();

    for (const qroLogicalDiskInfo& volume : logicalDisks)
        if (!volume.getDeviceMissing())
            volumes.push_back(volume);
    return 0;
}

void qroMegaRAIDController::getPhyDiskListForLD(qroLogicalDiskInfo& volume, std::vector<qroDiskInfo>& drives) {
    for (size_t i = 0; i < volume.getPhysicalDiskListSize(); ++i) {
        const std::string member = volume.getPhysicalDisk(i);
        for (const qroDiskInfo& drive : physicalDrives) {
            if (std::strcmp(drive.getSerialNumber().c_str(), member.c_str()) == 0) {
                drives.push_back(drive);
                break;
            }
        }
    }
}
