/*
 * Binary interface of the location plug-ins libloc0202.so and libloc0302.so.
 *
 * A plug-in converts between a unit's coordinates (physloc_data_t), its 64-bit
 * physical location (physloc_t) and four text forms. The plug-ins keep no
 * state, allocate nothing and may be called from any thread.
 *
 * The unit-type numbering (physloc_type_t) is each library's own; see the
 * tables of the library in use. This header is valid C and C++.
 */
#ifndef QRO_PLUGINS_PHYSLOC_H
#define QRO_PLUGINS_PHYSLOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t physloc_t;
typedef uint32_t physloc_type_t;

/* Version of the request record that physloc_init_data accepts. */
#define PHYSLOC_DATA_VERSION 2
/* Size of the buffer that physloc_get_string writes into. */
#define PHYSLOC_STRING_SIZE 64
/* A u8 field that is not given. */
#define PHYSLOC_UNSET 0xFF

typedef enum physloc_rtn {
    PHYSLOC_SUCCESS = 0,
    PHYSLOC_NOT_IMPLEMENTED = 1,
    PHYSLOC_BAD_POINTER = 2,
    PHYSLOC_INVALID_SLOT = 3,
    PHYSLOC_CANNOT_EXECUTE = 4,
    PHYSLOC_INVALID_PHYSLOC = 5,
    PHYSLOC_INVALID_RACK = 6,
    PHYSLOC_INVALID_U_POSITION = 7,
    PHYSLOC_INVALID_DIMM_GROUP = 8,
    PHYSLOC_INVALID_CPU_CORE = 9,
    PHYSLOC_INVALID_CPU_LINK = 10,
    PHYSLOC_INVALID_LINK = 11,
    PHYSLOC_INVALID_INSTANCE = 12,
    PHYSLOC_INVALID_VERSION = 13,
    PHYSLOC_INVALID_CPU_SOCKET = 14,
    PHYSLOC_INVALID_FABRIC_PORT = 15,
    PHYSLOC_INVALID_HUB = 16,
    PHYSLOC_INVALID_HUBLET = 17,
    PHYSLOC_INVALID_VRM = 18
} physloc_rtn_t;

/* Request record (and result of decoding): 24 bytes, layout fixed. */
typedef struct physloc_data {
    uint32_t type;       /* physloc_type_t of the library in use */
    uint8_t rack;
    uint8_t u_position;  /* 1 to 42 */
    uint8_t hub;
    uint8_t hublet;
    uint8_t cpu_socket;
    uint8_t cpu_core;
    uint8_t link;        /* link, connector, port or DIMM letter code */
    uint8_t slot;        /* I/O slot, bay, channel, fan or riser */
    uint8_t dimm;
    uint8_t instance;
    uint8_t reserved[2]; /* 0xFF after physloc_init_data; never read */
    uint64_t vrm_id;
} physloc_data_t;

/* One VRM sensor of the exported table physloc_vrms: 32 bytes. */
typedef struct physloc_vrm {
    uint64_t id;
    physloc_type_t parent;  /* board type the VRM sits on */
    uint32_t reserved;      /* 0 */
    const char* name;
    const char* path;       /* long-path format of the parent plus "/" name */
} physloc_vrm_t;

#if defined(__cplusplus)
static_assert(sizeof(physloc_data_t) == 24, "request record is 24 bytes");
static_assert(offsetof(physloc_data_t, vrm_id) == 16, "vrm_id at offset 16");
static_assert(sizeof(physloc_vrm_t) == 32, "VRM row is 32 bytes");
#endif

physloc_rtn_t physloc_init_data(physloc_data_t* record, uint8_t version);
physloc_rtn_t physloc_encode(const physloc_data_t* record, physloc_t* out);
physloc_rtn_t physloc_decode(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_get_string(int format, physloc_t value, char* buffer);
// The code is an int: callers may pass any value, not only the enumerated ones.
const char* physloc_get_rtn_string(int code);
physloc_rtn_t physloc_get_fabric_connector(physloc_t value, physloc_data_t* work, physloc_t* out);
physloc_rtn_t physloc_get_fabric_port(physloc_t value, physloc_data_t* work, physloc_t* out);

physloc_rtn_t physloc_decode_geoid_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_cpu_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_pdh_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_power_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_fabric_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_platform_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_memory_src(physloc_t value, physloc_data_t* out);
physloc_rtn_t physloc_decode_io_src(physloc_t value, physloc_data_t* out);

physloc_rtn_t physloc_get_geoid_string(int format, int size, const char* fmt, char* buffer,
                                       physloc_data_t record);
physloc_rtn_t physloc_get_pdh_string(int size, const char* fmt, char* buffer, physloc_data_t record);
physloc_rtn_t physloc_get_power_string(int size, const char* fmt, char* buffer, physloc_data_t record);
physloc_rtn_t physloc_get_fabric_string(int size, const char* fmt, char* buffer, physloc_data_t record);
physloc_rtn_t physloc_get_platform_string(int size, const char* fmt, char* buffer,
                                          physloc_data_t record);
physloc_rtn_t physloc_get_memory_string(int size, const char* fmt, char* buffer, physloc_data_t record);
physloc_rtn_t physloc_get_io_string(int size, const char* fmt, char* buffer, physloc_data_t record);

/* VRM sensors in ascending id order; no terminator row (libloc0202 has 81
 * rows, libloc0302 94). */
extern const physloc_vrm_t physloc_vrms[];

/* The CPU renderer takes the format number only in libloc0202:
 *   libloc0202: (int format, int size, const char* fmt, char* buffer, physloc_data_t record)
 *   libloc0302: (int size, const char* fmt, char* buffer, physloc_data_t record)
 * The per-type encoders physloc_encode_<name> take (record, out) in
 * libloc0202 and (out, record) in libloc0302. Both are declared by the
 * plug-in source for the family it is built for. */

#ifdef __cplusplus
}
#endif

#endif /* QRO_PLUGINS_PHYSLOC_H */
