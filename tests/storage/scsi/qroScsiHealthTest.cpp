/*
 * Checks the health, temperature, wear and power-on values read from SAS and SATA drives. A fake
 * answers each command by its leading bytes, and a later answer for the same bytes replaces the
 * earlier one, so a test sets a reply, calls the function and compares the result. The first tests
 * decode good, short and mismatched replies page by page. The last two run one table of commands,
 * first to compare the exact requests sent and then to put each command through the same five
 * failures.
 */
#include "storage/scsi/qroScsiHealth.h"

#include "qroScsiTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using namespace qroScsiTest;

constexpr int kFd = 6;

// Leading bytes by which the fake picks its answer. In the LOG SENSE ones, byte 2 is 0x40 plus the
// page code: 0x2F becomes 0x6F and 0x0D becomes 0x4D.
const qroBytes kLogSense2F = {0x4D, 0x00, 0x6F};
const qroBytes kLogSense0D = {0x4D, 0x00, 0x4D};
const qroBytes kLogSense11 = {0x4D, 0x00, 0x51};
const qroBytes kLogSense15 = {0x4D, 0x00, 0x55};
const qroBytes kModeSense1C = {0x1A, 0x08, 0x1C};
// The prefix runs up to byte 10, the page number, because the statistics pages share the ten bytes
// before it.
qroBytes statisticsPage(std::uint8_t page) { return {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, page}; }
// The next two prefixes differ only in byte 8, the log address, so they must reach that far. The
// third is already told apart by byte 4.
const qroBytes kErrorLog = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0x03};
const qroBytes kVendorD0 = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0xD0};
const qroBytes kSctStatus = {0x85, 0x08, 0x0E, 0, 0xD5};

// Builds a four-byte header with page length 8, then one parameter of length 4 at bytes 8 to 11:
// additional sense code, its qualifier, the temperature and a zero.
qroBytes informationalExceptions(std::uint8_t page, std::uint8_t asc, std::uint8_t ascq, std::uint8_t temp) {
    return bytesAt(12, {{0, page}, {3, 8}, {7, 4}, {8, asc}, {9, ascq}, {10, temp}});
}

TEST(ScsiHealthTest, InformationalExceptionsTemperatureAndHealth) {
    qroFakeSgIo sg;
    // 0x28 is 40 degrees. Health is the code and qualifier read as one number: 0x5D10 is 23824.
    sg.answer(kLogSense2F, qroSgIoReply::ok(informationalExceptions(0x2F, 0x5D, 0x10, 0x28)));
    EXPECT_EQ(get_unit_temp(kFd), 40);
    EXPECT_EQ(get_sas_health(kFd), 23824);
    // A temperature of 0xFF means no reading and gives -1, while a zero code and qualifier still
    // give health 0.
    sg.answer(kLogSense2F, qroSgIoReply::ok(informationalExceptions(0x2F, 0, 0, 0xFF)));
    EXPECT_EQ(get_unit_temp(kFd), -1);
    EXPECT_EQ(get_sas_health(kFd), 0);
    // The reply must carry the plain page code 0x2F. The 0x6F that belongs in the command is
    // refused here with -1.
    sg.answer(kLogSense2F, qroSgIoReply::ok(informationalExceptions(0x6F, 0x5D, 0x10, 0x28)));
    EXPECT_EQ(get_unit_temp(kFd), -1);
    EXPECT_EQ(get_sas_health(kFd), -1);
    qroBytes ten = informationalExceptions(0x2F, 0x5D, 0x10, 0x28);
    // Each function needs only the bytes it uses. Ten bytes stop short of the temperature in byte
    // 10 but still hold health's bytes 8 and 9; nine are too few for health as well.
    ten.resize(10);
    sg.answer(kLogSense2F, qroSgIoReply::ok(ten));
    EXPECT_EQ(get_unit_temp(kFd), -4);
    EXPECT_EQ(get_sas_health(kFd), 23824);
    ten.resize(9);
    sg.answer(kLogSense2F, qroSgIoReply::ok(ten));
    EXPECT_EQ(get_sas_health(kFd), -4);
}

TEST(ScsiHealthTest, TemperaturePageAndItsParsers) {
    qroFakeSgIo sg;
    // Two six-byte parameters follow the four-byte header: code 0 with the current temperature,
    // 0x23 = 35, and code 1 with the reference temperature, 0x46 = 70.
    const qroBytes page = {0x0D, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x03, 0x02,
                           0x00, 0x23, 0x00, 0x01, 0x03, 0x02, 0x00, 0x46};
    sg.answer(kLogSense0D, qroSgIoReply::ok(page));
    // The returned copy is the caller's to free.
    char* copy = get_sas_temp(kFd);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(0, memcmp(copy, page.data(), 16));
    EXPECT_EQ(sas_parse_current(copy), 35);
    EXPECT_EQ(sas_parse_mcot(copy), 70);
    free(copy);

    // The header announces 12 bytes after itself, 16 in all, so a 12-byte reply is incomplete and
    // gives null. So does one too short to hold the header.
    sg.answer(kLogSense0D, qroSgIoReply::ok(qroBytes(page.begin(), page.begin() + 12)));
    EXPECT_EQ(get_sas_temp(kFd), nullptr);
    sg.answer(kLogSense0D, qroSgIoReply::ok({0x0D, 0, 0}));
    EXPECT_EQ(get_sas_temp(kFd), nullptr);

    // A page six bytes long holds neither value; only its own bytes are read.
    char shortPage[] = {0x0D, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(sas_parse_current(shortPage), 0);
    EXPECT_EQ(sas_parse_mcot(shortPage), 0);
    // A page length of 6 covers the first parameter alone, so the second parser must stop there
    // and give 0.
    char noReference[] = {0x0D, 0x00, 0x00, 0x06, 0x00, 0x00, 0x03, 0x02, 0x00, static_cast<char>(0xFF)};
    EXPECT_EQ(sas_parse_current(noReference), -1);  // no valid reading
    EXPECT_EQ(sas_parse_mcot(noReference), 0);
    // The values sit in the usual places, but both parameter codes are 2. Position alone is not
    // enough: the code has to match too.
    char otherParameter[16] = {0x0D, 0, 0, 0x0C, 0x00, 0x02, 3, 2, 0, 0x23, 0x00, 0x02, 3, 2, 0, 0x46};
    EXPECT_EQ(sas_parse_current(otherParameter), 0);
    EXPECT_EQ(sas_parse_mcot(otherParameter), 0);
    EXPECT_EQ(sas_parse_current(nullptr), 0);
}

TEST(ScsiHealthTest, SolidStateWearAndPowerOnHours) {
    qroFakeSgIo sg;
    // Byte 11 holds the percentage used, which may pass 100: 0xC8 is 200. The page length must fit
    // as well: with 0x0C in place of 8 the same byte gives 255. A reply that ends before byte 11
    // gives -4.
    sg.answer(kLogSense11, qroSgIoReply::ok(bytesAt(12, {{0, 0x11}, {3, 8}, {5, 1}, {11, 0xC8}})));
    EXPECT_EQ(get_sas_ssd_wear(kFd), 200);
    sg.answer(kLogSense11, qroSgIoReply::ok(bytesAt(16, {{0, 0x11}, {3, 0x0C}, {5, 1}, {11, 0xC8}})));
    EXPECT_EQ(get_sas_ssd_wear(kFd), 255);
    sg.answer(kLogSense11, qroSgIoReply::ok(bytesAt(11, {{0, 0x11}, {3, 8}})));
    EXPECT_EQ(get_sas_ssd_wear(kFd), -4);

    // Bytes 8 to 11 are minutes, highest byte first, returned as whole hours: 0x00015180 is 86400
    // minutes, or 1440 hours.
    sg.answer(kLogSense15, qroSgIoReply::ok(bytesAt(32, {{0, 0x15}, {9, 0x01}, {10, 0x51}, {11, 0x80}})));
    EXPECT_EQ(get_sas_pwron(kFd), 1440);
    sg.answer(kLogSense15, qroSgIoReply::ok(bytesAt(32, {{0, 0x55}, {9, 0x01}})));
    EXPECT_EQ(get_sas_pwron(kFd), -1);
    // The largest count, 4294967295 minutes, must be read as unsigned; divided by 60 it gives
    // 71582788 and still fits an int.
    sg.answer(kLogSense15, qroSgIoReply::ok(bytesAt(32, {{0, 0x15}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF}})));
    EXPECT_EQ(get_sas_pwron(kFd), 71582788);
}

TEST(ScsiHealthTest, SmartModePage) {
    qroFakeSgIo sg;
    // L is the number in bytes 2 and 3, high byte first. With L = 8, the lowest bit of byte 9
    // decides: 0x11 gives 1 and 0x10 gives 0. L = 9 calls for 13 bytes, one more than the reply
    // has, so the result is -4.
    struct Case {
        qroBytes reply;
        int result;
    } cases[] = {
        {bytesAt(12, {{3, 8}, {9, 0x11}}), 1},
        {bytesAt(12, {{3, 8}, {9, 0x10}}), 0},
        {bytesAt(12, {{3, 0}, {4, 0x11}}), 0},            // L of 0
        {bytesAt(12, {{2, 0x01}, {3, 0x00}}), 0},         // L above 100
        {bytesAt(12, {{3, 9}, {9, 0x11}}), -4},           // L + 4 bytes needed
        {{0x0B, 0, 0}, -4},
    };
    for (const Case& c : cases) {
        sg.answer(kModeSense1C, qroSgIoReply::ok(c.reply));
        EXPECT_EQ(is_unit_smart(kFd), c.result) << c.reply.size();
    }
}

TEST(ScsiHealthTest, DeviceStatisticsPages) {
    qroFakeSgIo sg;
    // Temperature statistics: revision 0001h, page 05h, current -30 degrees,
    // maximum operating 70.
    qroBytes temperature = bytesAt(512, {{0, 1}, {2, 0x05}, {8, 0xE2}, {15, 0xC0}, {88, 70}, {95, 0x80}});
    // The current value is a signed byte: 0xE2 is 226 - 256 = -30. Its flags are in byte 15; the
    // maximum in byte 88 has its own flags in byte 95.
    sg.answer(statisticsPage(0x05), qroSgIoReply::ok(temperature));
    // A successful call puts an allocated page here, which the test frees after the parser checks.
    char* page = nullptr;
    size_t length = 0;
    ASSERT_EQ(get_sata_temp(kFd, &page, &length), 0);
    ASSERT_EQ(length, 512u);
    int value = 99;
    EXPECT_EQ(sata_parse_current(page, length, &value), 1);
    EXPECT_EQ(value, -30);
    EXPECT_EQ(sata_parse_mcot(page, length, &value), 1);
    EXPECT_EQ(value, 70);
    value = 99;
    // Lengths of 15 and 95 include the value but end just before its flags byte, so the parsers
    // return 0 and value keeps its 99.
    EXPECT_EQ(sata_parse_current(page, 15, &value), 0);
    EXPECT_EQ(sata_parse_mcot(page, 95, &value), 0);
    EXPECT_EQ(value, 99);
    // In turn the flags are zero, the page number is 7 and the revision is 0. Each makes the
    // parser return 0 without writing to value.
    page[15] = 0;
    EXPECT_EQ(sata_parse_current(page, length, &value), 0);
    page[15] = 0x40;
    page[2] = 0x07;
    EXPECT_EQ(sata_parse_current(page, length, &value), 0);
    page[2] = 0x05;
    page[0] = 0;
    EXPECT_EQ(sata_parse_current(page, length, &value), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(sata_parse_current(nullptr, 512, &value), 0);
    free(page);

    // Wear is byte 8, 0x96 = 150, and is taken although the flags in byte 15 are zero.
    sg.answer(statisticsPage(0x07), qroSgIoReply::ok(bytesAt(16, {{0, 1}, {2, 7}, {8, 0x96}})));
    EXPECT_EQ(get_sata_ssd_wear(kFd), 150);
    // Eight bytes end just before the wear value. The result is 0, the same as for an unworn
    // drive, whereas a refused command gives its error code.
    sg.answer(statisticsPage(0x07), qroSgIoReply::ok(bytesAt(8, {{0, 1}, {2, 7}})));
    EXPECT_EQ(get_sata_ssd_wear(kFd), 0);
    sg.answer(statisticsPage(0x07), qroSgIoReply::checkCondition(0x05, 0x24));
    EXPECT_EQ(get_sata_ssd_wear(kFd), -7);

    int hours = 0;
    // The hours start at byte 16, lowest byte first: 0x90 + 0x01 * 256 = 400.
    sg.answer(statisticsPage(0x01), qroSgIoReply::ok(bytesAt(24, {{0, 1}, {2, 1}, {16, 0x90}, {17, 0x01}})));
    EXPECT_EQ(get_sata_pwron(kFd, &hours), 0);
    EXPECT_EQ(hours, 400);
    // A reply too short for the hours still returns 0 and sets them to -1, so a caller has to look
    // at both results.
    sg.answer(statisticsPage(0x01), qroSgIoReply::ok(bytesAt(19, {{0, 1}, {2, 1}, {16, 0x90}})));
    EXPECT_EQ(get_sata_pwron(kFd, &hours), 0);
    EXPECT_EQ(hours, -1);
    // Set back to 0 so that the -1 below can only come from the failing call.
    hours = 0;
    sg.answer(statisticsPage(0x01), qroSgIoReply::checkCondition(0x0B));
    EXPECT_EQ(get_sata_pwron(kFd, &hours), -9);
    EXPECT_EQ(hours, -1);
}

TEST(ScsiHealthTest, DeviceStatisticsLogReads) {
    qroFakeSgIo sg;
    // Start values that the call must replace. The pointer is not a real address and must not be
    // followed or freed.
    char* page = reinterpret_cast<char*>(1);
    size_t length = 99;
    // Revision 0: reported as unsupported, returned all the same.
    sg.answer(statisticsPage(0x05), qroSgIoReply::ok(bytesAt(512, {{2, 0x05}})));
    ASSERT_EQ(get_sata_log(kFd, 5, &page, &length), 0);
    EXPECT_EQ(length, 512u);
    ASSERT_NE(page, nullptr);
    free(page);
    // Byte 8 is the log address 0x04, byte 10 the page and byte 14 the ATA command READ LOG EXT.
    // The 1 in byte 6 asks for one block, hence the 512 bytes of transfer.
    EXPECT_EQ(sg.requests()[0].cdb, (qroBytes{0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, 0x05, 0, 0, 0, 0x2F, 0}));
    EXPECT_EQ(sg.requests()[0].transferLength, 512u);

    qroSgIoReply medium = qroSgIoReply::checkCondition(0x03);
    // 512 - 500 leaves 12 bytes received. The length reports them even though the command failed
    // and page is null, so a length above 0 does not mean there is a page.
    medium.resid = 500;
    sg.answer(statisticsPage(0x05), medium);
    EXPECT_EQ(get_sata_log(kFd, 5, &page, &length), -3);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(length, 12u);
    sg.answer(statisticsPage(0x05), qroSgIoReply::checkCondition(0x05));
    EXPECT_EQ(get_sata_log(kFd, 5, &page, &length), -7);
    EXPECT_EQ(length, 0u);
    sg.answer(statisticsPage(0x05), qroSgIoReply::ok({}));
    EXPECT_EQ(get_sata_log(kFd, 5, &page, &length), -4);
    EXPECT_EQ(page, nullptr);
    sg.answer(statisticsPage(0x05), qroSgIoReply::failedIoctl(EIO));
    EXPECT_EQ(get_sata_log(kFd, 5, &page, &length), -2);

    // Unlike get_sata_log, this call takes its outputs by reference, without an address operator.
    // Three bytes are handed back as they came.
    char* ssd = reinterpret_cast<char*>(1);
    size_t ssdLength = 99;
    sg.answer(statisticsPage(0x07), qroSgIoReply::ok({1, 0, 7}));
    EXPECT_EQ(get_sata_ssdlog(kFd, ssd, ssdLength), 0);
    EXPECT_EQ(takeBytes(ssd, ssdLength), (qroBytes{1, 0, 7}));
}

TEST(ScsiHealthTest, SataErrorLogVendorLogAndSctStatus) {
    qroFakeSgIo sg;
    // The result is the number in bytes 2 and 3, lowest byte first: 5, and with 1 in byte 3, 5 +
    // 256 = 261. Byte 0 has to be 1, otherwise the result is -1, and a reply without byte 3 gives
    // -4.
    sg.answer(kErrorLog, qroSgIoReply::ok(bytesAt(512, {{0, 0x01}, {2, 0x05}})));
    EXPECT_EQ(get_sata_health(kFd), 5);
    sg.answer(kErrorLog, qroSgIoReply::ok(bytesAt(512, {{0, 0x01}, {2, 0x05}, {3, 0x01}})));
    EXPECT_EQ(get_sata_health(kFd), 261);
    sg.answer(kErrorLog, qroSgIoReply::ok(bytesAt(512, {{0, 0x00}, {2, 0x05}})));
    EXPECT_EQ(get_sata_health(kFd), -1);
    sg.answer(kErrorLog, qroSgIoReply::ok({0x01, 0x00, 0x05}));
    EXPECT_EQ(get_sata_health(kFd), -4);

    char buffer[512];
    memset(buffer, 0x55, sizeof buffer);
    // The length goes in as the buffer's size and comes out as the number of bytes copied, so it
    // has to be set before a call.
    size_t length = sizeof buffer;
    sg.answer(kVendorD0, qroSgIoReply::ok(withText(bytesAt(512, {{1, 0xD0}}), 24, "KXD0")));
    EXPECT_EQ(get_sata_log_vpd_pgD0(kFd, buffer, &length), 0);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(0, memcmp(buffer + 24, "KXD0", 4));

    memset(buffer, 0x55, sizeof buffer);
    // Byte 1 must repeat the log address 0xD0. With 0xD1 neither the buffer nor the length is
    // changed.
    sg.answer(kVendorD0, qroSgIoReply::ok(bytesAt(512, {{1, 0xD1}})));
    EXPECT_EQ(get_sata_log_vpd_pgD0(kFd, buffer, &length), -1);
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x55u);  // untouched
    EXPECT_EQ(length, 512u);

    // Never more than the caller's buffer holds, nor than was received.
    char small[16];
    size_t smallLength = sizeof small;
    sg.answer(kVendorD0, qroSgIoReply::ok(bytesAt(512, {{1, 0xD0}, {15, 0x77}})));
    EXPECT_EQ(get_sata_log_vpd_pgD0(kFd, small, &smallLength), 0);
    EXPECT_EQ(smallLength, 16u);
    EXPECT_EQ(small[15], 0x77);
    // Three bytes are enough, because byte 1 can be checked; the length then says how little was
    // received.
    sg.answer(kVendorD0, qroSgIoReply::ok({0x00, 0xD0, 0x01}));
    length = sizeof buffer;
    EXPECT_EQ(get_sata_log_vpd_pgD0(kFd, buffer, &length), 0);
    EXPECT_EQ(length, 3u);
    // A failed request leaves the length as it was, still 3 from the call before.
    sg.answer(kVendorD0, qroSgIoReply::failedIoctl(EIO));
    EXPECT_EQ(get_sata_log_vpd_pgD0(kFd, buffer, &length), -2);
    EXPECT_EQ(length, 3u);

    // The value in byte 511 shows that the last byte is copied too. One byte less than the full
    // 512 gives null instead of a partial page.
    qroBytes sct = bytesAt(512, {{0, 0x03}, {200, 0x2A}, {511, 0x99}});
    sg.answer(kSctStatus, qroSgIoReply::ok(sct));
    EXPECT_EQ(takeBytes(get_sata_sct_stat(kFd), 512), sct);
    sg.answer(kSctStatus, qroSgIoReply::ok(qroBytes(sct.begin(), sct.begin() + 511)));
    EXPECT_EQ(get_sata_sct_stat(kFd), nullptr);
}

// One health function and the request it must send. The call member hides the different signatures
// behind a plain number, and fails tells how the function shows an error.
struct Command {
    const char* name;
    std::function<long long()> call;
    qroBytes cdb;
    unsigned transferLength;
    unsigned timeout;
    Fails fails;
};

// Frees the buffer and keeps only whether there was one, 1 or 0, so that functions returning a
// pointer fit the same table of numbers.
long long bufferResult(char* data) {
    bool present = data != nullptr;
    free(data);
    return present ? 1 : 0;
}

std::vector<Command> commands() {
    // Static because the lambdas run after this function has returned; static variables also need
    // no capture.
    static char d0[512];
    static size_t d0Length;
    return {
        {"get_unit_temp", [] { return get_unit_temp(kFd); }, {0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0x00, 0x62, 0}, 98,
         60000, Fails::Code},
        {"get_sas_health", [] { return get_sas_health(kFd); }, {0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0x00, 0x62, 0}, 98,
         60000, Fails::Code},
        {"get_sas_temp", [] { return bufferResult(get_sas_temp(kFd)); },
         {0x4D, 0x00, 0x4D, 0, 0, 0, 0, 0x00, 0x10, 0}, 16, 60000, Fails::Null},
        {"get_sas_ssd_wear", [] { return get_sas_ssd_wear(kFd); }, {0x4D, 0x00, 0x51, 0, 0, 0, 0, 0x00, 0x10, 0},
         16, 60000, Fails::Code},
        {"get_sas_pwron", [] { return get_sas_pwron(kFd); }, {0x4D, 0x00, 0x55, 0, 0, 0, 0, 0x00, 0x20, 0}, 32,
         60000, Fails::Code},
        {"is_unit_smart", [] { return is_unit_smart(kFd); }, {0x1A, 0x08, 0x1C, 0x00, 0xFF, 0x00}, 252, 60000,
         Fails::CodeButRequestIsMinusOne},
        {"get_sata_statlog",
         [] {
             // Starts as null, so the free below does nothing when the call hands out no page.
             char* page = nullptr;
             size_t length = 0;
             int code = get_sata_statlog(kFd, &page, &length);
             free(page);
             return code;
         },
         {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, 0x01, 0, 0, 0, 0x2F, 0}, 512, 60000, Fails::Code},
        {"get_sata_ssd_wear", [] { return get_sata_ssd_wear(kFd); },
         {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2F, 0}, 512, 60000, Fails::Code},
        {"get_sata_temp",
         [] {
             char* page = nullptr;
             size_t length = 0;
             int code = get_sata_temp(kFd, &page, &length);
             free(page);
             return code;
         },
         {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, 0x05, 0, 0, 0, 0x2F, 0}, 512, 60000, Fails::Code},
        {"get_sata_health", [] { return get_sata_health(kFd); },
         {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0x03, 0, 0, 0, 0, 0, 0x2F, 0}, 512, 20000, Fails::Code},
        {"get_sata_log_vpd_pgD0",
         [] {
             // Set before each call, because a successful one overwrites it with the received
             // count and the next would then offer too small a buffer.
             d0Length = sizeof d0;
             return get_sata_log_vpd_pgD0(kFd, d0, &d0Length);
         },
         {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0xD0, 0, 0, 0, 0, 0, 0x2F, 0}, 512, 20000, Fails::Code},
        {"get_sata_sct_stat", [] { return bufferResult(get_sata_sct_stat(kFd)); },
         {0x85, 0x08, 0x0E, 0, 0xD5, 0, 0x01, 0, 0x0E, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, 512, 60000, Fails::Null},
    };
}

TEST(ScsiHealthTest, EveryCommandAsSent) {
    for (const Command& c : commands()) {
        // A new fake for each command, so that the recorded list holds this command's requests
        // only.
        qroFakeSgIo sg;
        // The empty prefix answers whatever command comes. The reply is empty as well, since only
        // the request matters here.
        sg.answer({}, qroSgIoReply::ok({}));
        c.call();
        auto seen = sg.requests();
        // Exactly one request: a function must not repeat its command or send a second one after
        // an unusable reply.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].cdb, c.cdb) << c.name;
        EXPECT_EQ(seen[0].transferLength, c.transferLength) << c.name;
        EXPECT_EQ(seen[0].timeout, c.timeout) << c.name;
        EXPECT_EQ(seen[0].maxSenseLength, 32u) << c.name;
        EXPECT_EQ(seen[0].direction, SG_DXFER_FROM_DEV) << c.name;
    }
}

// Most functions return the shared code for each failure; the exceptions are worked out case by
// case below.
TEST(ScsiHealthTest, EveryCommandReportsItsFailures) {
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
            // A function that returns a buffer can only answer null, which bufferResult turns into
            // 0 whatever the failure was.
            if (c.fails == Fails::Null)
                expected = 0;
            else if (c.fails == Fails::CodeButRequestIsMinusOne && f.code == -2)
                expected = -1;
            else if (std::string(c.name) == "get_sata_log_vpd_pgD0" && f.code == -4)
                expected = -1;  // no minimum: an empty reply is not the D0h log
            EXPECT_EQ(c.call(), expected) << c.name << " " << f.code;
        }
    }
}

} // namespace
