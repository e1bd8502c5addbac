/*
 * Renders the discovered state and health as names, the same way for events and inventory.
 */
#include "storage/model/qroStatusInfo.h"

Json::Value qroStatusInfo::getVariableData() const {
    Json::Value status(Json::objectValue);
    status["State"] = qroResourceStateName(getState());
    status["Health"] = qroResourceHealthName(getHealth());
    return status;
}

// Qualified, so a derived record's override is not called instead.
Json::Value qroStatusInfo::getInventoryData() const { return qroStatusInfo::getVariableData(); }
