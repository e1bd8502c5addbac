#pragma once
// Host and platform utility operations. The operations use no instance data:
// callers call them on any qroUtils object (a temporary serves). Shared state
// is static, filled once and read afterwards.
//
// The class is implemented in several source files by topic:
//   qroUtilsHost.cpp      time texts and host facts
//   qroUtilsCommands.cpp  host commands and output parsing
//   qroUtilsPlatform.cpp  SMBIOS platform identity and the GeoID map
//   qroUtilsFc.cpp        Fibre Channel adapter maps

#include <map>
#include <mutex>
#include <string>
#include <vector>

class qroUtils {
public:
    // ---- time texts and host facts ----

    // ---- host commands and output parsing ----

    // ---- platform identity and GeoID map ----

    // ---- Fibre Channel adapter maps ----
};
