#pragma once
// A volume's consistency-check state as the volume record holds it; the
// RAID family that runs checks supplies the implementation.

#include <cstdint>
#include <string>

class qroLogicalDiskConsistencyCheckStateBase {
public:
    virtual ~qroLogicalDiskConsistencyCheckStateBase() = default;
    // A new object of the same class with a copy of the state, owned by the
    // caller; never null.
    virtual qroLogicalDiskConsistencyCheckStateBase* clone() const = 0;
    // The error counts of the check as one text; empty when all are 0.
    virtual std::string getStateInfoString() = 0;

    virtual int getCCResult() const = 0;
    virtual void setCCResult(int result) = 0;
    virtual bool getCCFaultDetected() const = 0;
    virtual void setCCFaultDetected(bool detected) = 0;
    virtual std::string getCCEventMessage() const = 0;
    virtual void setCCEventMessage(std::string message) = 0;
    virtual uint64_t getCorrectedMediumErrorCount() const = 0;
    virtual void setCorrectedMediumErrorCount(uint64_t count) = 0;
    virtual uint64_t getUncorrectableMultipleMediumErrorCount() const = 0;
    virtual void setUncorrectableMultipleMediumErrorCount(uint64_t count) = 0;
    virtual uint64_t getInconsistentParityCount() const = 0;
    virtual void setInconsistentParityCount(uint64_t count) = 0;
    virtual bool getTooManyInconsistentParityDetected() const = 0;
    virtual void setTooManyInconsistentParityDetected(bool detected) = 0;

protected:
    qroLogicalDiskConsistencyCheckStateBase() = default;
    qroLogicalDiskConsistencyCheckStateBase(const qroLogicalDiskConsistencyCheckStateBase&) = default;
    qroLogicalDiskConsistencyCheckStateBase& operator=(const qroLogicalDiskConsistencyCheckStateBase&) =
        default;
};
