// Round trips through the dlopen'ed plug-ins: what libqro requests over a
// spread of coordinates, and one valid record of every type; the fields a
// type's encoding carries come back from decoding, and every text form
// renders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/plugins/physlocLibrary.h"

namespace {

using R = physlocRecord;

// Decodes, re-encodes the decoded record and renders all four forms.
void expectRoundTrip(const physlocLibrary& lib, const physloc_data_t& record, physloc_t value,
                     physloc_data_t* decoded, bool renders = true) {
    // The assertion leaves only this helper, not the calling test. Nothing below makes sense
    // without a decoded record.
    ASSERT_EQ(lib.decode(value, decoded), PHYSLOC_SUCCESS) << lib.family << " " << physlocLibrary::hex(value);
    EXPECT_EQ(decoded->type, record.type) << physlocLibrary::hex(value);
    // Encoding the decoded record, not the original one, checks that the decoder filled in every
    // field the encoder needs, including those the request left unset.
    physloc_t again = 0;
    EXPECT_EQ(lib.encode(decoded, &again), PHYSLOC_SUCCESS) << physlocLibrary::hex(value);
    EXPECT_EQ(again, value) << "decoded record re-encodes to " << physlocLibrary::hex(again);
    for (int format = 0; format < 4; ++format) {
        // The eight bytes past PHYSLOC_STRING_SIZE are guards. They are filled with 0x5A before
        // every call and must still hold it afterwards, so a renderer that writes beyond the
        // promised size is caught. The pattern is below 0x80, so the comparison also holds where
        // char is signed.
        char buffer[PHYSLOC_STRING_SIZE + 8];
        memset(buffer, 0x5A, sizeof(buffer));
        physloc_rtn_t rc = lib.getString(format, value, buffer);
        if (!renders) {
            EXPECT_NE(rc, PHYSLOC_SUCCESS);
            continue;
        }
        EXPECT_EQ(rc, PHYSLOC_SUCCESS) << lib.family << " " << physlocLibrary::hex(value) << " format " << format;
        // The terminator has to lie inside the promised size, since a text that fills it
        // completely would leave callers without an end.
        EXPECT_NE(memchr(buffer, '\0', PHYSLOC_STRING_SIZE), nullptr);
        for (size_t i = PHYSLOC_STRING_SIZE; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 0x5A);
    }
}

// Type codes that stand for the same kind of request but are numbered differently by the two
// families.
struct Requested {
    uint32_t ioSlot, lan, bay, external, backplane;
};

Requested requestedTypes(const physlocLibrary& lib) {
    // The values follow the member order, so reordering the struct would silently swap types. The
    // I/O slot is 3 in both families, while for example the LAN port is 59 in 0202 and 48 in 0302.
    return lib.is0202() ? Requested{3, 59, 56, 69, 64} : Requested{3, 48, 45, 61, 53};
}

// Covers both ends of the byte. Rack 255 must come back as 255 even though its byte then looks
// like an unwritten one in the preset.
const uint8_t kRacks[] = {0, 1, 7, 128, 254, 255};
// Valid positions run from 1 to 42. The refused neighbours 0 and 43 are covered by the
// out-of-range cases.
const uint8_t kUPositions[] = {1, 2, 21, 41, 42};

TEST(physlocRoundTrip, ioSlotsOfEverySlotRowAndRack) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        // Slot rows with their sockets, as the GeoID map gives them.
        std::vector<std::pair<uint8_t, uint8_t>> slots = {{0, 0}, {1, 0}, {2, 0},  {3, 0},  {4, 1},  {5, 0},
                                                          {6, 1}, {7, 1}, {8, 1},  {9, 2},  {10, 2}, {11, 2},
                                                          {12, 3}, {13, 2}, {14, 3}, {15, 3}, {16, 3}};
        // In 0202 two slots can sit on a second socket: slot 6 on socket 1 or 2, and slot 7 on
        // socket 1 or 3. The slot number alone therefore does not determine the socket there.
        if (lib.is0202()) slots.insert(slots.end(), {{6, 2}, {7, 3}});
        for (auto [slot, socket] : slots) {
            if (lib.is0202() && (slot == 4 || slot == 12)) socket = slot == 4 ? 1 : 3;
            for (uint8_t rack : kRacks) {
                for (uint8_t u : kUPositions) {
                    R record(requestedTypes(lib).ioSlot);
                    record.rack(rack).u(u).slot(slot);
                    // A 0302 request leaves the socket unset, and the check on cpu_socket below
                    // then proves that decoding derives it from the slot, for example socket 2 for
                    // slot 9.
                    if (lib.is0202()) record.socket(socket);
                    physloc_t value = 0;
                    ASSERT_EQ(lib.encode(&record.data, &value), PHYSLOC_SUCCESS)
                        << family << " slot " << int(slot) << " socket " << int(socket);
                    physloc_data_t d;
                    expectRoundTrip(lib, record.data, value, &d);
                    EXPECT_EQ(d.rack, rack);
                    EXPECT_EQ(d.u_position, u);
                    EXPECT_EQ(d.slot, slot);
                    EXPECT_EQ(d.cpu_socket, socket) << family << " slot " << int(slot);
                }
            }
        }
    }
}

TEST(physlocRoundTrip, chassisLanPorts) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        // 0202 has functions 0 and 1, and 0302 has 0 to 3. Instance 2 is refused in 0202, as the
        // out-of-range cases show.
        uint8_t last = lib.is0202() ? 1 : 3;
        for (uint8_t function = 0; function <= last; ++function) {
            for (uint8_t rack : kRacks) {
                R record(requestedTypes(lib).lan);
                record.rack(rack).u(42).slot(0).instance(function);
                if (lib.is0202()) record.socket(0);
                physloc_t value = 0;
                ASSERT_EQ(lib.encode(&record.data, &value), PHYSLOC_SUCCESS);
                physloc_data_t d;
                expectRoundTrip(lib, record.data, value, &d);
                EXPECT_EQ(d.instance, function);
                EXPECT_EQ(d.rack, rack);
            }
        }
    }
}

TEST(physlocRoundTrip, internalDriveBaysAndSlots) {
    const physlocLibrary& lib0202 = physlocLibrary::get("0202");
    for (uint8_t bay = 1; bay <= 10; ++bay) {
        // One I/O slot for each socket. Slot 7 is valid on two sockets, so the decoded socket is
        // compared as well.
        for (auto [ioSlot, socket] : {std::pair<uint8_t, uint8_t>{2, 0}, {7, 1}, {9, 2}, {16, 3}}) {
            R record(56);
            // For this type the slot field carries the drive bay and the instance field carries
            // the I/O slot behind which it sits.
            record.rack(3).u(12).socket(socket).slot(bay).instance(ioSlot);
            physloc_t value = 0;
            ASSERT_EQ(lib0202.encode(&record.data, &value), PHYSLOC_SUCCESS);
            physloc_data_t d;
            expectRoundTrip(lib0202, record.data, value, &d);
            EXPECT_EQ(d.slot, bay);
            EXPECT_EQ(d.instance, ioSlot);
            EXPECT_EQ(d.cpu_socket, socket);
        }
    }
    const physlocLibrary& lib0302 = physlocLibrary::get("0302");
    for (uint8_t slot = 0; slot <= 3; ++slot) {
        // In 0302 the drive's own slot, 0 to 3, goes into the slot field and the instance stays 0.
        R record(45);
        record.rack(3).u(12).slot(slot).instance(0);
        physloc_t value = 0;
        ASSERT_EQ(lib0302.encode(&record.data, &value), PHYSLOC_SUCCESS);
        physloc_data_t d;
        expectRoundTrip(lib0302, record.data, value, &d);
        EXPECT_EQ(d.slot, slot);
    }
}

TEST(physlocRoundTrip, externalDrivesBehindEveryControllerSlot) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        for (uint8_t slot = 1; slot <= 16; ++slot) {
            R record(requestedTypes(lib).external);
            // No socket is given in either family, and the encoders must accept that. An explicit
            // bad socket such as 9 is refused in 0202.
            record.rack(1).u(3).slot(slot);
            physloc_t value = 0;
            ASSERT_EQ(lib.encode(&record.data, &value), PHYSLOC_SUCCESS) << family << " slot " << int(slot);
            physloc_data_t d;
            expectRoundTrip(lib, record.data, value, &d);
            EXPECT_EQ(d.slot, slot);
        }
    }
}

TEST(physlocRoundTrip, backplanes) {
    const physlocLibrary& lib0202 = physlocLibrary::get("0202");
    // Boxes 1 and 2 are distinct in 0202 and must survive decoding, whereas box 0 is refused
    // there.
    for (uint8_t box : {1, 2}) {
        R record(64);
        record.rack(1).u(3).socket(0).slot(2).instance(box);
        physloc_t value = 0;
        ASSERT_EQ(lib0202.encode(&record.data, &value), PHYSLOC_SUCCESS);
        physloc_data_t d;
        expectRoundTrip(lib0202, record.data, value, &d);
        EXPECT_EQ(d.instance, box);
    }
    // Every box gives the same disk assembly.
    const physlocLibrary& lib0302 = physlocLibrary::get("0302");
    for (uint8_t box : {0, 1, 7}) {
        R record(53);
        record.rack(1).u(3).slot(5).instance(box);
        physloc_t value = 0;
        ASSERT_EQ(lib0302.encode(&record.data, &value), PHYSLOC_SUCCESS);
        // Neither the box nor slot 5 shows up in the value, only rack 01 and U 03, which is why
        // the decoded instance is not compared.
        EXPECT_EQ(physlocLibrary::hex(value), "FFFFFF0103FFFF8D");
        physloc_data_t d;
        expectRoundTrip(lib0302, record.data, value, &d);
    }
}

// A valid record of a type: common coordinates plus what the type needs.
physloc_data_t validRecord(const physlocLibrary& lib, uint32_t type) {
    R r(type);
    // These defaults suit the types that have no entry below. The overrides run afterwards and
    // replace single fields.
    r.rack(1).u(3).socket(0).hub(0).slot(1).instance(0).link(1).core(5).dimm(1);
    struct Override {
        // The type code in each family. A 0 marks an entry with no counterpart in that family, and
        // it cannot match because the caller counts types from 1.
        uint32_t type0202, type0302;
        // The lambdas in the table capture nothing, so they convert to plain function pointers. An
        // override that needs outside state would not fit.
        void (*apply)(R&);
    };
    static const Override overrides[] = {
        {16, 16, [](R& x) { x.vrm(0x1D8); }},                  // VRM (0302 below)
        {41, 37, [](R& x) { x.instance(24); }},                // rmc_lan
        {56, 0, [](R& x) { x.slot(10).instance(2); }},         // drive bay 10 behind slot 2
        {58, 47, [](R& x) { x.slot(0); }},                     // dvd
        {64, 0, [](R& x) { x.instance(2); }},                  // storage backplane box 2
        {68, 57, [](R& x) { x.slot(1).instance(0xFF); }},      // root port of slot 1
        {69, 61, [](R& x) { x.instance(0xFF); }},              // external drive behind slot 1
        {0, 19, [](R& x) { x.link(12); }},                     // corvex L
        {0, 20, [](R& x) { x.instance(3).link(3); }},          // vesk port quad 3, port 3
    };
    // The number is compared only in the column of the loaded family. Type 57 thus gets the root
    // port settings in 0302 and keeps the defaults in 0202.
    for (const Override& o : overrides) {
        if ((lib.is0202() ? o.type0202 : o.type0302) == type) o.apply(r);
    }
    // Type 16 is in both columns of the table, so 0x1D8 has already been set at this point. This
    // line must come after the loop to replace it with the 0302 identifier.
    if (type == 16 && !lib.is0202()) r.vrm(0x2AB);
    return r.data;
}

TEST(physlocRoundTrip, everyTypeRoundTripsAndRenders) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        // The bound is inclusive, so 0202 runs through types 1 to 69 and 0302 through 1 to 61. A
        // type added to a plug-in is covered only once lastType is raised.
        for (uint32_t type = 1; type <= lib.lastType; ++type) {
            physloc_data_t record = validRecord(lib, type);
            physloc_t value = 0;
            physloc_rtn_t rc = lib.encode(&record, &value);
            if (lib.is0202() && type == 57) {
                // The 1.8-inch drive slot is dispatched to the drive encoder,
                // which has no case for it.
                EXPECT_EQ(rc, PHYSLOC_NOT_IMPLEMENTED);
                continue;
            }
            ASSERT_EQ(rc, PHYSLOC_SUCCESS) << family << " type " << type;
            EXPECT_NE(value, ~0ull);
            physloc_data_t d;
            // The helper's messages print the value but not the requested type, so the trace adds
            // family and type to any failure inside it.
            SCOPED_TRACE(std::string(family) + " type " + std::to_string(type));
            expectRoundTrip(lib, record, value, &d);
        }
    }
}

// Type 6 with instance 0 makes the full round trip in the test above. With instance 1 the encoder
// still succeeds, but the decoder refuses the result, so the shared helper cannot be used here.
TEST(physlocRoundTrip, cpuCoreWithInstanceEncodesButDoesNotDecode) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        physloc_data_t record = R(6).rack(1).u(3).socket(1).core(3).instance(1).data;
        physloc_t value = 0;
        ASSERT_EQ(lib.encode(&record, &value), PHYSLOC_SUCCESS);
        // The shift binds tighter than the mask, so this reads bits 44 to 47. Byte 5 covers bits
        // 40 to 47.
        EXPECT_EQ(value >> 44 & 0xF, 1u) << "instance in the high nibble of byte 5";
        physloc_data_t d;
        EXPECT_EQ(lib.decode(value, &d), PHYSLOC_INVALID_INSTANCE);
        EXPECT_EQ(d.type, 6u) << "the type is stored before the failing check";
        char buffer[PHYSLOC_STRING_SIZE];
        // The text function does not pass on the decoder's PHYSLOC_INVALID_INSTANCE but reports
        // its own code for a value that cannot be decoded.
        EXPECT_EQ(lib.getString(0, value, buffer), PHYSLOC_INVALID_PHYSLOC);
    }
}

// Rows may leave out the last member and then expect the untouched preset. It has to stay last for
// that to work with brace initialization.
struct OutOfRange {
    const char* family;
    const char* what;
    physloc_data_t record;
    physloc_rtn_t rc;
    const char* value = "FFFFFFFFFFFFFF00";  // the preset, plus what was written before the check
};

// Checks the error code and the output together, because a refused request still changes the
// output. The two external drive rows expect FFFFFEFFFFFFFF00: byte 5 is already FE when the check
// fails, while the rack byte is still FF although rack 1 was requested. Moving that check ahead of
// the write would change the expected value.
TEST(physlocRoundTrip, outOfRangeFieldsOfRequestedTypesGiveTheirCodeAndThePreset) {
    const OutOfRange cases[] = {
        {"0202", "I/O slot at U 43", R(3).rack(1).u(43).socket(0).slot(2).data, PHYSLOC_INVALID_U_POSITION},
        {"0202", "I/O slot 17", R(3).rack(1).u(3).socket(3).slot(17).data, PHYSLOC_INVALID_SLOT},
        {"0202", "I/O slot on socket 4", R(3).rack(1).u(3).socket(4).slot(2).data, PHYSLOC_INVALID_SLOT},
        {"0202", "chassis LAN 2", R(59).rack(1).u(3).instance(2).data, PHYSLOC_INVALID_INSTANCE},
        {"0202", "chassis LAN at U 0", R(59).rack(1).u(0).instance(1).data, PHYSLOC_INVALID_U_POSITION},
        {"0202", "drive bay without bay", R(56).rack(1).u(3).socket(0).instance(2).data, PHYSLOC_INVALID_SLOT},
        {"0202", "external drive on socket 9", R(69).rack(1).u(3).socket(9).slot(2).data, PHYSLOC_INVALID_CPU_SOCKET, "FFFFFEFFFFFFFF00"},
        {"0202", "storage backplane box 0", R(64).rack(1).u(3).instance(0).data, PHYSLOC_INVALID_INSTANCE},
        {"0202", "storage backplane at U 255", R(64).rack(1).u(255).instance(1).data, PHYSLOC_INVALID_U_POSITION},
        {"0302", "PCIe slot at U 0", R(3).rack(1).u(0).slot(5).data, PHYSLOC_INVALID_U_POSITION},
        {"0302", "PCIe slot 17", R(3).rack(1).u(3).slot(17).data, PHYSLOC_INVALID_SLOT},
        {"0302", "chassis LAN without instance", R(48).rack(1).u(3).data, PHYSLOC_INVALID_INSTANCE},
        {"0302", "drive slot at U 43", R(45).rack(1).u(43).slot(1).data, PHYSLOC_INVALID_U_POSITION},
        {"0302", "external drive without slot", R(61).rack(1).u(3).data, PHYSLOC_INVALID_SLOT, "FFFFFEFFFFFFFF00"},
        {"0302", "disk assembly at U 0", R(53).rack(1).u(0).data, PHYSLOC_INVALID_U_POSITION},
    };
    for (const OutOfRange& c : cases) {
        const physlocLibrary& lib = physlocLibrary::get(c.family);
        // Zero differs from every expected value, so a call that returned its code without storing
        // anything would be noticed.
        physloc_t value = 0;
        EXPECT_EQ(lib.encode(&c.record, &value), c.rc) << c.family << ": " << c.what;
        EXPECT_EQ(physlocLibrary::hex(value), c.value) << c.family << ": " << c.what;
    }
}

}  // namespace
