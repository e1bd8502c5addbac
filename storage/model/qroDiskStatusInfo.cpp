/*
 * Forwards the status payload unchanged and renders no inventory.
 */
#include "storage/model/qroDiskStatusInfo.h"

Json::Value qroDiskStatusInfo::getVariableData() const { return qroStatusInfo::getVariableData(); }

Json::Value qroDiskStatusInfo::getInventoryData() const { return Json::Value(); }
