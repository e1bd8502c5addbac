#pragma once
// SMART health record of one NVMe drive, with the state and health worked
// out from its critical-warning flags. A plain value.

#include <cstdint>
#include <string>

#include "common/qroTables.h"

struct qroNvmeHealthStatus {
    std::string driveId;  // the drive's serial number
    QRO_RESOURCE_STATE state = QRO_STATE_UNKNOWN;
    QRO_RESOURCE_HEALTH health = QRO_HEALTH_UNKNOWN;
};

struct qroNvmeSmartInfo {
    std::string serialNumber;
    // Critical warning bits 0 to 4 of the SMART / Health Information log.
    bool availableSpareBelowThreshold = false;
    bool temperatureWarning = false;
    bool reliabilityDegraded = false;
    bool readOnlyMode = false;
    bool volatileMemoryBackupFailed = false;
    int64_t powerOnHours = 0;
    int64_t percentageUsed = 0;
    qroNvmeHealthStatus status;
};
