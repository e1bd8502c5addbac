#pragma once
// Status part of the drive records: a status part without an inventory
// rendering of its own.

#include "storage/model/qroStatusInfo.h"

class qroDiskStatusInfo : public virtual qroInventoryBase, public qroStatusInfo {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;
};
