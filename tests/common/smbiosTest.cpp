/*
 * Drives the SMBIOS loader, table walk and record decoders with table images built in memory. A
 * fixture test writes an image at the device path of a temporary host root, loads it with
 * SmBiosInit, then asks getSmbiosRecordsByType for one record type at a time and frees the array
 * it gets. The loaded table is shared by the whole process and a second load keeps the first one,
 * so SmBiosDeinit has to come between two images. The later tests call the string lookup and
 * decoders directly, feed in damaged tables, and read the committed sample image.
 */
#include "common/smbios.h"

#include "common/qroHost.h"
#include "common/qroSyslog.h"
#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Copies by iterator range, so zero bytes inside the image are kept; building from a C string
// would stop at the first one.
std::string bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A host root with an SMBIOS device; the table is released after each test.
class SmbiosTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well. The syslog sink outlives the fixture object, and the
    // damage test installs one that refers to a local vector, so it must be taken out here.
    void TearDown() override {
        SmBiosDeinit();
        qroSyslog::setSink(nullptr);
    }
    void writeDevice(const std::string& data) { root.write(SMBIOS_DEVICE_PATH, data); }
    // ASSERT_EQ needs a void function, and its failure returns from this helper only; the calling
    // test carries on.
    void load(const qroSmbiosImage& image) {
        writeDevice(bytes(image.image()));
        ASSERT_EQ(SmBiosInit(), 0);
    }
    // T must be the struct that belongs to the type number, as nothing checks the cast. A failed
    // lookup gives an empty vector, just as no records would.
    template <typename T>
    std::vector<T> records(unsigned type) {
        void* array = nullptr;
        unsigned count = 0;
        std::vector<T> out;
        if (getSmbiosRecordsByType(type, &array, &count) == 0)
            out.assign(static_cast<T*>(array), static_cast<T*>(array) + count);
        free(array);
        return out;
    }

    qroTempHostRoot root;
};

// Fields not set here keep the builder's defaults. The record length test relies on two of them:
// the SKU "SKU1" and a UUID that is present.
qroSmbiosImage::SystemInfo brioSystem() {
    qroSmbiosImage::SystemInfo info;
    info.manufacturer = "TRV";
    info.family = "1590PID02020001";
    return info;
}

// expected is the result of the load and also of the lookup that follows it.
struct LoadCase {
    const char* name;
    std::string data;
    int expected;
};

TEST_F(SmbiosTest, LoadFindsTheAnchorOnlyOnFourByteSteps) {
    qroSmbiosImage image;
    image.systemInfo(brioSystem());
    std::vector<uint8_t> good = image.image();
    // Sixteen bytes keep the anchor at offset 0 but end before the table length, which sits at
    // 0x16 and 0x17.
    std::vector<uint8_t> cutEntry(good.begin(), good.begin() + 0x10);
    // Builder calls change the object they are made on, so each shifted image starts from its own
    // copy.
    const LoadCase cases[] = {
        {"anchor at 0", bytes(good), 0},
        {"anchor at 8", bytes(qroSmbiosImage(image).anchorOffset(8).image()), 0},
        {"anchor at 2", bytes(qroSmbiosImage(image).anchorOffset(2).image()), -1},
        {"anchor at 6", bytes(qroSmbiosImage(image).anchorOffset(6).image()), -1},
        {"no anchor", std::string(64, 'x'), -1},
        {"empty device", "", -1},
        {"entry point cut off", bytes(cutEntry), -1},
        {"only the 64-bit anchor", "_SM3_" + std::string(40, '\0'), -1},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeDevice(c.data);
        EXPECT_EQ(SmBiosInit(), c.expected);
        void* array = nullptr;
        // A null count is accepted. After a failed load there must be no table left to walk, hence
        // the same -1.
        EXPECT_EQ(getSmbiosRecordsByType(1, &array, nullptr), c.expected);
        free(array);
        // Without the release, the next SmBiosInit would keep this table and return 0 even for a
        // bad image.
        SmBiosDeinit();
    }
}

TEST_F(SmbiosTest, MissingDeviceFails) {
    EXPECT_EQ(SmBiosInit(), -1);
}

// A FIFO (or a directory) in the device's place is no SMBIOS, and opening
// it does not block.
TEST_F(SmbiosTest, FifoOrDirectoryInTheDevicesPlaceFails) {
    // mkfifo does not create parent directories.
    root.mkdirs("/vmfs/devices/char/mem");
    ASSERT_EQ(mkfifo(root.path(SMBIOS_DEVICE_PATH).c_str(), 0600), 0);
    // The FIFO has no writer, so a plain blocking open would hang the test here instead of failing
    // it.
    EXPECT_EQ(SmBiosInit(), -1);
    // The name has to be free before a directory can take it.
    unlink(root.path(SMBIOS_DEVICE_PATH).c_str());
    root.mkdirs(SMBIOS_DEVICE_PATH);
    EXPECT_EQ(SmBiosInit(), -1);
}

TEST_F(SmbiosTest, SecondLoadKeepsTheFirstTable) {
    load(qroSmbiosImage().systemInfo(brioSystem()));
    // An empty device fails to load on its own, so the 0 and the one record below can only come
    // from the table already held.
    writeDevice("");
    EXPECT_EQ(SmBiosInit(), 0);
    ASSERT_EQ(records<DmiSystemInfo>(1).size(), 1u);
}

TEST_F(SmbiosTest, WalkAfterReleaseFailsAndReloadWorks) {
    load(qroSmbiosImage().systemInfo(brioSystem()));
    SmBiosDeinit();
    // Both outputs start with junk to show that a failing lookup clears them and does not just
    // leave them alone.
    void* array = reinterpret_cast<void*>(1);
    unsigned count = 7;
    EXPECT_EQ(getSmbiosRecordsByType(1, &array, &count), -1);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(SmBiosInit(), 0);
    EXPECT_EQ(records<DmiSystemInfo>(1).size(), 1u);
}

// length goes into the record's length byte; the rest is what the decoder should give at that
// length. Fields arrive in groups: the manufacturer is there at 8, the UUID by 25, and the family
// and real SKU only at 27.
struct SystemInfoCase {
    int length;
    const char* manufacturer;
    const char* sku;
    const char* family;
    bool hasUuid;
};

TEST_F(SmbiosTest, SystemInfoFieldsFollowTheRecordLength) {
    const SystemInfoCase cases[] = {
        {27, "TRV", "SKU1", "1590PID02020001", true},
        {26, "TRV", ".", "", true},
        {25, "TRV", ".", "", true},
        {8, "TRV", "", "", false},
        {6, "", "", "", false},
    };
    for (const SystemInfoCase& c : cases) {
        SCOPED_TRACE(c.length);
        qroSmbiosImage::SystemInfo info = brioSystem();
        info.length = c.length;
        load(qroSmbiosImage().systemInfo(info));
        std::vector<DmiSystemInfo> got = records<DmiSystemInfo>(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].recordType, 1);
        EXPECT_EQ(got[0].recordLength, c.length);
        EXPECT_EQ(got[0].handle, 0x0100);
        EXPECT_STREQ(got[0].manufacturer, c.manufacturer);
        EXPECT_STREQ(got[0].skuNumber, c.sku);
        EXPECT_STREQ(got[0].family, c.family);
        // The UUID is decoded to text, so an empty string means the record was too short to hold
        // one.
        EXPECT_EQ(got[0].uuid[0] != '\0', c.hasUuid);
        SmBiosDeinit();
    }
}

TEST_F(SmbiosTest, UuidTextIsLittleEndianUnlessTheMarkerSaysOtherwise) {
    qroSmbiosImage::SystemInfo info = brioSystem();
    // The first three numbers are stored low byte first: 33 22 11 00 prints as 00112233 and 77 66
    // as 6677. The last eight bytes print in stored order.
    const uint8_t little[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    memcpy(info.uuid, little, 16);
    qroSmbiosImage image;
    image.systemInfo(info);
    // Bytes 6-7 read 0xD011 little-endian: the three numbers are big-endian.
    const uint8_t big[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x11, 0xD0,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    memcpy(info.uuid, big, 16);
    // Adds a second type 1 record. The first one kept its own copy of the UUID, so info can be
    // reused.
    image.systemInfo(info);
    load(image);
    std::vector<DmiSystemInfo> got = records<DmiSystemInfo>(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].uuid, "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_STREQ(got[1].uuid, "00112233-4455-11d0-8899-aabbccddeeff");
}

TEST_F(SmbiosTest, SlotsDecodeInTableOrderAndOldRecordsHaveNoAddress) {
    // The two numbers after each address are the record length and the slot id. Segment, bus and
    // device/function take bytes 13 to 16, so a 13-byte record ends just before them and reads 0
    // although the builder was given bus 5e.
    load(qroSmbiosImage()
             .systemInfo(brioSystem())
             .slot("PCIe Slot 1 r001u05p0i01", "0000:3b:00.0", 17, 1)
             .slot("Old Slot", "0000:5e:00.0", 13, 2)
             .slot("PCIe Slot 3 r001u05p1i03", "0001:af:1f.7", 19, 3));
    std::vector<DmiSystemSlot> got = records<DmiSystemSlot>(9);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_STREQ(got[0].designation, "PCIe Slot 1 r001u05p0i01");
    EXPECT_EQ(got[0].id, 1);
    EXPECT_EQ(got[0].type, 0xB6);
    EXPECT_EQ(got[0].characteristics1, 0x0C);
    EXPECT_EQ(got[0].segmentGroupNum, 0);
    EXPECT_EQ(got[0].busNum, 0x3b);
    EXPECT_EQ(got[0].devFuncNum, 0);
    EXPECT_STREQ(got[1].designation, "Old Slot");
    EXPECT_EQ(got[1].recordLength, 13);
    EXPECT_EQ(got[1].segmentGroupNum, 0);
    EXPECT_EQ(got[1].busNum, 0);
    EXPECT_EQ(got[1].devFuncNum, 0);
    EXPECT_EQ(got[2].segmentGroupNum, 1);
    EXPECT_EQ(got[2].busNum, 0xaf);
    // Device and function share a byte, device in the upper five bits: 0x1f * 8 + 7 = 0xff.
    EXPECT_EQ(got[2].devFuncNum, 0xff);
}

// In a type 41 record the top bit of the device type byte is the enabled flag and the low seven
// bits are the type, so a stored 0x85 has to decode as 5.
TEST_F(SmbiosTest, OnboardDevicesDropTheStatusBit) {
    load(qroSmbiosImage().onboardDevice("Onboard LAN r001u05p0i00", "0000:1a:00.3", 5, 2));
    std::vector<DmiOnboardDevicesEx> got = records<DmiOnboardDevicesEx>(41);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].designation, "Onboard LAN r001u05p0i00");
    EXPECT_EQ(got[0].deviceType, 5);
    EXPECT_EQ(got[0].deviceTypeInstance, 2);
    EXPECT_EQ(got[0].busNum, 0x1a);
    EXPECT_EQ(got[0].devFuncNum, 3);
}

TEST_F(SmbiosTest, TypesWithoutRecordsOrWithoutLayoutFail) {
    // The table does hold a type 2 record, so its lookup fails for want of a layout and not for
    // want of a record.
    qroSmbiosImage::Record baseboard;
    baseboard.type = 2;
    baseboard.body = {1, 0, 0, 0};
    baseboard.strings = {"Board"};
    load(qroSmbiosImage().systemInfo(brioSystem()).raw(baseboard));
    // 9 and 41 have a layout but no record here. 300 does not fit the one-byte record type; cut to
    // eight bits it would become 44.
    for (unsigned type : {9u, 41u, 2u, 300u}) {
        SCOPED_TRACE(type);
        void* array = reinterpret_cast<void*>(1);
        unsigned count = 5;
        EXPECT_EQ(getSmbiosRecordsByType(type, &array, &count), -1);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(SmbiosTest, StringsAreCutToTheirFieldsAndCleanedInPlace) {
    qroSmbiosImage::SystemInfo info = brioSystem();
    info.manufacturer = std::string(100, 'M');
    // A hex escape takes in every hex digit that follows, so \x01 ends here only because N is not
    // one. Each control byte turns into one dot, which leaves the text length unchanged.
    info.productName = "Bad\x01Name\x7F";
    info.family = std::string(70, 'F');
    load(qroSmbiosImage().systemInfo(info).slot(std::string(200, 'S'), "0000:3b:00.0"));
    std::vector<DmiSystemInfo> sys = records<DmiSystemInfo>(1);
    ASSERT_EQ(sys.size(), 1u);
    // Manufacturer and family keep 63 characters and the slot designation 127, which leaves room
    // for the terminator in fields of 64 and 128 bytes.
    EXPECT_EQ(std::string(sys[0].manufacturer), std::string(63, 'M'));
    EXPECT_EQ(std::string(sys[0].family), std::string(63, 'F'));
    EXPECT_STREQ(sys[0].productName, "Bad.Name.");
    std::vector<DmiSystemSlot> slots = records<DmiSystemSlot>(9);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(std::string(slots[0].designation), std::string(127, 'S'));
}

TEST(smbiosString, LookupByNumber) {
    // Formatted area of 6 bytes, then "one", "t\x02o", end of set.
    uint8_t record[] = {9, 6, 0, 0, 1, 2, 'o', 'n', 'e', 0, 't', 2, 'o', 0, 0};
    // Strings are numbered from 1. Number 0 and numbers past the last string both give
    // "Undefined".
    EXPECT_STREQ(_toString(record, 6, 0), "Undefined");
    EXPECT_STREQ(_toString(record, 6, 1), "one");
    EXPECT_STREQ(_toString(record, 6, 3), "Undefined");
    EXPECT_STREQ(_toString(record, 6, 0x101), "one");  // low 8 bits
    // This lookup is what writes the dot checked below, so the order matters and the array cannot
    // be const. The string starts at 6 + 4 = 10, after "one" and its zero, which puts the control
    // byte at index 11.
    EXPECT_STREQ(_toString(record, 6, 2), "t.o");
    EXPECT_EQ(record[11], '.');  // cleaned in the table itself
    // A record without strings: the two zero bytes that close the set follow the formatted area at
    // once.
    uint8_t empty[] = {9, 4, 0, 0, 0, 0};
    EXPECT_STREQ(_toString(empty, 4, 1), "Undefined");
}

TEST(smbiosDecode, NullArgumentsFail) {
    uint8_t record[] = {9, 4, 0, 0, 0, 0};
    // Left uninitialised on purpose: the decoder has to refuse the null record before it matters.
    DmiSystemSlot slot;
    EXPECT_EQ(DmiSystemSlot_Decode(nullptr, record, 0), -1);
    EXPECT_EQ(DmiSystemSlot_Decode(&slot, nullptr, 0), -1);
    EXPECT_EQ(DmiSystemInfo_decode(nullptr, record, 0), -1);
    EXPECT_EQ(DmiOnboardDevicesEx_decode(nullptr, record, 0), -1);
    void* array = nullptr;
    // A count of 0 and a type without a layout are both refused, and array stays null.
    EXPECT_EQ(allocMemForRecords(9, &array, 0), -1);
    EXPECT_EQ(allocMemForRecords(2, &array, 3), -1);
    EXPECT_EQ(array, nullptr);
}

// Damaged tables: the walk keeps to the bytes read and decodes the records
// that lie wholly inside them.
struct DamageCase {
    const char* name;
    std::vector<uint8_t> image;
    size_t slots;     // type-9 records still decoded
    bool reported;    // a damage line reaches syslog
};

// Takes the image by value, so the caller's builder keeps its end-of-table record. Here that
// record is left out, so the tail follows the last real record directly, and the declared length
// is raised to cover it; otherwise the tail would lie outside the table.
std::vector<uint8_t> withTail(qroSmbiosImage image, const std::vector<uint8_t>& tail, int declaredExtra = 0) {
    image.endOfTable(false);
    std::vector<uint8_t> img = image.image();
    std::vector<uint8_t> table = image.table();
    // Relies on the table being the last thing in the image.
    img.insert(img.end(), tail.begin(), tail.end());
    size_t length = table.size() + tail.size() + declaredExtra;
    // The length is a 16-bit field, low byte first, at 0x16 of an entry point that starts at
    // offset 0.
    img[0x16] = static_cast<uint8_t>(length & 0xFF);
    img[0x17] = static_cast<uint8_t>(length >> 8);
    return img;
}

TEST_F(SmbiosTest, DamagedTablesStayInsideTheData) {
    qroSmbiosImage two;
    two.slot("Slot A", "0000:3b:00.0").slot("Slot B", "0000:5e:00.0");
    std::vector<uint8_t> full = two.image();
    // A declared length beyond the data is not reported as damage, nor is a short record that is
    // properly closed. A record whose strings lack their end is still decoded if its formatted
    // area is whole. A length byte below the four-byte header or past the table stops the walk.
    const DamageCase cases[] = {
        {"well formed", full, 2, false},
        {"declared length past the data", qroSmbiosImage(two).tableLengthOverride(0xFFFF).image(), 2, false},
        {"cut inside the second record", std::vector<uint8_t>(full.begin(), full.end() - 20), 1, true},
        {"string set without its end", withTail(two, {9, 17, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}),
         2, true},
        {"short slot record at the end", withTail(two, {9, 5, 0, 0, 1, 'x', 0, 0}), 3, false},
        {"slot record of only a header", withTail(two, {9, 4, 0, 0, 0, 0}), 3, false},
        {"short on-board record at the end", withTail(two, {41, 6, 0, 0, 1, 0x85, 'y', 0, 0}), 2, false},
        {"length byte below the header", withTail(two, {9, 2, 0, 0, 0, 0, 9, 17}), 2, true},
        {"length byte past the table", withTail(two, {9, 200, 0, 0, 0, 0}), 2, true},
        {"table starts past the data", [&] {
             std::vector<uint8_t> v = full;
             // Byte 5 is the entry point's own length. At 0xF0 (240) in an image cut to 0x40 (64)
             // bytes, it places the table beyond the data.
             v[5] = 0xF0;
             return std::vector<uint8_t>(v.begin(), v.begin() + 0x40);
         }(),
         0, false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // Holds a reference to this round's vector. It is installed before the load, so lines from
        // the load and from the walks are counted together.
        qroSyslog::setSink([&](int, const std::string& text) { lines.push_back(text); });
        writeDevice(bytes(c.image));
        // Damage does not fail the load; it shows up when the table is walked.
        ASSERT_EQ(SmBiosInit(), 0);
        std::vector<DmiSystemSlot> slots = records<DmiSystemSlot>(9);
        EXPECT_EQ(slots.size(), c.slots);
        if (!slots.empty()) {
            EXPECT_STREQ(slots[0].designation, "Slot A");
        }
        records<DmiOnboardDevicesEx>(41);
        records<DmiSystemInfo>(1);
        // Three lookups walk the same damaged table, yet one line is expected: damage is reported
        // once per load.
        EXPECT_EQ(lines.size(), c.reported ? 1u : 0u);
        SmBiosDeinit();
    }
}

TEST_F(SmbiosTest, ShortRecordsReadNothingPastTheirLength) {
    // Fields beyond the length byte come back 0; the designation string is
    // still found after the short formatted area.
    qroSmbiosImage image;
    // Header and body make six bytes, so the byte after them is the T of "Tiny". A decoder that
    // ignored the length would return it as the bus data width.
    image.raw({9, {1, 0xB6}, {"Tiny"}, -1});
    // Five bytes in all; the D of "Dev" sits where the device type would be.
    image.raw({41, {1}, {"Dev"}, -1});
    load(image);
    std::vector<DmiSystemSlot> slots = records<DmiSystemSlot>(9);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_STREQ(slots[0].designation, "Tiny");
    EXPECT_EQ(slots[0].type, 0xB6);
    EXPECT_EQ(slots[0].busDataWidth, 0);
    EXPECT_EQ(slots[0].id, 0);
    std::vector<DmiOnboardDevicesEx> devs = records<DmiOnboardDevicesEx>(41);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_STREQ(devs[0].designation, "Dev");
    EXPECT_EQ(devs[0].deviceType, 0);
    EXPECT_EQ(devs[0].busNum, 0);
}

TEST_F(SmbiosTest, PrintListsEverySlot) {
    load(qroSmbiosImage().slot("PCIe Slot 1", "0000:3b:00.0", 17, 1));
    std::vector<DmiSystemSlot> slots = records<DmiSystemSlot>(9);
    testing::internal::CaptureStdout();
    DmiSystemSlot_Print(slots.data(), 1);
    DmiSystemSlot_Print(slots.data(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // A match at 0 means the header is the very first output. Records are numbered from 1 in
    // print.
    EXPECT_EQ(out.find("System Slot record #1  (Type 9)\n   Handle              : 0x0100\n"), 0u);
    EXPECT_NE(out.find("   designation         : PCIe Slot 1\n"), std::string::npos);
    EXPECT_NE(out.find("   busNum              : 0x3b\n   devFuncNum          : 0x0\n\n"), std::string::npos);
}

} // namespace

namespace {

// The committed image of the sample host reads as the generator wrote it.
TEST(smbiosSample, SampleHostImage) {
    // A copy of the sample's table, so nothing is written into the tree.
    qroTempHostRoot scratch;
    std::ifstream image(std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/vmfs/devices/char/mem/smbios",
                        std::ios::binary);
    // If the sample cannot be opened the copy is empty, and the load below fails.
    scratch.write("/vmfs/devices/char/mem/smbios", std::string(std::istreambuf_iterator<char>(image), {}));
    ASSERT_EQ(SmBiosInit(), 0);
    void* array = nullptr;
    unsigned count = 0;
    ASSERT_EQ(getSmbiosRecordsByType(1, &array, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(static_cast<DmiSystemInfo*>(array)->family, "1590PID02020001");
    EXPECT_STREQ(static_cast<DmiSystemInfo*>(array)->manufacturer, "TRV");
    // Each lookup hands out a new array, so this one is freed before the pointer is reused.
    free(array);
    ASSERT_EQ(getSmbiosRecordsByType(9, &array, &count), 0);
    EXPECT_EQ(count, 9u);
    free(array);
    ASSERT_EQ(getSmbiosRecordsByType(41, &array, &count), 0);
    EXPECT_EQ(count, 2u);
    free(array);
    // A plain TEST has no TearDown, so the table would otherwise stay loaded for the next test in
    // this process.
    SmBiosDeinit();
}

} // namespace
