#pragma once
// A volume's consistency-check state as the volume record holds it; the
// RAID family that runs checks supplies the implementation.

class qroLogicalDiskConsistencyCheckStateBase {
public:
    virtual ~qroLogicalDiskConsistencyCheckStateBase() = default;
    // A new object of the same class with a copy of the state, owned by the
    // caller; never null.
    virtual qroLogicalDiskConsistencyCheckStateBase* clone() const = 0;

protected:
    qroLogicalDiskConsistencyCheckStateBase() = default;
    qroLogicalDiskConsistencyCheckStateBase(const qroLogicalDiskConsistencyCheckStateBase&) = default;
    qroLogicalDiskConsistencyCheckStateBase& operator=(const qroLogicalDiskConsistencyCheckStateBase&) =
        default;
};
