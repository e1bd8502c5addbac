// The encoders that only check the U position (and a slot bound, or resolve
// the socket) and end with their type code: exact values through
// physloc_encode and through each exported per-type encoder, whose argument
// order and preset differ between the families.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins/physlocLibrary.h"

namespace {

using R = physlocRecord;

// One row drives two calls, and rc is expected from both. The bare column is read only for 0302,
// so 0202 rows leave it null, while a 0302 row must fill it because it is compared as a string.
struct PlainCase {
    const char* encoder;  // physloc_encode_<encoder>
    physloc_data_t record;
    physloc_rtn_t rc;
    const char* value;   // through physloc_encode (preset 0xFFFFFFFFFFFFFF00)
    const char* bare;    // 0302 per-type encoder on an output of 0 (no preset)
};

// Encodes every record twice, first through the dispatcher and then through the encoder named in
// the row. The named encoder is looked up afresh for each row, because its signature depends on
// the family.
void expectPlain(const std::string& family, const std::vector<PlainCase>& cases) {
    const physlocLibrary& lib = physlocLibrary::get(family);
    // Stops here if the library did not load, before the null pointer would be called. The
    // loader's own message then explains the failure.
    ASSERT_NE(lib.encode, nullptr) << dlerror();
    for (const PlainCase& c : cases) {
        std::string what = family + " " + c.encoder + " type " + std::to_string(c.record.type);
        // Starting from 0 rather than from the preset means that a failing row matches only if the
        // library itself stored the preset.
        physloc_t out = 0;
        EXPECT_EQ(lib.encode(&c.record, &out), c.rc) << what;
        EXPECT_EQ(physlocLibrary::hex(out), c.value) << what;

        std::string name = std::string("physloc_encode_") + c.encoder;
        physloc_t direct = 0;
        if (lib.is0202()) {
            auto encoder = lib.symbol<physloc_rtn_t (*)(const physloc_data_t*, physloc_t*)>(name.c_str());
            ASSERT_NE(encoder, nullptr) << what;
            EXPECT_EQ(encoder(&c.record, &direct), c.rc) << what;
            // A 0202 encoder stores the preset itself, so the direct call has to give the same
            // value as the dispatcher even though the output started at 0.
            EXPECT_EQ(physlocLibrary::hex(direct), c.value) << what;
        } else {
            // The output comes first in this family. A 0302 encoder sets just its own bytes and
            // leaves the rest at 0: chassis_fan slot 7 gives 0000070103000063 here but
            // FFFF070103FFFF63 through the dispatcher. When a check fails, the output stays 0.
            auto encoder = lib.symbol<physloc_rtn_t (*)(physloc_t*, const physloc_data_t*)>(name.c_str());
            ASSERT_NE(encoder, nullptr) << what;
            EXPECT_EQ(encoder(&direct, &c.record), c.rc) << what;
            EXPECT_EQ(physlocLibrary::hex(direct), c.bare) << what;
        }
    }
}

// Read from the right, a value holds the type code, two bytes derived from the socket or from hub
// and hublet, the U position and the rack. For rmc_sp at rack 2, U 42, FFFFFF022AFFFF66 ends in
// 66, keeps FFFF because no socket applies, and then shows 2A for 42 and 02 for the rack. Slot
// rows come in pairs around the limit, for example chassis_fan slot 7 accepted and slot 8 refused.
TEST(physlocPlainEncoders, values0202) {
    const char* preset = "FFFFFFFFFFFFFF00";
    // In this family socket 2 gives the bytes 00 01 and socket 3 gives 01 01, as the router and
    // hublet rows show. The second node row sets hub 1 and hublet 1 instead of a socket and also
    // ends up with 01 01. Rows for chassis_pch and iio share the code 8E and differ in the bytes
    // above it.
    expectPlain("0202", {
        {"node", R(1).rack(1).u(3).socket(0).data, PHYSLOC_SUCCESS, "0000000103000002", nullptr},
        {"node", R(1).rack(1).u(3).hub(1).hublet(1).data, PHYSLOC_SUCCESS, "0000000103010102", nullptr},
        {"node", R(1).rack(1).u(0).socket(0).data, PHYSLOC_INVALID_U_POSITION, preset, nullptr},
        {"router", R(2).rack(1).u(3).socket(2).data, PHYSLOC_SUCCESS, "0000000103000103", nullptr},
        {"router", R(2).rack(1).u(3).socket(4).data, PHYSLOC_INVALID_CPU_SOCKET, preset, nullptr},
        {"cpu_uncore", R(9).rack(1).u(3).socket(2).data, PHYSLOC_SUCCESS, "FFFFFF0103000116", nullptr},
        {"cpu_uncore", R(9).rack(1).u(3).data, PHYSLOC_INVALID_CPU_SOCKET, preset, nullptr},
        {"hublet", R(18).rack(1).u(3).socket(3).data, PHYSLOC_SUCCESS, "FFFFFF0103010150", nullptr},
        {"chassis_fan", R(28).rack(1).u(3).slot(7).data, PHYSLOC_SUCCESS, "FFFF070103FFFF63", nullptr},
        {"chassis_fan", R(28).rack(1).u(3).slot(8).data, PHYSLOC_INVALID_SLOT, preset, nullptr},
        {"chassis_fan", R(28).rack(1).u(43).slot(1).data, PHYSLOC_INVALID_U_POSITION, preset, nullptr},
        {"vesk_fan", R(29).rack(1).u(3).slot(1).data, PHYSLOC_SUCCESS, "FFFF010103FFFF64", nullptr},
        {"vesk_fan", R(29).rack(1).u(3).slot(2).data, PHYSLOC_INVALID_SLOT, preset, nullptr},
        {"front_panel", R(30).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF65", nullptr},
        {"front_panel", R(30).rack(1).u(0).data, PHYSLOC_INVALID_U_POSITION, preset, nullptr},
        {"rmc_sp", R(31).rack(2).u(42).data, PHYSLOC_SUCCESS, "FFFFFF022AFFFF66", nullptr},
        {"lpm", R(32).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF67", nullptr},
        {"battery", R(51).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF6B", nullptr},
        {"battery", R(51).rack(1).u(255).data, PHYSLOC_INVALID_U_POSITION, preset, nullptr},
        {"pcie_riser", R(55).rack(1).u(3).slot(3).data, PHYSLOC_SUCCESS, "FFFF030103FFFF84", nullptr},
        {"pcie_riser", R(55).rack(1).u(3).slot(4).data, PHYSLOC_INVALID_SLOT, preset, nullptr},
        {"chassis_vga", R(63).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF8B", nullptr},
        {"chassis_pch", R(65).rack(1).u(3).socket(1).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF8E", nullptr},
        {"iio", R(66).rack(1).u(3).socket(1).data, PHYSLOC_SUCCESS, "FFFF00010301008E", nullptr},
        {"iio", R(66).rack(1).u(3).socket(9).data, PHYSLOC_INVALID_CPU_SOCKET, preset, nullptr},
    });

    // The disk assembly encoder is exported but no type of this family reaches it.
    auto backplane = physlocLibrary::get("0202").symbol<physloc_rtn_t (*)(const physloc_data_t*, physloc_t*)>(
        "physloc_encode_chassis_io_backplane");
    ASSERT_NE(backplane, nullptr);
    // Type 64 goes to a different encoder when it is passed to physloc_encode, so this record is
    // given straight to the exported function.
    physloc_data_t record = R(64).rack(1).u(3).data;
    physloc_t out = 0;
    EXPECT_EQ(backplane(&record, &out), PHYSLOC_SUCCESS);
    EXPECT_EQ(physlocLibrary::hex(out), "FFFFFF0103FFFF8D");
    // The output still holds the successful value from the call above. Finding the preset
    // afterwards shows that the encoder overwrites old content even when it refuses the U
    // position.
    record.u_position = 0;
    EXPECT_EQ(backplane(&record, &out), PHYSLOC_INVALID_U_POSITION);
    EXPECT_EQ(physlocLibrary::hex(out), preset);
}

// The type numbers differ from the other family, for example chassis_fan is 25 here and 28 there,
// while the code in the lowest byte is the same 63. Socket bytes differ too: socket 3 in the
// hublet row gives 00 01 here and 01 01 in 0202.
TEST(physlocPlainEncoders, values0302) {
    const char* preset = "FFFFFFFFFFFFFF00";
    // The last column shows what the preset contributes. Without it, chassis_pch and iio on socket
    // 1 both come out as 000000010300008E, and only the FF bytes left by the dispatcher tell the
    // two apart.
    expectPlain("0302", {
        {"node", R(1).rack(1).u(3).socket(0).data, PHYSLOC_SUCCESS, "0000000103010002", "0000000103010002"},
        {"router", R(2).rack(1).u(3).socket(3).data, PHYSLOC_SUCCESS, "0000000103000103", "0000000103000103"},
        {"router", R(2).rack(1).u(3).data, PHYSLOC_INVALID_CPU_SOCKET, preset, "0000000000000000"},
        {"cpu_uncore", R(9).rack(1).u(3).socket(2).data, PHYSLOC_SUCCESS, "FFFFFF0103010116", "0000000103010116"},
        {"hublet", R(17).rack(1).u(3).socket(3).data, PHYSLOC_SUCCESS, "FFFFFF0103000150", "0000000103000150"},
        {"chassis_fan", R(25).rack(1).u(3).slot(7).data, PHYSLOC_SUCCESS, "FFFF070103FFFF63", "0000070103000063"},
        {"chassis_fan", R(25).rack(1).u(3).slot(8).data, PHYSLOC_INVALID_SLOT, preset, "0000000000000000"},
        {"vesk_fan", R(26).rack(1).u(3).slot(0).data, PHYSLOC_SUCCESS, "FFFF000103FFFF64", "0000000103000064"},
        {"vesk_fan", R(26).rack(1).u(3).slot(2).data, PHYSLOC_INVALID_SLOT, preset, "0000000000000000"},
        {"front_panel", R(27).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF65", "0000000103000065"},
        {"front_panel", R(27).rack(1).u(0).data, PHYSLOC_INVALID_U_POSITION, preset, "0000000000000000"},
        {"rmc_sp", R(28).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF66", "0000000103000066"},
        {"lpm", R(29).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF67", "0000000103000067"},
        {"pcie_riser", R(44).rack(1).u(3).slot(2).data, PHYSLOC_SUCCESS, "FFFF020103FFFF84", "0000020103000084"},
        {"pcie_riser", R(44).rack(1).u(3).slot(4).data, PHYSLOC_INVALID_SLOT, preset, "0000000000000000"},
        {"chassis_vga", R(52).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF8B", "000000010300008B"},
        {"chassis_io_backplane", R(53).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF8D", "000000010300008D"},
        {"chassis_pch", R(54).rack(1).u(3).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF8E", "000000010300008E"},
        {"iio", R(55).rack(1).u(3).socket(1).data, PHYSLOC_SUCCESS, "FFFF00010300008E", "000000010300008E"},
    });
}

}  // namespace
