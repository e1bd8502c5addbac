#pragma once
// The drive-model table: what the host does not report about an NVMe drive,
// keyed by the drive's model number (compared byte for byte). Constant data,
// built when the library loads.

#include <cstdint>
#include <map>
#include <string>

struct NVME_DEV_LIST {
    char modelName[256];
    int64_t capacityBytes;
    char partNumber0302[32];  // platform family 0302
    char partNumber0202[32];  // platform family 0202
};

extern const std::map<std::string, NVME_DEV_LIST> nvmeDevListMap;
