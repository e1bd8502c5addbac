// Row types and the tables that both location plug-ins share. Included once,
// by physloc.cpp, ahead of the platform family's own tables.
#pragma once

#include "plugins/physloc/physloc.h"

// Category of a location: the high nibble of its type code (byte 0).
enum physlocCategory : uint8_t {
    CAT_GEOID = 0x0,
    CAT_CPU = 0x1,
    CAT_PDH = 0x3,
    CAT_POWER = 0x4,
    CAT_FABRIC = 0x5,
    CAT_PLATFORM = 0x6,
    CAT_MEMORY = 0x7,
    CAT_IO = 0x8,
};

// Which record fields a type's text formats print, in order.
enum physlocFields : uint8_t {
    F_R,                  // rack
    F_RU,                 // rack, U
    F_RU_SLOT,            // rack, U, slot
    F_RU_INST,            // rack, U, instance
    F_RU_HUB,             // rack, U, hub
    F_RU_HUB_HUBLET,      // rack, U, hub, hublet
    F_RU_HUB_LINK,        // rack, U, hub, link
    F_RU_SOCK,            // rack, U, socket
    F_RU_SOCK_SLOT,       // rack, U, socket, slot
    F_RU_SOCK_CORE,       // rack, U, socket, core
    F_RU_SOCK_CORE_INST,  // rack, U, socket, core, instance
    F_RU_SOCK_LINK,       // rack, U, socket, link
    F_RU_SOCK_INST,       // rack, U, socket, instance
    F_RU_SOCK_INST_SLOT,  // rack, U, socket, instance, slot
    F_SPECIAL,            // the renderer of the category builds the arguments
};

typedef physloc_rtn_t (*physlocEncoder)(const physloc_data_t* record, physloc_t* out);

// type_table row; the encoder column is the dispatch of physloc_encode and the
// category column names the renderer that prints the type.
struct physlocTypeRow {
    physloc_type_t type;
    const char* shortFmt;
    const char* numericFmt;
    const char* name;
    const char* longFmt;
    physlocEncoder encode;
    uint8_t category;
    uint8_t fields;
};

struct physlocSocketRow {
    uint8_t socket;
    uint8_t hub;
    uint8_t hublet;
};

struct physlocSlotRow {
    uint8_t slot;
    uint8_t socket;
    uint8_t port;  // root port
};

struct physlocDimmRow {
    uint8_t socket;
    uint8_t controller;
    uint8_t channel;
    uint8_t letter;  // letter code: character 0x40 + code
};

struct physlocFabricPortRow {
    uint8_t quad;
    uint8_t port;
    uint8_t connector;  // corvex connector; 254 = wired inside the chassis
};

struct physlocUpiConnectorRow {
    uint8_t socket;
    uint8_t link;
    uint8_t iupi;
    uint8_t eupi;
};

// A value passes when every masked bit is 1 (rule 0xFF) or 0 (rule 0x00).
struct physlocDecodeRule {
    uint8_t code;
    uint8_t rule;
    uint64_t mask;
};

// type -> byte value, for the encoders shared by several types.
struct physlocTypeByte {
    physloc_type_t type;
    uint8_t value;
};

// chassis_mgmt: byte 5 per type, and what goes into byte 6.
enum physlocMgmtByte6 : uint8_t {
    MGMT_UNSET,     // byte 6 stays 0xFF
    MGMT_FIXED,     // byte 6 = value
    MGMT_INSTANCE,  // byte 6 = instance, which must lie in min..max
};

struct physlocMgmtRow {
    physloc_type_t type;
    uint8_t byte5;
    uint8_t byte6Kind;
    uint8_t value;         // MGMT_FIXED: byte 6; MGMT_INSTANCE: lowest instance
    uint8_t max;           // MGMT_INSTANCE: highest instance
    uint8_t unsetChecked;  // MGMT_UNSET: decoding requires byte 6 to be 0xFF
};

struct physlocRtnRow {
    physloc_rtn_t code;
    const char* text;
};

static constexpr physlocRtnRow rtn_table[] = {
    {PHYSLOC_SUCCESS, "success"},
    {PHYSLOC_NOT_IMPLEMENTED, "not implemented"},
    {PHYSLOC_BAD_POINTER, "bad pointer"},
    {PHYSLOC_INVALID_SLOT, "invalid slot"},
    {PHYSLOC_CANNOT_EXECUTE, "cannot execute"},
    {PHYSLOC_INVALID_PHYSLOC, "invalid physloc"},
    {PHYSLOC_INVALID_RACK, "invalid rack"},
    {PHYSLOC_INVALID_U_POSITION, "invalid U position"},
    {PHYSLOC_INVALID_DIMM_GROUP, "invalid DIMM group"},
    {PHYSLOC_INVALID_CPU_CORE, "invalid CPU core"},
    {PHYSLOC_INVALID_CPU_LINK, "invalid CPU link"},
    {PHYSLOC_INVALID_LINK, "invalid link"},
    {PHYSLOC_INVALID_INSTANCE, "invalid instance"},
    {PHYSLOC_INVALID_VERSION, "invalid version"},
    {PHYSLOC_INVALID_CPU_SOCKET, "invalid CPU socket"},
    {PHYSLOC_INVALID_FABRIC_PORT, "invalid fabric port"},
    {PHYSLOC_INVALID_HUB, "invalid hub"},
    {PHYSLOC_INVALID_HUBLET, "invalid hublet"},
    {PHYSLOC_INVALID_VRM, "invalid vrm"},
};

// Socket s: controller 0 has channels 0-2, controller 1 channels 3-5. The
// letter codes skip I (9) and O (15).
static constexpr physlocDimmRow dimm_table[] = {
    {0, 0, 0, 1},  {0, 0, 1, 2},  {0, 0, 2, 3},  {0, 1, 3, 4},  {0, 1, 4, 5},  {0, 1, 5, 6},
    {1, 0, 0, 7},  {1, 0, 1, 8},  {1, 0, 2, 10}, {1, 1, 3, 11}, {1, 1, 4, 12}, {1, 1, 5, 13},
    {2, 0, 0, 14}, {2, 0, 1, 16}, {2, 0, 2, 17}, {2, 1, 3, 18}, {2, 1, 4, 19}, {2, 1, 5, 20},
    {3, 0, 0, 21}, {3, 0, 1, 22}, {3, 0, 2, 23}, {3, 1, 3, 24}, {3, 1, 4, 25}, {3, 1, 5, 26},
};

static constexpr physlocFabricPortRow fabric_port_table[] = {
    {0, 0, 17}, {0, 1, 7},  {0, 2, 16}, {0, 3, 6},
    {1, 0, 14}, {1, 1, 5},  {1, 2, 13}, {1, 3, 254},
    {2, 0, 1},  {2, 1, 8},  {2, 2, 2},  {2, 3, 10},
    {3, 0, 3},  {3, 1, 11}, {3, 2, 4},  {3, 3, 12},
};

// Masks of whole bytes of a value.
constexpr uint64_t physlocBytes(int a = -1, int b = -1, int c = -1, int d = -1, int e = -1, int f = -1) {
    const int bytes[] = {a, b, c, d, e, f};
    uint64_t m = 0;
    for (int n : bytes) {
        if (n >= 0) m |= 0xFFull << (8 * n);
    }
    return m;
}

// The per-type encoders with rules of their own; physloc.cpp defines them,
// the family tables dispatch to them.
#define PHYSLOC_ENCODERS(X)                                                                    \
    X(io_slot) X(cpu) X(cpu_link) X(pdh) X(power_supply) X(vrm) X(rz_power) X(vesk_asic)       \
    X(fab_connector) X(fab_port) X(vesk_cpu_link) X(rack) X(chassis) X(board) X(chassis_mgmt) \
    X(rz_thermal) X(dimm) X(memory_controller) X(memory_channel) X(chassis_disk)              \
    X(chassis_network) X(chassis_serial) X(root_complex) X(root_port)
// Encoders that only libloc0202 has.
#define PHYSLOC_ENCODERS_0202(X) X(intrusion)

// The per-type encoders that differ only by data: one row each in
// plain_encoders below, all run by one generic encoder.
#define PHYSLOC_PLAIN_ENCODERS(X)                                                           \
    X(node) X(router) X(cpu_uncore) X(hublet) X(chassis_fan) X(vesk_fan) X(front_panel)     \
    X(rmc_sp) X(lpm) X(pcie_riser) X(chassis_vga) X(chassis_io_backplane) X(chassis_pch)    \
    X(iio)
#if PHYSLOC_FAMILY == 202
#define PHYSLOC_PLAIN_ENCODERS_0202(X) X(battery)
#else
#define PHYSLOC_PLAIN_ENCODERS_0202(X)
#endif

#define PHYSLOC_DECLARE_ENCODER(name) \
    static physloc_rtn_t enc_##name(const physloc_data_t* record, physloc_t* out);
PHYSLOC_ENCODERS(PHYSLOC_DECLARE_ENCODER)
#if PHYSLOC_FAMILY == 202
PHYSLOC_ENCODERS_0202(PHYSLOC_DECLARE_ENCODER)
#endif

#define PHYSLOC_PLAIN_INDEX(name) PLAIN_##name,
enum physlocPlainIndex : uint8_t {
    PHYSLOC_PLAIN_ENCODERS(PHYSLOC_PLAIN_INDEX) PHYSLOC_PLAIN_ENCODERS_0202(PHYSLOC_PLAIN_INDEX) PLAIN_COUNT
};

// A plain encoder: after the U position check, optionally socket resolution
// (14; bytes 1 and 2 from the socket's row), optionally byte 5 = slot with a
// bound (3 above it), then the zeroed type-specific bytes, rack, U and code.
struct physlocPlainEncoder {
    uint8_t index;     // physlocPlainIndex of the row, checked against its place
    uint8_t code;      // type code, byte 0
    bool resolved;     // socket resolution
    uint8_t slotMax;   // highest slot written to byte 5; PHYSLOC_UNSET: no slot
    uint8_t zeroed;    // bit n set: byte n (5 to 7) = 0
};

constexpr uint8_t physlocZeroed(int a = -1, int b = -1, int c = -1) {
    const int bytes[] = {a, b, c};
    uint8_t m = 0;
    for (int n : bytes) {
        if (n >= 0) m |= (uint8_t)(1u << n);
    }
    return m;
}

// Type codes and limits of the plain encoders, the same in both families.
static constexpr physlocPlainEncoder plain_encoders[] = {
    // index                     code  resolved slotMax        zeroed bytes
    {PLAIN_node,                 0x02, true,    PHYSLOC_UNSET, physlocZeroed(5, 6, 7)},
    {PLAIN_router,               0x03, true,    PHYSLOC_UNSET, physlocZeroed(5, 6, 7)},
    {PLAIN_cpu_uncore,           0x16, true,    PHYSLOC_UNSET, 0},
    {PLAIN_hublet,               0x50, true,    PHYSLOC_UNSET, 0},
    {PLAIN_chassis_fan,          0x63, false,   7,             0},
    {PLAIN_vesk_fan,             0x64, false,   1,             0},
    {PLAIN_front_panel,          0x65, false,   PHYSLOC_UNSET, 0},
    {PLAIN_rmc_sp,               0x66, false,   PHYSLOC_UNSET, 0},
    {PLAIN_lpm,                  0x67, false,   PHYSLOC_UNSET, 0},
    {PLAIN_pcie_riser,           0x84, false,   3,             0},
    {PLAIN_chassis_vga,          0x8B, false,   PHYSLOC_UNSET, 0},
    {PLAIN_chassis_io_backplane, 0x8D, false,   PHYSLOC_UNSET, 0},
    {PLAIN_chassis_pch,          0x8E, false,   PHYSLOC_UNSET, 0},
    {PLAIN_iio,                  0x8E, true,    PHYSLOC_UNSET, physlocZeroed(5)},
#if PHYSLOC_FAMILY == 202
    {PLAIN_battery,              0x6B, false,   PHYSLOC_UNSET, 0},
#endif
};

static constexpr bool plainEncodersInPlace() {
    for (size_t i = 0; i < sizeof(plain_encoders) / sizeof(plain_encoders[0]); ++i) {
        if (plain_encoders[i].index != i) return false;
    }
    return sizeof(plain_encoders) / sizeof(plain_encoders[0]) == PLAIN_COUNT;
}
static_assert(plainEncodersInPlace(), "plain_encoders holds one row per plain encoder, in list order");

// Runs the row of plain_encoders; physloc.cpp defines it.
template <int N>
static physloc_rtn_t enc_plain(const physloc_data_t* record, physloc_t* out);

#define PHYSLOC_DECLARE_PLAIN(name) static constexpr physlocEncoder enc_##name = enc_plain<PLAIN_##name>;
PHYSLOC_PLAIN_ENCODERS(PHYSLOC_DECLARE_PLAIN)
PHYSLOC_PLAIN_ENCODERS_0202(PHYSLOC_DECLARE_PLAIN)
