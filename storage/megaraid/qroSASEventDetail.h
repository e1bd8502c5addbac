#pragma once
// One MegaRAID firmware event as the rest of the system reads it, decoded
// from the library's event record. Lives for one callback; handlers get a
// pointer valid only during the call.

#include <cstddef>
#include <cstdint>
#include <string>

struct QRO_SAS_EVENT_DETAIL {
    uint32_t eventCode = 0;
    // Firmware class + 2 for -2..4 (0 debug, 1 progress, 2 information,
    // 3 warning, 4 critical, 5 fatal, 6 dead); 7 for any other value.
    uint32_t eventClass = 7;
    std::string eventLocale;  // "PD_EVENT", "LD_EVENT", ... or empty
    uint32_t ctrlId = 0;
    std::string controllerSerialNumber;
    std::string driveSerialNumber;
    int32_t enclosure = -1;
    int32_t slot = -1;
    uint32_t newState = 0;
    std::string eventDescription;
    uint32_t ldTargetId = 0xFFFFFFFF;
};

// What the decoding of one library event record gives besides the record:
// the leading status word and the drive's device id (-1 when the argument
// type carries no drive).
struct qroSASEventDecoding {
    uint16_t statusWord = 0;
    int32_t deviceId = -1;
    uint8_t argType = 0;
    bool argTypeKnown = true;  // false: a drive or volume event of an argument type we do not read
};

// Decodes a library event record of `size` bytes (locale, class, arguments
// and description; not the serial numbers, which come from the cache).
qroSASEventDecoding qroDecodeSASEvent(const uint8_t* record, size_t size, QRO_SAS_EVENT_DETAIL& event);
// Locale text of the locale bits; the event code settles several bits or none.
std::string qroSASEventLocale(uint32_t localeBits, uint32_t eventCode);
// The record's class from the firmware's signed class.
uint32_t qroSASEventClass(int8_t firmwareClass);
