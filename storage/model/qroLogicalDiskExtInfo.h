#pragma once
// Short-lived event record of a volume that names its member drives in full.
// Built by assigning LogicalDisk and PhysicalDisks; its own OEM part is unused.

#include <vector>

#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/model/qroLogicalDiskOEMInfo.h"

class qroLogicalDiskExtInfo : public virtual qroInventoryBase, public qroLogicalDiskOEMInfo {
public:
    // The volume payload with "Drives" as full drive objects (absent when none).
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    qroLogicalDiskInfo LogicalDisk;
    std::vector<qroDiskInfo> PhysicalDisks;
};
