/*
 * Checks the SG_IO wrapper first on plain files under a temporary host root, then through a fake
 * transport that replays canned replies. Both paths use the same open, exchange and close calls; a
 * live qroFakeSgIo object takes them over and gives them back when destroyed. An exchange writes
 * its results into the request header, so the tests build a new one before each exchange.
 */
#include "storage/scsi/qroSgIo.h"

#include "qroFakeSgIo.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Only pointers are stored, so the three buffers must outlive the exchange, and sense needs at
// least 32 bytes to match mx_sb_len. The timeout is in milliseconds.
sg_io_hdr_t header(unsigned char* cdb, unsigned char cdbLength, unsigned char* data, unsigned length,
                   unsigned char* sense) {
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmdp = cdb;
    h.cmd_len = cdbLength;
    h.dxferp = data;
    h.dxfer_len = length;
    h.sbp = sense;
    h.mx_sb_len = 32;
    h.timeout = 60000;
    return h;
}

TEST(qroSgIoTest, OpensNodesUnderTheHostRootOnly) {
    qroTempHostRoot root;
    root.write("/dev/sg3", "");
    int fd = qroSgIo::open("sg3");
    ASSERT_GE(fd, 0);
    // A plain file is no SCSI generic node: the request itself fails.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 0xFC, 0};
    unsigned char data[252] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t h = header(cdb, 6, data, sizeof data, sense);
    EXPECT_LT(qroSgIo::exchange(fd, &h), 0);
    EXPECT_EQ(qroSgIo::close(fd), 0);

    EXPECT_LT(qroSgIo::open("sg4"), 0);
    EXPECT_EQ(errno, ENOENT);
    for (const char* bad : {"", ".", "..", "../sg3", "sub/sg3"}) {
        // Without this reset, EINVAL left by the previous name would satisfy the check below.
        errno = 0;
        EXPECT_EQ(qroSgIo::open(bad), -1) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
    EXPECT_EQ(qroSgIo::open(nullptr), -1);
}

TEST(qroFakeSgIoTest, AnswersByCommandPrefixAndNode) {
    qroFakeSgIo sg;
    sg.answer({0x12, 0x01, 0x80}, qroSgIoReply::ok({0x00, 0x80, 0x00, 0x02, 'A', 'B'}));
    // For the same prefix, the reply tied to sg1 wins there, while sg0 gets the general one.
    sg.answer("sg1", {0x12, 0x01, 0x80}, qroSgIoReply::ok({0x00, 0x80, 0x00, 0x01, 'Z'}));
    sg.missing("sg9");
    EXPECT_EQ(qroSgIo::open("sg9"), -1);
    int fd0 = qroSgIo::open("sg0");
    int fd1 = qroSgIo::open("sg1");
    ASSERT_GE(fd0, 0);
    ASSERT_GE(fd1, 0);
    EXPECT_EQ(sg.openCount(), 2u);

    unsigned char cdb[6] = {0x12, 0x01, 0x80, 0x00, 0xFC, 0x00};
    unsigned char data[252] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t h = header(cdb, 6, data, sizeof data, sense);
    ASSERT_EQ(qroSgIo::exchange(fd0, &h), 0);
    EXPECT_EQ(h.info & SG_INFO_OK_MASK, static_cast<unsigned>(SG_INFO_OK));
    // The residual is the part of the transfer left unfilled: 252 requested less 6 delivered gives
    // 246.
    EXPECT_EQ(h.resid, 252 - 6);
    EXPECT_EQ(data[4], 'A');
    h = header(cdb, 6, data, sizeof data, sense);
    ASSERT_EQ(qroSgIo::exchange(fd1, &h), 0);
    EXPECT_EQ(h.resid, 252 - 5);
    EXPECT_EQ(data[4], 'Z');

    // Unknown commands are refused as a drive refuses them.
    unsigned char other[10] = {0x4D, 0x00, 0x6F};
    h = header(other, 10, data, 98, sense);
    // A refused command still returns 0, because the request itself went through; the refusal
    // shows only in info, status and sense.
    ASSERT_EQ(qroSgIo::exchange(fd0, &h), 0);
    EXPECT_EQ(h.info & SG_INFO_OK_MASK, static_cast<unsigned>(SG_INFO_CHECK));
    EXPECT_EQ(h.status, 0x02);
    EXPECT_EQ(h.sb_len_wr, 18);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);

    auto seen = sg.requests();
    // The refused command is recorded too, with all ten CDB bytes.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].node, "sg0");
    EXPECT_EQ(seen[1].node, "sg1");
    EXPECT_EQ(seen[2].cdb, (qroBytes{0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen[2].transferLength, 98u);
    EXPECT_EQ(seen[0].timeout, 60000u);

    EXPECT_EQ(qroSgIo::close(fd0), 0);
    EXPECT_EQ(qroSgIo::close(fd0), -1);
    EXPECT_EQ(qroSgIo::close(fd1), 0);
    EXPECT_EQ(sg.openCount(), 0u);
}

TEST(qroFakeSgIoTest, CannedFailuresAndExplicitFields) {
    qroFakeSgIo sg;
    sg.answer({0x25}, qroSgIoReply::failedIoctl(EIO));
    qroSgIoReply odd = qroSgIoReply::ok({1, 2, 3, 4});
    // An explicit residual is passed on as it stands, even one larger than the whole transfer.
    odd.resid = 4096;
    odd.info = SG_INFO_OK;
    sg.answer({0x9E}, odd);
    int fd = qroSgIo::open("sg2");

    unsigned char cdb[16] = {0x25};
    unsigned char data[8] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t h = header(cdb, 10, data, sizeof data, sense);
    errno = 0;
    EXPECT_EQ(qroSgIo::exchange(fd, &h), -1);
    EXPECT_EQ(errno, EIO);

    cdb[0] = 0x9E;
    h = header(cdb, 16, data, 2, sense);  // data bounded by dxfer_len
    ASSERT_EQ(qroSgIo::exchange(fd, &h), 0);
    // Only two of the four reply bytes fit, so data[2] keeps its initial zero.
    EXPECT_EQ(h.resid, 4096);
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(data[2], 0);
    qroSgIo::close(fd);
}

TEST(qroFakeSgIoTest, PutsTheKernelTransportBackWhenGone) {
    qroTempHostRoot root;
    {
        // The inner scope ends the fake before the last open, while the temporary root still
        // stands.
        qroFakeSgIo sg;
        int fd = qroSgIo::open("sg7");
        EXPECT_GE(fd, 1000);
        qroSgIo::close(fd);
    }
    EXPECT_LT(qroSgIo::open("sg7"), 0);  // no such file under the temporary root
}

} // namespace
