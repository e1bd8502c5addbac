// Decoding of the library's event record: locale, class, the drive or
// volume named by the argument area, and the description.

#include "storage/megaraid/qroSASEventDetail.h"

#include "storage/megaraid/qroStoreLibLayout.h"

#include <algorithm>
#include <initializer_list>

namespace sl = qroStoreLib;

namespace {

// The value is compared as a whole word, not tested bit by bit.
struct LocaleBit {
    uint32_t bits;
    const char* text;
};
// A combination such as 0x0003 equals no row and falls through to localeByCode.
const LocaleBit localeBits[] = {
    {0x0001, "LD_EVENT"},   {0x0002, "PD_EVENT"},          {0x0004, "ENCLOSURE_EVENT"},
    {0x0008, "BBU_EVENT"},  {0x0010, "SAS_EVENT"},         {0x0020, "CTRL_EVENT"},
    {0x0040, "CONFIG_CHNG_EVENT"}, {0x0080, "CLUSTER_EVENT"}, {0xFFFF, "ALL_EVENT"},
};

// Codes that settle the locale when the bits do not.
struct CodeRange {
    // Both ends belong to the range, so a single code has first equal to last.
    uint32_t first;
    uint32_t last;
    const char* text;
};
// The ranges do not overlap, so their order does not affect the result.
const CodeRange localeByCode[] = {
    {79, 79, "LD_EVENT"},     {138, 139, "LD_EVENT"},
    {118, 118, "PD_EVENT"},   {132, 137, "PD_EVENT"},  {244, 245, "PD_EVENT"},  {262, 262, "PD_EVENT"},
    {288, 289, "PD_EVENT"},   {298, 298, "PD_EVENT"},  {333, 334, "PD_EVENT"},  {392, 393, "PD_EVENT"},
    {543, 544, "PD_EVENT"},
    {11, 11, "CTRL_EVENT"},   {323, 326, "CTRL_EVENT"},
    {2, 2, "BBU_EVENT"},
    {231, 232, "CONFIG_CHNG_EVENT"},
};

// Where a drive argument type keeps the device id, enclosure and slot.
struct DriveArgs {
    // Argument types, as the record numbers them, that share this row's layout.
    std::initializer_list<uint8_t> types;
    sl::Field deviceId;
    sl::Field enclosure;
    sl::Field slot;
    bool carriesState;  // new state, u32 at 8
};
// Each pair is an offset and a size in bytes, counted from the start of the argument area. Type
// 12, for instance, has a two-byte device id at 8, then one byte each for enclosure and slot at 10
// and 11.
const DriveArgs driveArgs[] = {
    {{1, 10, 11, 14, 22, 23, 28, 33, 34, 44, 45, 48, 49, 51, 53, 57}, {0, 2}, {2, 1}, {3, 1}, false},
    {{15, 35}, {0, 2}, {2, 1}, {3, 1}, true},
    {{12, 13}, {8, 2}, {10, 1}, {11, 1}, false},
    {{26}, {16, 2}, {18, 1}, {19, 1}, false},
    {{29}, {0, 2}, {2, 2}, {5, 1}, false},  // enclosure device id
};

// Where a volume argument type keeps the target id.
struct VolumeArgs {
    std::initializer_list<uint8_t> types;
    sl::Field targetId;
    bool carriesState;
};
// Type 13 is also in driveArgs: the event's locale decides which table is read, giving the drive
// at 8 or the volume at 12.
const VolumeArgs volumeArgs[] = {
    {{2, 3, 5, 7, 21, 39, 40, 41, 43, 47, 49, 55}, {0, 2}, false},
    {{8}, {0, 2}, true},
    {{4, 9}, {8, 2}, false},
    {{13}, {12, 2}, false},
    {{6}, {16, 2}, false},
};
// Shared by both tables; read only for rows with carriesState, since other types may keep
// something else at these bytes.
constexpr sl::Field newStateField{8, 4};

// Works for either table because both row types have a types member; the array size is deduced.
// Null means that no row lists the type.
template <class Row, size_t N>
const Row* rowFor(const Row (&rows)[N], uint8_t type) {
    for (const Row& row : rows)
        if (std::find(row.types.begin(), row.types.end(), type) != row.types.end())
            return &row;
    return nullptr;
}

} // namespace

// Exact bits win over the code. Bits 0x0003 with code 138 give LD_EVENT through the ranges; with a
// code outside them the text is empty, and the argument area is then left undecoded.
std::string qroSASEventLocale(uint32_t bits, uint32_t code) {
    for (const LocaleBit& l : localeBits)
        if (l.bits == bits)
            return l.text;
    for (const CodeRange& r : localeByCode)
        if (code >= r.first && code <= r.last)
            return r.text;
    return std::string();
}

uint32_t qroSASEventClass(int8_t firmwareClass) {
    // -2 becomes 0 and 4 becomes 6, while -3 and 5 both become 7. The range test comes first, so
    // the sum is never negative when it is cast.
    return firmwareClass >= -2 && firmwareClass <= 4 ? static_cast<uint32_t>(firmwareClass + 2) : 7;
}

// Fields that the event's type does not supply keep the values the caller passed in, so a fresh
// event should be given for each record.
qroSASEventDecoding qroDecodeSASEvent(const uint8_t* record, size_t size, QRO_SAS_EVENT_DETAIL& event) {
    qroSASEventDecoding out;
    out.statusWord = static_cast<uint16_t>(sl::get(record, size, sl::eventDetail::statusWord));
    event.ctrlId = static_cast<uint32_t>(sl::get(record, size, sl::eventDetail::ctrlId));

    // The firmware detail, copied whole (zeros where the record is short).
    uint8_t detail[sl::eventDetail::detailSize] = {};
    // The copy ends at the record's end or the detail's, whichever is first, so a short record is
    // not read past its end and a long one does not overrun the buffer.
    if (record && size > sl::eventDetail::detailOffset)
        std::copy(record + sl::eventDetail::detailOffset,
                  record + std::min<size_t>(size, sl::eventDetail::detailOffset + sizeof detail), detail);
    const size_t n = sizeof detail;
    // The code has to be read before the locale, which may depend on it.
    event.eventCode = static_cast<uint32_t>(sl::get(detail, n, sl::eventDetail::code));
    event.eventLocale =
        qroSASEventLocale(static_cast<uint32_t>(sl::get(detail, n, sl::eventDetail::locale)), event.eventCode);
    // The byte is taken as signed: 0xFE is -2 and gives class 0. Read as 254 it would end up as 7.
    event.eventClass =
        qroSASEventClass(static_cast<int8_t>(static_cast<uint8_t>(sl::get(detail, n, sl::eventDetail::eventClass))));
    out.argType = static_cast<uint8_t>(sl::get(detail, n, sl::eventDetail::argType));
    // The offsets in the row tables are relative to this point, not to the detail.
    const uint8_t* args = detail + sl::eventDetail::argOffset;
    const size_t argSize = sl::eventDetail::argSize;

    if (event.eventLocale == "PD_EVENT") {
        if (const DriveArgs* row = rowFor(driveArgs, out.argType)) {
            out.deviceId = static_cast<int32_t>(sl::get(args, argSize, row->deviceId));
            event.enclosure = static_cast<int32_t>(sl::get(args, argSize, row->enclosure));
            event.slot = static_cast<int32_t>(sl::get(args, argSize, row->slot));
            if (row->carriesState)
                event.newState = static_cast<uint32_t>(sl::get(args, argSize, newStateField));
        } else {
            // Device id, enclosure and slot stay untouched; the flag lets the caller tell this
            // from an event that names no drive.
            out.argTypeKnown = false;
        }
    } else if (event.eventLocale == "LD_EVENT") {
        if (const VolumeArgs* row = rowFor(volumeArgs, out.argType)) {
            event.ldTargetId = static_cast<uint32_t>(sl::get(args, argSize, row->targetId));
            if (row->carriesState)
                event.newState = static_cast<uint32_t>(sl::get(args, argSize, newStateField));
        } else {
            out.argTypeKnown = false;
        }
    }
    // Taken for every locale, including those whose arguments are not decoded.
    event.eventDescription = sl::text(detail, n, sl::eventDetail::description);
    return out;
}
