/*
 * Renders a volume event whose "Drives" entries are complete drive objects, where
 * qroLogicalDiskInfo lists plain strings. It reads the fields of LogicalDisk directly as a friend
 * and wraps them in the same "Type", "Data" and "EventInfo" envelope.
 */
#include "storage/model/qroLogicalDiskExtInfo.h"

Json::Value qroLogicalDiskExtInfo::getVariableData() const {
    Json::Value data(Json::objectValue);
    data["DurableName"] = LogicalDisk.DurableName;
    data["VolumeType"] = LogicalDisk.RAIDLevel;
    data["CapacityBytes"] = Json::UInt64(LogicalDisk.CapacityBytes);
    if (!PhysicalDisks.empty()) {
        Json::Value& drives = data["Drives"] = Json::Value(Json::arrayValue);
        // Each member as the "Data" of its own drive event.
        for (const qroDiskInfo& disk : PhysicalDisks)
            drives.append(disk.getVariableData()["Data"]);
    }
    Json::Value oem(Json::objectValue);
    // Both values must be qualified with LogicalDisk: this record inherits fields of the same
    // names, which would be rendered instead.
    oem["DeviceName"] = LogicalDisk.DeviceName;
    oem["HostControllerPhysicalLocation"] = LogicalDisk.HostControllerPhysicalLocation;
    data["Oem"] = std::move(oem);

    Json::Value payload(Json::objectValue);
    payload["Type"] = "Volume";
    payload["Data"] = std::move(data);
    payload["EventInfo"] = LogicalDisk.EventInfoString;
    return payload;
}

Json::Value qroLogicalDiskExtInfo::getInventoryData() const { return Json::Value(); }
