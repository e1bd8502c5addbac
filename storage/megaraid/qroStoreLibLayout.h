#pragma once
// Wire formats of the MegaRAID storage library as this system reads and
// writes them: every offset and width in one place, as data. All records
// are little-endian byte buffers; the library fills them, so every read is
// bounds-checked against the buffer it comes from.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qroStoreLib {

struct Field {
    uint32_t offset;
    uint32_t width;
};

// The library's one entry point and the event callback it is given.
using ProcessLibCommandFn = uint32_t (*)(void* frame);
using EventCallbackFn = uint32_t (*)(void* eventDetail);

// Little-endian unsigned value of a field; 0 when the field lies outside the buffer.
inline uint64_t get(const uint8_t* buf, size_t size, Field f) {
    if (!buf || f.width == 0 || f.width > 8 || f.offset > size || f.width > size - f.offset)
        return 0;
    uint64_t value = 0;
    for (uint32_t i = f.width; i-- > 0;)
        value = value << 8 | buf[f.offset + i];
    return value;
}

// Writes a field; nothing when it lies outside the buffer.
inline void put(uint8_t* buf, size_t size, Field f, uint64_t value) {
    if (!buf || f.width == 0 || f.width > 8 || f.offset > size || f.width > size - f.offset)
        return;
    for (uint32_t i = 0; i < f.width; ++i, value >>= 8)
        buf[f.offset + i] = static_cast<uint8_t>(value);
}

// The text of a field up to its first NUL, never past the field or the buffer.
inline std::string text(const uint8_t* buf, size_t size, Field f) {
    if (!buf || f.offset >= size)
        return std::string();
    const size_t width = f.width < size - f.offset ? f.width : size - f.offset;
    const uint8_t* start = buf + f.offset;
    const void* nul = std::memchr(start, 0, width);
    const size_t length = nul ? static_cast<const uint8_t*>(nul) - start : width;
    return std::string(reinterpret_cast<const char*>(start), length);
}

// The text without any white-space character (as drive texts are kept).
inline std::string withoutSpaces(std::string value) {
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](unsigned char c) { return std::isspace(c) != 0; }),
                value.end());
    return value;
}

// Copies a text into a field, zero-padded; a text as long as the field or
// longer fills it without a NUL (as a library may hand it back).
inline void putText(uint8_t* buf, size_t size, Field f, const std::string& value) {
    if (!buf || f.offset > size || f.width > size - f.offset)
        return;
    std::memset(buf + f.offset, 0, f.width);
    std::memcpy(buf + f.offset, value.data(), value.size() < f.width ? value.size() : f.width);
}

// Field i of an array of fixed-size entries.
constexpr Field entry(uint32_t base, uint32_t stride, uint32_t i, Field within) {
    return Field{base + stride * i + within.offset, within.width};
}

// Command frame (_SL_LIB_CMD_PARAM_T), passed by address.
namespace frame {
constexpr uint32_t size = 40;
constexpr Field cmdType{0, 1};
constexpr Field cmd{1, 1};
constexpr Field cmdParam{2, 1};  // 1 for the library initialisation
constexpr Field ctrlId{4, 4};
constexpr Field deviceId{8, 2};
constexpr Field targetId{10, 1};
constexpr Field argument{16, 8};  // registration input address, or its unique id
constexpr Field dataSize{28, 4};
constexpr Field dataPtr{32, 8};
}  // namespace frame

// One command of the table: type, command and the size of its data buffer
// (0 for none; the pass-through and drive-list sizes are the caller's).
struct Command {
    uint8_t type;
    uint8_t command;
    uint32_t dataSize;
};
namespace cmd {
constexpr Command initLib{0, 0, 260};
constexpr Command registerAen{0, 1, 264};
constexpr Command unregisterAen{0, 2, 0};
constexpr Command ctrlList{0, 3, 260};
constexpr Command exitLib{0, 9, 0};
constexpr Command ctrlInfo{1, 0, 2464};
constexpr Command pdList{1, 4, 6152};
constexpr Command enclList{1, 5, 4616};
constexpr Command ctrlPciInfo{1, 11, 112};
constexpr Command ldList{1, 13, 4104};
constexpr Command pdInfo{2, 0, 512};
constexpr Command ldInfo{3, 0, 384};
constexpr Command ldMembers{3, 11, 516};
constexpr Command scsiPassThru{6, 0, 0};
constexpr Command dcmd{6, 3, 36};
constexpr Command eventSeqInfo{7, 0, 20};
}  // namespace cmd

// Status codes told apart.
namespace status {
constexpr uint32_t success = 0;
constexpr uint32_t initNotDone = 0x8001;
constexpr uint32_t failed = 0x8002;
constexpr uint32_t invalidCtrl = 0x800A;
constexpr uint32_t libsysfsNotPresent = 0x801E;
constexpr uint32_t accessDenied = 0x802B;  // administrator privilege required
constexpr uint32_t notPresent = 0x802C;
constexpr uint32_t scsiDataOverrun = 0x4044;
constexpr uint32_t scsiDataUnderrun = 0x4045;
}  // namespace status

// Controller list (initialisation result and command 0/3).
namespace ctrlList {
constexpr uint32_t size = 260;
constexpr uint32_t maxEntries = 64;
constexpr Field count{0, 2};
constexpr Field simulation{2, 1};
constexpr Field entry(uint32_t i) { return qroStoreLib::entry(4, 4, i, Field{0, 4}); }
constexpr uint32_t idMask = 0xFFFFFF;  // low 24 bits; the high byte names the serving library
}  // namespace ctrlList

// Controller information (1/0).
namespace ctrlInfo {
constexpr uint32_t size = 2464;
constexpr Field vendorId{0, 2};
constexpr Field deviceId{2, 2};
constexpr Field subVendorId{4, 2};
constexpr Field subDeviceId{6, 2};
// The text runs to its first NUL within the reply.
constexpr Field firmwareVersion{1600, size - 1600};
}  // namespace ctrlInfo

// PCI information of a controller (1/11).
namespace ctrlPci {
constexpr uint32_t size = 112;
constexpr Field bus{0, 4};
constexpr Field device{4, 1};
constexpr Field function{5, 1};
constexpr Field domain{80, 4};
}  // namespace ctrlPci

// Firmware command frame (the data of 6/3) and its two commands.
namespace dcmd {
constexpr uint32_t size = 36;
constexpr Field replyLength{0, 4};
constexpr Field opcode{4, 4};
constexpr Field direction{12, 1};  // 2: data flows from the controller
constexpr uint8_t fromController = 2;
constexpr Field mailboxByte{16, 1};
constexpr Field replyPtr{28, 8};
constexpr uint32_t mfgPageOpcode = 0x010E0301;
constexpr uint32_t mfgPageSize = 32;
constexpr Field mfgSerial{2, 30};
constexpr uint32_t safeIdOpcode = 0x01160300;
constexpr uint32_t safeIdSize = 41;
}  // namespace dcmd

// Drive list (1/4).
namespace pdList {
constexpr uint32_t size = 6152;
constexpr uint32_t maxEntries = 256;
constexpr Field count{4, 4};
constexpr uint32_t base = 8;
constexpr uint32_t stride = 24;
constexpr Field deviceId(uint32_t i) { return entry(base, stride, i, Field{0, 2}); }
}  // namespace pdList

// Drive information (2/0).
namespace pdInfo {
constexpr uint32_t size = 512;
constexpr Field vendor{12, 8};
constexpr Field product{20, 16};
constexpr Field revision{36, 4};
constexpr Field serial{40, 32};
constexpr Field firmwareState{184, 2};
constexpr Field interfaceByte{189, 1};  // interface type in the high 4 bits
constexpr Field blockCount{232, 8};
constexpr Field enclosureId{256, 2};
constexpr Field slot{259, 1};
constexpr Field notSupported{165, 1};  // non-zero: no record for this device
constexpr Field ssd{370, 1};
constexpr Field blockSize{404, 2};
}  // namespace pdInfo

// Volume list (1/13).
namespace ldList {
constexpr uint32_t size = 4104;
constexpr uint32_t maxEntries = 256;
constexpr Field count{0, 4};
constexpr uint32_t base = 8;
constexpr uint32_t stride = 16;
constexpr Field targetId(uint32_t i) { return entry(base, stride, i, Field{0, 1}); }
}  // namespace ldList

// Volume information (3/0).
namespace ldInfo {
constexpr uint32_t size = 384;
constexpr Field targetId{0, 1};
constexpr Field primaryRaid{32, 1};
constexpr Field raidQualifier{33, 1};
constexpr Field secondaryRaid{34, 1};
constexpr Field spanDepth{37, 1};
constexpr Field state{38, 1};
constexpr Field blockCount{256, 8};
constexpr Field durableName{312, 16};
}  // namespace ldInfo

// Member drives of a volume (3/11).
namespace ldMembers {
constexpr uint32_t size = 516;
constexpr uint32_t maxEntries = 256;
constexpr Field count{0, 4};
constexpr Field deviceId(uint32_t i) { return entry(4, 2, i, Field{0, 2}); }
}  // namespace ldMembers

// SCSI pass-through request to one drive (the data of 6/0).
namespace passThru {
constexpr uint32_t headerSize = 64;
constexpr Field deviceId{0, 2};
constexpr Field lun{2, 1};  // always 1
constexpr Field direction{4, 1};
constexpr uint8_t fromDrive = 2;
constexpr Field timeout{8, 2};  // 60
constexpr Field scsiStatus{10, 1};
constexpr Field cdbLength{11, 1};
constexpr Field cdb{12, 16};
constexpr Field dataLength{60, 4};
constexpr uint32_t maxInquiryLength = 65535;
constexpr uint32_t ataLogLength = 512;
}  // namespace passThru

// Event log sequence numbers of a controller (7/0).
namespace evtLogInfo {
constexpr uint32_t size = 20;
constexpr Field newestSeq{0, 4};
}  // namespace evtLogInfo

// Event registration input (_SL_REG_AEN_INPUT_T) and output (_SL_REG_AEN_OUTPUT_T).
namespace regAenInput {
constexpr uint32_t size = 780;
constexpr uint32_t maxEntries = 64;
constexpr Field count{0, 4};
constexpr Field ctrlId(uint32_t i) { return entry(4, 12, i, Field{0, 4}); }
constexpr Field localeMask(uint32_t i) { return entry(4, 12, i, Field{4, 2}); }
constexpr Field classFilter(uint32_t i) { return entry(4, 12, i, Field{7, 1}); }
constexpr Field startSeq(uint32_t i) { return entry(4, 12, i, Field{8, 4}); }
constexpr Field callback{772, 8};
}  // namespace regAenInput
namespace regAenOutput {
constexpr uint32_t size = 264;
constexpr Field uniqueId{260, 4};
}  // namespace regAenOutput

// Event record handed to the callback (_SL_EVENT_DETAIL_T): a status word,
// the controller and the firmware's 256-byte event detail.
namespace eventDetail {
constexpr uint32_t size = 268;
constexpr Field statusWord{0, 2};
constexpr Field ctrlId{4, 4};
constexpr uint32_t detailOffset = 12;
constexpr uint32_t detailSize = 256;
// Within the firmware detail:
constexpr Field seqNum{0, 4};
constexpr Field code{8, 4};
constexpr Field locale{12, 2};
constexpr Field eventClass{15, 1};  // signed
constexpr Field argType{16, 1};
constexpr uint32_t argOffset = 32;
constexpr uint32_t argSize = 96;
constexpr Field description{128, 128};
}  // namespace eventDetail

}  // namespace qroStoreLib
