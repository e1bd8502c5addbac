/*
 * Returns null for both renderings; port details are read through the getters.
 */
#include "storage/model/qroStorageControllerPortInfo.h"

Json::Value qroStorageControllerPortInfo::getVariableData() const { return Json::Value(); }

Json::Value qroStorageControllerPortInfo::getInventoryData() const { return Json::Value(); }
