/*
 * Checks how a finished SG_IO request becomes a return code and a count of received bytes, and how
 * a request is built and sent. The first part fills headers by hand and passes them straight to
 * process_scsi_completion, mostly from a table. The second runs qroScsiRequest against a fake that
 * answers by command bytes and records what it was sent. In both, 0 is success, -7 an illegal
 * request and -9 an aborted command; -2 is a failed ioctl, and -3 covers the other errors tried
 * here.
 */
#include "storage/scsi/qroScsiCommand.h"
#include "storage/scsi/qroScsiInfo.h"

#include "qroFakeSgIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// One header and its expected outcome: the fields from info to resid go in, code and transferred
// must come out. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct CompletionCase {
    const char* name;
    unsigned info;
    unsigned char status;
    unsigned short driverStatus;
    std::vector<unsigned char> sense;
    unsigned dxferLength;
    int resid;
    int code;
    size_t transferred;
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTest, JudgesTheHeader) {
    const CompletionCase& c = GetParam();
    unsigned char sense[32] = {};
    // The buffer is zeroed and larger than the rows' sense data, while sb_len_wr below carries the
    // row's real length. A row may hold at most 32 sense bytes.
    std::copy(c.sense.begin(), c.sense.end(), sense);
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.info = c.info;
    h.status = c.status;
    h.driver_status = c.driverStatus;
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.sb_len_wr = static_cast<unsigned char>(c.sense.size());
    h.dxfer_len = c.dxferLength;
    h.resid = c.resid;
    // A start value that no row expects, so a count left unwritten fails the row.
    size_t transferred = 12345;
    EXPECT_EQ(process_scsi_completion(&h, &transferred, "label"), c.code);
    EXPECT_EQ(transferred, c.transferred);
}

// Fixed-format sense data: 0x70 marks a current error, byte 2 holds the sense key (5 illegal
// request, 0xB aborted command, 3 medium error) and byte 12 the additional code.
const std::vector<unsigned char> kFixed5 = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
const std::vector<unsigned char> kFixedB = {0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x47, 0};
const std::vector<unsigned char> kFixed3 = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0};
// 0x71 marks a deferred error, which belongs to an earlier command, so key 5 must not turn this
// one into -7.
const std::vector<unsigned char> kDeferred5 = {0x71, 0, 0x05, 0, 0, 0, 0, 10};

// The count is dxferLength minus resid, kept between 0 and dxferLength: 252 - 200 gives 52, 16 -
// 4096 gives 0, 16 + 8 gives 16. An aborted command reports 0 even where the difference is 98 - 8
// = 90, while -3 keeps the difference. Two sense bytes are enough in descriptor format, which has
// its key in byte 1, but not in fixed format, which has it in byte 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(
        // Info bit 0 clear: success whatever the status bytes say.
        CompletionCase{"NoErrorIndication", SG_INFO_OK, 0x02, 0x08, kFixed5, 252, 200, 0, 52},
        CompletionCase{"FixedIllegalRequest", SG_INFO_CHECK, 0x02, 0x08, kFixed5, 252, 252, -7, 0},
        CompletionCase{"FixedAborted", SG_INFO_CHECK, 0x02, 0x08, kFixedB, 252, 252, -9, 0},
        CompletionCase{"FixedMediumError", SG_INFO_CHECK, 0x02, 0x08, kFixed3, 252, 2, -3, 250},
        CompletionCase{"DeferredIsNotAKey", SG_INFO_CHECK, 0x02, 0x08, kDeferred5, 252, 0, -3, 252},
        CompletionCase{"DescriptorIllegalRequest", SG_INFO_CHECK, 0x02, 0, {0x72, 0x05, 0x24, 0}, 98, 98, -7, 0},
        CompletionCase{"DescriptorTwoBytes", SG_INFO_CHECK, 0x02, 0, {0x72, 0x05}, 98, 98, -7, 0},
        CompletionCase{"FixedTwoBytes", SG_INFO_CHECK, 0x02, 0, {0x70, 0x05}, 98, 98, -3, 0},
        CompletionCase{"SenseKeyWithoutCheckCondition", SG_INFO_CHECK, 0, 0, kFixed5, 98, 8, -3, 90},
        CompletionCase{"SenseFlagOnlyInDriverStatus", SG_INFO_CHECK, 0, 0x08, kFixedB, 98, 8, -9, 0},
        CompletionCase{"CheckConditionWithoutSense", SG_INFO_CHECK, 0x02, 0, {}, 98, 10, -3, 88},
        CompletionCase{"HostError", SG_INFO_CHECK, 0, 0, {}, 16, 0, -3, 16},
        // A residual beyond the transfer length leaves nothing received,
        // not a wrapped count.
        CompletionCase{"ResidualAboveTransferLength", SG_INFO_OK, 0, 0, {}, 16, 4096, 0, 0},
        CompletionCase{"ResidualAboveTransferLengthOnError", SG_INFO_CHECK, 0x02, 0, {}, 16, 17, -3, 0},
        CompletionCase{"NegativeResidual", SG_INFO_OK, 0, 0, {}, 16, -8, 0, 16}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

TEST(CompletionTest, SenseBytesBeyondTheBufferAreNotRead) {
    unsigned char sense[4] = {0x72, 0x0B, 0, 0};
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.info = SG_INFO_CHECK;
    h.status = 0x02;
    h.sbp = sense;
    // The header claims 200 sense bytes written into a buffer declared as 2 long, so the smaller
    // number has to win. The key 0xB in byte 1 is still within it and gives -9.
    h.mx_sb_len = 2;
    h.sb_len_wr = 200;
    size_t transferred = 0;
    EXPECT_EQ(process_scsi_completion(&h, &transferred, "label"), -9);
}

// LOG SENSE for page 0x2F; 0x6F is that page code with page control 1 in the top bits. The
// allocation length 0x62 is 98, the same as the transfer length after the command size of 10, so a
// reply buffer must hold 98 bytes.
const qroScsiCommand kCommand = {"label", {0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0x00, 0x62, 0}, 10, 98, 60000,
                                 "request failed (%d, %d)", "command failed"};

TEST(ScsiRequestTest, BuildsTheHeaderAndClearsTheBuffer) {
    qroFakeSgIo sg;
    sg.answer({0x4D}, qroSgIoReply::ok({0x2F, 0, 0, 6}));
    unsigned char reply[98];
    // Filled with 0xAA so that zeros beyond the four answered bytes show that the buffer was
    // cleared.
    std::memset(reply, 0xAA, sizeof reply);
    size_t n = 0;
    ASSERT_EQ(qroScsiRequest(kCommand, reply).run(7, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(reply[0], 0x2F);
    EXPECT_EQ(reply[4], 0);   // cleared before the request
    EXPECT_EQ(reply[97], 0);
    auto seen = sg.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].interfaceId, 'S');
    EXPECT_EQ(seen[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(seen[0].cdb, (qroBytes{0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0x00, 0x62, 0}));
    EXPECT_EQ(seen[0].transferLength, 98u);
    EXPECT_EQ(seen[0].maxSenseLength, 32u);
    EXPECT_EQ(seen[0].timeout, 60000u);
    EXPECT_EQ(seen[0].flags, 0u);
}

TEST(ScsiRequestTest, FailedRequestAndFailedCommand) {
    qroFakeSgIo sg;
    unsigned char reply[98];
    // A failed ioctl has no completion to judge, so 99 must survive it. The check condition
    // further down does complete, and sets the count to 0.
    size_t n = 99;
    sg.answer({0x4D}, qroSgIoReply::failedIoctl(EIO));
    EXPECT_EQ(qroScsiRequest(kCommand, reply).run(7, &n), -2);
    EXPECT_EQ(n, 99u);
    sg.answer({0x4D}, qroSgIoReply::checkCondition(0x05, 0x24));
    EXPECT_EQ(qroScsiRequest(kCommand, reply).run(7, &n), -7);
    EXPECT_EQ(n, 0u);
}

} // namespace
