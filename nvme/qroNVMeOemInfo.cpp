/*
 * Turns the slot, location and detected capacity into the object that qroNVMeDiskInfo nests under
 * "Oem".
 */
#include "nvme/qroNVMeOemInfo.h"

Json::Value qroNVMeOemInfo::getVariableData() const {
    Json::Value oem(Json::objectValue);
    oem["Slot"] = Json::Int(getSlot());
    oem["PhysicalLocation"] = getPhysicalLocation();
    oem["CapacityBytesDetected"] = Json::UInt64(getCapacityBytesDetected());
    return oem;
}
