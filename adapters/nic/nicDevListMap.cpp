#include "adapters/nic/nicDevListMap.h"

// Stand-in rows: the maker's product rows (adapter ids, names, part numbers)
// are not part of this source. These have the table's shape and cover its
// rules: both part-number columns, exact four-id keys, and one model stored
// under two keys that differ only in the subsystem device id (one of them 0).
// The sample host's X710 ports and its BCM57414 port 0 hit rows here.
const std::map<NICDevKey, DEV_LIST> nicDevListMap = {
    // vendor, subvendor, device, subdevice
    {{0x8086, 0x8086, 0x1572, 0x0007},
     {"Intel(R) Ethernet Converged Network Adapter X710 2-port 10GbE SFP+ LOM", "SIN-0302-0001",
      "SIN-0202-0001"}},
    {{0x8086, 0x8086, 0x1572, 0x0001},
     {"Intel(R) Ethernet Converged Network Adapter X710-DA4 4-port 10GbE SFP+", "SIN-0302-0002",
      "SIN-0202-0002"}},
    {{0x8086, 0x8086, 0x1563, 0x0001},
     {"Intel(R) Ethernet Converged Network Adapter X550-T2 2-port 10GBASE-T", "SIN-0302-0003",
      "SIN-0202-0003"}},
    {{0x8086, 0x8086, 0x1521, 0x0001},
     {"Intel(R) Ethernet Server Adapter I350-T4 4-port 1GbE", "SIN-0302-0004", "SIN-0202-0004"}},
    {{0x8086, 0x8086, 0x1593, 0x0002},
     {"Intel(R) Ethernet Network Adapter E810-XXVDA4 4-port 25GbE SFP28", "SIN-0302-0005",
      "SIN-0202-0005"}},
    {{0x8086, 0x8086, 0x159b, 0x0003},
     {"Intel(R) Ethernet Network Adapter E810-XXVDA2 2-port 25GbE SFP28", "SIN-0302-0006",
      "SIN-0202-0006"}},
    {{0x14e4, 0x14e4, 0x16d7, 0x4140},
     {"Broadcom BCM57414 NetXtreme-E 2-port 25GbE SFP28 Adapter", "SIN-0302-0007",
      "SIN-0202-0007"}},
    {{0x14e4, 0x14e4, 0x16d7, 0x0000},
     {"Broadcom BCM57414 NetXtreme-E 2-port 25GbE SFP28 Adapter", "SIN-0302-0007",
      "SIN-0202-0007"}},
    {{0x14e4, 0x14e4, 0x16d8, 0x4163},
     {"Broadcom BCM57416 NetXtreme-E 2-port 10GBASE-T Adapter", "SIN-0302-0008",
      "SIN-0202-0008"}},
    {{0x14e4, 0x14e4, 0x1750, 0x2100},
     {"Broadcom BCM57508 NetXtreme-E 2-port 100GbE QSFP56 Adapter", "SIN-0302-0009",
      "SIN-0202-0009"}},
    {{0x15b3, 0x15b3, 0x1015, 0x0003},
     {"NVIDIA ConnectX-4 Lx 2-port 25GbE SFP28 Adapter", "SIN-0302-0010", "SIN-0202-0010"}},
    {{0x15b3, 0x15b3, 0x1017, 0x0007},
     {"NVIDIA ConnectX-5 2-port 100GbE QSFP28 Adapter", "SIN-0302-0011", "SIN-0202-0011"}},
    {{0x15b3, 0x15b3, 0x101d, 0x0016},
     {"NVIDIA ConnectX-6 Dx 2-port 100GbE QSFP56 Adapter", "SIN-0302-0012", "SIN-0202-0012"}},
};
