#include "nvme/qroNvmeDriveTable.h"

// Stand-in rows: the server maker's product rows are not part of this source.
// These keep the table's shape (thirteen drive model numbers, one boot
// controller name; three pairs share a record) so every look-up rule can be
// exercised. The sample host's Samsung drive uses the first row.
const std::map<std::string, NVME_DEV_LIST> nvmeDevListMap = {
    {"MZWLJ3T8HBLS-00007", {"NVMe U.2 3.84TB Read Intensive (stand-in)", 3840755982336LL,
                            "SI-0302-NV3840R", "SI-0202-NV3840R"}},
    {"MZWLJ3T8HBLS-00AU3", {"NVMe U.2 3.84TB Read Intensive (stand-in)", 3840755982336LL,
                            "SI-0302-NV3840R", "SI-0202-NV3840R"}},
    {"MZWLJ7T6HALA-00007", {"NVMe U.2 7.68TB Read Intensive (stand-in)", 7681501126656LL,
                            "SI-0302-NV7680R", "SI-0202-NV7680R"}},
    {"MZWLJ1T9HBJR-00007", {"NVMe U.2 1.92TB Read Intensive (stand-in)", 1920383410176LL,
                            "SI-0302-NV1920R", "SI-0202-NV1920R"}},
    {"MZWLJ1T9HBJR-00AU3", {"NVMe U.2 1.92TB Read Intensive (stand-in)", 1920383410176LL,
                            "SI-0302-NV1920R", "SI-0202-NV1920R"}},
    {"SSDPF2KX038TZ", {"NVMe U.2 3.84TB Mixed Use (stand-in)", 3840755982336LL,
                       "SI-0302-NV3840M", "SI-0202-NV3840M"}},
    {"SSDPF2KX076TZ", {"NVMe U.2 7.68TB Mixed Use (stand-in)", 7681501126656LL,
                       "SI-0302-NV7680M", "SI-0202-NV7680M"}},
    {"SSDPE2KE016T8", {"NVMe U.2 1.6TB Write Intensive (stand-in)", 1600321314816LL,
                       "SI-0302-NV1600W", "SI-0202-NV1600W"}},
    {"SSDPE2KE016T8O", {"NVMe U.2 1.6TB Write Intensive (stand-in)", 1600321314816LL,
                        "SI-0302-NV1600W", "SI-0202-NV1600W"}},
    {"SSDPE2KE032T8", {"NVMe U.2 3.2TB Write Intensive (stand-in)", 3200631791616LL,
                       "SI-0302-NV3200W", "SI-0202-NV3200W"}},
    {"KCM6XRUL3T84", {"NVMe U.3 3.84TB Read Intensive (stand-in)", 3840755982336LL,
                      "SI-0302-NV3840U", "SI-0202-NV3840U"}},
    {"KCM6XRUL7T68", {"NVMe U.3 7.68TB Read Intensive (stand-in)", 7681501126656LL,
                      "SI-0302-NV7680U", "SI-0202-NV7680U"}},
    {"MTFDKCC1T9TDZ", {"NVMe U.3 1.92TB Read Intensive (stand-in)", 1920383410176LL,
                       "SI-0302-NV1920U", "SI-0202-NV1920U"}},
    // The NVMe boot controller reports its name as its model number.
    {"BOOT-NVME-RAID1", {"NVMe M.2 Boot Controller 2x480GB (stand-in)", 480103981056LL,
                         "SI-0302-NVBOOT", "SI-0202-NVBOOT"}},
};
