/*
 * Builds the event payload of a drive record by reading its getters and nesting the OEM object
 * inside the drive's data.
 */
#include "nvme/qroNVMeDiskInfo.h"

Json::Value qroNVMeDiskInfo::getVariableData() const {
    Json::Value data(Json::objectValue);
    data["SerialNumber"] = getSerialNumber();
    data["PartNumber"] = getPartNumber();
    data["Model"] = getModel();
    data["CapacityBytes"] = Json::Int64(getCapacityBytes());
    data["Protocol"] = getProtocol();
    data["MediaType"] = getMediaType();
    data["Revision"] = getRevision();
    data["Manufacturer"] = getManufacturer();
    // The base is named explicitly because an unqualified call would dispatch back to this
    // override and recurse.
    data["Oem"] = qroNVMeOemInfo::getVariableData();

    Json::Value payload(Json::objectValue);
    payload["Type"] = "Drive";
    payload["Data"] = std::move(data);
    payload["EventInfo"] = getEventInfoString();
    return payload;
}
