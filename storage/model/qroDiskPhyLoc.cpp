/*
 * Renders the bay as a JSON object; its inventory rendering is null.
 */
#include "storage/model/qroDiskPhyLoc.h"

Json::Value qroDiskPhyLoc::getVariableData() const {
    Json::Value location(Json::objectValue);
    location["Slot"] = getSlot();
    location["PhysicalLocation"] = getPhysicalLocation();
    return location;
}

Json::Value qroDiskPhyLoc::getInventoryData() const { return Json::Value(); }
