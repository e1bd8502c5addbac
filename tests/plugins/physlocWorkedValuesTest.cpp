// The worked values of the location plug-ins: encodings, decodings, text
// forms and the fabric helpers, one table per library, through the
// libraries loaded with dlopen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/plugins/physlocLibrary.h"

namespace {

using R = physlocRecord;

// One encoder call and its full outcome. value is the sixteen hex digits read after the call, and
// it is compared on failure too, so a row also pins which bytes were stored before the refusal. In
// both encoder tables a refused row ends in 00 and a successful one in a nonzero type code.
struct EncodeCase {
    const char* what;
    physloc_data_t record;
    physloc_rtn_t rc;
    const char* value;  // output after the call, also on failure
};

// Runs a family's rows through its own encode function. The null check is an ASSERT, which leaves
// just this helper and not the calling test; the row checks are EXPECTs, so one wrong row does not
// hide the next.
void expectEncodes(const std::string& family, const std::vector<EncodeCase>& cases) {
    const physlocLibrary& lib = physlocLibrary::get(family);
    ASSERT_NE(lib.encode, nullptr) << dlerror();
    for (const EncodeCase& c : cases) {
        // A refused call that left the output alone would read 0000000000000000, which no expected
        // value in the tables matches, so the FF fill of a refusal has to come from the library.
        physloc_t out = 0;
        EXPECT_EQ(lib.encode(&c.record, &out), c.rc) << family << ": " << c.what;
        EXPECT_EQ(physlocLibrary::hex(out), c.value) << family << ": " << c.what;
    }
}

// Read a value as eight bytes from the left. Slot 6 of socket 2 gives 00 06 00 01 03 00 01 05:
// slot 06, rack 01, U 03, then hublet 00 and hub 01, then type code 05. In these rows the socket
// is twice the hub plus the hublet, so socket 2 is hub 1, hublet 0, and socket 1 is hub 0, hublet
// 1.
TEST(physlocWorkedValues, encodings0202) {
    // Some rows lean on values the encoder fills in itself. DIMM L1 comes out the same from socket
    // 1, instance 1, slot 4 as from letter number 12 (0C) alone, which also yields hublet 01. The
    // storage backplane without a box equals box 1, and the root port of slot 5 gets port 0D
    // without being told. The drive bay with instance 7 keeps its bay byte 05 in the output
    // although the call is refused.
    expectEncodes("0202", {
        {"I/O slot r001u03p0i02", R(3).rack(1).u(3).socket(0).slot(2).data, PHYSLOC_SUCCESS, "0002000103000005"},
        {"I/O slot 6 of socket 2", R(3).rack(1).u(3).socket(2).slot(6).data, PHYSLOC_SUCCESS, "0006000103000105"},
        {"I/O slot 2 is not on socket 1", R(3).rack(1).u(3).socket(1).slot(2).data, PHYSLOC_INVALID_SLOT, "FFFFFFFFFFFFFF00"},
        {"I/O slot at U 0", R(3).rack(1).u(0).socket(0).slot(2).data, PHYSLOC_INVALID_U_POSITION, "FFFFFFFFFFFFFF00"},
        {"chassis LAN 1", R(59).rack(1).u(3).socket(0).slot(0).instance(1).data, PHYSLOC_SUCCESS, "FFFF010103FFFF88"},
        {"chassis LAN without instance", R(59).rack(1).u(3).data, PHYSLOC_INVALID_INSTANCE, "FFFFFFFFFFFFFF00"},
        {"drive bay 5 behind r001u03p0i02", R(56).rack(1).u(3).socket(0).slot(5).instance(2).data, PHYSLOC_SUCCESS, "FF02050103000086"},
        {"drive bay 9 (box 2)", R(56).rack(1).u(3).socket(0).slot(9).instance(2).data, PHYSLOC_SUCCESS, "FF02090103000086"},
        {"drive bay 0", R(56).rack(1).u(3).socket(0).slot(0).instance(2).data, PHYSLOC_INVALID_SLOT, "FFFFFFFFFFFFFF00"},
        {"drive bay 11", R(56).rack(1).u(3).socket(0).slot(11).instance(2).data, PHYSLOC_INVALID_SLOT, "FFFFFFFFFFFFFF00"},
        {"drive bay behind a slot of another socket", R(56).rack(1).u(3).socket(0).slot(5).instance(7).data, PHYSLOC_INVALID_INSTANCE, "FFFF05FFFFFFFF00"},
        {"1.8-inch drive slot", R(57).rack(1).u(3).slot(1).data, PHYSLOC_NOT_IMPLEMENTED, "FFFFFFFFFFFFFF00"},
        {"external drive behind r001u03p1i07", R(69).rack(1).u(3).socket(1).slot(7).data, PHYSLOC_SUCCESS, "FF07FE0103010086"},
        {"storage backplane box 1", R(64).rack(1).u(3).socket(0).slot(2).instance(1).data, PHYSLOC_SUCCESS, "FF01050103FFFF69"},
        {"storage backplane without box", R(64).rack(1).u(3).data, PHYSLOC_SUCCESS, "FF01050103FFFF69"},
        {"storage backplane box 3", R(64).rack(1).u(3).instance(3).data, PHYSLOC_INVALID_INSTANCE, "FFFFFFFFFFFFFF00"},
        {"UPI link 0 of socket 0", R(7).rack(1).u(3).socket(0).link(0).data, PHYSLOC_SUCCESS, "FF00000103000014"},
        {"eupi connector 5", R(20).rack(1).u(3).link(5).data, PHYSLOC_SUCCESS, "FF00050103FFFF53"},
        {"DIMM L1", R(52).rack(1).u(3).socket(1).instance(1).slot(4).dimm(1).data, PHYSLOC_SUCCESS, "FF010C0103010074"},
        {"DIMM L1 by letter", R(52).rack(1).u(3).link(12).dimm(1).data, PHYSLOC_SUCCESS, "FF010C0103010074"},
        {"root port of slot 5", R(68).rack(1).u(3).slot(5).data, PHYSLOC_SUCCESS, "0D0500010300008E"},
        {"VRM P12V_OC_FAULT", R(16).rack(1).u(3).vrm(0x20D).data, PHYSLOC_SUCCESS, "020D020103FFFF45"},
        {"unknown VRM", R(16).rack(1).u(3).vrm(0x20C).data, PHYSLOC_INVALID_VRM, "FFFFFFFFFFFFFF00"},
        {"node without socket, hub or hublet", R(1).rack(1).u(3).data, PHYSLOC_INVALID_CPU_SOCKET, "FFFFFFFFFFFFFF00"},
        {"CPU core with instance 1 (does not decode)", R(6).rack(1).u(3).socket(2).core(7).instance(1).data, PHYSLOC_SUCCESS, "0007120103000108"},
        {"type 0", R(0).rack(1).u(3).data, PHYSLOC_NOT_IMPLEMENTED, "FFFFFFFFFFFFFF00"},
        {"type 70", R(70).rack(1).u(3).data, PHYSLOC_NOT_IMPLEMENTED, "FFFFFFFFFFFFFF00"},
    });
}

// This family has its own type numbers, so rows cannot be shared with 0202: a drive slot is type
// 45 here and a drive bay is type 56 there, yet both end in 86. The PCIe slot number alone settles
// hub and hublet: slot 5 gives hublet 01, hub 00, and slot 16 gives hublet 00, hub 01. Naming
// socket 1 for slot 5 is refused.
TEST(physlocWorkedValues, encodings0302) {
    // The vesk port packs two numbers into the third byte, port in the high digit and quad in the
    // low one: port 2 of quad 1 is 21. The LAN limit is tested from both sides, 3 passes and 4
    // fails. The root port without slot or port is refused with hublet 01 already stored, hence
    // FFFFFFFFFF010000.
    expectEncodes("0302", {
        {"PCIe slot r001i03s05", R(3).rack(1).u(3).slot(5).data, PHYSLOC_SUCCESS, "0005000103010005"},
        {"PCIe slot 0", R(3).rack(1).u(3).slot(0).data, PHYSLOC_SUCCESS, "0000000103010005"},
        {"PCIe slot 16", R(3).rack(1).u(3).slot(16).data, PHYSLOC_SUCCESS, "0010000103000105"},
        {"PCIe slot 5 on socket 1", R(3).rack(1).u(3).socket(1).slot(5).data, PHYSLOC_INVALID_CPU_SOCKET, "FFFFFFFFFFFFFF00"},
        {"PCIe slot with instance 5", R(3).rack(1).u(3).slot(5).instance(5).data, PHYSLOC_INVALID_INSTANCE, "000500FFFFFFFF00"},
        {"chassis LAN 2", R(48).rack(1).u(3).slot(0).instance(2).data, PHYSLOC_SUCCESS, "FFFF020103FFFF88"},
        {"chassis LAN 3", R(48).rack(1).u(3).instance(3).data, PHYSLOC_SUCCESS, "FFFF030103FFFF88"},
        {"chassis LAN 4", R(48).rack(1).u(3).instance(4).data, PHYSLOC_INVALID_INSTANCE, "FFFFFFFFFFFFFF00"},
        {"drive slot 2", R(45).rack(1).u(3).slot(2).instance(0).data, PHYSLOC_SUCCESS, "FF00020103FFFF86"},
        {"drive slot 4", R(45).rack(1).u(3).slot(4).data, PHYSLOC_INVALID_SLOT, "FF00FFFFFFFFFF00"},
        {"external drive behind slot 9", R(61).rack(1).u(3).slot(9).data, PHYSLOC_SUCCESS, "FF09FE0103010186"},
        {"external drive behind slot 17", R(61).rack(1).u(3).slot(17).data, PHYSLOC_INVALID_SLOT, "FFFFFEFFFFFFFF00"},
        {"chassis disk assembly", R(53).rack(1).u(3).slot(5).data, PHYSLOC_SUCCESS, "FFFFFF0103FFFF8D"},
        {"vesk 0, quad 1, port 2", R(20).rack(1).u(3).hub(0).instance(1).link(2).data, PHYSLOC_SUCCESS, "FFFF210103FF0054"},
        {"corvex connector 13", R(19).rack(1).u(3).hub(0).link(13).data, PHYSLOC_SUCCESS, "FFFF0D0103FF0053"},
        {"corvex connector 9", R(19).rack(1).u(3).hub(0).link(9).data, PHYSLOC_INVALID_LINK, "FFFFFFFFFFFFFF00"},
        {"root port 9 of slot 0", R(57).rack(1).u(3).socket(0).slot(0).instance(9).data, PHYSLOC_SUCCESS, "090000010301008E"},
        {"root port without slot or port", R(57).rack(1).u(3).socket(0).data, PHYSLOC_INVALID_INSTANCE, "FFFFFFFFFF010000"},
        {"VRM P12V_OC_FAULT", R(16).rack(1).u(3).vrm(0x1C4).data, PHYSLOC_SUCCESS, "01C4020103FFFF45"},
        {"type 62", R(62).rack(1).u(3).data, PHYSLOC_NOT_IMPLEMENTED, "FFFFFFFFFFFFFF00"},
    });
}

// A value to decode with the fields it must yield. Rows are positional, in the order type, rack,
// U, hub, hublet, socket, slot, instance, so a field added in the middle would shift the filled
// rows. Rows that expect a refusal stop after rc and keep the defaults.
struct DecodeCase {
    const char* value;
    physloc_rtn_t rc;
    uint32_t type = 0;
    // Expected fields; 0xFF is also what an untouched field holds.
    uint8_t rack = 0xFF, u = 0xFF, hub = 0xFF, hublet = 0xFF, socket = 0xFF, slot = 0xFF, instance = 0xFF;
};

// Checks the return code and then the eight fields a DecodeCase carries. Link, DIMM, core and VRM
// values are not compared, so a passing row proves nothing about them.
void expectDecodes(const std::string& family, const std::vector<DecodeCase>& cases) {
    const physlocLibrary& lib = physlocLibrary::get(family);
    ASSERT_NE(lib.decode, nullptr) << dlerror();
    for (const DecodeCase& c : cases) {
        physloc_data_t r;
        EXPECT_EQ(lib.decode(physlocLibrary::value(c.value), &r), c.rc) << family << ": " << c.value;
        // A refused value has no expected fields, and comparing the defaults with whatever the
        // record then holds would mean nothing.
        if (c.rc != PHYSLOC_SUCCESS) continue;
        EXPECT_EQ(r.type, c.type) << c.value;
        EXPECT_EQ(r.rack, c.rack) << c.value;
        EXPECT_EQ(r.u_position, c.u) << c.value;
        EXPECT_EQ(r.hub, c.hub) << c.value;
        EXPECT_EQ(r.hublet, c.hublet) << c.value;
        EXPECT_EQ(r.cpu_socket, c.socket) << c.value;
        EXPECT_EQ(r.slot, c.slot) << c.value;
        EXPECT_EQ(r.instance, c.instance) << c.value;
    }
}

// In FF02050103000086 the third byte 05 is the bay and lands in slot, while the second byte 02 is
// the I/O slot in front of it and lands in instance. With FE as the third byte the same type code
// 86 becomes type 69, and slot 7 appears in both slot and instance.
TEST(physlocWorkedValues, decodings0202) {
    // Decoding is not a plain mirror of encoding: 8D comes back as type 64 without an instance,
    // and 0007120103000108, which the encoder produces, is refused. The last row differs from the
    // first in its U byte, 00 instead of 03.
    expectDecodes("0202", {
        {"0002000103000005", PHYSLOC_SUCCESS, 3, 1, 3, 0, 0, 0, 2, 0xFF},
        {"FF02050103000086", PHYSLOC_SUCCESS, 56, 1, 3, 0, 0, 0, 5, 2},
        {"FF07FE0103010086", PHYSLOC_SUCCESS, 69, 1, 3, 0, 1, 1, 7, 7},
        {"FF00000103000014", PHYSLOC_SUCCESS, 7, 1, 3, 0, 0, 0, 0xFF, 5},  // eupi 5 in instance
        {"FF00050103FFFF53", PHYSLOC_SUCCESS, 20, 1, 3, 0, 0, 0, 0xFF, 0xFF},
        {"FF01050103FFFF69", PHYSLOC_SUCCESS, 64, 1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 1},
        {"FFFFFF0103FFFF8D", PHYSLOC_SUCCESS, 64, 1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {"FF010C0103010074", PHYSLOC_SUCCESS, 52, 1, 3, 0, 1, 1, 4, 1},
        {"0D0500010300008E", PHYSLOC_SUCCESS, 68, 1, 3, 0, 0, 0, 5, 13},
        {"FFFFFFFFFFFFFFFF", PHYSLOC_INVALID_PHYSLOC},
        {"0000000000000001", PHYSLOC_INVALID_PHYSLOC},
        {"0000000103000020", PHYSLOC_INVALID_PHYSLOC},
        {"0001000103000002", PHYSLOC_INVALID_PHYSLOC},  // node with byte 5 set fails its rule
        {"0007120103000108", PHYSLOC_INVALID_INSTANCE},  // the CPU core with a thread number
        {"FFFFFFFF0103FF6A", PHYSLOC_INVALID_PHYSLOC},
        {"0002000100000005", PHYSLOC_INVALID_U_POSITION},
    });
}

// The socket follows the hub alone in these rows: hublet 1 of hub 0 is still socket 0 and hublet 1
// of hub 1 is socket 2, whereas the 0202 rows give socket 1 for hublet 1 of hub 0.
TEST(physlocWorkedValues, decodings0302) {
    // Corvex numbers have gaps: 0D decodes while 09 and 0F give PHYSLOC_INVALID_LINK, as 9 does in
    // the encoder. The hub byte is checked as well, so the good connector 0D with hub 02 gives
    // PHYSLOC_INVALID_HUB.
    expectDecodes("0302", {
        {"0005000103010005", PHYSLOC_SUCCESS, 3, 1, 3, 0, 1, 0, 5, 0},
        {"FF09FE0103010186", PHYSLOC_SUCCESS, 61, 1, 3, 1, 1, 2, 9, 9},
        {"FF00020103FFFF86", PHYSLOC_SUCCESS, 45, 1, 3, 0xFF, 0xFF, 0xFF, 2, 0xFF},
        {"FFFFFF0103FFFF8D", PHYSLOC_SUCCESS, 53, 1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {"FFFF210103FF0054", PHYSLOC_SUCCESS, 20, 1, 3, 0, 0xFF, 0xFF, 0xFF, 1},
        {"FFFF0D0103FF0053", PHYSLOC_SUCCESS, 19, 1, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"FFFF090103FF0053", PHYSLOC_INVALID_LINK},
        {"FFFF0F0103FF0053", PHYSLOC_INVALID_LINK},
        {"FFFFFE0103FF0053", PHYSLOC_INVALID_LINK},
        {"FFFF0D0103FF0253", PHYSLOC_INVALID_HUB},
        {"FFFFFFFFFFFFFFFF", PHYSLOC_INVALID_PHYSLOC},
        {"FFFFFFFF0103FF6A", PHYSLOC_INVALID_PHYSLOC},
    });
}

// The index into forms is the format number handed to getString. A null entry means the text is
// not checked, whereas an empty string demands an empty result from a successful call.
struct TextCase {
    const char* value;
    physloc_rtn_t rc;
    const char* forms[4];  // long path, numeric, name and numeric, short code
};

// Asks for the four formats of each value. For a refused value the four calls must give the same
// code, and the text is not looked at.
void expectTexts(const std::string& family, const std::vector<TextCase>& cases) {
    const physlocLibrary& lib = physlocLibrary::get(family);
    ASSERT_NE(lib.getString, nullptr) << dlerror();
    for (const TextCase& c : cases) {
        for (int format = 0; format < 4; ++format) {
            char buffer[PHYSLOC_STRING_SIZE];
            // Zeroed so that a format that writes nothing reads as an empty string instead of
            // stray stack bytes.
            memset(buffer, 0, sizeof(buffer));
            physloc_rtn_t rc = lib.getString(format, physlocLibrary::value(c.value), buffer);
            if (c.rc != PHYSLOC_SUCCESS) {
                EXPECT_EQ(rc, c.rc) << family << ": " << c.value << " format " << format;
                continue;
            }
            EXPECT_EQ(rc, PHYSLOC_SUCCESS) << family << ": " << c.value << " format " << format;
            // EXPECT_STREQ fails on a null against a real string, so an unchecked form has to be
            // skipped before it.
            if (c.forms[format]) {
                EXPECT_STREQ(buffer, c.forms[format]) << c.value << " format " << format;
            }
        }
    }
}

// Bay byte 09 prints as drive_bay1(box2), 9 less 8, while 05 prints unchanged. A eupi connector's
// path is rebuilt from its number, so 05 alone yields cpu0, upi0 and iupi5.
TEST(physlocWorkedValues, textForms0202) {
    // The numeric form does not identify a location by itself: LAN 1 and storage backplane 1 both
    // read 1/3/1, and the name put in front by format 2 tells them apart.
    expectTexts("0202", {
        {"0002000103000005", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/io_slot2", "1/3/0/2", "io_slot-1/3/0/2", "r001u03p0i02"}},
        {"0000000103000005", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/io_slot0(pch)", "1/3/0/0(pch)", "io_slot-1/3/0/0(pch)", "r001u03p0i00"}},
        {"FF02050103000086", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/io_slot2/drive_bay5", "1/3/0/2/5", "drive_bay-1/3/0/2/5", ""}},
        {"FF02090103000086", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/io_slot2/drive_bay1(box2)", "1/3/0/2/1(box2)", nullptr, ""}},
        {"FF07FE0103010086", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu1/io_slot7/external_drive", "1/3/1/7", "external_drive-1/3/1/7", ""}},
        {"FFFF010103FFFF88", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/io_slot0/lan1", "1/3/1", "chassis_lan-1/3/1", ""}},
        {"FF01050103FFFF69", PHYSLOC_SUCCESS, {"rack1/chassis_u3/storage_backplane1", "1/3/1", "storage_backplane-1/3/1", ""}},
        {"FF00000103000014", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/upi0/iupi5", "1/3/0/0", "upi-1/3/0/0", ""}},
        {"FF00050103FFFF53", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/upi0/iupi5/eupi5", "1/3/0/0/5/5", nullptr, ""}},
        {"020D020103FFFF45", PHYSLOC_SUCCESS, {"rack1/chassis_u3/power_board/P12V_OC_FAULT", "1/3", "P12V_OC_FAULT-1/3", ""}},
        {"FF010C0103010074", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu1/dimmL1", "1/3/1/L1", "dimm-1/3/1/L1", "r001u03_P1-DIMML1"}},
        // A 0x8D value decodes, but the io renderer has no case for its type.
        {"FFFFFF0103FFFF8D", PHYSLOC_NOT_IMPLEMENTED, {}},
        {"FFFFFFFFFFFFFFFF", PHYSLOC_INVALID_PHYSLOC, {}},
    });
}

// The renderers differ by family: 8D prints as disk_assembly here and is PHYSLOC_NOT_IMPLEMENTED
// in 0202, and a slot's short code is r001i03s05 where 0202 writes r001u03p0i02.
TEST(physlocWorkedValues, textForms0302) {
    // Third byte 21 prints as port2(M0) and connector 0D as corvexM0, the same M0, and the fabric
    // table below pairs these two values. Root ports 0 and 9 share slot 0 and differ in the
    // suffix, pch against pch_uplink.
    expectTexts("0302", {
        {"0005000103010005", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/pcie_slot5", "1/3/0/5", "pcie_slot-1/3/0/5", "r001i03s05"}},
        {"0000000103010005", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/pcie_slot0(pch)", "1/3/0/0(pch)", "pcie_slot-1/3/0/0(pch)", "r001i03s00"}},
        {"FFFF020103FFFF88", PHYSLOC_SUCCESS, {"rack1/chassis_u3/lan2", "1/3/2", "chassis_lan-1/3/2", ""}},
        {"FF00020103FFFF86", PHYSLOC_SUCCESS, {"rack1/chassis_u3/drive_slot2", "1/3/2", "drive_slot-1/3/2", ""}},
        {"FFFFFF0103FFFF8D", PHYSLOC_SUCCESS, {"rack1/chassis_u3/disk_assembly", "1/3", "chassis_disk_assembly-1/3", ""}},
        {"FFFF210103FF0054", PHYSLOC_SUCCESS, {"rack1/chassis_u3/vesk0/quad1/port2(M0)", "1/3/0/1/2(M0)", "vesk_port-1/3/0/1/2(M0)", ""}},
        {"FFFF310103FF0054", PHYSLOC_SUCCESS, {"rack1/chassis_u3/vesk0/quad1/port3(internal)", nullptr, nullptr, ""}},
        {"FFFF0D0103FF0053", PHYSLOC_SUCCESS, {"rack1/chassis_u3/corvexM0", "1/3/M0", "corvex-1/3/M0", ""}},
        {"090000010301008E", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/root_port9/io_slot0(pch_uplink)", nullptr, nullptr, ""}},
        {"000000010301008E", PHYSLOC_SUCCESS, {"rack1/chassis_u3/cpu0/root_port0/io_slot0(pch)", nullptr, nullptr, ""}},
        {"01C4020103FFFF45", PHYSLOC_SUCCESS, {"rack1/chassis_u3/power_board/P12V_OC_FAULT", "1/3", "P12V_OC_FAULT-1/3", ""}},
        {"FFFFFFFFFFFFFFFF", PHYSLOC_INVALID_PHYSLOC, {}},
    });
}

// A pair used in both directions: the port must give the connector and the connector must give the
// same port back, so a row fits only a one-to-one pairing.
struct FabricCase {
    const char* family;
    const char* port;       // a UPI link or vesk port
    const char* connector;  // its connector
};

// In the first row the connector keeps rack 01 and U 03 of the port, takes 05 as third byte and 53
// as type code, and has FF in the hublet and hub places. In the 0302 rows the hub byte 00 stays.
TEST(physlocWorkedValues, fabricPortsAndConnectorsMapBothWays) {
    const FabricCase cases[] = {
        {"0202", "FF00000103000014", "FF00050103FFFF53"},  // socket 0 link 0, eupi 5
        {"0202", "FF00040103010014", "FF00010103FFFF53"},  // socket 1 link 4, eupi 1
        {"0302", "FFFF210103FF0054", "FFFF0D0103FF0053"},  // quad 1 port 2, corvex 13
        {"0302", "FFFF000103FF0054", "FFFF110103FF0053"},  // quad 0 port 0, corvex 17
    };
    for (const FabricCase& c : cases) {
        const physlocLibrary& lib = physlocLibrary::get(c.family);
        physloc_data_t work;
        physloc_t out = 0;
        EXPECT_EQ(lib.fabricConnector(physlocLibrary::value(c.port), &work, &out), PHYSLOC_SUCCESS) << c.port;
        EXPECT_EQ(physlocLibrary::hex(out), c.connector);
        // out still holds the connector at this point. The expected port differs from it, so a
        // helper that reported success without storing a result would fail the next check.
        EXPECT_EQ(lib.fabricPort(physlocLibrary::value(c.connector), &work, &out), PHYSLOC_SUCCESS) << c.connector;
        EXPECT_EQ(physlocLibrary::hex(out), c.port);
    }
}

// A value of the wrong kind, one without a partner and the value of sixteen Fs are refused with
// the same code, PHYSLOC_INVALID_PHYSLOC.
TEST(physlocWorkedValues, fabricHelpersRefuseWhatHasNoCounterpart) {
    // toConnector chooses the helper, true for fabricConnector and false for fabricPort. A value
    // can suit one and not the other: FFFF210103FF0054 maps to a connector above but is refused as
    // input to fabricPort.
    struct Case {
        const char* family;
        bool toConnector;
        const char* value;
        physloc_rtn_t rc;
    };
    const Case cases[] = {
        {"0202", true, "FF01000103000014", PHYSLOC_INVALID_PHYSLOC},   // UPI link 1 has no connector
        {"0202", true, "FF00050103FFFF53", PHYSLOC_INVALID_PHYSLOC},   // not a UPI link
        {"0202", false, "FF00000103000014", PHYSLOC_INVALID_PHYSLOC},  // not a connector
        {"0202", true, "FFFFFFFFFFFFFFFF", PHYSLOC_INVALID_PHYSLOC},
        {"0302", true, "FFFF310103FF0054", PHYSLOC_INVALID_PHYSLOC},   // port wired inside the chassis
        {"0302", false, "FFFF210103FF0054", PHYSLOC_INVALID_PHYSLOC},  // not a connector
        {"0302", true, "0005000103010005", PHYSLOC_INVALID_PHYSLOC},
    };
    for (const Case& c : cases) {
        const physlocLibrary& lib = physlocLibrary::get(c.family);
        physloc_data_t work;
        physloc_t out = 0;
        physloc_rtn_t rc = c.toConnector ? lib.fabricConnector(physlocLibrary::value(c.value), &work, &out)
                                         : lib.fabricPort(physlocLibrary::value(c.value), &work, &out);
        // The return code alone is checked; what a refusing helper leaves in out is not fixed by
        // this test.
        EXPECT_EQ(rc, c.rc) << c.family << " " << c.value;
    }
}

}  // namespace
