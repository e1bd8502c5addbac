/*
 * Renders a controller's identity and location as an event payload; device name, status, ids and
 * ports are left out of it.
 */
#include "storage/model/qroStorageControllerInfo.h"

Json::Value qroStorageControllerInfo::getVariableData() const {
    Json::Value data(Json::objectValue);
    data["Model"] = getModel();
    data["SerialNumber"] = getSerialNumber();
    data["PartNumber"] = getPartNumber();
    data["FirmwareVersion"] = getFirmwareVersion();
    data["Protocol"] = getProtocol();
    data["Manufacturer"] = getManufacturer();
    // The qualified call selects the location part; unqualified, it would recurse into this
    // method.
    data["Oem"] = qroIOControllerPhyLoc::getVariableData();

    Json::Value payload(Json::objectValue);
    payload["Type"] = "Controller";
    payload["Data"] = std::move(data);
    payload["EventInfo"] = EventInfoString;
    return payload;
}

Json::Value qroStorageControllerInfo::getInventoryData() const { return Json::Value(); }
