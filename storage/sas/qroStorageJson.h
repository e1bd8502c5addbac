#pragma once
// JSON objects of the storage records that the storage and NVMe sections
// of the inventory document share.

#include <json/json.h>

#include "storage/model/qroStatusInfo.h"
#include "storage/model/qroStorageControllerInfo.h"

// {"State", "Health"} of a record's status part.
Json::Value qroStorageStatusJson(const qroStatusInfo& record);
// One "StorageControllers" object.
Json::Value qroStorageControllerJson(const qroStorageControllerInfo& record);
