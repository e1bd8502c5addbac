#pragma once
// The Fibre Channel tables: adapter PCI ids to part numbers, and the classes
// of port state that the event rule works with.

#include <map>
#include <string>
#include <vector>

#include "adapters/DEV_LIST.h"

// {PCI vendor id, device id, subsystem vendor id, subsystem device id} -> row.
extern const std::map<std::vector<int>, DEV_LIST> fcDevListMap;

enum class fcState {
    Linkdown = 0,
    Error = 1,
    Offline = 2,
    Online = 3,
    DiagnosticMode = 4,
    Loopback = 5,
    Bypassed = 6,
};

// State names (qroResourceStateMap's, "Diagnostic mode" as "DiagnosticMode")
// to their class; a name without an entry counts as Linkdown.
extern const std::map<std::string, fcState> fcStateMap;
