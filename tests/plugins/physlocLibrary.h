// Loads a location plug-in the way libqro does (dlopen, symbols bound by
// name) and offers its entry points to the tests.
#pragma once

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "plugins/physloc/physloc.h"

// Wraps one dlopen'ed plug-in as a bundle of typed function pointers, plus a fluent builder for
// the records passed to them. The first call to get constructs both family instances, and each
// constructor opens its library and binds the entry points through symbol. If the open fails, the
// handle and every bound pointer stay null, so a test has to check a pointer before its first
// call. Builder records go through initData of the 0202 plug-in whichever family encodes them
// later, so that plug-in must load even for 0302 tests.
struct physlocLibrary {
    using Renderer = physloc_rtn_t (*)(int size, const char* fmt, char* buffer, physloc_data_t record);
    using FormatRenderer = physloc_rtn_t (*)(int format, int size, const char* fmt, char* buffer,
                                             physloc_data_t record);
    using Decoder = physloc_rtn_t (*)(physloc_t value, physloc_data_t* out);

    std::string family;  // "0202" or "0302"
    // Highest type code of the family, which is the inclusive upper bound for loops that start at
    // type 1.
    uint32_t lastType = 0;
    void* handle = nullptr;
    decltype(&physloc_init_data) initData = nullptr;
    decltype(&physloc_encode) encode = nullptr;
    decltype(&physloc_decode) decode = nullptr;
    decltype(&physloc_get_string) getString = nullptr;
    decltype(&physloc_get_rtn_string) rtnString = nullptr;
    decltype(&physloc_get_fabric_connector) fabricConnector = nullptr;
    decltype(&physloc_get_fabric_port) fabricPort = nullptr;
    const physloc_vrm_t* vrms = nullptr;

    bool is0202() const { return family == "0202"; }

    static std::string path(const std::string& family) {
        return std::string(QRO_PHYSLOC_DIR) + "/libloc" + family + ".so";
    }

    // One loaded instance per family for the whole test process.
    static const physlocLibrary& get(const std::string& family) {
        static physlocLibrary lib0202("0202", 69);
        static physlocLibrary lib0302("0302", 61);
        // Any name other than "0202" selects the 0302 instance, so a misspelt family is not
        // reported here.
        return family == "0202" ? lib0202 : lib0302;
    }

    template <class F>
    F symbol(const char* name) const {
        // dlsym matches by name alone, so F must agree exactly with the exported signature.
        // Looking up through the handle keeps the two families apart although they export the same
        // names.
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }

    // The renderer of a category (high nibble of a type code), called the
    // way physloc_get_string calls it.
    physloc_rtn_t render(uint8_t category, int format, int size, const char* fmt, char* buffer,
                         const physloc_data_t& record) const {
        // The initializer stops at index 8, so entries 9 to 15 are null, as is entry 2, and these
        // categories return PHYSLOC_NOT_IMPLEMENTED.
        static const char* const names[16] = {
            "physloc_get_geoid_string", "physloc_get_cpu_string", nullptr, "physloc_get_pdh_string",
            "physloc_get_power_string", "physloc_get_fabric_string", "physloc_get_platform_string",
            "physloc_get_memory_string", "physloc_get_io_string"};
        const char* name = names[category & 0x0F];
        if (!name) return PHYSLOC_NOT_IMPLEMENTED;
        // Category 0 takes the extra format argument in both families, category 1 only in 0202.
        // Calling through the wrong signature would shift every argument.
        bool withFormat = category == 0 || (category == 1 && is0202());
        if (withFormat) return symbol<FormatRenderer>(name)(format, size, fmt, buffer, record);
        return symbol<Renderer>(name)(size, fmt, buffer, record);
    }

    static std::string hex(physloc_t value) {
        // Sixteen digits plus the terminator. The zero padding and upper case let tests compare
        // with literal strings.
        char text[17];
        snprintf(text, sizeof(text), "%016" PRIX64, value);
        return text;
    }

    static physloc_t value(const std::string& hexText) { return std::stoull(hexText, nullptr, 16); }

private:
    physlocLibrary(const char* name, uint32_t last) : family(name), lastType(last) {
        handle = dlopen(path(family).c_str(), RTLD_LAZY | RTLD_GLOBAL);
        if (!handle) return;
        initData = symbol<decltype(initData)>("physloc_init_data");
        encode = symbol<decltype(encode)>("physloc_encode");
        decode = symbol<decltype(decode)>("physloc_decode");
        getString = symbol<decltype(getString)>("physloc_get_string");
        rtnString = symbol<decltype(rtnString)>("physloc_get_rtn_string");
        fabricConnector = symbol<decltype(fabricConnector)>("physloc_get_fabric_connector");
        fabricPort = symbol<decltype(fabricPort)>("physloc_get_fabric_port");
        vrms = symbol<const physloc_vrm_t*>("physloc_vrms");
    }
};

// A request record built field by field from a freshly prepared one.
struct physlocRecord {
    physloc_data_t data;
    // Fields that are not set afterwards keep what initData stored. Tests rely on encoders
    // rejecting some of these, such as a 0302 router record without a socket, which expects
    // PHYSLOC_INVALID_CPU_SOCKET.
    explicit physlocRecord(uint32_t type) {
        physlocLibrary::get("0202").initData(&data, 2);
        data.type = type;
    }
    // Each setter returns the record itself, so calls chain, and a trailing .data copies the
    // finished record out of the temporary.
    physlocRecord& rack(uint8_t v) { data.rack = v; return *this; }
    physlocRecord& u(uint8_t v) { data.u_position = v; return *this; }
    physlocRecord& hub(uint8_t v) { data.hub = v; return *this; }
    physlocRecord& hublet(uint8_t v) { data.hublet = v; return *this; }
    physlocRecord& socket(uint8_t v) { data.cpu_socket = v; return *this; }
    physlocRecord& core(uint8_t v) { data.cpu_core = v; return *this; }
    physlocRecord& link(uint8_t v) { data.link = v; return *this; }
    physlocRecord& slot(uint8_t v) { data.slot = v; return *this; }
    physlocRecord& dimm(uint8_t v) { data.dimm = v; return *this; }
    physlocRecord& instance(uint8_t v) { data.instance = v; return *this; }
    physlocRecord& vrm(uint64_t v) { data.vrm_id = v; return *this; }
};
