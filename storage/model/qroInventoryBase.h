#pragma once
// Root of the storage inventory records. Every part and record derives from
// it virtually, so a record built from several parts holds exactly one and can
// be handed around as a qroInventoryBase&.

#include <json/json.h>

class qroInventoryBase {
public:
    // The payload an event about this unit carries as its variable data.
    virtual Json::Value getVariableData() const = 0;
    // The record's inventory rendering; JSON null where a record has none.
    virtual Json::Value getInventoryData() const = 0;
    virtual ~qroInventoryBase() = default;

protected:
    qroInventoryBase() = default;
    qroInventoryBase(const qroInventoryBase&) = default;
    qroInventoryBase& operator=(const qroInventoryBase&) = default;
};
