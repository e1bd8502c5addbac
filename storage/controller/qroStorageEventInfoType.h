#pragma once
// Kind of the text a controller's status event carries.

enum STORAGE_EVENT_INFO_TYPE : int {
    STORAGE_EVENT_INFO_PORTS_ONLINE = 1,    // every port is online (health OK)
    STORAGE_EVENT_INFO_PORTS_DEGRADED = 2,  // some ports down or in recovery (Warning)
    STORAGE_EVENT_INFO_PORTS_DOWN = 3,      // all ports, or all but one, down (Critical)
};
