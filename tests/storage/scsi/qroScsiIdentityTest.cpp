/*
 * Feeds the identity functions canned replies and checks what each one makes of them. A test
 * registers a reply in qroFakeSgIo under the leading bytes of a command block, calls a function
 * with kFd, then compares the result or the requests the fake recorded. A later answer for the
 * same bytes replaces the earlier one, so one test can walk through good, short and malformed
 * replies in turn. Functions that read sysfs get their files from a qroTempHostRoot instead. The
 * last two tests share one table of commands, first to check the exact request sent and then the
 * result for each kind of failure.
 */
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/scsi/qroScsiIdentity.h"
#include "storage/scsi/qroScsiInfo.h"

#include "qroScsiTestSupport.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using namespace qroScsiTest;
using std::string;

// Only handed through to the functions under test; no test here opens a device for it.
constexpr int kFd = 5;

// These are prefixes, not whole command blocks. The second byte separates a standard inquiry
// (0x00) from a VPD request (0x01), and the VPD prefixes need the page code as well, or pages 80h
// and B1h would share one reply.
const qroBytes kInquiry = {0x12, 0x00};
const qroBytes kVpd80 = {0x12, 0x01, 0x80};
const qroBytes kVpdB1 = {0x12, 0x01, 0xB1};
const qroBytes kModeSense10 = {0x5A};
const qroBytes kModeSense6 = {0x1A};
const qroBytes kCapacity10 = {0x25};
const qroBytes kCapacity16 = {0x9E};
const qroBytes kDefects = {0x37};
// The prefix has to run to byte 14, where the ATA command code sits (0xEC, IDENTIFY DEVICE); the
// bytes before it describe the transfer and do not name the command.
const qroBytes kIdentify = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC};

// A standard inquiry reply: vendor, product and revision at 8, 16 and 32,
// the serial number at 36.
qroBytes inquiry(std::uint8_t additionalLength, size_t transferred) {
    // The two arguments are independent, so a test can let the length the device claims disagree
    // with the bytes that arrive. 56 bytes is exactly where the 20-character serial at offset 36
    // ends.
    qroBytes b = bytesAt(56, {{4, additionalLength}});
    b = withText(b, 8, "  ABC   ");
    b = withText(b, 16, "ST4000NM0035    TN05");
    b = withText(b, 36, "ZC1234567890ABCDEFGH");
    b.resize(transferred);
    return b;
}

TEST(ScsiIdentityTest, IdentifyInfoCopiesTheWholeInquiryData) {
    qroFakeSgIo sg;
    // The shortest standard inquiry: ADDITIONAL LENGTH 31, 36 bytes.
    sg.answer(kInquiry, qroSgIoReply::ok(inquiry(31, 36)));
    char* data = get_identify_info(kFd);
    ASSERT_NE(data, nullptr);
    qroBytes expected = inquiry(31, 36);
    EXPECT_EQ(0, memcmp(data, expected.data(), 36));
    // One byte past the 36 transferred is readable and zero, so the buffer ends in a terminator.
    EXPECT_EQ(data[36], 0);
    // Padding is trimmed on both sides: "  ABC   " becomes "ABC", and the 16-byte product field
    // loses its four trailing spaces.
    EXPECT_EQ(take(inq_parse_vendor(data)), "ABC");
    EXPECT_EQ(take(inq_parse_prodID(data)), "ST4000NM0035");
    EXPECT_EQ(take(inq_parse_rev(data, 4)), "TN05") << "all four revision bytes";
    // Eight bytes from offset 32 would reach 40, but ADDITIONAL LENGTH 31 ends the data at 36, so
    // four characters are left.
    EXPECT_EQ(take(inq_parse_rev(data, 8)), "TN05") << "nothing past the data";
    EXPECT_EQ(inq_parse_type(data), 0);
    free(data);

    sg.answer(kInquiry, qroSgIoReply::ok(inquiry(31, 35)));
    EXPECT_EQ(get_identify_info(kFd), nullptr) << "one byte short";
    // Four bytes stop just before the ADDITIONAL LENGTH byte at offset 4, so the claimed size
    // cannot even be read.
    sg.answer(kInquiry, qroSgIoReply::ok(inquiry(31, 4)));
    EXPECT_EQ(get_identify_info(kFd), nullptr);
}

TEST(ScsiIdentityTest, InquiryFieldParsersStayWithinTheData) {
    EXPECT_EQ(inq_parse_vendor(nullptr), nullptr);
    // A null buffer gives type 0, the same value as a direct-access device, so the caller cannot
    // tell the two apart by this result.
    EXPECT_EQ(inq_parse_type(nullptr), 0);
    // Only the low five bits of byte 0 are the device type: 0x65 is 011 00101 in binary, which
    // gives 5. ADDITIONAL LENGTH 36 matches the 41 bytes, and the zero pushed after them is the
    // terminator that get_identify_info also leaves.
    qroBytes blank = withText(bytesAt(41, {{0, 0x65}, {4, 36}}), 8, "        ");
    blank.push_back(0);
    EXPECT_EQ(take(inq_parse_vendor(reinterpret_cast<char*>(blank.data()))), "");
    EXPECT_EQ(inq_parse_type(reinterpret_cast<char*>(blank.data())), 5);
    // An additional length of 5 holds ten bytes: the vendor field is cut at
    // them, the product field is absent.
    qroBytes tiny = withText(bytesAt(11, {{4, 5}}), 8, "XY");
    EXPECT_EQ(take(inq_parse_vendor(reinterpret_cast<char*>(tiny.data()))), "XY");
    EXPECT_EQ(take(inq_parse_prodID(reinterpret_cast<char*>(tiny.data()))), "");
    EXPECT_EQ(take(inq_parse_rev(reinterpret_cast<char*>(tiny.data()), -3)), "");
}

TEST(ScsiIdentityTest, SerialFromDeviceInquiry) {
    qroFakeSgIo sg;
    // Two limits hold at once: ADDITIONAL LENGTH must be above 51, and 56 bytes must have arrived
    // because the serial's last character is byte 55.
    sg.answer(kInquiry, qroSgIoReply::ok(inquiry(51, 56)));
    EXPECT_EQ(take(get_unit_sn_from_device_inquiry(kFd)), std::nullopt);
    sg.answer(kInquiry, qroSgIoReply::ok(inquiry(52, 56)));
    EXPECT_EQ(take(get_unit_sn_from_device_inquiry(kFd)), "ZC1234567890ABCDEFGH");
    sg.answer(kInquiry, qroSgIoReply::ok(inquiry(52, 55)));
    EXPECT_EQ(take(get_unit_sn_from_device_inquiry(kFd)), std::nullopt);
}

TEST(ScsiIdentityTest, SerialFromDeviceVpdPage80) {
    qroFakeSgIo sg;
    // Four header bytes, then the serial; byte 3 holds its length, 12 for three spaces and nine
    // characters. The leading spaces are dropped from the result.
    qroBytes page = withText(bytesAt(16, {{1, 0x80}, {3, 12}}), 4, "   ABC123456");
    sg.answer(kVpd80, qroSgIoReply::ok(page));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), "ABC123456");

    // Trailing spaces stay, unlike leading ones, so callers that compare serials have to allow for
    // the padding.
    qroBytes trailing = withText(bytesAt(10, {{1, 0x80}, {3, 6}}), 4, "SN 1  ");
    sg.answer(kVpd80, qroSgIoReply::ok(trailing));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), "SN 1  ");

    // A serial of spaces only is an empty string, not null: the page was valid, it just names
    // nothing.
    qroBytes blank = withText(bytesAt(8, {{1, 0x80}, {3, 4}}), 4, "    ");
    sg.answer(kVpd80, qroSgIoReply::ok(blank));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), "");

    // A page of length L needs L + 4 bytes.
    sg.answer(kVpd80, qroSgIoReply::ok(qroBytes(page.begin(), page.begin() + 15)));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), std::nullopt);
    // The length is a big-endian pair in bytes 2 and 3. 0xFFFF asks for 65539 bytes with the
    // header, far more than the 252 received, so reading only byte 3 or trusting the claim would
    // run past the data.
    sg.answer(kVpd80, qroSgIoReply::ok(bytesAt(252, {{1, 0x80}, {2, 0xFF}, {3, 0xFF}})));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), std::nullopt);
    // The length fits here, but the page code is 83h, so the reply is not taken for a serial page.
    sg.answer(kVpd80, qroSgIoReply::ok(bytesAt(16, {{1, 0x83}, {3, 12}})));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), std::nullopt);
    sg.answer(kVpd80, qroSgIoReply::ok({0x00, 0x80, 0x00}));
    EXPECT_EQ(take(get_unit_sn_from_device_vpd_pg80(kFd)), std::nullopt);
}

TEST(ScsiIdentityTest, SerialsFromSysfs) {
    qroTempHostRoot root;
    const string dev = "/sys/class/scsi_device/2:0:0:0/device";
    EXPECT_EQ(take(get_unit_sn_from_sysfs_vpd_pg80("2:0:0:0")), std::nullopt);
    EXPECT_EQ(take(get_unit_sn_from_sysfs_inquiry("2:0:0:0")), std::nullopt);

    // Here a claimed length beyond the file is accepted and cut to what was read, where the device
    // variant returns null. Leading spaces are kept too. The explicit length 4 in each string is
    // needed because the header starts with a zero byte, which would otherwise end the literal.
    struct Case {
        string page;
        std::optional<string> serial;
    } vpd[] = {
        {string("\x00\x80\x00\x08", 4) + "S3Z1NB0K", "S3Z1NB0K"},
        {string("\x00\x80\x00\x20", 4) + "  PART", "  PART"},  // page length beyond what was read
        {string("\x00\x80\x00\x02", 4) + "ABCD", "AB"},
        {string("\x00\x83\x00\x04", 4) + "ABCD", std::nullopt},
        {string("\x00\x80\x00\x00", 4), std::nullopt},  // four bytes: too short
    };
    for (const Case& c : vpd) {
        root.write(dev + "/vpd_pg80", c.page);
        EXPECT_EQ(take(get_unit_sn_from_sysfs_vpd_pg80("2:0:0:0")), c.serial) << c.page.size();
    }

    // The sysfs copy obeys the same two limits as the inquiry sent to the device: 52 with 56 bytes
    // passes, 51 or 55 bytes does not.
    qroBytes data = inquiry(52, 56);
    root.write(dev + "/inquiry", string(data.begin(), data.end()));
    EXPECT_EQ(take(get_unit_sn_from_sysfs_inquiry("2:0:0:0")), "ZC1234567890ABCDEFGH");
    data = inquiry(51, 56);
    root.write(dev + "/inquiry", string(data.begin(), data.end()));
    EXPECT_EQ(take(get_unit_sn_from_sysfs_inquiry("2:0:0:0")), std::nullopt);
    data = inquiry(52, 55);
    root.write(dev + "/inquiry", string(data.begin(), data.end()));
    EXPECT_EQ(take(get_unit_sn_from_sysfs_inquiry("2:0:0:0")), std::nullopt);
    root.write(dev + "/inquiry", "\x00\x00");
    EXPECT_EQ(take(get_unit_sn_from_sysfs_inquiry("2:0:0:0")), std::nullopt);
}

TEST(ScsiIdentityTest, DurableNameFromVpdPage83) {
    qroTempHostRoot root;
    // Failure is an empty string here, not null as with the serial readers above.
    EXPECT_EQ(take(get_durableName_from_block_vpd_pg83("sdb")), "");
    // The name is the 16 bytes from offset 8 to 23, printed as 32 uppercase hex digits. Byte 9 is
    // zero and byte 10 is 0x0A, so a lost leading zero or an early stop at a zero byte would show.
    qroBytes page = bytesAt(24, {{1, 0x83}, {3, 20}, {8, 0x5A}, {9, 0x00}, {23, 0xC3}});
    for (size_t i = 10; i < 23; ++i)
        page[i] = static_cast<std::uint8_t>(i);
    root.write("/sys/block/sdb/device/vpd_pg83", string(page.begin(), page.end()));
    EXPECT_EQ(take(get_durableName_from_block_vpd_pg83("sdb")), "5A000A0B0C0D0E0F10111213141516C3");
    // The header still claims 20 bytes after itself, 24 in all, so a file of 20 bytes is rejected
    // and not shortened to a partial name.
    root.write("/sys/block/sdb/device/vpd_pg83", string(page.begin(), page.begin() + 20));
    EXPECT_EQ(take(get_durableName_from_block_vpd_pg83("sdb")), "");
    page[1] = 0x80;
    root.write("/sys/block/sdb/device/vpd_pg83", string(page.begin(), page.end()));
    EXPECT_EQ(take(get_durableName_from_block_vpd_pg83("sdb")), "");
}

TEST(ScsiIdentityTest, MediumAndRotationRate) {
    qroFakeSgIo sg;
    // Bytes 4 and 5 are the big-endian rotation rate. The value 1 stands for a non-rotating
    // medium, which is what is_unit_ssd looks for.
    sg.answer(kVpdB1, qroSgIoReply::ok(bytesAt(64, {{1, 0xB1}, {3, 0x3C}, {5, 0x01}})));
    EXPECT_EQ(is_unit_ssd(kFd), 1);
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(kFd), 1);
    // 0x1C20 is 7200, an ordinary rotation rate and therefore not an SSD.
    sg.answer(kVpdB1, qroSgIoReply::ok(bytesAt(64, {{1, 0xB1}, {3, 0x3C}, {4, 0x1C}, {5, 0x20}})));
    EXPECT_EQ(is_unit_ssd(kFd), 0);
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(kFd), 7200);
    // A reply that is long enough but has the wrong page code, or below a page length of 1, gives
    // -1. The code -4 is kept for replies that end too early, such as the five bytes that lack the
    // second half of the rate.
    sg.answer(kVpdB1, qroSgIoReply::ok(bytesAt(6, {{1, 0xB0}, {3, 0x3C}, {5, 0x01}})));
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(kFd), -1);
    sg.answer(kVpdB1, qroSgIoReply::ok(bytesAt(6, {{1, 0xB1}, {3, 0x01}, {5, 0x01}})));
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(kFd), -1);
    sg.answer(kVpdB1, qroSgIoReply::ok(bytesAt(5, {{1, 0xB1}, {3, 0x3C}})));
    EXPECT_EQ(is_unit_ssd(kFd), -4);
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(kFd), -4);

    // The rate is at bytes 36 and 37: 0x3A98 is 15000. A 37-byte reply holds only its upper half,
    // hence -4.
    sg.answer(kModeSense10, qroSgIoReply::ok(bytesAt(40, {{36, 0x3A}, {37, 0x98}})));
    EXPECT_EQ(get_unit_speed(kFd), 15000);
    sg.answer(kModeSense10, qroSgIoReply::ok(bytesAt(37, {{36, 0x3A}})));
    EXPECT_EQ(get_unit_speed(kFd), -4);
}

TEST(ScsiIdentityTest, TransportProtocol) {
    qroFakeSgIo sg;
    // In byte 4 the top bit is ignored, so 0x99 still reads as page 19h. Byte 5 is the page length
    // and the low four bits of byte 6 are the protocol, which also indexes
    // SCSI_Protocol_Identifiers; check for a negative result before using it so.
    sg.answer(kModeSense6, qroSgIoReply::ok(bytesAt(12, {{4, 0x99}, {5, 6}, {6, 0x06}})));
    int protocol = get_scsi_transport_protocol(kFd);
    ASSERT_EQ(protocol, 6);
    EXPECT_STREQ(SCSI_Protocol_Identifiers[protocol], "SAS");
    // A page length of 0 means the protocol byte is not part of the page, even though the buffer
    // has a 6 there.
    sg.answer(kModeSense6, qroSgIoReply::ok(bytesAt(12, {{4, 0x99}, {5, 0}, {6, 0x06}})));
    EXPECT_EQ(get_scsi_transport_protocol(kFd), -1);
    sg.answer(kModeSense6, qroSgIoReply::ok(bytesAt(12, {{4, 0x59}, {5, 6}, {6, 0x06}})));  // subpage format
    EXPECT_EQ(get_scsi_transport_protocol(kFd), -1);
    sg.answer(kModeSense6, qroSgIoReply::ok(bytesAt(6, {{4, 0x19}, {5, 6}})));
    EXPECT_EQ(get_scsi_transport_protocol(kFd), -4);
}

TEST(ScsiIdentityTest, Capacity) {
    qroFakeSgIo sg;
    // The first four bytes are read big-endian: 0x00010000 comes back as 65536. One request is
    // enough, since the value fits the 10-byte command.
    sg.answer(kCapacity10, qroSgIoReply::ok({0x00, 0x01, 0x00, 0x00, 0, 0, 0x02, 0}));
    EXPECT_EQ(get_disk_capacity(kFd), 65536u);
    EXPECT_EQ(sg.requests().size(), 1u);

    sg.clearRequests();
    // All ones means the address does not fit in 32 bits, so the function goes on to the 16-byte
    // command, whose first eight bytes give 0x100000000, or 4294967296.
    sg.answer(kCapacity10, qroSgIoReply::ok({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x02, 0}));
    sg.answer(kCapacity16, qroSgIoReply::ok({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0, 0, 0x02, 0}));
    EXPECT_EQ(get_disk_capacity(kFd), 4294967296u);
    ASSERT_EQ(sg.requests().size(), 2u);
    EXPECT_EQ(sg.requests()[1].cdb, (qroBytes{0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0, 0}));

    // The all-ones answer for the 10-byte command is still registered, so these calls reach the
    // 16-byte one. Seven bytes cannot hold the eight-byte address, and neither this nor an error
    // falls back to the 32-bit value.
    sg.answer(kCapacity16, qroSgIoReply::ok({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(get_disk_capacity(kFd), 0u);
    sg.answer(kCapacity16, qroSgIoReply::checkCondition(0x05));
    EXPECT_EQ(get_disk_capacity(kFd), 0u);
    sg.answer(kCapacity10, qroSgIoReply::ok({0x00, 0x01, 0x00}));
    EXPECT_EQ(get_disk_capacity(kFd), 0u);
}

// Byte 1's low three bits give the descriptor format, which sets the size of an entry: formats 4
// and 5 take eight bytes, so a 64-byte list counts 8, while 0 and 6 take four and count 16. Any
// other format in the table counts 0.
TEST(ScsiIdentityTest, DefectListSize) {
    qroFakeSgIo sg;
    struct Case {
        std::uint8_t format;
        std::uint8_t length;
        std::uint32_t count;
    } cases[] = {{5, 64, 8}, {4, 64, 8}, {0, 64, 16}, {6, 64, 16}, {3, 64, 0}, {1, 64, 0}, {7, 64, 0}, {5, 0, 0}};
    for (const Case& c : cases) {
        sg.answer(kDefects, qroSgIoReply::ok(bytesAt(68, {{1, static_cast<std::uint8_t>(0x18 | c.format)},
                                                          {3, c.length}})));
        EXPECT_EQ(get_defect_data_size(kFd, 0x10), c.count) << int(c.format);
    }
    // The caller's 0x10 is combined with 0x08 to give 0x18 in byte 2.
    EXPECT_EQ(sg.requests()[0].cdb, (qroBytes{0x37, 0x00, 0x18, 0, 0, 0, 0, 0x10, 0x00, 0}));
    sg.answer(kDefects, qroSgIoReply::ok({0, 5, 0}));
    EXPECT_EQ(get_defect_data_size(kFd, 0), 0u);
}

TEST(ScsiIdentityTest, AtaIdentifyAndFirmwareRevision) {
    qroFakeSgIo sg;
    // Word 23 starts at byte 46, and the eight characters end at byte 53.
    qroBytes identify = withText(bytesAt(512, {{0, 0x40}}), 46, "AN0G05 4");
    sg.answer(kIdentify, qroSgIoReply::ok(identify));
    char buffer[512];
    // A non-zero fill makes bytes the call fails to write show up in the comparison, since nearly
    // all of the expected data is zero.
    memset(buffer, 0x55, sizeof buffer);
    size_t length = sizeof buffer;
    EXPECT_EQ(get_ata_identify_device_info(kFd, buffer, &length), 0);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(0, memcmp(buffer, identify.data(), 512));
    EXPECT_EQ(sg.requests().back().transferLength, 512u);

    // Words 23 to 26, each word's two bytes swapped.
    EXPECT_EQ(take(get_sata_DiskRev(kFd)), "NAG0504 ");

    sg.answer(kIdentify, qroSgIoReply::ok(qroBytes(identify.begin(), identify.begin() + 100)));
    length = sizeof buffer;
    // A short reply is still a success; the updated length is the only sign that 100 bytes came
    // instead of 512.
    EXPECT_EQ(get_ata_identify_device_info(kFd, buffer, &length), 0);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(buffer[200], 0);  // cleared
    // The revision's last byte is byte 53: 53 bytes are not enough.
    sg.answer(kIdentify, qroSgIoReply::ok(qroBytes(identify.begin(), identify.begin() + 53)));
    EXPECT_EQ(take(get_sata_DiskRev(kFd)), std::nullopt);
    sg.answer(kIdentify, qroSgIoReply::ok(qroBytes(identify.begin(), identify.begin() + 54)));
    EXPECT_EQ(take(get_sata_DiskRev(kFd)), "NAG0504 ");

    sg.answer(kIdentify, qroSgIoReply::failedIoctl(EIO));
    // Length is left alone when the ioctl itself fails, but set to 0 when the device answers with
    // an error, so read it only after checking the return code.
    length = 77;
    EXPECT_EQ(get_ata_identify_device_info(kFd, buffer, &length), -2);
    EXPECT_EQ(length, 77u);
    sg.answer(kIdentify, qroSgIoReply::checkCondition(0x0B));
    length = sizeof buffer;
    EXPECT_EQ(get_ata_identify_device_info(kFd, buffer, &length), -9);
    EXPECT_EQ(length, 0u);
}

// Every command: its command block, transfer length and timeout, and how it
// reports a failed request, ILLEGAL REQUEST, ABORTED COMMAND and any other
// error (sense key MEDIUM ERROR).
struct Command {
    const char* name;
    // One wide return type lets status codes, capacities and the presence of a string go through
    // the same comparison.
    std::function<long long()> call;
    qroBytes cdb;
    unsigned transferLength;
    // Tells EveryCommandReportsItsFailures how to translate a failure code into this function's
    // own result.
    Fails fails;
};

long long textResult(char* text) {
    // Must be noted before the free. An empty string counts as present; only null gives 0.
    bool present = text != nullptr;
    free(text);
    return present ? 1 : 0;
}

std::vector<Command> commands() {
    // Static because the lambdas run after this function has returned; ordinary locals would be
    // gone by then.
    static char identify[512];
    static size_t identifyLength;
    return {
        {"get_identify_info", [] { return textResult(get_identify_info(kFd)); },
         {0x12, 0x00, 0x00, 0x00, 0xFC, 0x00}, 252, Fails::Null},
        {"get_unit_sn_from_device_inquiry", [] { return textResult(get_unit_sn_from_device_inquiry(kFd)); },
         {0x12, 0x00, 0x00, 0x00, 0xFC, 0x00}, 252, Fails::Null},
        {"get_unit_sn_from_device_vpd_pg80", [] { return textResult(get_unit_sn_from_device_vpd_pg80(kFd)); },
         {0x12, 0x01, 0x80, 0x00, 0xFC, 0x00}, 252, Fails::Null},
        {"is_unit_ssd", [] { return is_unit_ssd(kFd); }, {0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00}, 252,
         Fails::CodeButRequestIsMinusOne},
        {"get_scsi_disk_medium_rotation_rate", [] { return get_scsi_disk_medium_rotation_rate(kFd); },
         {0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00}, 252, Fails::Code},
        {"get_unit_speed", [] { return get_unit_speed(kFd); },
         {0x5A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, 4096, Fails::Code},
        {"get_scsi_transport_protocol", [] { return get_scsi_transport_protocol(kFd); },
         {0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00}, 255, Fails::Code},
        {"get_disk_capacity", [] { return static_cast<long long>(get_disk_capacity(kFd)); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4096, Fails::Zero},
        {"get_defect_data_size", [] { return static_cast<long long>(get_defect_data_size(kFd, 0)); },
         {0x37, 0x00, 0x08, 0, 0, 0, 0, 0x10, 0x00, 0}, 4096, Fails::Zero},
        {"get_ata_identify_device_info",
         [] {
             // The call overwrites the length, so it is set again each time; a leftover 0 from a
             // failed call would shrink the next request.
             identifyLength = sizeof identify;
             return get_ata_identify_device_info(kFd, identify, &identifyLength);
         },
         {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 512, Fails::Code},
        {"get_sata_DiskRev", [] { return textResult(get_sata_DiskRev(kFd)); },
         {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 512, Fails::Null},
    };
}

TEST(ScsiIdentityTest, EveryCommandAsSent) {
    for (const Command& c : commands()) {
        qroFakeSgIo sg;
        // The empty prefix matches whatever command is sent. The empty reply also stops each
        // function after its first command, so exactly one request is expected.
        sg.answer({}, qroSgIoReply::ok({}));
        c.call();
        auto seen = sg.requests();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].cdb, c.cdb) << c.name;
        EXPECT_EQ(seen[0].transferLength, c.transferLength) << c.name;
        EXPECT_EQ(seen[0].timeout, 60000u) << c.name;
        EXPECT_EQ(seen[0].maxSenseLength, 32u) << c.name;
        EXPECT_EQ(seen[0].direction, SG_DXFER_FROM_DEV) << c.name;
    }
}

TEST(ScsiIdentityTest, EveryCommandReportsItsFailures) {
    // One row per outcome, with the code that functions of kind Fails::Code return. Sense key 03h
    // stands for every error without a code of its own, and the last row is a command that
    // succeeds but transfers nothing.
    struct Failure {
        qroSgIoReply reply;
        long long code;
    } failures[] = {{qroSgIoReply::failedIoctl(EIO), -2},
                    {qroSgIoReply::checkCondition(0x05, 0x24), -7},
                    {qroSgIoReply::checkCondition(0x0B, 0x47, 0, true), -9},
                    {qroSgIoReply::checkCondition(0x03, 0x11), -3},
                    {qroSgIoReply::ok({}), -4}};
    for (const Command& c : commands()) {
        for (const Failure& f : failures) {
            qroFakeSgIo sg;
            sg.answer({}, f.reply);
            long long expected = f.code;
            // Functions that return a string or a count lose the reason and give 0 for all five
            // rows. is_unit_ssd differs from the plain codes only when the ioctl fails.
            if (c.fails == Fails::Null || c.fails == Fails::Zero)
                expected = 0;
            else if (c.fails == Fails::CodeButRequestIsMinusOne && f.code == -2)
                expected = -1;
            else if (std::string(c.name) == "get_ata_identify_device_info" && f.code == -4)
                expected = 0;  // no minimum: the caller judges the data
            EXPECT_EQ(c.call(), expected) << c.name << " " << f.code;
        }
    }
}

} // namespace
