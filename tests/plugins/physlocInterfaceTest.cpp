// The binary interface of the plug-ins: record layout, exported names,
// no soname, the libraries they need, and the entry points' contracts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/plugins/physlocLibrary.h"

namespace {

// Checks what a program relies on when it loads the plug-ins at run time. One test looks at the
// library files from outside: this helper runs readelf or nm in a shell and returns the standard
// output, which is empty if the pipe cannot be opened. The others call the loaded libraries
// through physlocLibrary, and compare return codes, encoded values in hexadecimal and the bytes or
// texts left in the caller's memory. Both families, 0202 and 0302, are covered, with separate
// expectations where their type numbers, argument order or VRM tables differ.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) output += line;
    pclose(pipe);
    return output;
}

// The plug-ins are separate binaries whose functions are looked up by name, so no linker compares
// their record with the one compiled here. A field that moved would be read as another field
// without an error, which is why each offset is fixed by number.
TEST(physlocInterface, recordLayout) {
    EXPECT_EQ(sizeof(physloc_data_t), 24u);
    EXPECT_EQ(offsetof(physloc_data_t, type), 0u);
    EXPECT_EQ(offsetof(physloc_data_t, rack), 4u);
    EXPECT_EQ(offsetof(physloc_data_t, u_position), 5u);
    EXPECT_EQ(offsetof(physloc_data_t, hub), 6u);
    EXPECT_EQ(offsetof(physloc_data_t, hublet), 7u);
    EXPECT_EQ(offsetof(physloc_data_t, cpu_socket), 8u);
    EXPECT_EQ(offsetof(physloc_data_t, cpu_core), 9u);
    EXPECT_EQ(offsetof(physloc_data_t, link), 10u);
    EXPECT_EQ(offsetof(physloc_data_t, slot), 11u);
    EXPECT_EQ(offsetof(physloc_data_t, dimm), 12u);
    EXPECT_EQ(offsetof(physloc_data_t, instance), 13u);
    // The one-byte fields end with instance at 13, so bytes 14 and 15 are padding that brings
    // vrm_id to a multiple of 8.
    EXPECT_EQ(offsetof(physloc_data_t, vrm_id), 16u);
    // These numbers hold for a 64-bit build, where name and path are pointers of 8 bytes each.
    EXPECT_EQ(sizeof(physloc_vrm_t), 32u);
    EXPECT_EQ(offsetof(physloc_vrm_t, parent), 8u);
    EXPECT_EQ(offsetof(physloc_vrm_t, name), 16u);
    EXPECT_EQ(offsetof(physloc_vrm_t, path), 24u);
}

TEST(physlocInterface, librariesExportPlainNamesAndHaveNoSoname) {
    const char* common[] = {
        "physloc_init_data", "physloc_encode", "physloc_decode", "physloc_get_string", "physloc_get_rtn_string",
        "physloc_get_fabric_connector", "physloc_get_fabric_port", "physloc_vrms",
        "physloc_decode_geoid_src", "physloc_decode_cpu_src", "physloc_decode_pdh_src", "physloc_decode_power_src",
        "physloc_decode_fabric_src", "physloc_decode_platform_src", "physloc_decode_memory_src",
        "physloc_decode_io_src", "physloc_get_geoid_string", "physloc_get_cpu_string", "physloc_get_pdh_string",
        "physloc_get_power_string", "physloc_get_fabric_string", "physloc_get_platform_string",
        "physloc_get_memory_string", "physloc_get_io_string",
        "physloc_encode_node", "physloc_encode_router", "physloc_encode_io_slot", "physloc_encode_cpu",
        "physloc_encode_cpu_link", "physloc_encode_cpu_uncore", "physloc_encode_pdh", "physloc_encode_power_supply",
        "physloc_encode_vrm", "physloc_encode_rz_power", "physloc_encode_hublet", "physloc_encode_vesk_asic",
        "physloc_encode_fab_connector", "physloc_encode_fab_port", "physloc_encode_vesk_cpu_link",
        "physloc_encode_rack", "physloc_encode_chassis", "physloc_encode_chassis_fan", "physloc_encode_vesk_fan",
        "physloc_encode_front_panel", "physloc_encode_rmc_sp", "physloc_encode_lpm", "physloc_encode_board",
        "physloc_encode_chassis_mgmt", "physloc_encode_rz_thermal", "physloc_encode_dimm",
        "physloc_encode_memory_controller", "physloc_encode_memory_channel", "physloc_encode_pcie_riser",
        "physloc_encode_chassis_disk", "physloc_encode_chassis_network", "physloc_encode_chassis_serial",
        "physloc_encode_chassis_vga", "physloc_encode_chassis_io_backplane", "physloc_encode_chassis_pch",
        "physloc_encode_iio", "physloc_encode_root_complex", "physloc_encode_root_port",
    };
    for (const char* family : {"0202", "0302"}) {
        std::string path = physlocLibrary::path(family);
        std::string dynamic = run("readelf -d '" + path + "'");
        // Must be fatal and come first: if readelf failed, its output would hold no SONAME either,
        // and the next check would pass for the wrong reason.
        ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << "readelf failed on " << path;
        EXPECT_EQ(dynamic.find("SONAME"), std::string::npos) << family;
        // Only the C library (and threads, where they are separate).
        std::set<std::string> allowed = {"libc.so.6", "libpthread.so.0"};
        size_t at = 0;
        while ((at = dynamic.find("Shared library: [", at)) != std::string::npos) {
            // Moves past the prefix, so the name can be cut out up to the bracket and the next
            // search finds the following entry. "Shared library: [libc.so.6]" yields libc.so.6.
            at += strlen("Shared library: [");
            std::string needed = dynamic.substr(at, dynamic.find(']', at) - at);
            // A build with sanitizers links their runtime and what that needs, so these names are
            // accepted only when the build flag is set.
            bool sanitizer = QRO_PHYSLOC_SANITIZED && (needed.find("asan") != std::string::npos ||
                                                       needed.find("ubsan") != std::string::npos ||
                                                       needed.find("libstdc++") != std::string::npos ||
                                                       needed.find("libm.") != std::string::npos ||
                                                       needed.find("libgcc_s") != std::string::npos);
            EXPECT_TRUE(allowed.count(needed) || sanitizer) << family << " needs " << needed;
        }

        // Lists only dynamic symbols that the library defines itself; names it merely imports,
        // such as those of the C library, would otherwise count as exports.
        std::string symbols = run("nm -D --defined-only '" + path + "'");
        std::set<std::string> exported;
        char kind;
        char name[256];
        for (const char* line = symbols.c_str(); *line;) {
            // A line holds address, kind letter and name. The address is skipped, and 255 leaves
            // room for the terminator in name. A line that does not give both fields is passed
            // over.
            if (sscanf(line, "%*s %c %255s", &kind, name) == 2) exported.insert(name);
            const char* next = strchr(line, '\n');
            // Steps behind the newline, or to the final zero when the last line has none, which
            // ends the loop.
            line = next ? next + 1 : line + strlen(line);
        }
        for (const char* symbol : common) EXPECT_TRUE(exported.count(symbol)) << family << " lacks " << symbol;
        bool is0202 = std::string(family) == "0202";
        // A set holds a name once or not at all, so count is 1 or 0: these two encoders must be
        // present in 0202 and absent from 0302.
        EXPECT_EQ(exported.count("physloc_encode_battery"), is0202 ? 1u : 0u) << family;
        EXPECT_EQ(exported.count("physloc_encode_intrusion"), is0202 ? 1u : 0u) << family;
        // _Z starts a mangled C++ name. One in the list would mean a function exported without C
        // linkage, which a lookup by plain name does not find.
        for (const std::string& symbol : exported) EXPECT_EQ(symbol.find("_Z"), std::string::npos) << symbol;
    }
}

TEST(physlocInterface, initDataPreparesTheRecord) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        ASSERT_NE(lib.initData, nullptr) << dlerror();
        physloc_data_t record;
        // The pattern is neither 0x00 nor 0xFF, so a byte that initData skips cannot pass for one
        // it set.
        memset(&record, 0x11, sizeof(record));
        EXPECT_EQ(lib.initData(&record, 2), PHYSLOC_SUCCESS);
        // The type in the first four bytes becomes 0 and the other twenty bytes 0xFF. Comparing
        // the whole block includes the padding at 14 and 15 as well as vrm_id.
        unsigned char expected[24];
        memset(expected, 0xFF, sizeof(expected));
        memset(expected, 0x00, 4);
        EXPECT_EQ(memcmp(&record, expected, sizeof(expected)), 0);

        // The version is tested before the pointer, and a refused call
        // leaves the record alone.
        EXPECT_EQ(lib.initData(nullptr, 2), PHYSLOC_BAD_POINTER);
        EXPECT_EQ(lib.initData(nullptr, 3), PHYSLOC_INVALID_VERSION);
        memset(&record, 0x11, sizeof(record));
        for (int version : {0, 1, 3, 255}) {
            EXPECT_EQ(lib.initData(&record, (uint8_t)version), PHYSLOC_INVALID_VERSION);
        }
        // The first and last byte stand for the whole record after the four refused calls.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&record)[0], 0x11);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&record)[23], 0x11);
    }
}

TEST(physlocInterface, returnCodeTexts) {
    // The position in this list is the return code: code 7, for example, must read "invalid U
    // position". A new or moved code therefore needs its text at the same index.
    const char* texts[] = {"success", "not implemented", "bad pointer", "invalid slot", "cannot execute",
                           "invalid physloc", "invalid rack", "invalid U position", "invalid DIMM group",
                           "invalid CPU core", "invalid CPU link", "invalid link", "invalid instance",
                           "invalid version", "invalid CPU socket", "invalid fabric port", "invalid hub",
                           "invalid hublet", "invalid vrm"};
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        for (int code = 0; code < 19; ++code) {
            EXPECT_STREQ(lib.rtnString(code), texts[code]) << family << " code " << code;
        }
        // A code outside 0 to 18 gives an empty string and not null, and EXPECT_STREQ tells the
        // two apart, so the result can be printed without a check.
        for (int code : {19, 20, -1, 255, 0x7FFFFFFF}) EXPECT_STREQ(lib.rtnString(code), "");
    }
}

TEST(physlocInterface, encodeRefusesNullPointersWithoutWriting) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        physloc_data_t record = physlocRecord(3).rack(1).u(3).slot(2).socket(0).data;
        // A recognizable value, so that a write before the pointer check would show.
        physloc_t out = 0x1234;
        EXPECT_EQ(lib.encode(nullptr, &out), PHYSLOC_BAD_POINTER);
        EXPECT_EQ(out, 0x1234u);
        EXPECT_EQ(lib.encode(&record, nullptr), PHYSLOC_BAD_POINTER);
        EXPECT_EQ(lib.decode(0x0002000103000005ull, nullptr), PHYSLOC_BAD_POINTER);
        // Only the middle argument is null; the value and the output are usable, so the refusal
        // must come from the check of that pointer.
        EXPECT_EQ(lib.fabricConnector(0xFF00000103000014ull, nullptr, &out), PHYSLOC_BAD_POINTER);
        EXPECT_EQ(lib.fabricPort(0xFF00050103FFFF53ull, nullptr, &out), PHYSLOC_BAD_POINTER);
    }
}

// The per-type encoders: (record, out) with a preset in libloc0202, (out,
// record) without one in libloc0302.
TEST(physlocInterface, perTypeEncodersTakeTheirFamilysArgumentOrder) {
    physloc_data_t record = physlocRecord(3).rack(1).u(3).socket(0).slot(2).data;

    const physlocLibrary& lib0202 = physlocLibrary::get("0202");
    // The lookup by name cannot check the signature, so the type written here has to be right.
    // With the arguments swapped, the library would treat the output as the record and write over
    // the record.
    auto io0202 = lib0202.symbol<physloc_rtn_t (*)(const physloc_data_t*, physloc_t*)>("physloc_encode_io_slot");
    ASSERT_NE(io0202, nullptr);
    physloc_t out = 0;
    EXPECT_EQ(io0202(&record, &out), PHYSLOC_SUCCESS);
    EXPECT_EQ(physlocLibrary::hex(out), "0002000103000005");
    out = 0;
    auto lan0202 = lib0202.symbol<physloc_rtn_t (*)(const physloc_data_t*, physloc_t*)>("physloc_encode_chassis_network");
    // Type 59 is the chassis network unit in 0202. Instance 1 ends up in the third byte of the
    // result, ahead of rack 1 and U 3.
    physloc_data_t lan = physlocRecord(59).rack(1).u(3).instance(1).data;
    EXPECT_EQ(lan0202(&lan, &out), PHYSLOC_SUCCESS);
    EXPECT_EQ(physlocLibrary::hex(out), "FFFF010103FFFF88") << "unused bytes preset to 0xFF";
    EXPECT_EQ(io0202(nullptr, &out), PHYSLOC_BAD_POINTER);
    EXPECT_EQ(io0202(&record, nullptr), PHYSLOC_BAD_POINTER);
    // Reached by no type, but exported.
    auto backplane = lib0202.symbol<physloc_rtn_t (*)(const physloc_data_t*, physloc_t*)>(
        "physloc_encode_chassis_io_backplane");
    // The same record with slot 2 is passed, yet the result holds only rack 1 and U 3 besides the
    // closing 8D; slot and socket do not enter it.
    EXPECT_EQ(backplane(&record, &out), PHYSLOC_SUCCESS);
    EXPECT_EQ(physlocLibrary::hex(out), "FFFFFF0103FFFF8D");

    const physlocLibrary& lib0302 = physlocLibrary::get("0302");
    auto lan0302 = lib0302.symbol<physloc_rtn_t (*)(physloc_t*, const physloc_data_t*)>("physloc_encode_chassis_network");
    ASSERT_NE(lan0302, nullptr);
    // The family 0302 numbers the same unit 48 instead of 59. The other fields are kept, so the
    // two results can be compared byte by byte.
    lan.type = 48;
    // The zero matters here, as this encoder fills in only its own bytes. What was
    // FFFF010103FFFF88 above becomes 0000010103000088, and a caller who wants 0xFF in the unused
    // bytes must set them beforehand.
    out = 0;
    EXPECT_EQ(lan0302(&out, &lan), PHYSLOC_SUCCESS);
    EXPECT_EQ(physlocLibrary::hex(out), "0000010103000088") << "no preset: the caller's bytes stay";
    EXPECT_EQ(lan0302(nullptr, &lan), PHYSLOC_BAD_POINTER);
    EXPECT_EQ(lan0302(&out, nullptr), PHYSLOC_BAD_POINTER);
}

TEST(physlocInterface, vrmTableRows) {
    struct Row {
        const char* family;
        size_t index;
        uint64_t id;
        uint32_t parent;
        const char* name;
        const char* path;
    };
    const Row rows[] = {
        {"0202", 0, 0x1D8, 34, "CPU3_MEM_XYZ_VRHOT", "rack%u/chassis_u%u/motherboard/CPU3_MEM_XYZ_VRHOT"},
        {"0202", 39, 0x20D, 35, "P12V_OC_FAULT", "rack%u/chassis_u%u/power_board/P12V_OC_FAULT"},
        {"0202", 40, 0x260, 34, "CPU3_VPP_XYZ_VR_FAULT", "rack%u/chassis_u%u/motherboard/CPU3_VPP_XYZ_VR_FAULT"},
        {"0202", 79, 0x287, 34, "CPU0_VCCSA_VR_FAULT", "rack%u/chassis_u%u/motherboard/CPU0_VCCSA_VR_FAULT"},
        {"0202", 80, 0x28F, 36, "P5V_PCH_VR_FAULT", "rack%u/chassis_u%u/base_io/P5V_PCH_VR_FAULT"},
        {"0302", 0, 0x1C0, 31, "P3V3_AUX_VR_FAULT", "rack%u/chassis_u%u/motherboard/P3V3_AUX_VR_FAULT"},
        {"0302", 3, 0x1C4, 32, "P12V_OC_FAULT", "rack%u/chassis_u%u/power_board/P12V_OC_FAULT"},
        {"0302", 89, 0x28F, 30, "VESK_FPGA_VR_FAULT", "rack%u/chassis_u%u/vesk_board/VESK_FPGA_VR_FAULT"},
        {"0302", 93, 0x2AB, 31, "CPU0_P5V_VR_FAULT", "rack%u/chassis_u%u/motherboard/CPU0_P5V_VR_FAULT"},
    };
    for (const Row& row : rows) {
        const physlocLibrary& lib = physlocLibrary::get(row.family);
        ASSERT_NE(lib.vrms, nullptr);
        // The table is a bare exported array without a length, so an index in the rows above must
        // lie inside the table of its family.
        const physloc_vrm_t& vrm = lib.vrms[row.index];
        EXPECT_EQ(vrm.id, row.id) << row.family << " row " << row.index;
        // The parent number goes with the board in the path: in 0202, 34 is motherboard, 35
        // power_board and 36 base_io, while in 0302, 31 is motherboard, 32 power_board and 30
        // vesk_board.
        EXPECT_EQ(vrm.parent, row.parent) << row.name;
        EXPECT_EQ(vrm.reserved, 0u);
        EXPECT_STREQ(vrm.name, row.name);
        // The path is itself a format string: two %u for rack and U position, then the board and
        // the name of the row.
        EXPECT_STREQ(vrm.path, row.path);
    }
}

// A refused id has a null text, which tells the loop not to render anything.
struct VrmCase {
    const char* family;
    uint64_t id;
    physloc_rtn_t rc;
    const char* text;  // long path at rack 1, U 3
};

// An id has meaning only within its family: 0x20D is P12V_OC_FAULT in the table of 0202, but
// CPU1_MEM_GHJ_HOT on the motherboard in 0302. 0x1000020D shares its low bits with the 0202 row
// and must still be refused, so an id may not be shortened before it is compared.
TEST(physlocInterface, vrmIdsEncodeByTheirParentBoard) {
    const VrmCase cases[] = {
        {"0202", 0x1D8, PHYSLOC_SUCCESS, "rack1/chassis_u3/motherboard/CPU3_MEM_XYZ_VRHOT"},
        {"0202", 0x282, PHYSLOC_SUCCESS, "rack1/chassis_u3/base_io/PGPPA_PCH_AUX_VR_FAULT"},
        {"0202", 0x1E8, PHYSLOC_INVALID_VRM, nullptr},
        {"0202", 0x208, PHYSLOC_INVALID_VRM, nullptr},
        {"0202", 0x1000020D, PHYSLOC_INVALID_VRM, nullptr},
        {"0302", 0x27A, PHYSLOC_SUCCESS, "rack1/chassis_u3/vesk_board/VESK0_VDD_VRHOT"},
        {"0302", 0x20F, PHYSLOC_SUCCESS, "rack1/chassis_u3/motherboard/CPU0_MEM_ABC_HOT"},
        {"0302", 0x20D, PHYSLOC_SUCCESS, "rack1/chassis_u3/motherboard/CPU1_MEM_GHJ_HOT"},
        {"0302", 0x1C3, PHYSLOC_INVALID_VRM, nullptr},
        {"0302", 0x280, PHYSLOC_INVALID_VRM, nullptr},
    };
    for (const VrmCase& c : cases) {
        const physlocLibrary& lib = physlocLibrary::get(c.family);
        // Type 16 is used for both families, and the id travels in vrm_id rather than in one of
        // the one-byte fields.
        physloc_data_t record = physlocRecord(16).rack(1).u(3).vrm(c.id).data;
        physloc_t value = 0;
        EXPECT_EQ(lib.encode(&record, &value), c.rc) << c.family << " " << std::hex << c.id;
        if (!c.text) continue;
        char buffer[PHYSLOC_STRING_SIZE];
        // Goes the whole way round: the encoded value must lead back to the same row, with 1 and 3
        // put into its path.
        EXPECT_EQ(lib.getString(0, value, buffer), PHYSLOC_SUCCESS);
        EXPECT_STREQ(buffer, c.text);
    }
}

}  // namespace
