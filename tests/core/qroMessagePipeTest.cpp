// Packet layout, event classes and FIFO helpers of the test-event exchange.

#include "core/qroMessagePipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/qroHost.h"
#include "qroTempHostRoot.h"

namespace {

using ms = std::chrono::milliseconds;

// The packet fields start at odd offsets such as 3, 5 and 9, so a cast pointer could read a
// misaligned value. Copying the bytes with memcpy works at any offset and reads them in the host's
// byte order.
uint16_t u16At(const unsigned char* b, size_t off) { uint16_t v; memcpy(&v, b + off, 2); return v; }
uint32_t u32At(const unsigned char* b, size_t off) { uint32_t v; memcpy(&v, b + off, 4); return v; }
uint64_t u64At(const unsigned char* b, size_t off) { uint64_t v; memcpy(&v, b + off, 8); return v; }

// Every byte outside [from, to) is zero.
void expectZeroOutside(const unsigned char* b, std::vector<std::pair<size_t, size_t>> set) {
    // Ranges are half-open: {3, 13} allows bytes 3 to 12. ASSERT_EQ in a void helper returns from
    // the helper alone, so the first stray byte is reported and the calling test carries on.
    for (size_t i = 0; i < QRO_PACKET_SIZE; ++i) {
        bool inField = false;
        for (auto& r : set)
            inField = inField || (i >= r.first && i < r.second);
        if (!inField) {
            ASSERT_EQ(b[i], 0) << "byte " << i;
        }
    }
}

TEST(qroMessagePacket, RequestLayout) {
    struct Case {
        uint16_t code;
        std::string text;
    };
    // The last two rows are the limits: an empty text, and the longest text that is still
    // accepted.
    const Case cases[] = {
        {QRO_MSG_JSON_PACKET, "{\"ID\":708}"},
        {QRO_MSG_JSON_FILE, "{}"},
        {QRO_MSG_EVENT_ID, "835 0123456789ABCDEF"},
        {QRO_MSG_EVENT_ID, ""},
        {QRO_MSG_JSON_PACKET, std::string(QRO_MAX_PAYLOAD_TEXT, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        _QRO_MESSAGE_PACKET p;
        // Filling the packet with 0xAA first exposes a byte the builder forgets to set, which
        // would otherwise pass by luck as zero.
        memset(&p, 0xAA, sizeof p);
        ASSERT_TRUE(qroBuildRequest(&p, c.code, 4711, c.text.data(), c.text.size()));
        auto* b = reinterpret_cast<const unsigned char*>(&p);
        EXPECT_EQ(b[0], 9);
        EXPECT_EQ(u16At(b, 3), c.code);
        EXPECT_EQ(u32At(b, 5), c.text.size());
        EXPECT_EQ(static_cast<int32_t>(u32At(b, 9)), 4711);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 17), c.text.size()), c.text);
        // A zero byte follows the text but isn't counted in the length at offset 5, even when the
        // text is the longest allowed.
        EXPECT_EQ(b[17 + c.text.size()], 0);
        EXPECT_EQ(qroPayloadTextLength(&p), c.text.size());
        // For "{}" the last range is {17, 19}, so bytes 1, 2, 13 to 16 and everything from 19 on
        // must be zero.
        expectZeroOutside(b, {{0, 1}, {3, 13}, {17, 17 + c.text.size()}});
    }
}

TEST(qroMessagePacket, TextTooLongForPacketIsRefused) {
    // One character more than the longest text RequestLayout accepts.
    std::string text(QRO_MAX_PAYLOAD_TEXT + 1, 'x');
    _QRO_MESSAGE_PACKET p;
    EXPECT_FALSE(qroBuildRequest(&p, QRO_MSG_JSON_PACKET, 1, text.data(), text.size()));
}

TEST(qroMessagePacket, ReplyLayout) {
    for (uint64_t status : {0ull, 1ull, 2ull}) {
        _QRO_MESSAGE_PACKET p;
        memset(&p, 0xAA, sizeof p);
        qroBuildReply(&p, status);
        auto* b = reinterpret_cast<const unsigned char*>(&p);
        EXPECT_EQ(b[0], 9);
        EXPECT_EQ(u16At(b, 3), 0);
        EXPECT_EQ(u32At(b, 5), 8u);
        EXPECT_EQ(u64At(b, 17), status);
        EXPECT_EQ(qroReplyStatus(&p), status);
        // The length 8 and a status of at most 2 each fit in one byte, which comes first in
        // little-endian order, so only bytes 0, 5 and 17 may be non-zero. A status above 255 would
        // need a wider range here. Unlike in a request, bytes 9 to 12 stay zero.
        expectZeroOutside(b, {{0, 1}, {5, 6}, {17, 18}});
    }
}

TEST(qroMessagePacket, PayloadWithoutZeroStopsAtPacketEnd) {
    _QRO_MESSAGE_PACKET p;
    // With no zero byte to find, the length scan has to end at QRO_PAYLOAD_SIZE instead of running
    // past the packet.
    memset(&p, 'y', sizeof p);
    EXPECT_EQ(qroPayloadTextLength(&p), QRO_PAYLOAD_SIZE);
}

TEST(qroMessagePacket, ClientPipeName) {
    char name[QRO_CLIENT_PIPE_PATH_SIZE];
    qroClientPipeName(name, sizeof name, 4711);
    EXPECT_STREQ(name, "/var/run/trvqrocli4711");
}

TEST(getEventType, Classes) {
    struct Case {
        int type;
        std::vector<int> ids;
    };
    // The -1 row holds ids that belong to no class. Many sit in gaps or just beyond a run: 387 and
    // 389 lie between ids of class 4, while 1178 and 1184 enclose the run 1179 to 1183 of class 5.
    const Case cases[] = {
        {1, {708}},
        {2, {356, 359, 360, 434, 435}},
        {3, {678, 680, 1384, 1390}},
        {4, {383, 384, 385, 386, 388, 390, 1391}},
        {5, {397, 398, 538, 539, 540, 681, 683, 1179, 1180, 1181, 1182, 1183, 1385, 1387, 1388}},
        {6, {835, 836, 837}},
        {-1, {0, -1, -708, 387, 389, 709, 1386, 1389, 357, 838, 1178, 1184, 2147483647}},
    };
    for (const Case& c : cases)
        for (int id : c.ids)
            EXPECT_EQ(getEventType(id), c.type) << "id " << id;
}

class qroPipeTest : public ::testing::Test {
protected:
    // Creates the directory but no FIFO, so each test decides what, if anything, exists at path.
    void SetUp() override {
        root.mkdirs("/var/run");
        path = qroHost::path("/var/run/trvqrocli4711");
    }
    qroTempHostRoot root;
    std::string path;
};

TEST_F(qroPipeTest, CreateMakesOwnerOnlyFifoAndRefusesExisting) {
    ASSERT_TRUE(qroCreatePipe(path.c_str()));
    struct stat st;
    // lstat doesn't follow links, so the check is on the entry itself.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The mask 077 covers all group and other bits: mode 0600 gives 0, whereas 0640 would give 040
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "no other user may inject events";
    EXPECT_FALSE(qroCreatePipe(path.c_str()));
}

TEST_F(qroPipeTest, MissingPathFailsWithoutBlocking) {
    _QRO_MESSAGE_PACKET p;
    EXPECT_FALSE(qroReadPipe(path.c_str(), &p));
    EXPECT_FALSE(qroWritePipe(path.c_str(), &p));
    EXPECT_FALSE(qroWritePipeBounded(path.c_str(), &p, ms(20)));
}

TEST_F(qroPipeTest, PacketTravelsWhole) {
    ASSERT_TRUE(qroCreatePipe(path.c_str()));
    _QRO_MESSAGE_PACKET sent;
    qroBuildReply(&sent, 1);
    // A blocking open of a FIFO waits for the other end, so writer and reader need separate
    // threads; run one after the other, the first could wait forever.
    std::thread writer([&] { EXPECT_TRUE(qroWritePipe(path.c_str(), &sent)); });
    _QRO_MESSAGE_PACKET got;
    // If the read came up short, the 0xAA bytes left behind would make the memcmp below fail.
    memset(&got, 0xAA, sizeof got);
    EXPECT_TRUE(qroReadPipe(path.c_str(), &got));
    writer.join();
    EXPECT_EQ(memcmp(&sent, &got, sizeof got), 0);
}

TEST_F(qroPipeTest, BoundedWriteReachesReaderThatOpensLate) {
    ASSERT_TRUE(qroCreatePipe(path.c_str()));
    _QRO_MESSAGE_PACKET sent;
    qroBuildReply(&sent, 0);
    bool ok = false;
    // Plenty of attempts: the reader opens after a few of them.
    std::thread writer([&] { ok = qroWritePipeBounded(path.c_str(), &sent, ms(10000)); });
    // Gives the writer time to try while there is no reader yet. The result doesn't depend on this
    // timing, as the 10000 ms limit far exceeds the 5 ms pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    _QRO_MESSAGE_PACKET got;
    EXPECT_TRUE(qroReadPipe(path.c_str(), &got));
    writer.join();
    // ok is set in the writer thread, so it may be read only after the join.
    EXPECT_TRUE(ok);
    EXPECT_EQ(memcmp(&sent, &got, sizeof got), 0);
}

TEST_F(qroPipeTest, BoundedWriteGivesUpWhenNobodyReads) {
    ASSERT_TRUE(qroCreatePipe(path.c_str()));
    _QRO_MESSAGE_PACKET p;
    qroBuildReply(&p, 0);
    // No reader ever opens the FIFO, so the call has to come back with false once its 20 ms are
    // used up.
    EXPECT_FALSE(qroWritePipeBounded(path.c_str(), &p, ms(20)));
}

TEST_F(qroPipeTest, BoundedWriteRefusesWhatIsNoFifo) {
    _QRO_MESSAGE_PACKET p;
    qroBuildReply(&p, 0);
    // A regular file stays untouched; a link is not followed.
    root.write("/var/run/trvqrocli4711", "keep");
    EXPECT_FALSE(qroWritePipeBounded(path.c_str(), &p, ms(20)));
    EXPECT_EQ(root.read("/var/run/trvqrocli4711"), "keep");

    std::string target = qroHost::path("/var/run/target");
    ASSERT_TRUE(qroCreatePipe(target.c_str()));
    // A non-blocking open for reading succeeds without a writer. With this reader in place the
    // target itself could take a packet, so the refusal below is due to the link and not to a
    // missing reader.
    int reader = open(target.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string link = qroHost::path("/var/run/trvqrocli1");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(qroWritePipeBounded(link.c_str(), &p, ms(20)));
    close(reader);
}

TEST_F(qroPipeTest, BoundedWriteToVanishedReaderReturnsEpipe) {
    ASSERT_TRUE(qroCreatePipe(path.c_str()));
    // The read end must be opened first: a non-blocking open for writing fails with ENXIO while a
    // FIFO has no reader.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The FIFO is full, then its reader goes away before the write.
    int filler = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::vector<char> junk(4096, 'j');
    // The loop ends when the full FIFO makes the non-blocking write return -1. On a blocking
    // descriptor it would hang here.
    while (write(filler, junk.data(), junk.size()) > 0) {
    }
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // Writing to a pipe without readers raises SIGPIPE, which by default ends the process. It is
    // blocked before the write so that the test can see the return value instead.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    _QRO_MESSAGE_PACKET p;
    qroBuildReply(&p, 0);
    // Closes the one read end while the bounded write is likely to be waiting for room. The filler
    // stays open until the write has returned.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(reader);
    });
    EXPECT_FALSE(qroWritePipeBounded(path.c_str(), &p, ms(10000)));
    closer.join();
    close(filler);
    timespec zero{0, 0};
    // Takes a pending SIGPIPE off the queue before the old mask returns; otherwise it would be
    // delivered on unblocking and could end the test program. The zero timeout makes the call
    // return at once if none is pending.
    sigtimedwait(&block, nullptr, &zero);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace
