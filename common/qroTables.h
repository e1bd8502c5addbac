#pragma once
// Constant tables shared by the whole system: version texts, resource kinds,
// state and health names, PCI vendor names and the I/O loading rulebook.
// Built when the library loads and never changed, so read without a lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/qroPCIVendorTable.h"

inline constexpr char qroVersion[] = "3.5.1.2";
inline constexpr char qroVersionLabel[] = "Version-3.5.1.2";

// Resource kinds; 0 to 4 have resource managers. The names double as
// configuration keys.
enum MODULE_NAME : int {
    QRO_FIBRE_CHANNEL_DEVICES = 0,
    QRO_HOST_OS_INFO = 1,
    QRO_STORAGE_CONTROLLERS = 2,
    QRO_ETHERNET_DEVICES = 3,
    QRO_NVME_CONTROLLERS = 4,
    QRO_GPU_DEVICES = 5,
    QRO_INFINIBAND_DEVICES = 6,
    QRO_TRUSTED_PLATFORM_MODULE = 7,
    QRO_PROCESSOR_TELEMETRY = 100,
    QRO_MEMORY_TELEMETRY = 101,
    QRO_NETWORK_TELEMETRY = 102,
    QRO_STORAGE_TELEMETRY = 103,
    QRO_FILE_SERVICE_TELEMETRY = 104,
    QRO_NUMASTAT_TELEMETRY = 105,
    QRO_NVDIMM_TELEMETRY = 106,
};

extern const std::map<MODULE_NAME, std::string> qroModuleNameMap;

// Values index qroResourceStateMap ("State" in the documents).
enum QRO_RESOURCE_STATE : uint8_t {
    QRO_STATE_UNKNOWN = 0,
    QRO_STATE_BYPASSED = 1,
    QRO_STATE_CANCEL = 2,
    QRO_STATE_CANCEL_RECOVERY = 3,
    QRO_STATE_CREATED = 4,
    QRO_STATE_DEGRADED = 5,
    QRO_STATE_DELETED = 6,
    QRO_STATE_DELETED_RECOVERY = 7,
    QRO_STATE_DIAGNOSTIC_MODE = 8,
    QRO_STATE_DOWN = 9,
    QRO_STATE_ERROR = 10,
    QRO_STATE_FAILED = 11,
    QRO_STATE_LINKDOWN = 12,
    QRO_STATE_LOOPBACK = 13,
    QRO_STATE_OFFLINE = 14,
    QRO_STATE_ONLINE = 15,
    QRO_STATE_OPTIMAL = 16,
    QRO_STATE_OTHER = 17,
    QRO_STATE_PARTIALLY_DEGRADED = 18,
    QRO_STATE_PREDICTIVE_FAILURE = 19,
    QRO_STATE_REBUILD = 20,
    QRO_STATE_RECOVERING = 21,
    QRO_STATE_RECOVERY = 22,
    QRO_STATE_RUNNING = 23,
    QRO_STATE_UNCONFIGURED_BAD = 24,
};

// Values index qroResourceHealthMap ("Health" in the documents).
enum QRO_RESOURCE_HEALTH : uint8_t {
    QRO_HEALTH_UNKNOWN = 0,
    QRO_HEALTH_CRITICAL = 1,
    QRO_HEALTH_OK = 2,
    QRO_HEALTH_WARNING = 3,
};

extern const char* const qroResourceStateMap[25];
extern const char* const qroResourceHealthMap[4];

// Name of a state or health byte; "Unknown" for a byte outside its table, so
// a stray value read from a device or a record never indexes past the end.
const char* qroResourceStateName(unsigned value);
const char* qroResourceHealthName(unsigned value);

// PCI vendor id as four lower-case hex digits ("10de") -> vendor name.
extern const qroPCIVendorTable qroPCIVendorsMap;

// One card of an I/O loading rule.
struct _QRO_IO_LOADING_SUB_RULE {
    uint32_t pciId;        // device << 16 | vendor
    uint32_t subsystemId;  // subsystem device << 16 | subsystem vendor
    std::string pcieSlot;  // two digits, "03"
    int32_t storageEnclosureBoxNumber;
    int32_t driveBayOffset;
};

struct _QRO_IO_LOADING_RULE {
    std::string name;
    std::vector<_QRO_IO_LOADING_SUB_RULE> subRules;  // in the order they are checked
};

// Rules in the order they are tried.
extern const std::vector<_QRO_IO_LOADING_RULE> BRIO_MEGARAID_9560_IO_LOADING_RULEBOOK;
