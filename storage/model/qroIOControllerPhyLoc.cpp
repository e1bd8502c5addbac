/*
 * Renders a controller's location and description as one JSON object; the inventory rendering is
 * null.
 */
#include "storage/model/qroIOControllerPhyLoc.h"

Json::Value qroIOControllerPhyLoc::getVariableData() const {
    Json::Value location(Json::objectValue);
    location["PhysicalLocation"] = getPhysicalLocation();
    location["Description"] = getDescription();
    return location;
}

Json::Value qroIOControllerPhyLoc::getInventoryData() const { return Json::Value(); }
