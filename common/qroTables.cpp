/*
 * Constant lookup data for the rest of the program: module names by enum value, state and health
 * texts by number, and the rule list for one controller family. The two name functions put a range
 * check in front of the text arrays.
 */
#include "common/qroTables.h"

#include <iterator>

// This map is filled at run time during static initialisation, so an initialiser in another unit
// may find it still empty. The text arrays below hold only literals and are ready from the start.
const std::map<MODULE_NAME, std::string> qroModuleNameMap = {
    {QRO_FIBRE_CHANNEL_DEVICES, "FibreChannelDevices"},
    {QRO_HOST_OS_INFO, "HostOSInfo"},
    {QRO_STORAGE_CONTROLLERS, "StorageControllers"},
    {QRO_ETHERNET_DEVICES, "EthernetDevices"},
    {QRO_NVME_CONTROLLERS, "NVMeControllers"},
    {QRO_GPU_DEVICES, "GPUDevices"},
    {QRO_INFINIBAND_DEVICES, "InfiniBandDevices"},
    {QRO_TRUSTED_PLATFORM_MODULE, "TrustedPlatformModule"},
    {QRO_PROCESSOR_TELEMETRY, "ProcessorTelemetry"},
    {QRO_MEMORY_TELEMETRY, "MemoryTelemetry"},
    {QRO_NETWORK_TELEMETRY, "NetworkTelemetry"},
    {QRO_STORAGE_TELEMETRY, "StorageTelemetry"},
    {QRO_FILE_SERVICE_TELEMETRY, "FileServiceTelemetry"},
    {QRO_NUMASTAT_TELEMETRY, "NumastatTelemetry"},
    {QRO_NVDIMM_TELEMETRY, "NvdimmTelemetry"},
};

// The position is the state value, so entries must keep their order. With the size fixed at 25, a
// dropped entry would leave a null pointer at the end that the range check in qroResourceStateName
// lets through.
const char* const qroResourceStateMap[25] = {
    "Unknown",         "Bypassed",           "Cancel",           "Cancel/Recovery",
    "Created",         "Degraded",           "Deleted",          "Deleted/Recovery",
    "Diagnostic mode", "Down",               "Error",            "Failed",
    "Linkdown",        "Loopback",           "Offline",          "Online",
    "Optimal",         "Other",              "Partially degraded", "Predictive failure",
    "Rebuild",         "Recovering",         "Recovery",         "Running",
    "Unconfigured bad",
};

const char* const qroResourceHealthMap[4] = {"Unknown", "Critical", "OK", "Warning"};

const char* qroResourceStateName(unsigned value) {
    // Value 24 gives "Unconfigured bad"; 25 and above fall back to entry 0, "Unknown".
    return value < std::size(qroResourceStateMap) ? qroResourceStateMap[value] : qroResourceStateMap[0];
}

const char* qroResourceHealthName(unsigned value) {
    return value < std::size(qroResourceHealthMap) ? qroResourceHealthMap[value] : qroResourceHealthMap[0];
}

namespace {
constexpr uint32_t kMegaRaid9560 = 0x10E21000;
constexpr uint32_t kSubsystem4000 = 0x40001000;
constexpr uint32_t kSubsystem4010 = 0x40101000;
}  // namespace

// Each rule pairs a configuration name with the list of entries that make it up. One entry does
// not identify a rule: kSubsystem4000 with "03" opens four of the five, and only the entries after
// it, or their absence, tell those apart.
const std::vector<_QRO_IO_LOADING_RULE> BRIO_MEGARAID_9560_IO_LOADING_RULEBOOK = {
    {"Orlan 280 MegaRAID 9560 8SFF Low-Cost",
     {{kMegaRaid9560, kSubsystem4010, "03", 1, 0}}},
    {"Orlan 280 MegaRAID 9560 8SFF Half-Width",
     {{kMegaRaid9560, kSubsystem4000, "03", 1, 0}}},
    {"Orlan 280 MegaRAID 9560 8SFF Full-Width",
     {{kMegaRaid9560, kSubsystem4000, "03", 1, 0}, {kMegaRaid9560, kSubsystem4000, "08", 1, 0}}},
    {"Orlan 280 MegaRAID 9560 10SFF Mixed-Width",
     {{kMegaRaid9560, kSubsystem4000, "03", 1, 0}, {kMegaRaid9560, kSubsystem4010, "08", 2, 0}}},
    {"Orlan 280 MegaRAID 9560 10SFF Full-Width",
     {{kMegaRaid9560, kSubsystem4000, "03", 1, 0},
      {kMegaRaid9560, kSubsystem4000, "08", 1, 0},
      {kMegaRaid9560, kSubsystem4010, "05", 2, 0}}},
};
