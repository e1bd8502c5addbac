/*
 * Copies, moves and renders a volume record while keeping sole ownership of its two
 * consistency-check state objects. Copying goes through copy, which clones the state objects,
 * whereas moving takes over the pointers and clears them in the source. Both paths first delete
 * what the target held, and the destructor uses the same cleanup. Rendering reads the fields
 * through the getters and adds the OEM part from the base class.
 */
#include "storage/model/qroLogicalDiskInfo.h"

qroLogicalDiskInfo::qroLogicalDiskInfo(const qroLogicalDiskInfo& other)
    : qroInventoryBase(), qroStatusInfo(), qroLogicalDiskOEMInfo() {
    // The state pointers are already null from their initializers, so the cleanup inside copy
    // deletes nothing; event state and health stay unknown.
    copy(other);
}

qroLogicalDiskInfo::qroLogicalDiskInfo(qroLogicalDiskInfo&& other) noexcept
    : qroInventoryBase(), qroStatusInfo(), qroLogicalDiskOEMInfo() {
    *this = std::move(other);
}

qroLogicalDiskInfo& qroLogicalDiskInfo::operator=(qroLogicalDiskInfo&& other) noexcept {
    // Without this test a self-move would delete the state objects and then keep nothing of them.
    if (this == &other)
        return *this;
    cleanExistingObjReferences();
    DurableName = std::move(other.DurableName);
    RAIDLevel = std::move(other.RAIDLevel);
    CapacityBytes = other.CapacityBytes;
    PhysicalDiskList = std::move(other.PhysicalDiskList);
    Description = std::move(other.Description);
    LogicalDiskID = std::move(other.LogicalDiskID);
    EventInfoString = std::move(other.EventInfoString);
    DeviceMissing = other.DeviceMissing;
    DeletedEventReceived = other.DeletedEventReceived;
    DeviceName = std::move(other.DeviceName);
    HostControllerPhysicalLocation = std::move(other.HostControllerPhysicalLocation);
    State = other.State;
    Health = other.Health;
    EventState = other.EventState;
    EventHealth = other.EventHealth;
    CurrentCCState = other.CurrentCCState;
    PreviousCCState = other.PreviousCCState;
    // The source must let go of both objects, or its destructor would delete them a second time.
    other.CurrentCCState = nullptr;
    other.PreviousCCState = nullptr;
    return *this;
}

qroLogicalDiskInfo& qroLogicalDiskInfo::operator=(const qroLogicalDiskInfo& other) {
    if (this != &other)
        copy(other);
    return *this;
}

qroLogicalDiskInfo::~qroLogicalDiskInfo() { cleanExistingObjReferences(); }

void qroLogicalDiskInfo::copy(const qroLogicalDiskInfo& other) {
    DurableName = other.DurableName;
    RAIDLevel = other.RAIDLevel;
    CapacityBytes = other.CapacityBytes;
    PhysicalDiskList = other.PhysicalDiskList;
    Description = other.Description;
    LogicalDiskID = other.LogicalDiskID;
    EventInfoString = other.EventInfoString;
    DeviceMissing = other.DeviceMissing;
    DeletedEventReceived = other.DeletedEventReceived;
    DeviceName = other.DeviceName;
    HostControllerPhysicalLocation = other.HostControllerPhysicalLocation;
    State = other.State;
    Health = other.Health;
    // Runs even when the source has no state objects, so that stale ones of this record are
    // dropped.
    cloneConsistencyCheckState(other);
}

void qroLogicalDiskInfo::cleanExistingObjReferences() {
    delete CurrentCCState;
    CurrentCCState = nullptr;
    delete PreviousCCState;
    PreviousCCState = nullptr;
}

void qroLogicalDiskInfo::cloneConsistencyCheckState(const qroLogicalDiskInfo& other) {
    if (&other == this)
        return;  // cleaning first would delete the very objects to clone
    cleanExistingObjReferences();
    // Each pointer is cloned on its own; one that is null in the source stays null here after the
    // cleanup.
    if (other.CurrentCCState)
        CurrentCCState = other.CurrentCCState->clone();
    if (other.PreviousCCState)
        PreviousCCState = other.PreviousCCState->clone();
}

Json::Value qroLogicalDiskInfo::getVariableData() const {
    Json::Value data(Json::objectValue);
    data["DurableName"] = getDurableName();
    data["VolumeType"] = getRAIDLevel();
    data["CapacityBytes"] = Json::UInt64(getCapacityBytes());
    const size_t members = getPhysicalDiskListSize();
    if (members > 0) {
        Json::Value& drives = data["Drives"] = Json::Value(Json::arrayValue);
        for (size_t i = 0; i < members; ++i)
            drives.append(getPhysicalDisk(i));
    }
    // The base class is named because an unqualified call would enter this override again without
    // end.
    data["Oem"] = qroLogicalDiskOEMInfo::getVariableData();

    Json::Value payload(Json::objectValue);
    payload["Type"] = "Volume";
    payload["Data"] = std::move(data);
    payload["EventInfo"] = EventInfoString;
    return payload;
}

Json::Value qroLogicalDiskInfo::getInventoryData() const { return Json::Value(); }
