/*
 * Builds both enclosure renderings on one set of identity fields. The inventory form adds status
 * and OEM data, while the event form adds only OEM data and sits in a typed envelope.
 */
#include "storage/model/qroStorageEnclosureInfo.h"

Json::Value qroStorageEnclosureInfo::identity() const {
    Json::Value data(Json::objectValue);
    data["FirmwareVersion"] = getFirmwareVersion();
    data["Model"] = getModel();
    data["Type"] = getType();
    data["PartNumber"] = getPartNumber();
    data["SerialNumber"] = getSerialNumber();
    return data;
}

Json::Value qroStorageEnclosureInfo::getInventoryData() const {
    Json::Value inventory = identity();
    // Naming the base is required here: an unqualified call would re-enter this method endlessly.
    inventory["Status"] = qroStatusInfo::getInventoryData();
    inventory["Oem"] = qroStorageEnclosureOEMInfo::getInventoryData();
    return inventory;
}

Json::Value qroStorageEnclosureInfo::getVariableData() const {
    Json::Value data = identity();
    data["Oem"] = qroStorageEnclosureOEMInfo::getInventoryData();

    Json::Value payload(Json::objectValue);
    payload["Type"] = "StorageEnclosure";
    payload["Data"] = std::move(data);
    payload["EventInfo"] = "";  // enclosures keep no event text
    return payload;
}
