#include "storage/model/qroStorageEnclosureOEMInfo.h"

#include "common/qroLogLine.h"

Json::Value qroStorageEnclosureOEMInfo::getVariableData() const {
    Json::Value oem(Json::objectValue);
    oem["Box"] = getBox();
    oem["PhysicalLocation"] = getPhysicalLocation();
    // The counts are for diagnosis only; the debug level is read for each.
    if (CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1)
        oem["BayCount"] = getBayCount();
    if (CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1)
        oem["SegmentCount"] = getSegmentCount();
    return oem;
}

Json::Value qroStorageEnclosureOEMInfo::getInventoryData() const {
    return qroStorageEnclosureOEMInfo::getVariableData();
}
