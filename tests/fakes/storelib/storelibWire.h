#pragma once
// The stand-in's own table of the storage library's wire formats: the
// command frame and every buffer it reads or fills, as the library lays
// them out. Kept apart from the system's layout on purpose, so that an
// offset the system gets wrong shows up as a wrong answer in the tests.
// All records are little-endian; every access is bounds-checked.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace slw {

struct Field {
    uint32_t offset;
    uint32_t width;
};

using EventCallbackFn = uint32_t (*)(void* eventDetail);

inline bool inside(size_t size, Field f) { return f.width && f.offset <= size && f.width <= size - f.offset; }

inline uint64_t get(const uint8_t* buf, size_t size, Field f) {
    if (!buf || !inside(size, f) || f.width > 8)
        return 0;
    uint64_t value = 0;
    for (uint32_t i = f.width; i-- > 0;)
        value = value << 8 | buf[f.offset + i];
    return value;
}

inline void put(uint8_t* buf, size_t size, Field f, uint64_t value) {
    if (!buf || !inside(size, f) || f.width > 8)
        return;
    for (uint32_t i = 0; i < f.width; ++i, value >>= 8)
        buf[f.offset + i] = static_cast<uint8_t>(value);
}

// Zero-padded; a text as long as the field or longer fills it without a NUL.
inline void putText(uint8_t* buf, size_t size, Field f, const std::string& value) {
    if (!buf || !inside(size, f))
        return;
    std::memset(buf + f.offset, 0, f.width);
    std::memcpy(buf + f.offset, value.data(), value.size() < f.width ? value.size() : f.width);
}

// _SL_LIB_CMD_PARAM_T.
namespace frame {
constexpr uint32_t size = 40;
constexpr Field cmdType{0, 1};
constexpr Field cmd{1, 1};
constexpr Field ctrlId{4, 4};
constexpr Field deviceId{8, 2};
constexpr Field targetId{10, 1};
constexpr Field argument{16, 8};
constexpr Field dataSize{28, 4};
constexpr Field dataPtr{32, 8};
}  // namespace frame

namespace status {
constexpr uint32_t success = 0;
constexpr uint32_t failed = 0x8002;
constexpr uint32_t invalidEventMask = 0x8007;
constexpr uint32_t invalidCtrl = 0x800A;
}  // namespace status

// Controller list: count, simulation flag, 64 entries of 4 bytes.
namespace ctrlList {
constexpr uint32_t maxEntries = 64;
constexpr Field count{0, 2};
constexpr Field simulation{2, 1};
constexpr Field entry(uint32_t i) { return Field{4 + 4 * i, 4}; }
}  // namespace ctrlList

// _MR_CTRL_INFO (2464 bytes): PCI ids, and the firmware package version,
// a NUL-terminated text at 0x640 that may run to the end of the record.
namespace ctrlInfo {
constexpr Field vendorId{0, 2};
constexpr Field deviceId{2, 2};
constexpr Field subVendorId{4, 2};
constexpr Field subDeviceId{6, 2};
constexpr uint32_t firmwareOffset = 0x640;
}  // namespace ctrlInfo

// PCI information (112 bytes).
namespace ctrlPci {
constexpr Field bus{0, 4};
constexpr Field device{4, 1};
constexpr Field function{5, 1};
constexpr Field domain{80, 4};
}  // namespace ctrlPci

// DCMD frame (36 bytes) and its two replies.
namespace dcmd {
constexpr uint32_t size = 36;
constexpr Field replyLength{0, 4};
constexpr Field opcode{4, 4};
constexpr Field replyPtr{28, 8};
constexpr uint32_t mfgPageOpcode = 0x010E0301;
constexpr Field mfgSerial{2, 30};
constexpr uint32_t safeIdOpcode = 0x01160300;
constexpr uint32_t safeIdSize = 41;
}  // namespace dcmd

// _MR_PD_LIST: count at 4, entries of 24 bytes from 8, device id first.
namespace pdList {
constexpr Field count{4, 4};
constexpr Field deviceId(uint32_t i) { return Field{8 + 24 * i, 2}; }
}  // namespace pdList

// _MR_PD_INFO (512 bytes).
namespace pdInfo {
constexpr Field vendor{12, 8};
constexpr Field product{20, 16};
constexpr Field revision{36, 4};
constexpr Field serial{40, 32};
constexpr Field notSupported{165, 1};
constexpr Field firmwareState{184, 2};
constexpr Field interfaceByte{189, 1};  // interface type in the high 4 bits
constexpr Field blockCount{232, 8};
constexpr Field enclosureId{256, 2};
constexpr Field slot{259, 1};
constexpr Field ssd{370, 1};
constexpr Field blockSize{404, 2};
}  // namespace pdInfo

// _MR_LD_LIST: count at 0, entries of 16 bytes from 8, target id first.
namespace ldList {
constexpr Field count{0, 4};
constexpr Field targetId(uint32_t i) { return Field{8 + 16 * i, 1}; }
}  // namespace ldList

// _MR_LD_INFO (384 bytes).
namespace ldInfo {
constexpr Field targetId{0, 1};
constexpr Field primaryRaid{32, 1};
constexpr Field raidQualifier{33, 1};
constexpr Field secondaryRaid{34, 1};
constexpr Field spanDepth{37, 1};
constexpr Field state{38, 1};
constexpr Field blockCount{256, 8};
constexpr uint32_t durableNameOffset = 312;
constexpr uint32_t durableNameSize = 16;
}  // namespace ldInfo

// Member drives of a volume: count at 0, 16-bit device ids from 4.
namespace ldMembers {
constexpr Field count{0, 4};
constexpr Field deviceId(uint32_t i) { return Field{4 + 2 * i, 2}; }
}  // namespace ldMembers

// SCSI pass-through request: 64-byte header, then the data.
namespace passThru {
constexpr uint32_t headerSize = 64;
constexpr Field scsiStatus{10, 1};
constexpr uint32_t cdbOffset = 12;
constexpr Field dataLength{60, 4};
}  // namespace passThru

// _MR_EVT_LOG_INFO: the newest sequence number first.
namespace evtLogInfo {
constexpr Field newestSeq{0, 4};
}  // namespace evtLogInfo

// _SL_REG_AEN_INPUT_T (780 bytes) and _SL_REG_AEN_OUTPUT_T (264 bytes).
namespace regAenInput {
constexpr uint32_t size = 780;
constexpr uint32_t maxEntries = 64;
constexpr Field count{0, 4};
constexpr Field ctrlId(uint32_t i) { return Field{4 + 12 * i, 4}; }
constexpr Field startSeq(uint32_t i) { return Field{12 + 12 * i, 4}; }
constexpr Field callback{772, 8};
}  // namespace regAenInput
namespace regAenOutput {
constexpr uint32_t size = 264;
constexpr Field uniqueId{260, 4};
}  // namespace regAenOutput

// _SL_EVENT_DETAIL_T: status word, controller, the firmware's 256-byte detail.
namespace eventDetail {
constexpr uint32_t size = 268;
constexpr Field statusWord{0, 2};
constexpr Field ctrlId{4, 4};
constexpr uint32_t detailOffset = 12;
constexpr uint32_t detailSize = 256;
constexpr Field seqNum{0, 4};
constexpr Field code{8, 4};
constexpr Field locale{12, 2};
constexpr Field eventClass{15, 1};
constexpr Field argType{16, 1};
constexpr uint32_t argOffset = 32;
constexpr uint32_t argSize = 96;
constexpr Field description{128, 128};
}  // namespace eventDetail

}  // namespace slw
