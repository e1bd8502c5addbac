/*
 * Renders a drive record as an event payload, with the identity fields under "Data" and the bay
 * nested in them as "Oem".
 */
#include "storage/model/qroDiskInfo.h"

Json::Value qroDiskInfo::getVariableData() const {
    Json::Value data(Json::objectValue);
    data["SerialNumber"] = getSerialNumber();
    data["PartNumber"] = getPartNumber();
    data["Model"] = getModel();
    data["CapacityBytes"] = Json::UInt64(getCapacityBytes());
    data["Protocol"] = getProtocol();
    data["MediaType"] = getMediaType();
    data["Revision"] = getRevision();
    data["Manufacturer"] = getManufacturer();
    // The qualified name picks the bay part; an unqualified call would re-enter this override
    // without end.
    data["Oem"] = qroDiskPhyLoc::getVariableData();

    Json::Value payload(Json::objectValue);
    payload["Type"] = "Drive";
    payload["Data"] = std::move(data);
    payload["EventInfo"] = EventInfoString;
    return payload;
}

Json::Value qroDiskInfo::getInventoryData() const { return Json::Value(); }
