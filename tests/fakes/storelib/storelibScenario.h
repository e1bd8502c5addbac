#pragma once
// What the storage-library stand-in reports: controllers with their drives
// and volumes, firmware events, and faults that make commands fail. Read
// from a JSON scenario file (see scenarios/README.md for the keys).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct slDrive {
    uint16_t deviceId = 0;
    uint16_t enclosure = 0;
    uint8_t slot = 0;
    uint16_t state = 0;      // firmware state code
    uint8_t interface = 2;   // 1 parallel SCSI, 2 SAS, 3 SATA, 4 FC, 5 NVMe
    bool ssd = false;
    bool notSupported = false;
    std::string vendor, model, revision, serial;
    uint16_t blockSize = 512;
    uint64_t blocks = 0;
    // VPD page 0x80: the serial number it carries; no page when absent.
    bool hasVpdSerial = false;
    std::string vpdSerial;
    // ATA log page 0xD0 (SATA): its signature at byte 24 and the length returned.
    bool hasLogD0 = false;
    std::string logD0Signature;
    uint32_t logD0Length = 512;
};

struct slVolume {
    uint8_t targetId = 0;
    uint8_t primaryRaid = 0, raidQualifier = 0, secondaryRaid = 0, spanDepth = 1;
    uint8_t state = 3;
    uint64_t blocks = 0;
    std::array<uint8_t, 16> durableName{};
    std::vector<uint16_t> members;  // device ids
};

struct slController {
    uint32_t id = 0;        // low 24 bits of the list entry
    bool present = true;    // false: not in the slot (listed and answered as pulled)
    uint8_t highByte = 0;   // non-zero: served by another library
    uint16_t vendorId = 0x1000, deviceId = 0, subVendorId = 0, subDeviceId = 0;
    uint32_t domain = 0, bus = 0;
    uint8_t device = 0, function = 0;
    std::string serial, firmware;
    uint32_t newestSeq = 0;
    std::vector<slDrive> drives;
    std::vector<slVolume> volumes;
};

// One argument field of an event: offset and width in the argument area.
struct slEventArg {
    uint32_t offset = 0, width = 1;
    uint64_t value = 0;
};

struct slEvent {
    uint32_t ctrlId = 0;
    uint32_t seq = 0;
    uint32_t afterMs = 0;  // after the registration
    uint16_t statusWord = 0;
    uint32_t code = 0;
    uint16_t locale = 0;
    int8_t eventClass = 0;
    uint8_t argType = 0;
    std::vector<slEventArg> args;
    std::string description;
    // Applied to the scenario just before the event is delivered.
    int32_t setDrive = -1;  // device id
    uint16_t setDriveState = 0;
    int32_t setVolume = -1;  // target id
    uint8_t setVolumeState = 0;
};

// Makes matching commands fail or misreport; -1 matches anything.
struct slFault {
    int32_t type = -1, command = -1;
    int64_t ctrl = -1, device = -1, target = -1;
    int64_t detail = -1;  // firmware opcode (6/3), VPD page or log address (6/0)
    uint32_t status = 0;  // returned instead of success
    bool fill = false;    // still fill the buffer when failing
    int64_t count = -1;   // count written into a list instead of the real one
    uint8_t scsiStatus = 0;
    uint32_t delayMs = 0;
    int64_t times = -1;   // how many commands it hits; -1 every one
};

struct slScenario {
    uint32_t initStatus = 0;
    bool simulation = false;
    uint32_t delayMs = 0;  // every command takes at least this long (a slow library)
    std::vector<slController> controllers;
    std::vector<slEvent> events;
    std::vector<slFault> faults;
};

// Parses a scenario document; false with the reason on any malformed or
// out-of-range value.
bool slParseScenario(const std::string& text, slScenario& scenario, std::string& error);
// Parses one event object (as in the scenario's "events" list).
bool slParseEvent(const std::string& text, slEvent& event, std::string& error);
