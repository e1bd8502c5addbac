#pragma once
// Inventory record of one volume (a logical drive a RAID controller builds):
// identity, member drives, status, OEM part, the flags of the list
// synchronisation, its event text and the consistency-check state objects it
// owns. Copies clone those objects and never take over the event state and
// event health of their source.

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "storage/model/qroLogicalDiskConsistencyCheckStateBase.h"
#include "storage/model/qroLogicalDiskOEMInfo.h"
#include "storage/model/qroStatusInfo.h"

class qroLogicalDiskInfo : public virtual qroInventoryBase,
                           public qroStatusInfo,
                           public qroLogicalDiskOEMInfo {
public:
    qroLogicalDiskInfo() = default;
    qroLogicalDiskInfo(const qroLogicalDiskInfo& other);
    // Takes everything, the event status and the state objects included, so
    // a list that grows keeps its records whole.
    qroLogicalDiskInfo(qroLogicalDiskInfo&& other) noexcept;
    qroLogicalDiskInfo& operator=(qroLogicalDiskInfo&& other) noexcept;
    // Keeps this record's own event state and event health.
    qroLogicalDiskInfo& operator=(const qroLogicalDiskInfo& other);
    ~qroLogicalDiskInfo() override;

    // {"Type": "Volume", "Data": {identity, "Drives" when any, "Oem"}, "EventInfo"}
    Json::Value getVariableData() const override;
    // Null: the inventory document builds volume entries from the fields.
    Json::Value getInventoryData() const override;

    virtual std::string getDurableName() const { return DurableName; }
    virtual void setDurableName(std::string name) { DurableName = std::move(name); }
    virtual std::string getRAIDLevel() const { return RAIDLevel; }
    virtual void setRAIDLevel(std::string level) { RAIDLevel = std::move(level); }
    virtual unsigned long getCapacityBytes() const { return CapacityBytes; }
    virtual void setCapacityBytes(unsigned long bytes) { CapacityBytes = bytes; }

    // Member drives; an index must be below getPhysicalDiskListSize(), unchecked.
    virtual std::vector<std::string> getPhysicalDiskVector() const { return PhysicalDiskList; }
    virtual std::string getPhysicalDisk(size_t index) const { return PhysicalDiskList[index]; }
    virtual void setPhysicalDisk(size_t index, const std::string& disk) { PhysicalDiskList[index] = disk; }
    virtual void addPhysicalDisk(const std::string& disk) { PhysicalDiskList.push_back(disk); }
    virtual void clearPhysicalDiskList() { PhysicalDiskList.clear(); }
    virtual size_t getPhysicalDiskListSize() const { return PhysicalDiskList.size(); }
    virtual void deletePhysicalDisk(size_t index) {
        PhysicalDiskList.erase(PhysicalDiskList.begin() + static_cast<std::ptrdiff_t>(index));
    }

    virtual std::string getDescription() const { return Description; }
    virtual void setDescription(std::string description) { Description = std::move(description); }
    virtual std::string getLogicalDiskID() const { return LogicalDiskID; }
    virtual void setLogicalDiskID(std::string id) { LogicalDiskID = std::move(id); }
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string text) { EventInfoString = std::move(text); }
    virtual bool getDeviceMissing() const { return DeviceMissing; }
    virtual void setDeviceMissing(bool missing) { DeviceMissing = missing; }
    virtual bool getDeletedEventReceived() const { return DeletedEventReceived; }
    virtual void setDeletedEventReceived(bool received) { DeletedEventReceived = received; }

    // The record owns the state objects. A setter stores the pointer as given
    // and does not delete the object held before: take that out first.
    virtual qroLogicalDiskConsistencyCheckStateBase* getCurrentCCState() const { return CurrentCCState; }
    virtual void setCurrentCCState(qroLogicalDiskConsistencyCheckStateBase* state) {
        CurrentCCState = state;
    }
    virtual qroLogicalDiskConsistencyCheckStateBase* getPreviousCCState() const {
        return PreviousCCState;
    }
    virtual void setPreviousCCState(qroLogicalDiskConsistencyCheckStateBase* state) {
        PreviousCCState = state;
    }

    // Every field but the event state and event health; clones the state objects.
    void copy(const qroLogicalDiskInfo& other);
    // Deletes both state objects and clears the pointers.
    void cleanExistingObjReferences();
    // Replaces both state objects by clones of other's (null where other has none).
    void cloneConsistencyCheckState(const qroLogicalDiskInfo& other);
    // Replaces both state objects by new default ones of StateT.
    template <typename StateT>
    void initializeConsistencyCheckState() {
        static_assert(std::is_base_of_v<qroLogicalDiskConsistencyCheckStateBase, StateT>,
                      "a consistency-check state derives from qroLogicalDiskConsistencyCheckStateBase");
        cleanExistingObjReferences();
        CurrentCCState = new StateT();
        PreviousCCState = new StateT();
    }

protected:
    friend class qroLogicalDiskExtInfo;  // renders the fields directly

    std::string DurableName;  // matches a volume across discoveries
    std::string RAIDLevel;    // rendered as "VolumeType"
    unsigned long CapacityBytes = 0;
    std::vector<std::string> PhysicalDiskList;
    std::string Description;
    std::string LogicalDiskID;
    std::string EventInfoString;
    bool DeviceMissing = false;         // a placeholder of a volume that has gone
    bool DeletedEventReceived = false;  // drop it instead of keeping a placeholder
    qroLogicalDiskConsistencyCheckStateBase* CurrentCCState = nullptr;
    qroLogicalDiskConsistencyCheckStateBase* PreviousCCState = nullptr;
};
