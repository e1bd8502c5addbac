#pragma once
// The Ethernet adapter model table: PCI ids to model name and part numbers.

#include <array>
#include <map>

#include "adapters/DEV_LIST.h"

// (vendor id, subsystem vendor id, device id, subsystem device id)
using NICDevKey = std::array<int, 4>;

extern const std::map<NICDevKey, DEV_LIST> nicDevListMap;
