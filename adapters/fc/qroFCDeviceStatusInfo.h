#pragma once
// State and health of one Fibre Channel adapter's port.

#include <cstdint>

#include "common/qroTables.h"

class qroFCDeviceStatusInfo {
public:
    uint8_t getFCDeviceState() const { return state; }
    void setFCDeviceState(uint8_t value) { state = value; }
    uint8_t getFCDeviceHealth() const { return health; }
    void setFCDeviceHealth(uint8_t value) { health = value; }

private:
    uint8_t state = QRO_STATE_UNKNOWN;    // a QRO_RESOURCE_STATE
    uint8_t health = QRO_HEALTH_UNKNOWN;  // a QRO_RESOURCE_HEALTH
};
