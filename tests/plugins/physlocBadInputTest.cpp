// Whatever a caller passes: any 64-bit value, any field byte, bad formats,
// null pointers, small buffers. The plug-ins answer with one of their codes,
// keep their texts inside the buffer, and every value that decodes renders.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "tests/plugins/physlocLibrary.h"

namespace {

// Drives the plug-ins 0202 and 0302 through the function pointers of physlocLibrary with input
// that ranges from valid to senseless. Decoding takes its values from sweepValues, rendering
// writes into a GuardedBuffer whose untouched bytes are checked afterwards, and encoding starts
// from a good record with one byte overwritten. The large sweeps use fatal assertions, so the
// first bad value ends the test instead of flooding the output.
constexpr size_t kGuard = 64;
// Differs from zero, so a terminator found in the buffer was written by the library and was not
// there before.
constexpr unsigned char kFill = 0xA5;

// A 64-byte text buffer with guard bytes behind it.
struct GuardedBuffer {
    unsigned char bytes[PHYSLOC_STRING_SIZE + kGuard];
    GuardedBuffer() { memset(bytes, kFill, sizeof(bytes)); }
    char* text() { return reinterpret_cast<char*>(bytes); }
    // Starts at the guard by default. A lower start widens the check: 0 demands that the whole
    // buffer is untouched, and a renderer's size demands it for everything past that size.
    bool guardIntact(size_t from = PHYSLOC_STRING_SIZE) const {
        for (size_t i = from; i < sizeof(bytes); ++i) {
            if (bytes[i] != kFill) return false;
        }
        return true;
    }
    bool terminatedWithin(size_t size) const { return memchr(bytes, '\0', size) != nullptr; }
};

// The value kinds of the sweep: base patterns with one byte run through all
// 256 values.
std::vector<physloc_t> sweepValues() {
    const physloc_t bases[] = {0x0000000103000000ull, 0xFFFFFF0103FFFF00ull, 0x0000000103010000ull,
                               0xFF00000103010000ull, 0x0D05000103000000ull, 0xFFFFFFFFFFFFFF00ull};
    std::vector<physloc_t> values;
    for (physloc_t base : bases) {
        // Byte 0 is left out because the decode sweep runs it through its 256 values itself.
        for (int byte = 1; byte < 8; ++byte) {
            for (unsigned v = 0; v < 256; ++v) {
                // Clears one byte and puts v there: byte 3 and v 0x32 turn 0x0000000103000000 into
                // 0x0000000132000000. The cast must come before the shift, as v has 32 bits and
                // the shift goes up to 56.
                values.push_back((base & ~(0xFFull << (8 * byte))) | ((physloc_t)v << (8 * byte)));
            }
        }
    }
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20240517);
    for (int i = 0; i < 4000; ++i) values.push_back(random());
    return values;
}

bool codeOf(int rc) { return rc >= 0 && rc <= 18; }

TEST(physlocBadInput, anyValueDecodesToACodeAndDecodedValuesRender) {
    // Six bases times 7 bytes times 256, plus 4000 random values, make 14752; with 256 low bytes
    // each, that is about 3.8 million decodes per family.
    const std::vector<physloc_t> values = sweepValues();
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        size_t decoded = 0;
        for (unsigned code = 0; code < 256; ++code) {
            for (physloc_t base : values) {
                physloc_t value = (base & ~0xFFull) | code;
                physloc_data_t record;
                physloc_rtn_t rc = lib.decode(value, &record);
                ASSERT_TRUE(codeOf(rc)) << family << " " << physlocLibrary::hex(value);
                if (rc != PHYSLOC_SUCCESS) continue;
                ++decoded;
                ASSERT_GE(record.type, 1u);
                ASSERT_LE(record.type, lib.lastType);
                for (int format = 0; format < 4; ++format) {
                    GuardedBuffer buffer;
                    physloc_rtn_t text = lib.getString(format, value, buffer.text());
                    // Checked before the code is compared, since a renderer that gives up must not
                    // have written past the buffer either.
                    ASSERT_TRUE(buffer.guardIntact()) << family << " " << physlocLibrary::hex(value);
                    // 0x8D values of libloc0202 decode to a type its io
                    // renderer has no case for.
                    physloc_rtn_t expected = lib.is0202() && code == 0x8D ? PHYSLOC_NOT_IMPLEMENTED : PHYSLOC_SUCCESS;
                    ASSERT_EQ(text, expected) << family << " " << physlocLibrary::hex(value) << " format " << format;
                    if (text == PHYSLOC_SUCCESS) {
                        ASSERT_TRUE(buffer.terminatedWithin(PHYSLOC_STRING_SIZE));
                    }
                }
            }
        }
        // Without this, a library that refused every value would pass the loop with nothing
        // rendered.
        EXPECT_GT(decoded, 0u);
    }
}

TEST(physlocBadInput, valuesOutsideTheRulesAreInvalid) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        for (physloc_t value : {~0ull, 0ull, 0x0000000103000001ull, 0x0000000103000020ull, 0x00000001030000FFull,
                                0x0000000103000004ull}) {
            physloc_data_t record;
            EXPECT_EQ(lib.decode(value, &record), PHYSLOC_INVALID_PHYSLOC) << family << physlocLibrary::hex(value);
            GuardedBuffer buffer;
            EXPECT_EQ(lib.getString(0, value, buffer.text()), PHYSLOC_INVALID_PHYSLOC);
        }
    }
}

TEST(physlocBadInput, formatsOutOfRangeLeaveTheBufferAlone) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        for (int format : {-1, 4, 5, 100, INT_MAX, INT_MIN}) {
            GuardedBuffer buffer;
            EXPECT_EQ(lib.getString(format, 0x0002000103000005ull, buffer.text()), PHYSLOC_NOT_IMPLEMENTED);
            // Counting from 0 covers the text area too: not even a terminator may be written.
            EXPECT_TRUE(buffer.guardIntact(0)) << "format " << format;
            // The format is judged before the pointer, or null would give the bad pointer code
            // here.
            EXPECT_EQ(lib.getString(format, 0x0002000103000005ull, nullptr), PHYSLOC_NOT_IMPLEMENTED);
        }
    }
}

TEST(physlocBadInput, nullBuffersAreRefused) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        physloc_t io = lib.is0202() ? 0x0002000103000005ull : 0x0005000103010005ull;
        for (int format = 0; format < 4; ++format) {
            EXPECT_EQ(lib.getString(format, io, nullptr), PHYSLOC_BAD_POINTER) << family << " format " << format;
        }
        physloc_data_t record;
        ASSERT_EQ(lib.decode(io, &record), PHYSLOC_SUCCESS);
        // The category is the upper half of a value's low byte. 2 is left out; both families
        // refuse the value ending in 20 in the test of invalid values.
        for (uint8_t category : {0, 1, 3, 4, 5, 6, 7, 8}) {
            EXPECT_EQ(lib.render(category, 0, 64, "%u", nullptr, record), PHYSLOC_BAD_POINTER);
            char buffer[8];
            EXPECT_EQ(lib.render(category, 0, 8, nullptr, buffer, record), PHYSLOC_BAD_POINTER);
            // Both pointers are good here, so only the size is wrong: zero or less leaves no room
            // even for a terminator.
            EXPECT_EQ(lib.render(category, 0, 0, "%u", buffer, record), PHYSLOC_CANNOT_EXECUTE);
            EXPECT_EQ(lib.render(category, 0, -5, "%u", buffer, record), PHYSLOC_CANNOT_EXECUTE);
        }
        for (const char* decoder : {"physloc_decode_geoid_src", "physloc_decode_cpu_src", "physloc_decode_pdh_src",
                                    "physloc_decode_power_src", "physloc_decode_fabric_src",
                                    "physloc_decode_platform_src", "physloc_decode_memory_src",
                                    "physloc_decode_io_src"}) {
            EXPECT_EQ(lib.symbol<physlocLibrary::Decoder>(decoder)(io, nullptr), PHYSLOC_BAD_POINTER) << decoder;
        }
    }
}

// Renderers called directly with every size below 64 stay inside it, also
// where they append "(pch)", "(box2)", "/iupi5" or a port label.
TEST(physlocBadInput, renderersStayInsideTheSizeTheyAreGiven) {
    struct Case {
        const char* family;
        const char* value;
    };
    const Case cases[] = {
        {"0202", "0000000103000005"}, {"0202", "FF02090103000086"}, {"0202", "FF00000103000014"},
        {"0202", "FF00050103FFFF53"}, {"0202", "FF010C0103010074"}, {"0302", "0000000103010005"},
        {"0302", "FFFF210103FF0054"}, {"0302", "090000010301008E"}, {"0302", "FFFF0D0103FF0053"},
    };
    for (const Case& c : cases) {
        const physlocLibrary& lib = physlocLibrary::get(c.family);
        physloc_t value = physlocLibrary::value(c.value);
        physloc_data_t record;
        ASSERT_EQ(lib.decode(value, &record), PHYSLOC_SUCCESS) << c.value;
        // A low byte of 0x86 gives category 8, and 0x14 gives 1.
        uint8_t category = (uint8_t)(value & 0xFF) >> 4;
        // The long path of the record's type, as physloc_get_string picks it.
        GuardedBuffer full;
        ASSERT_EQ(lib.getString(0, value, full.text()), PHYSLOC_SUCCESS);
        for (int size = 1; size < PHYSLOC_STRING_SIZE; ++size) {
            for (int format = 0; format < 3; ++format) {
                GuardedBuffer buffer;
                const char* fmt = "rack%u/chassis_u%u/cpu%u/x%u/y%u/z%u/%u";
                // The format must suit the arguments the renderer passes, as with printf: a number
                // read through %s would be taken as an address. Hence the separate choices for
                // category 5 of 0302, where type 19 takes a letter, and for the DIMM letter of
                // category 7.
                if (category == 5 && !lib.is0202()) fmt = record.type == 19 ? "%u/%u/%c%u" : "%u/%u/%u/%u/%u(%s)";
                if (category == 7) fmt = "rack%u/chassis_u%u/cpu%u/dimm%c%u";
                physloc_rtn_t rc = lib.render(category, format, size, fmt, buffer.text(), record);
                ASSERT_EQ(rc, PHYSLOC_SUCCESS) << c.value << " size " << size;
                // Size 10 must leave bytes 10 to 127 untouched, not just the guard behind byte 63.
                // Text cut short this way still counts as success.
                ASSERT_TRUE(buffer.guardIntact((size_t)size)) << c.value << " size " << size << " format " << format;
                ASSERT_TRUE(buffer.terminatedWithin((size_t)size)) << c.value << " size " << size;
            }
        }
    }
}

TEST(physlocBadInput, anyFieldByteOfAnyTypeEncodesToACode) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        for (uint32_t type = 0; type <= lib.lastType + 2; ++type) {
            // Offsets 4 to 13 are the one-byte fields from rack to instance; the type before them
            // and vrm_id at 16 keep what the builder gave them.
            for (size_t field = 4; field < 14; ++field) {
                for (unsigned v = 0; v < 256; ++v) {
                    // Built anew each round, so that a single byte differs from the starting
                    // record.
                    physloc_data_t record = physlocRecord(type).rack(1).u(3).socket(0).slot(1).instance(0).link(1).data;
                    reinterpret_cast<unsigned char*>(&record)[field] = (unsigned char)v;
                    physloc_t value = 0;
                    physloc_rtn_t rc = lib.encode(&record, &value);
                    ASSERT_TRUE(codeOf(rc)) << family << " type " << type;
                    // An unknown type still writes the output: value was 0 before the call and
                    // must now be all ones with a zero low byte.
                    if (type == 0 || type > lib.lastType) {
                        ASSERT_EQ(rc, PHYSLOC_NOT_IMPLEMENTED);
                        ASSERT_EQ(value, 0xFFFFFFFFFFFFFF00ull);
                    }
                    // Success never yields "no location".
                    if (rc == PHYSLOC_SUCCESS) {
                        ASSERT_NE(value, ~0ull) << family << " type " << type;
                    }
                }
            }
        }
    }
}

TEST(physlocBadInput, typesFarOutOfRangeAreNotImplemented) {
    for (const char* family : {"0202", "0302"}) {
        const physlocLibrary& lib = physlocLibrary::get(family);
        // 256 would turn into 0 if cut to a byte, and the last two would be negative if read as
        // signed, so a range check in the wrong width or sign shows up here.
        for (uint32_t type : {70u, 255u, 256u, 0x80000000u, 0xFFFFFFFFu}) {
            physloc_data_t record = physlocRecord(type).rack(1).u(3).data;
            physloc_t value = 0;
            EXPECT_EQ(lib.encode(&record, &value), PHYSLOC_NOT_IMPLEMENTED) << type;
            EXPECT_EQ(value, 0xFFFFFFFFFFFFFF00ull);
        }
    }
}

}  // namespace
