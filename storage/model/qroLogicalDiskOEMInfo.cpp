/*
 * Renders the OEM fields of a volume through their virtual getters; the inventory form is a null
 * value.
 */
#include "storage/model/qroLogicalDiskOEMInfo.h"

Json::Value qroLogicalDiskOEMInfo::getVariableData() const {
    Json::Value oem(Json::objectValue);
    oem["DeviceName"] = getDeviceName();
    oem["HostControllerPhysicalLocation"] = getHostControllerPhysicalLocation();
    return oem;
}

Json::Value qroLogicalDiskOEMInfo::getInventoryData() const { return Json::Value(); }
