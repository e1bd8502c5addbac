// Location plug-in: encodes a unit's coordinates into its 64-bit physical
// location, decodes it back and prints it. One source for both platform
// families; the build selects the family with PHYSLOC_FAMILY (202 or 302).
//
// The plug-in keeps no state and allocates nothing, and it must link against
// the C library alone: no exceptions, no RTTI, nothing from the C++ runtime.

#include "plugins/physloc/physloc.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#if !defined(PHYSLOC_FAMILY) || (PHYSLOC_FAMILY != 202 && PHYSLOC_FAMILY != 302)
#error "PHYSLOC_FAMILY must be 202 or 302"
#endif

#include "plugins/physloc/physlocTables.h"
#if PHYSLOC_FAMILY == 202
#include "plugins/physloc/physlocTables0202.h"
#else
#include "plugins/physloc/physlocTables0302.h"
#endif

// Encoding and decoding share one record and a set of constant tables. To encode, a caller
// initialises a record with physloc_init_data and fills it; the row of its type then supplies the
// encoder, which checks fields and writes bytes over the preset. Decoding first tests the bits
// that decode_rules fixes for the code in byte 0, then uses the code's high nibble to pick a
// category decoder and its low nibble to pick the unit. Text output decodes first and passes the
// record to the renderer of its category. Byte 3 holds the U position, byte 4 the rack, and bytes
// 5 to 7 depend on the unit.
#define PL_COUNT(table) (sizeof(table) / sizeof((table)[0]))

// Both branches of an if on this constant still compile in both builds, so it serves where the
// names exist for both families. Code that uses a table of one family, such as upi_connector_table
// or intrusion_codes, has to stay under #if.
static constexpr bool kIs0202 = PHYSLOC_FAMILY == 202;
// Marks a field as not given in a record, a byte as not present in a value and, in several
// lookups, an argument as a wildcard. A coordinate with this value cannot be told from a missing
// one.
static constexpr uint8_t kUnset = PHYSLOC_UNSET;
// Bytes 1 to 7 start at 0xFF and the type code at 0. A byte that an encoder skips thereby stays
// unset, and some decoders insist on that: a PL_CHASSIS_SERIAL value is refused unless byte 6
// still reads 0xFF.
static constexpr physloc_t kPreset = 0xFFFFFFFFFFFFFF00ull;

// Type to byte tables that are the same in both families.

// Type code (byte 0) of each PDH unit.
static constexpr physlocTypeByte pdh_codes[] = {
    {PL_ROM, 0x32}, {PL_SRAM, 0x33}, {PL_NVM, 0x34}, {PL_TPM, 0x38},
};

// Byte 5 of a board value (code 0x69).
static constexpr physlocTypeByte board_codes[] = {
    {PL_VESK_BOARD, 0}, {PL_MOTHERBOARD, 1}, {PL_POWER_BOARD, 2}, {PL_BMC_BOARD, 3}, {PL_BASE_IO, 4},
};

// Byte 5 of a VRM value: the board the VRM sits on.
static constexpr physlocTypeByte vrm_parent_codes[] = {
    {PL_MOTHERBOARD, 0}, {PL_VESK_BOARD, 1}, {PL_POWER_BOARD, 2}, {PL_BASE_IO, 3},
};

// Byte 5 of a chassis serial value (code 0x89).
static constexpr physlocTypeByte chassis_serial_codes[] = {
    {PL_CHASSIS_USB, 0}, {PL_CHASSIS_SERIAL, 1}, {PL_CHASSIS_UART, 2},
};

// Row i has to describe type i + 1, and the row count has to equal the last type number. A row
// inserted out of order or left out makes this false.
static constexpr bool typeTableIndexed() {
    for (size_t i = 0; i < PL_COUNT(type_table); ++i) {
        if (type_table[i].type != i + 1) return false;
    }
    return PL_COUNT(type_table) == PL_LAST_TYPE;
}
// typeRow indexes type_table directly instead of searching it, so a broken order has to stop the
// build here rather than hand out the wrong row at run time.
static_assert(typeTableIndexed(), "type_table holds one row per type, in numeric order");

// ---------------------------------------------------------------- helpers

static inline uint8_t byteOf(physloc_t value, int n) {
    // The shift brings byte n to the bottom and the cast drops what is above it. With rack 2 and U
    // position 17 in a value, byte 4 reads 0x02 and byte 3 reads 0x11.
    return (uint8_t)(value >> (8 * n));
}

// Clears the target byte before setting it, so a byte can be written twice and keeps the last
// value. n has to be 0 to 7, because a shift by 64 bits or more is undefined.
static inline void putByte(physloc_t* value, int n, uint8_t b) {
    *value = (*value & ~(0xFFull << (8 * n))) | ((physloc_t)b << (8 * n));
}

// The unset value 255 fails this range too, so a record whose U position was never filled in is
// refused.
static inline bool uPositionValid(uint8_t u) {
    return u >= 1 && u <= 42;
}

// An instance other than 0 or unset, for units that have just one.
static inline bool instanceGiven(const physloc_data_t* r) {
    return r->instance >= 1 && r->instance <= 254;
}

// Types count from 1, so type 1 is row 0. Type 0 is what physloc_init_data leaves in a record,
// which makes a record without a type end in null here.
static const physlocTypeRow* typeRow(uint32_t type) {
    if (type == 0 || type > PL_LAST_TYPE) return nullptr;
    return &type_table[type - 1];
}

// Leaves the output untouched when the type has no row, so callers must test the result before
// they use the value.
static bool valueOfType(const physlocTypeByte* table, size_t count, uint32_t type, uint8_t* value) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].type == type) {
            *value = table[i].value;
            return true;
        }
    }
    return false;
}

// The reverse of valueOfType, for decoding. The first row with the byte wins, so the values within
// one table have to be distinct for a value to come back as the type it was encoded from.
static bool typeOfValue(const physlocTypeByte* table, size_t count, uint8_t value, uint32_t* type) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].value == value) {
            *type = table[i].type;
            return true;
        }
    }
    return false;
}

// Null for a number that the table does not hold. The unset value is compared like any other
// number here and is no wildcard.
static const physlocSocketRow* socketOf(uint8_t socket) {
    for (const physlocSocketRow& row : socket_table) {
        if (row.socket == socket) return &row;
    }
    return nullptr;
}

// Decoders recover the socket from bytes 1 and 2 this way. Hub and hublet both have to match,
// unlike in socketOfEither, where the socket number alone is enough.
static const physlocSocketRow* socketAt(uint8_t hub, uint8_t hublet) {
    for (const physlocSocketRow& row : socket_table) {
        if (row.hub == hub && row.hublet == hublet) return &row;
    }
    return nullptr;
}

// First row that names the socket or the hub and hublet.
static const physlocSocketRow* socketOfEither(uint8_t socket, uint8_t hub, uint8_t hublet) {
    // Both tests run on a row before the next row is tried. If the socket number and the hub pair
    // belong to different rows, the one that stands first in the table wins.
    for (const physlocSocketRow& row : socket_table) {
        if (row.socket == socket || (row.hub == hub && row.hublet == hublet)) return &row;
    }
    return nullptr;
}

// A record may give its socket as a number or as hub and hublet; either alone is enough. The form
// left unset at 255 matches no row that has real coordinates.
static const physlocSocketRow* resolveSocket(const physloc_data_t* r) {
    return socketOfEither(r->cpu_socket, r->hub, r->hublet);
}

// Both bytes come from the table row and not from the record, so a record that gave just the
// socket number still yields a complete location.
static inline void putHubs(physloc_t* out, const physlocSocketRow* s) {
    putByte(out, 1, s->hub);
    putByte(out, 2, s->hublet);
}

// Resolves the record's socket and writes its hub and hublet.
static physloc_rtn_t resolved(const physloc_data_t* r, physloc_t* out, const physlocSocketRow** s) {
    *s = resolveSocket(r);
    // On failure *s is null and bytes 1 and 2 of the value keep what they held.
    if (!*s) return PHYSLOC_INVALID_CPU_SOCKET;
    putHubs(out, *s);
    return PHYSLOC_SUCCESS;
}

// First row that the family's matching rule accepts.
static const physlocSlotRow* slotFirstMatch(uint8_t slot, uint8_t socket, uint8_t port) {
    // Row order in slot_table matters: the first row that fits ends the search, even if a later
    // one fits better. lookupSlot then decides whether that row is acceptable.
    for (const physlocSlotRow& row : slot_table) {
#if PHYSLOC_FAMILY == 202
        // An unset argument is a wildcard in this family. Slot 3 with the rest unset finds the
        // first row of slot 3; socket 1 alone finds the first row of socket 1.
        bool slotOk = slot == kUnset || slot == row.slot;
        bool socketOk = socket == kUnset || socket == row.socket || (row.slot == 0 && slot == 0);
        bool portOk = port == kUnset || port == row.port;
        bool match = slotOk && socketOk && portOk;
#else
        // There are three ways to match. A slot other than 0 matches by its number alone; slot 0
        // also needs the port, unless that is unset; a slot that differs from the row's, as an
        // unset one does, needs both socket and port. An unset slot with socket 1 and port 2 thus
        // finds the row with that pair.
        bool match = (slot == row.slot && slot != 0) ||
                     (slot == row.slot && slot == 0 && (port == kUnset || port == row.port)) ||
                     (slot != row.slot && socket == row.socket && port == row.port);
#endif
        if (match) return &row;
    }
    return nullptr;
}

// The first match is held to every argument given, so a loose match (the
// socket skip for slot 0, say) does not let another unit through.
static const physlocSlotRow* lookupSlot(uint8_t slot, uint8_t socket, uint8_t port) {
    // An argument left unset is not compared afterwards, so a caller can read the missing part
    // from the returned row. enc_root_port learns the port of a slot in this way.
    const physlocSlotRow* row = slotFirstMatch(slot, socket, port);
    if (!row || (slot != kUnset && slot != row->slot) || (socket != kUnset && socket != row->socket) ||
        (port != kUnset && port != row->port))
        return nullptr;
    return row;
}

// Two searches in one. To search by letter, pass it with the other three unset; to search by
// place, pass the letter unset. The letter is tested first in a row, so giving both returns
// whichever match comes earlier in the table.
static const physlocDimmRow* lookupDimm(uint8_t socket, uint8_t controller, uint8_t channel, uint8_t letter) {
    for (const physlocDimmRow& row : dimm_table) {
        if (row.letter == letter) return &row;
        // Without a controller, the first row with this socket and channel is taken. A caller that
        // needs an exact answer has to refuse an unset controller beforehand, as the memory
        // channel decoder does.
        if (controller == kUnset) {
            if (row.socket == socket && row.channel == channel) return &row;
        } else if (row.socket == socket && row.controller == controller && row.channel == channel) {
            return &row;
        }
    }
    return nullptr;
}

// In a record the quad travels in the instance field and the port in the link field. Callers rely
// on the null for a pair that the table lacks: it is the final check of these two numbers.
static const physlocFabricPortRow* fabricPort(uint8_t quad, uint8_t port) {
    for (const physlocFabricPortRow& row : fabric_port_table) {
        if (row.quad == quad && row.port == port) return &row;
    }
    return nullptr;
}

#if PHYSLOC_FAMILY == 302
// The way back from a connector to its quad and port. If several rows carried the same connector
// number, the first would be returned.
static const physlocFabricPortRow* fabricPortOfConnector(uint8_t connector) {
    for (const physlocFabricPortRow& row : fabric_port_table) {
        if (row.connector == connector) return &row;
    }
    return nullptr;
}
#endif

// Compares the full 64-bit id, while an encoded value holds its low 16 bits. Ids in the table have
// to stay below 65536 for a VRM to be found again after decoding.
static const physloc_vrm_t* vrmOf(uint64_t id) {
    for (const physloc_vrm_t& row : physloc_vrms) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// Board code of the board the VRM sits on.
static physloc_rtn_t vrmBoard(uint64_t id, uint8_t* board) {
    // Two failures are kept apart: an id without a row gives PHYSLOC_INVALID_VRM, and a row whose
    // parent is missing from vrm_parent_codes gives PHYSLOC_INVALID_INSTANCE. The board is written
    // on success alone.
    const physloc_vrm_t* vrm = vrmOf(id);
    if (!vrm) return PHYSLOC_INVALID_VRM;
    return valueOfType(vrm_parent_codes, PL_COUNT(vrm_parent_codes), vrm->parent, board) ? PHYSLOC_SUCCESS
                                                                                         : PHYSLOC_INVALID_INSTANCE;
}

// Encoding finds its row by type here; decodeChassisMgmt walks the same table by byte 5, so a
// changed row affects both directions.
static const physlocMgmtRow* mgmtOf(uint32_t type) {
    for (const physlocMgmtRow& row : chassis_mgmt_table) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

#if PHYSLOC_FAMILY == 202
// Null is a regular answer and no error: callers then just leave the connector number out.
static const physlocUpiConnectorRow* upiConnectorOfLink(uint8_t socket, uint8_t link) {
    for (const physlocUpiConnectorRow& row : upi_connector_table) {
        if (row.socket == socket && row.link == link) return &row;
    }
    return nullptr;
}

// The eupi number is the one connector number kept in an encoded value. Socket, link and iupi
// number are read from this row when a connector is decoded or printed.
static const physlocUpiConnectorRow* upiConnectorOfEupi(uint8_t eupi) {
    for (const physlocUpiConnectorRow& row : upi_connector_table) {
        if (row.eupi == eupi) return &row;
    }
    return nullptr;
}
#endif

#if PHYSLOC_FAMILY == 302
// 9 and 15 lie inside the range but are not accepted. The upper bound also turns away an unset
// link (255) and 254, the number that a port without a connector has in the table.
static inline bool corvexConnectorValid(uint8_t connector) {
    return connector >= 1 && connector <= 17 && connector != 9 && connector != 15;
}
#endif

// Rack, U position and type code: the bytes every encoder ends with.
static physloc_rtn_t finish(const physloc_data_t* r, physloc_t* out, uint8_t code) {
    // The callers have checked the U position by now, but the rack number is stored as given. Byte
    // 0 is written last, so an encoder that fails earlier leaves the type code at 0 when the value
    // was preset.
    putByte(out, 4, r->rack);
    putByte(out, 3, r->u_position);
    putByte(out, 0, code);
    return PHYSLOC_SUCCESS;
}

// Returns from the enclosing function, so it belongs in functions that return physloc_rtn_t. The
// encoders that use it do so before their other checks, so a bad U position is reported ahead of
// other bad fields.
#define PL_CHECK_U(r) \
    if (!uPositionValid((r)->u_position)) return PHYSLOC_INVALID_U_POSITION

// Hands a failure straight to the caller of the enclosing function. The expression is evaluated
// once, and the do-while makes the macro a single statement that can follow an if.
#define PL_TRY(expr)                                  \
    do {                                              \
        physloc_rtn_t pl_rc_ = (expr);                \
        if (pl_rc_ != PHYSLOC_SUCCESS) return pl_rc_; \
    } while (0)

// ---------------------------------------------------------------- encoders

template <int N>
static physloc_rtn_t enc_plain(const physloc_data_t* r, physloc_t* out) {
    // The row number is a template parameter and not an argument, so that an instance of this
    // function has the ordinary encoder signature and fits the pointer that physloc_encode calls.
    const physlocPlainEncoder& e = plain_encoders[N];
    PL_CHECK_U(r);
    if (e.resolved) {
        const physlocSocketRow* s;
        PL_TRY(resolved(r, out, &s));
    }
    // slotMax is also a switch: unset means that the unit has no slot and byte 5 is not taken from
    // the record. Otherwise the slot has to be 0 to slotMax, which refuses an unset slot as well,
    // since 255 exceeds such a limit.
    if (e.slotMax != kUnset) {
        if (r->slot > e.slotMax) return PHYSLOC_INVALID_SLOT;
        putByte(out, 5, r->slot);
    }
    // Bit n of zeroed clears byte n: 0x60 clears bytes 5 and 6 and leaves byte 7 alone. This runs
    // after the slot is stored, so a row that has a slot must not set bit 5.
    for (int n = 5; n <= 7; ++n) {
        if (e.zeroed & (1u << n)) putByte(out, n, 0);
    }
    return finish(r, out, e.code);
}

// Slot and socket have to agree. Family 202 searches with the record's socket number, family 302
// by slot alone, and both then compare the resolved socket with the one in the slot row. Slot 3
// ends up as 0, 3 and 0 in bytes 5, 6 and 7.
static physloc_rtn_t enc_io_slot(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    const physlocSlotRow* slot = kIs0202 ? lookupSlot(r->slot, r->cpu_socket, kUnset)
                                         : lookupSlot(r->slot, kUnset, kUnset);
    if (!slot) return PHYSLOC_INVALID_SLOT;
    const physlocSocketRow* s = resolveSocket(r);
    // A record that names no socket in any form takes the slot's own, so rack, U position and slot
    // number are enough to encode. A socket that was given but does not fit is refused and not
    // replaced.
    if (!s && r->cpu_socket == kUnset && r->hub == kUnset && r->hublet == kUnset) s = socketOf(slot->socket);
    if (!s || s->socket != slot->socket) return PHYSLOC_INVALID_CPU_SOCKET;
    putByte(out, 7, 0);
    putByte(out, 6, r->slot);
    putByte(out, 5, 0);
    // The decoder of this family reads byte 5 back as the instance, and that byte is always 0
    // here. An instance of 1 to 254 would be lost, so it is refused.
    if (!kIs0202 && instanceGiven(r)) return PHYSLOC_INVALID_INSTANCE;
    putHubs(out, s);
    return finish(r, out, 0x05);
}

// A CPU uses the whole of byte 5 for its socket; threads and cores keep the socket in the low four
// bits and the instance above them. Bytes 1 and 2 imply the socket as well, and decoding compares
// the two.
static physloc_rtn_t enc_cpu(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type != PL_CPU && r->type != PL_CPU_THREAD && r->type != PL_CPU_CORE) return PHYSLOC_NOT_IMPLEMENTED;
    const physlocSocketRow* s;
    PL_TRY(resolved(r, out, &s));
    if (r->type == PL_CPU) {
        putByte(out, 5, s->socket);
        putByte(out, 6, 0);
        putByte(out, 7, 0);
        return finish(r, out, 0x07);
    }
    if (r->cpu_core > 31) return PHYSLOC_INVALID_CPU_CORE;
    // An unset instance counts as 0. Instance 1 of core 5 on socket 1 gives 0x11 in byte 5 and 5
    // in byte 6.
    uint8_t instance = r->instance == kUnset ? 0 : r->instance;
    if (instance > 1) return PHYSLOC_INVALID_INSTANCE;
    // A core with instance 1 encodes, though decoding refuses it.
    putByte(out, 5, (uint8_t)((s->socket & 0x0F) | (instance << 4)));
    putByte(out, 6, r->cpu_core);
    putByte(out, 7, 0);
    return finish(r, out, r->type == PL_CPU_THREAD ? 0x06 : 0x08);
}

// Both link types share code 0x14 and are told apart by byte 6: 0 for UPI, 1 for PCIe. Their
// ranges differ too, up to kUpiLinkMax for one and up to 3 for the other.
static physloc_rtn_t enc_cpu_link(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type != PL_UPI && r->type != PL_PCIE_LINK) return PHYSLOC_NOT_IMPLEMENTED;
    const physlocSocketRow* s;
    PL_TRY(resolved(r, out, &s));
    if (r->link > (r->type == PL_UPI ? kUpiLinkMax : 3)) return PHYSLOC_INVALID_LINK;
    putByte(out, 5, r->link);
    putByte(out, 6, r->type == PL_UPI ? 0 : 1);
    return finish(r, out, 0x14);
}

// The type code alone names the unit, 0x34 for PL_NVM for one. Bytes 1, 2 and 5 to 7 keep what
// they held.
static physloc_rtn_t enc_pdh(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    uint8_t code;
    if (!valueOfType(pdh_codes, PL_COUNT(pdh_codes), r->type, &code)) return PHYSLOC_NOT_IMPLEMENTED;
    return finish(r, out, code);
}

// Code 0x44 covers two sorts of supply, told apart by byte 6: 0 for PL_RMC_PSU with slots 0 and 1,
// 1 for PL_PSU with slots 0 to 3. Slot 2 is therefore refused for the first type and valid for the
// second.
static physloc_rtn_t enc_power_supply(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type == PL_RMC_PSU) {
        if (r->slot > 1) return PHYSLOC_INVALID_SLOT;
        putByte(out, 6, 0);
    } else if (r->type == PL_PSU) {
        if (r->slot > 3) return PHYSLOC_INVALID_SLOT;
        putByte(out, 6, 1);
    } else {
        return PHYSLOC_NOT_IMPLEMENTED;
    }
    putByte(out, 5, r->slot);
    return finish(r, out, 0x44);
}

// The id is split over two bytes, low byte first: 0x0123 puts 0x23 into byte 6 and 0x01 into byte
// 7. The board in byte 5 follows from the id and is not read from the record.
static physloc_rtn_t enc_vrm(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    uint8_t board;
    PL_TRY(vrmBoard(r->vrm_id, &board));
    putByte(out, 5, board);
    putByte(out, 6, (uint8_t)(r->vrm_id & 0xFF));
    putByte(out, 7, (uint8_t)((r->vrm_id >> 8) & 0xFF));
    return finish(r, out, 0x45);
}

// The zone has no number, so an instance of 1 to 254 is refused, while 0 and unset both give 0 in
// byte 5. Byte 2 has to be 0 because the decoder refuses a power zone with another value there.
static physloc_rtn_t enc_rz_power(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type != PL_POWER_ZONE) return PHYSLOC_NOT_IMPLEMENTED;
    if (instanceGiven(r)) return PHYSLOC_INVALID_INSTANCE;
    putByte(out, 2, 0);
    putByte(out, 5, 0);
    return finish(r, out, 0x40);
}

// The hub has to be given as 0 or 1. An unset hub fails the range test and does not stand for hub
// 0.
static physloc_rtn_t enc_vesk_asic(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->hub > 1) return PHYSLOC_INVALID_HUB;
    putByte(out, 1, r->hub);
    return finish(r, out, 0x52);
}

// Family 202 stores the connector number and a direction but no hub; family 302 stores the number
// and the hub and accepts no direction. The link field of the record carries the connector number
// in both.
static physloc_rtn_t enc_fab_connector(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
#if PHYSLOC_FAMILY == 202
    // UPI connectors 1 to 8; byte 6 tells the direction.
    if (r->link < 1 || r->link > 8) return PHYSLOC_INVALID_LINK;
    uint8_t direction;
    if (r->type == PL_EUPI) direction = 0;
    else if (r->type == PL_IUPI_TX) direction = 1;
    else if (r->type == PL_IUPI_RX) direction = 2;
    else return PHYSLOC_NOT_IMPLEMENTED;
    putByte(out, 5, r->link);
    putByte(out, 6, direction);
#else
    // Corvex connectors; the hub goes into byte 1 unchecked.
    if (!corvexConnectorValid(r->link)) return PHYSLOC_INVALID_LINK;
    putByte(out, 5, r->link);
    putByte(out, 1, r->hub);
#endif
    return finish(r, out, 0x53);
}

// Instance and link share byte 5, the instance in the low half: instance 2 with link 1 gives 0x12.
// The limit of 3 keeps each within its four bits. The decoder also wants the pair in
// fabric_port_table, so a pair that encodes here can still be refused there.
static physloc_rtn_t enc_fab_port(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->hub > 1) return PHYSLOC_INVALID_HUB;
    if (r->instance > 3) return PHYSLOC_INVALID_INSTANCE;
    if (r->link > 3) return PHYSLOC_INVALID_LINK;
    putByte(out, 1, r->hub);
    putByte(out, 5, (uint8_t)(r->instance | (r->link << 4)));
    return finish(r, out, 0x54);
}

static physloc_rtn_t enc_vesk_cpu_link(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->hub > 1) return PHYSLOC_INVALID_HUB;
    if (r->link > 1) return PHYSLOC_INVALID_LINK;
    putByte(out, 1, r->hub);
    putByte(out, 5, r->link);
    return finish(r, out, 0x55);
}

// Byte 2, which holds the hublet for units of a socket, holds the fan zone here: 0 for the chassis
// fans, 1 for the vesk fans. An instance of 1 to 254 is refused because the zone itself has no
// number.
static physloc_rtn_t enc_rz_thermal(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    uint8_t zone;
    if (r->type == PL_CHASSIS_FANS_ZONE) zone = 0;
    else if (r->type == PL_VESK_FANS_ZONE) zone = 1;
    else return PHYSLOC_NOT_IMPLEMENTED;
    if (instanceGiven(r)) return PHYSLOC_INVALID_INSTANCE;
    putByte(out, 2, zone);
    putByte(out, 5, 0);
    return finish(r, out, 0x60);
}

// The rack has no U position: byte 3 stays 0xFF.
static physloc_rtn_t enc_rack(const physloc_data_t* r, physloc_t* out) {
    // finish is not used because it would store a U position. A U position in the record is
    // ignored without an error.
    putByte(out, 4, r->rack);
    putByte(out, 0, 0x61);
    return PHYSLOC_SUCCESS;
}

static physloc_rtn_t enc_chassis(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type == PL_RMC) putByte(out, 5, 0);
    else if (r->type == PL_CHASSIS) putByte(out, 5, 1);
    else return PHYSLOC_NOT_IMPLEMENTED;
    return finish(r, out, 0x62);
}

static physloc_rtn_t enc_board(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
#if PHYSLOC_FAMILY == 202
    // Backplanes share code 0x69 with the boards but carry a box number in byte 6. They are
    // handled before the table lookup because board_codes has no row for them and would refuse the
    // type.
    if (r->type == PL_STORAGE_BACKPLANE) {
        putByte(out, 6, kUnset);
        // An unset instance means box 1, whereas an explicit 0 is refused.
        uint8_t box = r->instance == kUnset ? 1 : r->instance;
        if (box < 1 || box > 2) return PHYSLOC_INVALID_INSTANCE;
        putByte(out, 6, box);
        putByte(out, 5, kStorageBackplaneBoard);
        return finish(r, out, 0x69);
    }
#endif
    uint8_t board;
    if (!valueOfType(board_codes, PL_COUNT(board_codes), r->type, &board)) return PHYSLOC_NOT_IMPLEMENTED;
    putByte(out, 5, board);
    return finish(r, out, 0x69);
}

#if PHYSLOC_FAMILY == 202
// The type becomes a cover number in byte 5. Decoding maps that number back to the type and also
// leaves it in the instance field.
static physloc_rtn_t enc_intrusion(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    uint8_t cover;
    if (!valueOfType(intrusion_codes, PL_COUNT(intrusion_codes), r->type, &cover)) return PHYSLOC_NOT_IMPLEMENTED;
    putByte(out, 5, cover);
    return finish(r, out, 0x6C);
}
#endif

// The table row gives byte 5 and says what goes into byte 6: a fixed value, the record's instance,
// or nothing, in which case byte 6 keeps its earlier content.
static physloc_rtn_t enc_chassis_mgmt(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    const physlocMgmtRow* row = mgmtOf(r->type);
    if (!row) return PHYSLOC_NOT_IMPLEMENTED;
    putByte(out, 5, row->byte5);
    if (row->byte6Kind == MGMT_FIXED) {
        putByte(out, 6, row->value);
    } else if (row->byte6Kind == MGMT_INSTANCE) {
        // For a row of this kind, value and max are the lowest and highest instance allowed; value
        // is not a byte to store.
        if (r->instance < row->value || r->instance > row->max) return PHYSLOC_INVALID_INSTANCE;
        putByte(out, 6, r->instance);
    }
    return finish(r, out, 0x6D);
}

// The instance is the controller number and has to be given as 0 or 1, since an unset one fails
// the range test. It is checked before the socket, so its error comes first.
static physloc_rtn_t enc_memory_controller(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->instance > 1) return PHYSLOC_INVALID_INSTANCE;
    const physlocSocketRow* s;
    PL_TRY(resolved(r, out, &s));
    putByte(out, 5, r->instance);
    return finish(r, out, 0x71);
}

// DIMM of the record's socket, controller (instance) and channel (slot).
static physloc_rtn_t dimmByChannel(const physloc_data_t* r, physloc_t* out, const physlocDimmRow** dimm) {
    // The slot field holds the channel here, 0 to 5. The controller may stay unset, and lookupDimm
    // then settles for the first row of the socket and channel. Hub and hublet are already written
    // when no DIMM is found, so the value has to be discarded on failure.
    if (r->slot > 5) return PHYSLOC_INVALID_SLOT;
    const physlocSocketRow* s;
    PL_TRY(resolved(r, out, &s));
    *dimm = lookupDimm(s->socket, r->instance, r->slot, kUnset);
    return *dimm ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_INSTANCE;
}

static physloc_rtn_t enc_dimm(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    const physlocDimmRow* dimm = nullptr;
#if PHYSLOC_FAMILY == 202
    if (r->dimm > 1) return PHYSLOC_INVALID_DIMM_GROUP;
    // There are two ways to name a DIMM. Without a letter, the socket, controller and channel are
    // used. With a letter, the table supplies the socket, and the place that the record holds is
    // not looked at.
    if (r->link == kUnset) {
        PL_TRY(dimmByChannel(r, out, &dimm));
    } else {
        // The link field carries the DIMM letter code.
        dimm = lookupDimm(kUnset, kUnset, kUnset, r->link);
        if (!dimm) return PHYSLOC_INVALID_LINK;
        const physlocSocketRow* s = socketOf(dimm->socket);
        if (!s) return PHYSLOC_INVALID_CPU_SOCKET;
        putHubs(out, s);
    }
#else
    // dimmByChannel makes the same test, but doing it here first settles which error wins: slot 6
    // with dimm 2 reports the slot in this family and the DIMM group in family 202.
    if (r->slot > 5) return PHYSLOC_INVALID_SLOT;
    if (r->dimm > 1) return PHYSLOC_INVALID_DIMM_GROUP;
    PL_TRY(dimmByChannel(r, out, &dimm));
#endif
    // The letter stands for controller and channel, which are not stored themselves; the decoder
    // reads them back from the table. dimm is not null here, since both ways of finding it return
    // on a miss.
    putByte(out, 5, dimm->letter);
    putByte(out, 6, r->dimm);
    return finish(r, out, 0x74);
}

static physloc_rtn_t enc_memory_channel(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    const physlocDimmRow* dimm = nullptr;
    PL_TRY(dimmByChannel(r, out, &dimm));
    // Controller and channel are written from the table row and not from the record, so a record
    // without a controller still yields a complete value. The decoder would refuse an unset one.
    putByte(out, 5, dimm->controller);
    putByte(out, 6, dimm->channel);
    return finish(r, out, 0x79);
}

#if PHYSLOC_FAMILY == 202
// Byte 5 tells what the drive is: 1 to 10 for a bay, 0xFD for the DVD, 0xFE for an external drive.
// Byte 6 holds the I/O slot. Bay 3 with instance 2 gives 3 in byte 5, 2 in byte 6, and the hub and
// hublet of the socket that slot 2 belongs to.
static physloc_rtn_t enc_chassis_disk(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    uint8_t ioSlot;
    if (r->type == PL_DRIVE_BAY) {
        if (r->slot < 1 || r->slot > 10) return PHYSLOC_INVALID_SLOT;
        putByte(out, 5, r->slot);
        ioSlot = r->instance;
    } else if (r->type == PL_DVD) {
        putByte(out, 5, 0xFD);
        ioSlot = 0;
    } else if (r->type == PL_EXTERNAL_DRIVE) {
        putByte(out, 5, 0xFE);
        // An external drive may give its I/O slot in either field, and the instance takes
        // precedence. Decoding fills both, so a decoded record can be encoded again.
        ioSlot = r->instance == kUnset ? r->slot : r->instance;
    } else {
        return PHYSLOC_NOT_IMPLEMENTED;
    }
    // No slot given means slot 0, the on-board device, and is not an error.
    if (ioSlot == kUnset) ioSlot = 0;
    const physlocSlotRow* slot;
    const physlocSocketRow* s;
    // Without any socket in the record, the slot row provides it. With one, the slot has to belong
    // to that socket, because lookupSlot then compares the two.
    if (r->cpu_socket == kUnset && r->hub == kUnset && r->hublet == kUnset) {
        slot = lookupSlot(ioSlot, kUnset, kUnset);
        if (!slot) return PHYSLOC_INVALID_INSTANCE;
        s = socketOf(slot->socket);
        if (!s) return PHYSLOC_INVALID_CPU_SOCKET;
    } else {
        s = resolveSocket(r);
        if (!s) return PHYSLOC_INVALID_CPU_SOCKET;
        slot = lookupSlot(ioSlot, s->socket, kUnset);
        if (!slot) return PHYSLOC_INVALID_INSTANCE;
    }
    putByte(out, 6, slot->slot);
    putHubs(out, s);
    return finish(r, out, 0x86);
}
#else
// Byte 6 is 0, 1 or 2 for the two sorts of drive slot and the DVD, but an external drive stores
// its I/O slot there. The 0xFE in byte 5 keeps them apart, since the other types store 3 at most
// in that byte.
static physloc_rtn_t enc_chassis_disk(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type == PL_DRIVE_SLOT) {
        putByte(out, 6, 0);
        if (r->slot > 3) return PHYSLOC_INVALID_SLOT;
        putByte(out, 5, r->slot);
    } else if (r->type == PL_DRIVE_SLOT_1_8) {
        putByte(out, 6, 1);
        if (r->slot > 1) return PHYSLOC_INVALID_SLOT;
        putByte(out, 5, r->slot);
    } else if (r->type == PL_DVD) {
        putByte(out, 6, 2);
        if (r->slot != 0) return PHYSLOC_INVALID_SLOT;
        putByte(out, 5, 0);
    } else if (r->type == PL_EXTERNAL_DRIVE) {
        // The socket always comes from the slot table.
        putByte(out, 5, 0xFE);
        uint8_t ioSlot = r->instance == kUnset ? r->slot : r->instance;
        const physlocSlotRow* slot = lookupSlot(ioSlot, kUnset, kUnset);
        if (!slot) return PHYSLOC_INVALID_SLOT;
        const physlocSocketRow* s = socketOf(slot->socket);
        // A slot whose socket is not listed falls back to a row without hub and hublet, if the
        // table has one. Bytes 1 and 2 are then 0xFF.
        if (!s) s = socketAt(kUnset, kUnset);
        if (!s) return PHYSLOC_INVALID_SLOT;
        putByte(out, 6, ioSlot);
        putHubs(out, s);
    } else {
        return PHYSLOC_NOT_IMPLEMENTED;
    }
    return finish(r, out, 0x86);
}
#endif

static physloc_rtn_t enc_chassis_network(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    if (r->type != PL_CHASSIS_LAN) return PHYSLOC_NOT_IMPLEMENTED;
    // The decoder applies the same constant, so an instance that passes here also passes there.
    if (r->instance > kChassisLanInstanceMax) return PHYSLOC_INVALID_INSTANCE;
    putByte(out, 5, r->instance);
    return finish(r, out, 0x88);
}

static physloc_rtn_t enc_chassis_serial(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    uint8_t port;
    if (!valueOfType(chassis_serial_codes, PL_COUNT(chassis_serial_codes), r->type, &port))
        return PHYSLOC_NOT_IMPLEMENTED;
    // USB ports are numbered 0 to 3 in byte 6. For the other two types that byte must still be
    // 0xFF from the preset, because the decoder refuses them otherwise.
    if (r->type == PL_CHASSIS_USB) {
        if (r->instance > 3) return PHYSLOC_INVALID_INSTANCE;
        putByte(out, 6, r->instance);
    }
    putByte(out, 5, port);
    return finish(r, out, 0x89);
}

// Shares code 0x8E with the root port. A byte 6 that is set while byte 7 is still unset is what
// marks a root complex for decodeChipset, so byte 7 must not be written here.
static physloc_rtn_t enc_root_complex(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    const physlocSocketRow* s;
    PL_TRY(resolved(r, out, &s));
    if (instanceGiven(r)) return PHYSLOC_INVALID_INSTANCE;
    putByte(out, 5, 0);
    putByte(out, 6, 0);
    return finish(r, out, 0x8E);
}

// Starting from a slot, the table row gives the port, and a socket number or instance in the
// record has to agree with the row. Without a slot, the socket and the instance, which is the
// port, lead to the row that gives the slot. Bytes 5, 6 and 7 take socket, slot and port.
static physloc_rtn_t enc_root_port(const physloc_data_t* r, physloc_t* out) {
    PL_CHECK_U(r);
    const physlocSlotRow* slot = nullptr;
    const physlocSocketRow* s = nullptr;
    if (r->slot != kUnset) {
        if (r->slot > 16) return PHYSLOC_INVALID_SLOT;
        slot = lookupSlot(r->slot, r->cpu_socket, r->instance);
        if (!slot) return PHYSLOC_INVALID_SLOT;
        s = socketOfEither(slot->socket, r->hub, r->hublet);
        if (!s) return PHYSLOC_INVALID_CPU_SOCKET;
    } else {
        PL_TRY(resolved(r, out, &s));
        slot = lookupSlot(kUnset, s->socket, r->instance);
        if (!slot) return PHYSLOC_INVALID_INSTANCE;
    }
    putHubs(out, s);
    putByte(out, 5, s->socket);
    putByte(out, 6, slot->slot);
    putByte(out, 7, slot->port);
    return finish(r, out, 0x8E);
}

// ---------------------------------------------------------------- decoders

static physloc_rtn_t storeRackU(physloc_t value, physloc_data_t* out) {
    // Both fields are stored even when the U position is then refused, so a failed decoding still
    // leaves them in the record.
    out->rack = byteOf(value, 4);
    out->u_position = byteOf(value, 3);
    return uPositionValid(out->u_position) ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_U_POSITION;
}

static void storeHubs(physloc_t value, physloc_data_t* out) {
    out->hub = byteOf(value, 1);
    out->hublet = byteOf(value, 2);
}

// Hub and hublet, and the socket that sits there (null when none).
static const physlocSocketRow* storeSocket(physloc_t value, physloc_data_t* out) {
    storeHubs(value, out);
    const physlocSocketRow* s = socketAt(out->hub, out->hublet);
    if (s) out->cpu_socket = s->socket;
    return s;
}

// Hub, hublet, rack and U position of a unit of a socket, and that socket.
static physloc_rtn_t storeSocketUnit(physloc_t value, physloc_data_t* out, const physlocSocketRow** s) {
    // The U position is tested before the socket, so a value with both wrong reports the U
    // position. physloc_decode_cpu_src reports them in the opposite order and therefore does not
    // use this helper.
    storeHubs(value, out);
    PL_TRY(storeRackU(value, out));
    *s = socketAt(out->hub, out->hublet);
    if (!*s) return PHYSLOC_INVALID_PHYSLOC;
    out->cpu_socket = (*s)->socket;
    return PHYSLOC_SUCCESS;
}

// Only the low nibble of byte 0 is looked at; the category in the high nibble is left to
// physloc_decode. A direct caller has to pick the right decoder and pass an initialised record,
// because fields that the unit does not have are not written.
extern "C" physloc_rtn_t physloc_decode_geoid_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    const physlocSocketRow* s;
    PL_TRY(storeSocketUnit(value, out, &s));
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6);
    switch (byteOf(value, 0) & 0x0F) {
    case 0x2:
        out->type = PL_NODE;
        return PHYSLOC_SUCCESS;
    case 0x3:
        out->type = PL_ROUTER;
        return PHYSLOC_SUCCESS;
    case 0x5: {
        out->type = PL_IO_SLOT;
        out->slot = b6;
        if (!kIs0202) out->instance = b5;
        // The socket is given twice, by bytes 1 and 2 and through the slot's row, and the two have
        // to agree. Family 202 already searches with the socket, so there a mismatch shows up as
        // an invalid slot.
        const physlocSlotRow* slot = kIs0202 ? lookupSlot(b6, s->socket, kUnset) : lookupSlot(b6, kUnset, kUnset);
        if (!slot) return PHYSLOC_INVALID_SLOT;
        return slot->socket == s->socket ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_PHYSLOC;
    }
    case 0x6:
    case 0x8: {
        bool thread = (byteOf(value, 0) & 0x0F) == 0x6;
        out->type = thread ? PL_CPU_THREAD : PL_CPU_CORE;
        out->cpu_core = b6;
        // Byte 5 splits into socket and instance: 0x11 is socket 1, instance 1. This replaces the
        // number found through hub and hublet, which s still holds for the comparison that
        // follows.
        out->cpu_socket = b5 & 0x0F;
        out->instance = b5 >> 4;
        if (out->cpu_socket != s->socket) return PHYSLOC_INVALID_CPU_SOCKET;
        if (out->cpu_core > 31) return PHYSLOC_INVALID_CPU_CORE;
        if (out->instance > (thread ? 1 : 0)) return PHYSLOC_INVALID_INSTANCE;
        return PHYSLOC_SUCCESS;
    }
    case 0x7:
        out->type = PL_CPU;
        out->cpu_socket = b5;
        return b5 == s->socket ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_CPU_SOCKET;
    default:
        return PHYSLOC_NOT_IMPLEMENTED;
    }
}

extern "C" physloc_rtn_t physloc_decode_cpu_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    // The result is held back until the socket has been checked, so a value with neither a valid
    // socket nor a valid U position reports the socket.
    physloc_rtn_t uCheck = storeRackU(value, out);
    const physlocSocketRow* s = storeSocket(value, out);
    if (!s) return PHYSLOC_INVALID_CPU_SOCKET;
    PL_TRY(uCheck);
    uint8_t b6 = byteOf(value, 6);
    switch (byteOf(value, 0) & 0x0F) {
    case 0x6:
        out->type = PL_UNCORE;
        return PHYSLOC_SUCCESS;
    case 0x4:
        out->link = byteOf(value, 5);
        if (b6 == 0) {
            out->type = PL_UPI;
            if (out->link > kUpiLinkMax) return PHYSLOC_INVALID_LINK;
#if PHYSLOC_FAMILY == 202
            // An external link carries its connector; the others have none.
            const physlocUpiConnectorRow* connector = upiConnectorOfLink(s->socket, out->link);
            // physloc_get_fabric_connector takes the connector number from this field. For a link
            // without a connector it stays unset, which makes that call fail.
            if (connector) out->instance = connector->eupi;
#endif
            return PHYSLOC_SUCCESS;
        }
        if (b6 == 1) {
            out->type = PL_PCIE_LINK;
            return out->link > 3 ? PHYSLOC_INVALID_LINK : PHYSLOC_SUCCESS;
        }
        return PHYSLOC_INVALID_INSTANCE;
    default:
        return PHYSLOC_NOT_IMPLEMENTED;
    }
}

extern "C" physloc_rtn_t physloc_decode_pdh_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    PL_TRY(storeRackU(value, out));
    uint8_t kind = byteOf(value, 0) & 0x0F;
    // Low nibbles are compared, so code 0x32 is found as 2. The codes in pdh_codes need distinct
    // low nibbles for this; they are 2, 3, 4 and 8.
    for (const physlocTypeByte& row : pdh_codes) {
        if ((row.value & 0x0F) == kind) {
            out->type = row.type;
            return PHYSLOC_SUCCESS;
        }
    }
    return PHYSLOC_NOT_IMPLEMENTED;
}

extern "C" physloc_rtn_t physloc_decode_power_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    PL_TRY(storeRackU(value, out));
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6);
    switch (byteOf(value, 0) & 0x0F) {
    case 0x4:
        out->slot = b5;
        if (b6 == 0) {
            out->type = PL_RMC_PSU;
            return b5 >= 2 ? PHYSLOC_INVALID_SLOT : PHYSLOC_SUCCESS;
        }
        if (b6 == 1) {
            out->type = PL_PSU;
            return b5 > 3 ? PHYSLOC_INVALID_SLOT : PHYSLOC_SUCCESS;
        }
        return PHYSLOC_INVALID_INSTANCE;
    case 0x5: {
        out->type = PL_VRM;
        // Joins the two id bytes again: 0x23 in byte 6 and 0x01 in byte 7 give 35 + 256 = 291,
        // which is 0x0123.
        out->vrm_id = (uint64_t)b6 + 256u * byteOf(value, 7);
        uint8_t board;
        // The board is worked out anew from the id and compared with byte 5, so an id paired with
        // the wrong board is refused.
        PL_TRY(vrmBoard(out->vrm_id, &board));
        out->instance = board;
        return b5 == board ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_INSTANCE;
    }
    case 0x0:
        if (byteOf(value, 2) != 0) return PHYSLOC_INVALID_PHYSLOC;
        out->type = PL_POWER_ZONE;
        out->instance = b5;
        return b5 != 0 ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
    default:
        return PHYSLOC_NOT_IMPLEMENTED;
    }
}

extern "C" physloc_rtn_t physloc_decode_fabric_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    storeHubs(value, out);
    PL_TRY(storeRackU(value, out));
    // Family 302 limits the hub for the whole category before it looks at the unit. Family 202
    // cannot do so, because its connector values carry no hub and read 0xFF in byte 1; there the
    // test is made for the hublet alone.
    if (!kIs0202 && out->hub > 1) return PHYSLOC_INVALID_HUB;
    uint8_t kind = byteOf(value, 0) & 0x0F;
    if (kind > 5) return PHYSLOC_NOT_IMPLEMENTED;
    uint8_t b5 = byteOf(value, 5);
    switch (kind) {
    case 0x0: {
        out->type = PL_HUBLET;
        if (kIs0202 && out->hub > 1) return PHYSLOC_INVALID_HUB;
        return storeSocket(value, out) ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_PHYSLOC;
    }
    case 0x2:
        out->type = PL_VESK;
        return PHYSLOC_SUCCESS;
    case 0x3: {
        out->link = b5;
#if PHYSLOC_FAMILY == 202
        uint8_t b6 = byteOf(value, 6);
        if (b6 == 0) out->type = PL_EUPI;
        else if (b6 == 1) out->type = PL_IUPI_TX;
        else if (b6 == 2) out->type = PL_IUPI_RX;
        else return PHYSLOC_INVALID_INSTANCE;
        if (b5 < 1 || b5 > 8) return PHYSLOC_INVALID_LINK;
        // The encoder leaves bytes 1 and 2 unset: the connector names the socket.
        const physlocUpiConnectorRow* connector = upiConnectorOfEupi(b5);
        if (!connector) return PHYSLOC_INVALID_PHYSLOC;
        const physlocSocketRow* s = socketOf(connector->socket);
        if (!s) return PHYSLOC_INVALID_PHYSLOC;
        out->cpu_socket = s->socket;
        out->hub = s->hub;
        out->hublet = s->hublet;
        return PHYSLOC_SUCCESS;
#else
        out->type = PL_CORVEX;
        // A port with connector 254 is printed as "internal", so 254 names no connector. It has to
        // be refused before the search, which would accept it if a row carried it.
        if (b5 == 254 || !fabricPortOfConnector(b5)) return PHYSLOC_INVALID_LINK;
        return PHYSLOC_SUCCESS;
#endif
    }
    case 0x4:
        out->type = PL_VESK_PORT;
        out->instance = b5 & 0x0F;
        out->link = b5 >> 4;
        return fabricPort(out->instance, out->link) ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_LINK;
    case 0x5:
        out->type = PL_VESK_UPI;
        out->link = b5;
        return b5 > 1 ? PHYSLOC_INVALID_LINK : PHYSLOC_SUCCESS;
    default:
        return PHYSLOC_NOT_IMPLEMENTED;
    }
}

// Rows with a fixed byte 6 may share byte 5, and a mismatch just moves on to the next row. A row
// of another kind ends the search whether byte 6 suits it or not, so it has to stand after fixed
// rows with the same byte 5.
static physloc_rtn_t decodeChassisMgmt(uint8_t b5, uint8_t b6, physloc_data_t* out) {
    for (const physlocMgmtRow& row : chassis_mgmt_table) {
        if (row.byte5 != b5) continue;
        if (row.byte6Kind == MGMT_FIXED) {
            if (row.value != b6) continue;
            out->type = row.type;
            return PHYSLOC_SUCCESS;
        }
        out->type = row.type;
        if (row.byte6Kind == MGMT_INSTANCE) {
            out->instance = b6;
            return b6 < row.value || b6 > row.max ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
        }
        // Such a unit stores nothing in byte 6. With unsetChecked the byte has to read 0xFF still;
        // without it the byte is ignored.
        return row.unsetChecked && b6 != kUnset ? PHYSLOC_INVALID_PHYSLOC : PHYSLOC_SUCCESS;
    }
    return PHYSLOC_INVALID_PHYSLOC;
}

extern "C" physloc_rtn_t physloc_decode_platform_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    // The result is held back because a rack has 0xFF in byte 3 and would fail the check.
    physloc_rtn_t uCheck = storeRackU(value, out);
    uint8_t kind = byteOf(value, 0) & 0x0F;
    if (kind == 0x1) {
        out->type = PL_RACK;
        return PHYSLOC_SUCCESS;
    }
    PL_TRY(uCheck);
    // Kinds 11 and 12, the battery and the intrusion covers, exist in family 202 alone. An unknown
    // kind is an invalid location in this category, while the other category decoders answer
    // PHYSLOC_NOT_IMPLEMENTED.
    if (kind > 13 || kind == 8 || kind == 10 || (!kIs0202 && (kind == 11 || kind == 12)))
        return PHYSLOC_INVALID_PHYSLOC;
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6);
    switch (kind) {
    case 0x0: {
        out->instance = b5;
        uint8_t zone = byteOf(value, 2);
        if (zone == 0) out->type = PL_CHASSIS_FANS_ZONE;
        else if (zone == 1) out->type = PL_VESK_FANS_ZONE;
        else return PHYSLOC_INVALID_PHYSLOC;
        return b5 != 0 ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
    }
    case 0x2:
        if (b5 == 0) out->type = PL_RMC;
        else if (b5 == 1) out->type = PL_CHASSIS;
        else return PHYSLOC_INVALID_PHYSLOC;
        return PHYSLOC_SUCCESS;
    case 0x3:
        out->type = PL_CHASSIS_FAN;
        out->slot = b5;
        return b5 > 7 ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
    case 0x4:
        out->type = PL_VESK_FAN;
        out->slot = b5;
        return b5 > 1 ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
    case 0x5:
        out->type = PL_FRONT_PANEL;
        return PHYSLOC_SUCCESS;
    case 0x6:
        out->type = PL_RMC_SP;
        return PHYSLOC_SUCCESS;
    case 0x7:
        out->type = PL_LPM;
        return PHYSLOC_SUCCESS;
    case 0x9: {
        uint32_t board;
        if (typeOfValue(board_codes, PL_COUNT(board_codes), b5, &board)) {
            out->type = board;
            return PHYSLOC_SUCCESS;
        }
#if PHYSLOC_FAMILY == 202
        if (b5 == kStorageBackplaneBoard) {
            out->type = PL_STORAGE_BACKPLANE;
            out->instance = b6;
            return PHYSLOC_SUCCESS;
        }
#endif
        return PHYSLOC_INVALID_PHYSLOC;
    }
#if PHYSLOC_FAMILY == 202
    case 0xB:
        out->type = PL_RTC_BATTERY;
        return PHYSLOC_SUCCESS;
    case 0xC: {
        uint32_t cover;
        if (!typeOfValue(intrusion_codes, PL_COUNT(intrusion_codes), b5, &cover)) return PHYSLOC_INVALID_PHYSLOC;
        out->type = cover;
        out->instance = b5;
        return PHYSLOC_SUCCESS;
    }
#endif
    case 0xD:
        return decodeChassisMgmt(b5, b6, out);
    default:
        return PHYSLOC_INVALID_PHYSLOC;
    }
}

extern "C" physloc_rtn_t physloc_decode_memory_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    const physlocSocketRow* s;
    PL_TRY(storeSocketUnit(value, out, &s));
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6);
    switch (byteOf(value, 0) & 0x0F) {
    case 0x4: {
        out->dimm = b6;
        if (b6 > 1) return PHYSLOC_INVALID_DIMM_GROUP;
        // The letter alone finds the row, which supplies controller and channel. The socket of
        // that row has to be the one that bytes 1 and 2 point to.
        const physlocDimmRow* dimm = lookupDimm(kUnset, kUnset, kUnset, b5);
        if (!dimm || dimm->socket != s->socket) return PHYSLOC_INVALID_PHYSLOC;
        out->instance = dimm->controller;
        out->slot = dimm->channel;
        out->type = PL_DIMM;
        // With the letter kept in the link field, enc_dimm takes its letter path when this record
        // is encoded again.
        if (kIs0202) out->link = b5;
        return PHYSLOC_SUCCESS;
    }
    case 0x9:
        out->type = PL_MEM_CHANNEL;
        out->slot = b6;
        out->instance = b5;
        // An unset controller would act as a wildcard in lookupDimm and let an incomplete value
        // through, so it is refused before the search.
        if (b5 == kUnset || b6 == kUnset) return PHYSLOC_INVALID_PHYSLOC;
        return lookupDimm(s->socket, b5, b6, kUnset) ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_PHYSLOC;
    case 0x1:
        out->type = PL_MEM_CONTROLLER;
        out->instance = b5;
        return PHYSLOC_SUCCESS;
    default:
        return PHYSLOC_NOT_IMPLEMENTED;
    }
}

static physloc_rtn_t decodeDrive(physloc_t value, physloc_data_t* out) {
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6);
#if PHYSLOC_FAMILY == 202
    // Neither the bay nor the I/O slot is checked here.
    const physlocSocketRow* s = socketAt(byteOf(value, 1), byteOf(value, 2));
    if (!s) return PHYSLOC_INVALID_PHYSLOC;
    storeHubs(value, out);
    out->cpu_socket = s->socket;
    if (b5 == 0xFD || b5 == 0xFE) {
        out->type = b5 == 0xFD ? PL_DVD : PL_EXTERNAL_DRIVE;
        out->slot = b6;
        out->instance = b6;
    } else {
        out->type = PL_DRIVE_BAY;
        out->slot = b5;
        out->instance = b6;
    }
    return PHYSLOC_SUCCESS;
#else
    // Byte 5 has to be tested before byte 6: an external drive on I/O slot 1 has 1 in byte 6 and
    // would otherwise be taken for PL_DRIVE_SLOT_1_8.
    if (b5 == 0xFE) {
        out->type = PL_EXTERNAL_DRIVE;
        const physlocSocketRow* s = socketAt(byteOf(value, 1), byteOf(value, 2));
        if (!s) return PHYSLOC_INVALID_CPU_SOCKET;
        const physlocSlotRow* slot = lookupSlot(b6, kUnset, kUnset);
        if (!slot) return PHYSLOC_INVALID_SLOT;
        if (slot->socket != s->socket) return PHYSLOC_INVALID_CPU_SOCKET;
        storeHubs(value, out);
        out->cpu_socket = s->socket;
        out->slot = b6;
        out->instance = b6;
        return PHYSLOC_SUCCESS;
    }
    out->slot = b5;
    if (b6 == 0) {
        out->type = PL_DRIVE_SLOT;
        return b5 > 3 ? PHYSLOC_INVALID_SLOT : PHYSLOC_SUCCESS;
    }
    if (b6 == 1) {
        out->type = PL_DRIVE_SLOT_1_8;
        return b5 > 1 ? PHYSLOC_INVALID_SLOT : PHYSLOC_SUCCESS;
    }
    if (b6 == 2) {
        out->type = PL_DVD;
        return b5 != 0 ? PHYSLOC_INVALID_SLOT : PHYSLOC_SUCCESS;
    }
    return PHYSLOC_INVALID_PHYSLOC;
#endif
}

static physloc_rtn_t decodeChipset(physloc_t value, physloc_data_t* out) {
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6), b7 = byteOf(value, 7);
    // Four units share this code and are told apart by which of bytes 5 to 7 are set: none for the
    // PCH, byte 5 for the IIO, bytes 5 and 6 for a root complex, all three for a root port. The
    // tests have to keep this order, since each relies on the earlier ones having returned.
    if (b5 == kUnset && b6 == kUnset && b7 == kUnset) {
        out->type = PL_PCH;
        // The PCH belongs to no socket, so a hub or hublet in the value makes it invalid.
        return byteOf(value, 1) == kUnset && byteOf(value, 2) == kUnset ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_PHYSLOC;
    }
    const physlocSocketRow* s = storeSocket(value, out);
    if (!s) return PHYSLOC_INVALID_PHYSLOC;
    if (b6 == kUnset && b7 == kUnset) {
        out->type = PL_IIO;
        return PHYSLOC_SUCCESS;
    }
    if (b7 == kUnset) {
        out->type = PL_ROOT_COMPLEX;
        out->instance = b6;
        return b6 != 0 ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
    }
    out->type = PL_ROOT_PORT;
    out->instance = b7;
    out->slot = b6;
    // Byte 5 repeats the socket that bytes 1 and 2 stand for. After this, one row of the slot
    // table has to agree with slot, socket and port together.
    if (b5 != s->socket) return PHYSLOC_INVALID_PHYSLOC;
    const physlocSlotRow* slot = lookupSlot(b6, b5, b7);
    if (!slot || slot->port != b7 || slot->socket != b5) return PHYSLOC_INVALID_PHYSLOC;
    return PHYSLOC_SUCCESS;
}

extern "C" physloc_rtn_t physloc_decode_io_src(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    PL_TRY(storeRackU(value, out));
    uint8_t kind = byteOf(value, 0) & 0x0F;
    if (kind < 4 || kind > 14) return PHYSLOC_NOT_IMPLEMENTED;
    uint8_t b5 = byteOf(value, 5), b6 = byteOf(value, 6);
    switch (kind) {
    case 0x4:
        out->type = PL_PCIE_RISER;
        out->slot = b5;
        return b5 > 3 ? PHYSLOC_INVALID_SLOT : PHYSLOC_SUCCESS;
    case 0x6:
        return decodeDrive(value, out);
    case 0x8:
        out->type = PL_CHASSIS_LAN;
        out->instance = b5;
        return b5 > kChassisLanInstanceMax ? PHYSLOC_INVALID_PHYSLOC : PHYSLOC_SUCCESS;
    case 0x9:
        if (b5 == 0) {
            out->type = PL_CHASSIS_USB;
            out->instance = b6;
            return b6 >= 4 ? PHYSLOC_INVALID_INSTANCE : PHYSLOC_SUCCESS;
        }
        if (b5 == 1 || b5 == 2) {
            out->type = b5 == 1 ? PL_CHASSIS_SERIAL : PL_CHASSIS_UART;
            return b6 != kUnset ? PHYSLOC_INVALID_PHYSLOC : PHYSLOC_SUCCESS;
        }
        return PHYSLOC_INVALID_PHYSLOC;
    case 0xB:
        out->type = PL_CHASSIS_VGA;
        return PHYSLOC_SUCCESS;
    case 0xD:
#if PHYSLOC_FAMILY == 202
        // Code 0x69 leads to this type as well, there with a box number in the instance. This form
        // has no box, and the instance stays unset.
        out->type = PL_STORAGE_BACKPLANE;
#else
        out->type = PL_CHASSIS_DISK_ASSEMBLY;
#endif
        return PHYSLOC_SUCCESS;
    case 0xE:
        return decodeChipset(value, out);
    default:
        return PHYSLOC_NOT_IMPLEMENTED;
    }
}

// Categories 2 and 9 to 15 have no decoder and are null in the table below, so the entry has to be
// tested before the call. The table has 16 places, which covers any high nibble.
typedef physloc_rtn_t (*physlocDecoder)(physloc_t value, physloc_data_t* out);

// Decoder per category (high nibble of byte 0).
static constexpr physlocDecoder category_decoders[16] = {
    physloc_decode_geoid_src, physloc_decode_cpu_src, nullptr, physloc_decode_pdh_src,
    physloc_decode_power_src, physloc_decode_fabric_src, physloc_decode_platform_src,
    physloc_decode_memory_src, physloc_decode_io_src,
};

// ---------------------------------------------------------------- renderers

static void vappend(char* buffer, size_t size, const char* fmt, va_list args) {
    // strnlen stops at size, so text without a terminator gives used equal to size and the next
    // test returns. With size 8 and 5 characters in the buffer, 3 bytes remain: room for two more
    // characters and the terminator. Longer text is cut.
    size_t used = strnlen(buffer, size);
    if (used + 1 >= size) return;
    vsnprintf(buffer + used, size - used, fmt, args);
}

// Writes behind the text already in the buffer, within its size.
static void append(char* buffer, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vappend(buffer, size, fmt, args);
    va_end(args);
}

// Prints the fields of the type's layout with the given format.
static void formatFields(char* buffer, size_t size, const char* fmt, uint8_t fields, const physloc_data_t& r) {
    unsigned rack = r.rack, u = r.u_position, socket = r.cpu_socket;
    // The layout fixes the number and order of the arguments, so the conversions in a type's
    // formats have to match the layout in its row; a format that asks for more arguments than it
    // gets is undefined behaviour. The values are passed as unsigned, whatever their width in the
    // record.
    switch (fields) {
    case F_R: snprintf(buffer, size, fmt, rack); break;
    case F_RU: snprintf(buffer, size, fmt, rack, u); break;
    case F_RU_SLOT: snprintf(buffer, size, fmt, rack, u, (unsigned)r.slot); break;
    case F_RU_INST: snprintf(buffer, size, fmt, rack, u, (unsigned)r.instance); break;
    case F_RU_HUB: snprintf(buffer, size, fmt, rack, u, (unsigned)r.hub); break;
    case F_RU_HUB_HUBLET: snprintf(buffer, size, fmt, rack, u, (unsigned)r.hub, (unsigned)r.hublet); break;
    case F_RU_HUB_LINK: snprintf(buffer, size, fmt, rack, u, (unsigned)r.hub, (unsigned)r.link); break;
    case F_RU_SOCK: snprintf(buffer, size, fmt, rack, u, socket); break;
    case F_RU_SOCK_SLOT: snprintf(buffer, size, fmt, rack, u, socket, (unsigned)r.slot); break;
    case F_RU_SOCK_CORE: snprintf(buffer, size, fmt, rack, u, socket, (unsigned)r.cpu_core); break;
    case F_RU_SOCK_CORE_INST:
        snprintf(buffer, size, fmt, rack, u, socket, (unsigned)r.cpu_core, (unsigned)r.instance);
        break;
    case F_RU_SOCK_LINK: snprintf(buffer, size, fmt, rack, u, socket, (unsigned)r.link); break;
    case F_RU_SOCK_INST: snprintf(buffer, size, fmt, rack, u, socket, (unsigned)r.instance); break;
    case F_RU_SOCK_INST_SLOT:
        snprintf(buffer, size, fmt, rack, u, socket, (unsigned)r.instance, (unsigned)r.slot);
        break;
    // An unknown layout gives an empty text, so the buffer is not left with its old content.
    default: buffer[0] = '\0'; break;
    }
}

// Common start of a renderer: pointers, size and the type's row.
static physloc_rtn_t renderRow(int size, const char* fmt, char* buffer, const physloc_data_t& r,
                               const physlocTypeRow** row) {
    if (!buffer || !fmt) return PHYSLOC_BAD_POINTER;
    // Guards the later casts to size_t, where a negative size would turn into a huge length, and
    // ensures room for at least the terminator.
    if (size <= 0) return PHYSLOC_CANNOT_EXECUTE;
    *row = typeRow(r.type);
    return *row ? PHYSLOC_SUCCESS : PHYSLOC_NOT_IMPLEMENTED;
}

// The format comes from the caller but the argument layout from the type's row, so the caller's
// format has to suit that layout. A record whose type belongs to another category is refused.
static physloc_rtn_t renderCategory(uint8_t category, int size, const char* fmt, char* buffer,
                                    const physloc_data_t& r) {
    const physlocTypeRow* row;
    PL_TRY(renderRow(size, fmt, buffer, r, &row));
    if (row->category != category) return PHYSLOC_NOT_IMPLEMENTED;
    formatFields(buffer, (size_t)size, fmt, row->fields, r);
    return PHYSLOC_SUCCESS;
}

extern "C" physloc_rtn_t physloc_get_geoid_string(int format, int size, const char* fmt, char* buffer,
                                                  physloc_data_t record) {
    const physlocTypeRow* row;
    PL_TRY(renderRow(size, fmt, buffer, record, &row));
    // PL_MOTHERBOARD is let through although its encoded value has code 0x69 and so decodes in the
    // platform category.
    if (row->category != CAT_GEOID && record.type != PL_MOTHERBOARD) return PHYSLOC_NOT_IMPLEMENTED;
    // The short text of an I/O slot leaves out the socket, so its format gets rack, U position and
    // slot here and not the arguments of the type's usual layout.
    if (!kIs0202 && record.type == PL_IO_SLOT && format == 3) {
        snprintf(buffer, (size_t)size, fmt, (unsigned)record.rack, (unsigned)record.u_position,
                 (unsigned)record.slot);
    } else {
        formatFields(buffer, (size_t)size, fmt, row->fields, record);
    }
    // Slot 0 is the on-board (PCH) device.
    if (record.type == PL_IO_SLOT && record.slot == 0 && format >= 0 && format <= 2)
        append(buffer, (size_t)size, "(pch)");
    return PHYSLOC_SUCCESS;
}

static physloc_rtn_t renderCpu(int format, int size, const char* fmt, char* buffer, const physloc_data_t& r) {
    PL_TRY(renderCategory(CAT_CPU, size, fmt, buffer, r));
#if PHYSLOC_FAMILY == 202
    // The long text of a UPI link with an external connector gets the connector's iupi number
    // added, "/iupi2" for example. A link without a connector keeps the plain text.
    if (format == 0 && r.type == PL_UPI) {
        const physlocUpiConnectorRow* connector = upiConnectorOfLink(r.cpu_socket, r.link);
        if (connector) append(buffer, (size_t)size, "/iupi%u", (unsigned)connector->iupi);
    }
#else
    (void)format;
#endif
    return PHYSLOC_SUCCESS;
}

#if PHYSLOC_FAMILY == 202
extern "C" physloc_rtn_t physloc_get_cpu_string(int format, int size, const char* fmt, char* buffer,
                                                physloc_data_t record) {
    return renderCpu(format, size, fmt, buffer, record);
}
#else
extern "C" physloc_rtn_t physloc_get_cpu_string(int size, const char* fmt, char* buffer, physloc_data_t record) {
    // The export of this family takes no format number. -1 is none of the formats 0 to 3, and
    // renderCpu ignores the argument in this build.
    return renderCpu(-1, size, fmt, buffer, record);
}
#endif

extern "C" physloc_rtn_t physloc_get_pdh_string(int size, const char* fmt, char* buffer, physloc_data_t record) {
    return renderCategory(CAT_PDH, size, fmt, buffer, record);
}

extern "C" physloc_rtn_t physloc_get_power_string(int size, const char* fmt, char* buffer, physloc_data_t record) {
    return renderCategory(CAT_POWER, size, fmt, buffer, record);
}

extern "C" physloc_rtn_t physloc_get_platform_string(int size, const char* fmt, char* buffer,
                                                     physloc_data_t record) {
    return renderCategory(CAT_PLATFORM, size, fmt, buffer, record);
}

extern "C" physloc_rtn_t physloc_get_fabric_string(int size, const char* fmt, char* buffer, physloc_data_t record) {
    const physlocTypeRow* row;
    PL_TRY(renderRow(size, fmt, buffer, record, &row));
    if (row->category != CAT_FABRIC) return PHYSLOC_NOT_IMPLEMENTED;
    unsigned rack = record.rack, u = record.u_position, hub = record.hub;
#if PHYSLOC_FAMILY == 202
    if (record.type == PL_EUPI || record.type == PL_IUPI_TX || record.type == PL_IUPI_RX) {
        // For these types the record's link field holds the eupi number. The link number that gets
        // printed comes from the table row.
        const physlocUpiConnectorRow* connector = upiConnectorOfEupi(record.link);
        if (!connector) return PHYSLOC_INVALID_PHYSLOC;
        snprintf(buffer, (size_t)size, fmt, rack, u, (unsigned)record.cpu_socket, (unsigned)connector->link,
                 (unsigned)connector->iupi, (unsigned)connector->eupi);
        return PHYSLOC_SUCCESS;
    }
#else
    if (record.type == PL_CORVEX) {
        if (!corvexConnectorValid(record.link)) return PHYSLOC_INVALID_PHYSLOC;
        // 0x40 plus the connector number is the code of a capital letter in ASCII: 1 gives A, 17
        // gives Q.
        snprintf(buffer, (size_t)size, fmt, rack, u, 0x40 + record.link, hub);
        return PHYSLOC_SUCCESS;
    }
#endif
    if (record.type == PL_VESK_PORT) {
        const physlocFabricPortRow* port = fabricPort(record.instance, record.link);
        if (!port) return PHYSLOC_INVALID_PHYSLOC;
        // Connector letter and hub, cut to two characters.
        char label[16] = "internal";
        if (port->connector != 254) {
            // Connector 3 on hub 1 reads "C1". The record may come straight from a caller with a
            // hub of several digits, which is why the text is then cut.
            snprintf(label, sizeof(label), "%c%u", 0x40 + port->connector, hub);
            label[2] = '\0';
        }
        snprintf(buffer, (size_t)size, fmt, rack, u, hub, (unsigned)record.instance, (unsigned)record.link, label);
        return PHYSLOC_SUCCESS;
    }
    formatFields(buffer, (size_t)size, fmt, row->fields, record);
    return PHYSLOC_SUCCESS;
}

extern "C" physloc_rtn_t physloc_get_memory_string(int size, const char* fmt, char* buffer, physloc_data_t record) {
    if (!buffer || !fmt) return PHYSLOC_BAD_POINTER;
    if (size <= 0) return PHYSLOC_CANNOT_EXECUTE;
    // The record may come straight from a caller and not from a decoder, so the U position is
    // checked once more.
    if (!uPositionValid(record.u_position)) return PHYSLOC_INVALID_U_POSITION;
    if (record.type != PL_DIMM) return renderCategory(CAT_MEMORY, size, fmt, buffer, record);
    // The letter is looked up from socket, controller and channel and not taken from the link
    // field, so these three have to be filled in. Letter code 1 prints as A.
    const physlocDimmRow* dimm = lookupDimm(record.cpu_socket, record.instance, record.slot, kUnset);
    if (!dimm) return PHYSLOC_INVALID_PHYSLOC;
    if (record.dimm > 1) return PHYSLOC_INVALID_DIMM_GROUP;
    snprintf(buffer, (size_t)size, fmt, (unsigned)record.rack, (unsigned)record.u_position,
             (unsigned)record.cpu_socket, 0x40 + dimm->letter, (unsigned)record.dimm);
    return PHYSLOC_SUCCESS;
}

extern "C" physloc_rtn_t physloc_get_io_string(int size, const char* fmt, char* buffer, physloc_data_t record) {
    const physlocTypeRow* row;
    PL_TRY(renderRow(size, fmt, buffer, record, &row));
    if (row->category != CAT_IO) return PHYSLOC_NOT_IMPLEMENTED;
    // An empty format (no short code) renders as an empty text, without
    // the additions below.
    bool text = fmt[0] != '\0';
#if PHYSLOC_FAMILY == 202
    if (record.type == PL_DRIVE_BAY) {
        // Bays 9 and 10 are bays 1 and 2 of the second drive box.
        bool box2 = record.slot > 8;
        physloc_data_t shown = record;
        if (box2) shown.slot = (uint8_t)(record.slot - 8);
        formatFields(buffer, (size_t)size, fmt, row->fields, shown);
        if (box2 && text) append(buffer, (size_t)size, "(box2)");
        return PHYSLOC_SUCCESS;
    }
#endif
    if (record.type == PL_ROOT_PORT && record.slot == 0) {
        // The lookup is just a check that the table knows this port on slot 0. The port then
        // decides the addition: 0 gets "(pch)", 9 gets "(pch_uplink)", and another port gets none.
        if (!lookupSlot(0, record.cpu_socket, record.instance)) return PHYSLOC_INVALID_SLOT;
        formatFields(buffer, (size_t)size, fmt, row->fields, record);
        if (text && record.instance == 0) append(buffer, (size_t)size, "(pch)");
        if (text && record.instance == 9) append(buffer, (size_t)size, "(pch_uplink)");
        return PHYSLOC_SUCCESS;
    }
    formatFields(buffer, (size_t)size, fmt, row->fields, record);
    return PHYSLOC_SUCCESS;
}

// ---------------------------------------------------------------- API

extern "C" physloc_rtn_t physloc_init_data(physloc_data_t* record, uint8_t version) {
    // Tested before the record is touched, because the memset below writes the record size that
    // this build knows.
    if (version != PHYSLOC_DATA_VERSION) return PHYSLOC_INVALID_VERSION;
    if (!record) return PHYSLOC_BAD_POINTER;
    // Wider fields such as vrm_id become all ones too. The type is then set to 0, which typeRow
    // refuses until the caller has chosen one.
    memset(record, 0xFF, sizeof(*record));
    record->type = 0;
    return PHYSLOC_SUCCESS;
}

extern "C" physloc_rtn_t physloc_encode(const physloc_data_t* record, physloc_t* out) {
    if (!record || !out) return PHYSLOC_BAD_POINTER;
    *out = kPreset;
    const physlocTypeRow* row = typeRow(record->type);
    if (!row) return PHYSLOC_NOT_IMPLEMENTED;
    // An encoder can fail after it has written some bytes, so the value may be used only when the
    // result is PHYSLOC_SUCCESS.
    return row->encode(record, out);
}

extern "C" physloc_rtn_t physloc_decode(physloc_t value, physloc_data_t* out) {
    if (!out) return PHYSLOC_BAD_POINTER;
    // The reset wipes whatever the record held before and lets the category decoders write just
    // the fields that a unit has.
    physloc_init_data(out, PHYSLOC_DATA_VERSION);
    uint8_t code = byteOf(value, 0);
    for (const physlocDecodeRule& rule : decode_rules) {
        // The first rule with this code decides; later rules for the same code would not be tried.
        if (rule.code != code) continue;
        uint64_t masked = value & rule.mask;
        // The masked bits have to be all ones for a rule byte of 0xFF and all zeros otherwise.
        // With a mask over byte 7 and a rule byte of 0xFF, byte 7 has to read 0xFF. This check
        // comes before the category decoder sees the value.
        if (masked != (rule.rule == 0xFF ? rule.mask : 0)) return PHYSLOC_INVALID_PHYSLOC;
        physlocDecoder decoder = category_decoders[code >> 4];
        return decoder ? decoder(value, out) : PHYSLOC_INVALID_PHYSLOC;
    }
    return PHYSLOC_INVALID_PHYSLOC;
}

// The buffer needs PHYSLOC_STRING_SIZE bytes, as no size is passed in. Format 0 gives the long
// text, 1 the numeric one, 2 the name and the numeric text joined by a dash, 3 the short one. When
// decoding fails, its own error code is replaced by PHYSLOC_INVALID_PHYSLOC.
extern "C" physloc_rtn_t physloc_get_string(int format, physloc_t value, char* buffer) {
    if (format < 0 || format > 3) return PHYSLOC_NOT_IMPLEMENTED;
    physloc_data_t record;
    if (physloc_decode(value, &record) != PHYSLOC_SUCCESS) return PHYSLOC_INVALID_PHYSLOC;
    const physlocTypeRow* row = typeRow(record.type);
    if (!row) return PHYSLOC_INVALID_PHYSLOC;
    const char* name = row->name;
    const char* longFmt = row->longFmt;
    // All VRMs share one type row, so name and long text come from the VRM's own entry. Its path
    // is used as a format and has to suit the argument layout of the type.
    if (record.type == PL_VRM) {
        const physloc_vrm_t* vrm = vrmOf(record.vrm_id);
        if (!vrm) return PHYSLOC_INVALID_PHYSLOC;
        name = vrm->name;
        longFmt = vrm->path;
    }
    char* text = buffer;
    int size = PHYSLOC_STRING_SIZE;
    const char* fmt = row->numericFmt;
    if (format == 0) {
        fmt = longFmt;
    } else if (format == 3) {
        fmt = row->shortFmt;
    } else if (format == 2) {
        // The renderers test the buffer themselves, but this format writes the name before one of
        // them is called.
        if (!buffer) return PHYSLOC_BAD_POINTER;
        int written = snprintf(buffer, PHYSLOC_STRING_SIZE, "%s-", name);
        // snprintf returns the length it would have needed, so a result of the full size or more
        // means that the name was cut and no room is left. For a name of four characters written
        // is 5, and the renderer gets the rest of the buffer from offset 5.
        if (written < 0 || written >= PHYSLOC_STRING_SIZE) return PHYSLOC_CANNOT_EXECUTE;
        text = buffer + written;
        size -= written;
    }
    switch (byteOf(value, 0) >> 4) {
    case CAT_GEOID: return physloc_get_geoid_string(format, size, fmt, text, record);
    case CAT_CPU: return renderCpu(format, size, fmt, text, record);
    case CAT_PDH: return physloc_get_pdh_string(size, fmt, text, record);
    case CAT_POWER: return physloc_get_power_string(size, fmt, text, record);
    case CAT_FABRIC: return physloc_get_fabric_string(size, fmt, text, record);
    case CAT_PLATFORM: return physloc_get_platform_string(size, fmt, text, record);
    case CAT_MEMORY: return physloc_get_memory_string(size, fmt, text, record);
    case CAT_IO: return physloc_get_io_string(size, fmt, text, record);
    default: return PHYSLOC_INVALID_PHYSLOC;
    }
}

extern "C" const char* physloc_get_rtn_string(int code) {
    for (const physlocRtnRow& row : rtn_table) {
        if (row.code == code) return row.text;
    }
    // An unknown code gives an empty text and not null, so callers can print the result without a
    // test.
    return "";
}

#if PHYSLOC_FAMILY == 302
// The record turns into the other end of a vesk port and corvex connector
// pair, its instance and link not yet known.
static void becomeFabricUnit(physloc_data_t* work, uint32_t type) {
    work->instance = kUnset;
    work->link = kUnset;
    work->type = type;
}
#endif

// work is the caller's scratch record: decoding overwrites it, and on success it describes the
// connector. The new location is made by changing type and number in that record and encoding it
// again, so the encoder does the last range check.
extern "C" physloc_rtn_t physloc_get_fabric_connector(physloc_t value, physloc_data_t* work, physloc_t* out) {
    PL_TRY(physloc_decode(value, work));
#if PHYSLOC_FAMILY == 202
    if (work->type != PL_UPI) return PHYSLOC_INVALID_PHYSLOC;
    work->link = work->instance;  // the eupi number that decoding stored
    work->instance = kUnset;
    work->type = PL_EUPI;
#else
    if (work->type != PL_VESK_PORT) return PHYSLOC_INVALID_PHYSLOC;
    // Both numbers have to be saved before becomeFabricUnit clears them.
    uint8_t quad = work->instance, port = work->link;
    becomeFabricUnit(work, PL_CORVEX);
    const physlocFabricPortRow* row = fabricPort(quad, port);
    if (!row) return PHYSLOC_INVALID_PHYSLOC;
    // A port without a connector gives 254 here, which the connector encoder refuses, so the call
    // fails for such a port.
    work->link = row->connector;
#endif
    // Encoding errors are folded into one code. That includes a null out, which physloc_encode
    // refuses.
    return physloc_encode(work, out) == PHYSLOC_SUCCESS ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_PHYSLOC;
}

extern "C" physloc_rtn_t physloc_get_fabric_port(physloc_t value, physloc_data_t* work, physloc_t* out) {
    PL_TRY(physloc_decode(value, work));
#if PHYSLOC_FAMILY == 202
    // The outward connector type is the one accepted; the location of an iupi direction is refused
    // although it has the same type code.
    if (work->type != PL_EUPI) return PHYSLOC_INVALID_PHYSLOC;
    const physlocUpiConnectorRow* row = nullptr;
    for (const physlocUpiConnectorRow& candidate : upi_connector_table) {
        if (candidate.iupi == work->link || candidate.eupi == work->link) {
            row = &candidate;
            break;
        }
    }
    if (!row) return PHYSLOC_INVALID_PHYSLOC;
    work->link = row->link;
    work->cpu_socket = row->socket;
    work->type = PL_UPI;
#else
    if (work->type != PL_CORVEX) return PHYSLOC_INVALID_PHYSLOC;
    uint8_t connector = work->link;
    becomeFabricUnit(work, PL_VESK_PORT);
    const physlocFabricPortRow* row = fabricPortOfConnector(connector);
    if (!row) return PHYSLOC_INVALID_PHYSLOC;
    // The table supplies quad and port but no hub. The hub stays as it was decoded from the
    // connector and goes into the port's location.
    work->instance = row->quad;
    work->link = row->port;
#endif
    return physloc_encode(work, out) == PHYSLOC_SUCCESS ? PHYSLOC_SUCCESS : PHYSLOC_INVALID_PHYSLOC;
}

// ---------------------------------------------------------------- per-type encoders

#if PHYSLOC_FAMILY == 202
// (record, out), with the same pointer test and preset as physloc_encode.
#define PHYSLOC_EXPORT_ENCODER(name)                                                                  \
    extern "C" physloc_rtn_t physloc_encode_##name(const physloc_data_t* record, physloc_t* out) { \
        if (!record || !out) return PHYSLOC_BAD_POINTER;                                              \
        *out = kPreset;                                                                               \
        return enc_##name(record, out);                                                               \
    }
// The macro lists expand into one exported physloc_encode function per encoder. The two families
// take their arguments in opposite order under the same C names, which the linker cannot notice,
// so a caller has to use the prototype of the family it loads. Without a preset, a byte that the
// encoder skips keeps whatever the caller's variable held.
PHYSLOC_ENCODERS_0202(PHYSLOC_EXPORT_ENCODER)
PHYSLOC_PLAIN_ENCODERS_0202(PHYSLOC_EXPORT_ENCODER)
#else
// (out, record), without a preset: the caller presets the output. Null
// pointers are refused rather than followed.
#define PHYSLOC_EXPORT_ENCODER(name)                                                                  \
    extern "C" physloc_rtn_t physloc_encode_##name(physloc_t* out, const physloc_data_t* record) { \
        if (!record || !out) return PHYSLOC_BAD_POINTER;                                              \
        return enc_##name(record, out);                                                               \
    }
#endif
PHYSLOC_ENCODERS(PHYSLOC_EXPORT_ENCODER)
PHYSLOC_PLAIN_ENCODERS(PHYSLOC_EXPORT_ENCODER)
