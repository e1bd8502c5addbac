/*
 * Checks how ipmi::IPMIUtils cuts a named command and its payload into 60-byte packets, what it
 * makes of the replies, how it reads the doorbell and how it opens the device. IPMIUtilsTest puts
 * a qroFakeRmc under the link, which records the requests and can be told through model.control to
 * answer a given packet, counted from 1, with a status, a completion code or silence. A test that
 * declares its own local fake gets the packets there, with the count starting afresh.
 * IPMIDeviceTest has no such fake, so the link tries /dev/ipmi0 below the temporary root and loads
 * driver modules through the fake runner. Both fixtures change the global clock scale and restore
 * it in TearDown.
 */
#include "core/IPMIUtils.h"

#include "common/qroClock.h"
#include "common/qroSyslog.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"
#include "qroFakeCommandRunner.h"
#include "qroSyslogCapture.h"
#include "qroTempHostRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using SyslogCapture = qroSyslogCapture;

class IPMIUtilsTest : public ::testing::Test {
protected:
    // Scale 0 removes the pauses between steps, such as the one after a successful command. Tests
    // that measure time choose their own scale.
    void SetUp() override { qroClock::setScale(0); }
    void TearDown() override { qroClock::setScale(1); }

    // Opens a new link for each command and passes on its result: 0 when the RMC took the command,
    // 1 for a failure of whatever kind.
    int send(const std::string& name, const std::string& payload) {
        ipmi::IPMIUtils link;
        return link.RMC_CLI_Cmd_Execution(name, payload);
    }
    std::vector<qroFakeRmc::Request> commandPackets() const {
        std::vector<qroFakeRmc::Request> out;
        // Keeps the command packets (0x3A/0x80) and drops other requests, so that indices and
        // counts refer to the transfer alone.
        for (const auto& r : rmc.requests())
            if (r.netfn == 0x3A && r.cmd == 0x80)
                out.push_back(r);
        return out;
    }

    qroTempHostRoot root;
    qroFakeRmc rmc;
    SyslogCapture syslog;
};

std::string payloadOf(size_t n) {
    std::string p;
    // Gives printable characters from 32 to 126. As 7 and 95 have no common factor, the pattern
    // repeats only after 95 characters, so a packet's data shifted by 57 or taken twice doesn't
    // match.
    for (size_t i = 0; i < n; ++i)
        p.push_back(static_cast<char>(' ' + (i * 7) % 95));
    return p;
}

// Takes plain ints and characters, so that the expected bytes can be written without a cast for
// each.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// Payload sizes around the packet boundaries: the command arrives whole and
// in the smallest number of packets, each packet the full 60 bytes.
TEST_F(IPMIUtilsTest, PayloadArrivesWholeInMinimalPackets) {
    // The first packet holds 33 data bytes and a later one 57, with a NUL after the payload
    // counted in. So 32 + 1 fills one packet, 89 + 1 = 33 + 57 fills two and 146 + 1 = 33 + 2 * 57
    // fills three; one byte more needs another packet.
    struct Case {
        size_t payload;
        size_t packets;
    } cases[] = {{0, 1}, {1, 1}, {32, 1}, {33, 2}, {89, 2}, {90, 3}, {146, 3}, {147, 4}, {4000, 71}};
    for (const Case& c : cases) {
        SCOPED_TRACE("payload " + std::to_string(c.payload));
        qroFakeRmc fresh;
        const std::string payload = payloadOf(c.payload);
        EXPECT_EQ(send("WriteInventory", payload), 0);
        const size_t d = c.payload + 1;
        // Adding 56 before the division rounds up. For 4000 bytes: 4001 - 33 = 3968, which takes
        // 70 packets of 57, plus the first one gives 71. The line below holds the table to this
        // formula.
        const size_t expected = d <= 33 ? 1 : 1 + (d - 33 + 56) / 57;
        EXPECT_EQ(expected, c.packets);
        auto packets = fresh.requests();
        ASSERT_EQ(packets.size(), c.packets);
        for (const auto& p : packets) {
            EXPECT_EQ(p.netfn, 0x3A);
            EXPECT_EQ(p.cmd, 0x80);
            EXPECT_EQ(p.data.size(), 60u);
        }
        EXPECT_THAT(fresh.lines("ERROR"), IsEmpty());
        // The fake reports a command once it is complete, with the payload length not counting the
        // NUL.
        EXPECT_THAT(fresh.lines("CMD"),
                    ElementsAre("CMD WriteInventory " + std::to_string(c.payload) + " " + payload + "\n"));
    }
}

TEST_F(IPMIUtilsTest, ShortPayloadPacketBytes) {
    ASSERT_EQ(send("MPEventGen", "{\"a\":1}"), 0);
    auto packets = commandPackets();
    ASSERT_EQ(packets.size(), 1u);
    // Starting from zeros covers the handle in bytes 0 and 1, which is 0 in a first packet, the
    // rest of the name field and the padding after the payload.
    std::vector<uint8_t> expected(60, 0);
    expected[2] = 0x14;
    // The name field runs from byte 3 to 22, the length takes bytes 23 to 26, and the data begins
    // at byte 27.
    memcpy(&expected[3], "MPEventGen", 10);
    expected[23] = 8;  // 7 payload bytes and the NUL
    memcpy(&expected[27], "{\"a\":1}", 7);
    EXPECT_EQ(packets[0].data, expected);
}

TEST_F(IPMIUtilsTest, ExactlyFittingPayloadPacketBytes) {
    const std::string payload = payloadOf(32);
    ASSERT_EQ(send("WriteInventory", payload), 0);
    auto packets = commandPackets();
    ASSERT_EQ(packets.size(), 1u);
    std::vector<uint8_t> expected(60, 0);
    expected[2] = 0x14;
    memcpy(&expected[3], "WriteInventory", 14);
    // 32 payload bytes and the NUL make 33, which fills bytes 27 to 59 exactly, so no second
    // packet may follow just to carry the NUL.
    expected[23] = 33;
    memcpy(&expected[27], payload.data(), 32);  // byte 59 is the NUL
    EXPECT_EQ(packets[0].data, expected);
}

// A long payload: the length field is little-endian, each continuation
// carries the handle of the previous reply and 57 data bytes.
TEST_F(IPMIUtilsTest, LongPayloadPacketBytes) {
    const std::string payload = payloadOf(300);  // D = 301: 33 + 4 * 57 + 40
    ASSERT_EQ(send("WriteInventory", payload), 0);
    auto packets = commandPackets();
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(packets[0].data[0], 0);
    EXPECT_EQ(packets[0].data[1], 0);
    // 0x2D + 0x01 * 256 = 45 + 256 = 301, the payload of 300 with its NUL.
    EXPECT_EQ(std::vector<uint8_t>(packets[0].data.begin() + 23, packets[0].data.begin() + 27),
              bytes({0x2D, 0x01, 0x00, 0x00}));
    EXPECT_EQ(std::string(packets[0].data.begin() + 27, packets[0].data.end()), payload.substr(0, 33));
    for (size_t i = 1; i < packets.size(); ++i) {
        const auto& p = packets[i].data;
        // A continuation has neither name nor length: byte 2 is 0, the handle in bytes 0 and 1 is
        // no longer 0, and data starts at byte 3.
        EXPECT_EQ(p[2], 0);
        EXPECT_TRUE(p[0] != 0 || p[1] != 0);
        // Packet 1 starts at 33 and packet 5 at 33 + 4 * 57 = 261. There 301 - 261 = 40 bytes are
        // left, the last being the NUL, and 17 zero bytes fill the packet up.
        size_t from = 33 + (i - 1) * 57;
        size_t n = std::min<size_t>(57, 301 - from);
        std::string expected = (payload + std::string(1, '\0')).substr(from, n) + std::string(57 - n, '\0');
        EXPECT_EQ(std::string(p.begin() + 3, p.end()), expected) << "packet " << i;
    }
    EXPECT_THAT(rmc.lines("ERROR"), IsEmpty());  // the handles matched
}

TEST_F(IPMIUtilsTest, RmcStatusOutcomes) {
    // The status map goes by packet number, and packets not listed get the fake's normal status. A
    // payload of 200 needs four packets, so a smaller packetsSent shows where the transfer was
    // given up.
    struct Case {
        const char* name;
        std::map<long, uint8_t> status;
        uint8_t exit;  // of every reply
        size_t payload;
        int result;
        size_t packetsSent;
        // Transfer statuses 1 and 2 are no errors, whether more packets follow or not, while 3, 4,
        // 5, 8 and 9 end the transfer. The exit status is judged separately: a transfer that went
        // through still counts as failed when the final exit status isn't 0.
        const char* line;  // expected in the log, or "" for none
    } cases[] = {
        {"status 5 on first packet stops at once", {{1, 5}}, 7, 200, 1, 1,
         "Transfer Status is 0x5[Provided command not supported] and Cmd Exit Status is 0x7"},
        {"status 3 midway", {{2, 3}}, 7, 200, 1, 2, "Transfer Status is 0x3[Error in index] and Cmd Exit Status is 0x7"},
        {"status 8 names the payload size", {{1, 8}}, 7, 200, 1, 1,
         "Transfer Status is 0x8[Request command length exceeded] and Cmd Exit Status is 0x7. Payload size:200"},
        {"status 9 is the generic line", {{1, 9}}, 7, 10, 1, 1, "RMC Cli Command Execution failed"},
        {"status 1 and 2 let it go on", {{1, 1}, {2, 2}}, 0, 200, 0, 4, ""},
        {"status 1 on the final packet is success", {{1, 1}}, 0, 10, 0, 1, ""},
        {"status 2 on the final packet is success", {{1, 2}}, 0, 10, 0, 1, ""},
        // A completed transfer whose command the RMC refused.
        {"exit status 1 is a refusal", {}, 1, 10, 1, 1, "RMC did not accept MPEventGen: command exit status 0x1"},
        {"exit status on every packet of a long command", {}, 0x7, 200, 1, 4,
         "RMC did not accept MPEventGen: command exit status 0x7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so that a line logged by an earlier case can't satisfy this
        // one.
        SyslogCapture log;
        qroFakeRmc fresh;
        fresh.model.control.statusAt = c.status;
        fresh.model.control.exitStatus = c.exit;
        EXPECT_EQ(send("MPEventGen", payloadOf(c.payload)), c.result);
        EXPECT_EQ(fresh.requests().size(), c.packetsSent);
        if (*c.line)
            EXPECT_THAT(log.text(), HasSubstr(c.line));
        else
            EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("RMC")));
    }
}

// The statuses that RMC_CLI_Exec hands back: those of the stopping reply,
// those of the last reply when an exchange fails, the final reply's exit
// status on success.
TEST_F(IPMIUtilsTest, ExecReportsStatusesOfTheRightReply) {
    // The result tells whether the exchanges worked, not whether the command did: a transfer
    // stopped by status 4 still gives 1, and the caller has to look at the two statuses. A lost
    // reply or a completion code gives 0.
    struct Case {
        const char* name;
        std::map<long, uint8_t> status;
        std::set<long> silent;
        std::map<long, uint8_t> cc;
        int result;
        uint8_t transfer;
        uint8_t exit;
    } cases[] = {
        {"success gives the command's exit status", {{1, 1}}, {}, {}, 1, 0x55, 9},
        {"stopped", {{2, 4}}, {}, {}, 1, 4, 9},
        {"no reply to the first packet", {}, {1}, {}, 0, 0, 0},
        {"no reply after a status-1 reply", {{1, 1}}, {2}, {}, 0, 1, 9},
        {"completion code fails the exchange", {}, {}, {{2, 0xC0}}, 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qroFakeRmc fresh;
        fresh.model.control.statusAt = c.status;
        fresh.model.control.silentAt = c.silent;
        fresh.model.control.ccAt = c.cc;
        fresh.model.control.exitStatus = 9;
        ipmi::IPMIUtils link;
        // Odd starting values show what gets written. On success the transfer status keeps its
        // 0x55 and only the exit status is set; when no reply came at all, both are set to 0.
        uint8_t transfer = 0x55, exit = 0x66;
        EXPECT_EQ(link.RMC_CLI_Exec("MPEventGen", payloadOf(100), transfer, exit), c.result);
        EXPECT_EQ(transfer, c.transfer);
        EXPECT_EQ(exit, c.exit);
    }
}

TEST_F(IPMIUtilsTest, CompletionCodeFailsTheCommand) {
    // 100 bytes and the NUL need three packets, so a refusal of the second leaves one that must
    // not be sent.
    rmc.model.control.ccAt = {{2, 0xC0}};
    EXPECT_EQ(send("MPEventGen", payloadOf(100)), 1);
    EXPECT_EQ(commandPackets().size(), 2u);  // nothing after the refused packet
    EXPECT_THAT(syslog.text(), HasSubstr("Error occurred while executing RMC_CLI_Exec"));
    EXPECT_THAT(rmc.lines("CMD"), IsEmpty());
}

// Completion code 0 without the four response bytes: no handle for the next
// packet and no status, so the command failed.
TEST_F(IPMIUtilsTest, ShortReplyFailsTheCommand) {
    // 50 bytes and the NUL take two packets, so the short reply comes once in the middle, where
    // the next handle is missing, and once at the end, where just the status is.
    for (long packet : {1L, 2L}) {
        SCOPED_TRACE(packet);
        qroFakeRmc fresh;
        fresh.model.control.ccAt = {{packet, 0x00}};
        EXPECT_EQ(send("MPEventGen", payloadOf(50)), 1);
        EXPECT_EQ(fresh.requests().size(), static_cast<size_t>(packet));  // no packet after it
    }
    EXPECT_THAT(syslog.text(), HasSubstr("Short RMC reply of 0 bytes to packet of MPEventGen"));
}

TEST_F(IPMIUtilsTest, OverlongCommandNameIsNotSent) {
    // The name field has 20 bytes and the name needs its NUL, which leaves 19 characters. A longer
    // name is refused before a packet goes out, not cut.
    EXPECT_EQ(send("ABCDEFGHIJKLMNOPQRST", "x"), 1);  // 20 characters
    EXPECT_THAT(rmc.requests(), IsEmpty());
    EXPECT_EQ(send("ABCDEFGHIJKLMNOPQRS", "x"), 0);   // 19 fit
    EXPECT_THAT(rmc.lines("CMD"), ElementsAre("CMD ABCDEFGHIJKLMNOPQRS 1 x\n"));
}

TEST_F(IPMIUtilsTest, SuccessfulCommandPausesAfterwards) {
    // 100 ms at a scale of 0.2 stands for a full pause of 500 ms.
    qroClock::setScale(0.2);  // 100 ms
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send("MPEventGen", "x"), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(IPMIUtilsTest, ExecuteCopiesOnlyReplyBytesWithoutCompletionCode) {
    ipmi::IPMIUtils link;
    uint8_t buf[8];
    // The filler marks bytes that were not written: after the five bytes of the answer it must
    // still be there, and the completion code must not appear in front of them.
    memset(buf, 0xAB, sizeof buf);
    const uint8_t none = 0, capacity = 8;
    // Get BT Interface Capabilities answers 5 bytes.
    ASSERT_TRUE(link.execute(0x06, 0x36, 0, nullptr, none, buf, capacity));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), bytes({0x01, 0x40, 0x40, 0x0A, 0x01, 0xAB, 0xAB, 0xAB}));
    // A capacity below the reply cuts it.
    memset(buf, 0xAB, sizeof buf);
    // With room for two bytes the call still succeeds, and the third byte keeps its filler.
    const uint8_t two = 2;
    ASSERT_TRUE(link.execute(0x06, 0x36, 0, nullptr, none, buf, two));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), bytes({0x01, 0x40, 0xAB}));
    // An unknown command gets completion code 0xC1: the exchange fails.
    EXPECT_FALSE(link.execute(0x06, 0x99, 0, nullptr, none, buf, capacity));
}

TEST_F(IPMIUtilsTest, DoorbellReplies) {
    // The name is 14 characters long and is looked for anywhere in the text, with case mattering.
    // After 240 filler characters it ends exactly at byte 254; after 241 its last letter falls off
    // and it is no longer found.
    struct Case {
        std::string reply;
        bool wanted;
    } cases[] = {
        {"WriteInventory", true},
        {"please WriteInventory now", true},
        {"writeinventory", false},
        {"", false},
        {std::string(240, 'x') + "WriteInventory", true},  // all 254 bytes are text
        {std::string(241, 'x') + "WriteInventory", false}, // the name is cut at 254
        {std::string("abc\0WriteInventory", 18), false},   // text ends at the NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 40));
        qroFakeRmc fresh;
        std::string reply = c.reply;
        fresh.model.control.doorbell = [reply] { return reply; };
        ipmi::IPMIUtils link;
        EXPECT_EQ(link.checkIPMIDBRequest(), c.wanted);
        auto requests = fresh.requests();
        // One look at the doorbell costs one request, 0x3A/0x81 without data.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].netfn, 0x3A);
        EXPECT_EQ(requests[0].cmd, 0x81);
        EXPECT_THAT(requests[0].data, IsEmpty());
    }
}

TEST_F(IPMIUtilsTest, FailedDoorbellReadIsLogged) {
    // Silence counts as "nothing wanted" for the caller, so the log line is what tells a failed
    // read from an empty doorbell.
    rmc.model.control.silentAt = {1};
    ipmi::IPMIUtils link;
    EXPECT_FALSE(link.checkIPMIDBRequest());
    EXPECT_THAT(syslog.text(), HasSubstr("An error occurred in checking RMC request via IPMI"));
}

TEST_F(IPMIUtilsTest, GenericDoorbellEvaluation) {
    ipmi::IPMIUtils link;
    // The type decides how the same buffer is read. Type 1 looks for the text WriteInventory; type
    // 2 gives 1 for the four bytes 1, 0, 0, 0 and 2 for other values; type 3 returns the first
    // byte; type 4 is unknown and gives 0.
    struct Case {
        int type;
        std::vector<uint8_t> reply;
        int result;
    } cases[] = {
        {1, bytes({'W', 'r', 'i', 't', 'e', 'I', 'n', 'v', 'e', 'n', 't', 'o', 'r', 'y'}), 1},
        {1, bytes({'n', 'o'}), 0},
        {2, bytes({1, 0, 0, 0}), 1},
        {2, bytes({1, 0, 0, 1}), 2},
        {2, bytes({0, 0, 0, 0}), 2},
        {3, bytes({7, 9}), 7},
        {4, bytes({1}), 0},
    };
    for (const Case& c : cases) {
        // checkIPMIBuffer gets a bare pointer without a length, so the buffer has the full
        // doorbell size of 254, with zeros after the bytes of the case.
        std::vector<uint8_t> reply(254, 0);
        std::copy(c.reply.begin(), c.reply.end(), reply.begin());
        EXPECT_EQ(link.checkIPMIBuffer(c.type, reply.data()), c.result) << "type " << c.type;
    }
    EXPECT_EQ(link.checkIPMIBuffer(1, nullptr), 0);

    // The length is given because a string made from the literal alone would end at its first NUL,
    // after one byte.
    rmc.model.control.doorbell = [] { return std::string("\x01\x00\x00\x00", 4); };
    EXPECT_EQ(link.checkIPMIDBGenericRequest(2), 1);
    EXPECT_EQ(link.checkIPMIDBGenericRequest(9), 0);
    auto requests = rmc.requests();
    ASSERT_EQ(requests.size(), 1u);  // type 9 sends nothing
    EXPECT_EQ(requests[0].cmd, 0x82);
}

TEST_F(IPMIUtilsTest, ControllerQueries) {
    ipmi::_GET_DEVICE_ID id{};
    EXPECT_TRUE(GetDeviceIdInfo(id));
    EXPECT_EQ(id.deviceId, 0x20);
    EXPECT_EQ(id.auxFirmwareRevision[3], 0);
    ipmi::_GET_BMC_CAPABILITIES caps{};
    EXPECT_TRUE(GetCapabilities(caps));
    EXPECT_EQ(caps.retries, 1);
    EXPECT_TRUE(GetPartitionId(0));
    // The count covers these queries too: the three above were requests 1 to 3, so the refusal
    // meets the repeated partition query.
    rmc.model.control.ccAt = {{4, 0xD5}};
    EXPECT_FALSE(GetPartitionId(0));
}

// A payload handed over in pieces of a fixed size; it may claim a length
// other than what it hands over, and keeps going after put says stop
// unless told to listen.
class PiecePayload : public ipmi::RMCPayload {
public:
    // The piece size must not be 0, or write() would never advance. The claimed length is kept
    // apart from the text, so that the two can disagree.
    PiecePayload(std::string text, size_t piece, size_t claimed)
        : text_(std::move(text)), piece_(piece), claimed_(claimed) {}
    size_t size() const override { return claimed_; }
    // Goes on after put returns false and counts the refusals, which lets a test see that the link
    // keeps refusing. An empty text makes no call to put at all.
    void write(const std::function<bool(const char*, size_t)>& put) const override {
        for (size_t at = 0; at < text_.size(); at += piece_) {
            ++pieces;
            if (!put(text_.data() + at, std::min(piece_, text_.size() - at)))
                ++refused;
        }
    }
    std::string text() const override { return text_; }

    // Mutable because write() is const and has to count nevertheless.
    mutable int pieces = 0;
    mutable int refused = 0;

private:
    std::string text_;
    size_t piece_;
    size_t claimed_;
};

// Pieces of any size, across packet boundaries or not, make exactly the
// packets of the same payload handed over whole.
TEST_F(IPMIUtilsTest, PayloadInPiecesMakesThePacketsOfTheWholeText) {
    const std::string payload = payloadOf(300);
    std::vector<qroFakeRmc::Request> whole;
    {
        qroFakeRmc fresh;
        ASSERT_EQ(send("WriteInventory", payload), 0);
        whole = fresh.requests();
    }
    // The sizes lie on and around the 33 bytes of the first packet and the 57 of a later one. 114
    // spans two continuations, 299 leaves a single byte for the second piece, and 300 is the whole
    // text.
    for (size_t piece : {1, 7, 32, 33, 34, 56, 57, 58, 114, 299, 300}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        qroFakeRmc fresh;
        ipmi::IPMIUtils link;
        EXPECT_EQ(link.RMC_CLI_Cmd_Execution("WriteInventory", PiecePayload(payload, piece, payload.size())), 0);
        auto packets = fresh.requests();
        ASSERT_EQ(packets.size(), whole.size());
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(packets[i].data, whole[i].data) << "packet " << i;
        EXPECT_THAT(fresh.lines("CMD"), ElementsAre("CMD WriteInventory 300 " + payload + "\n"));
    }
}

// A payload that hands over more or fewer bytes than its length said: the
// command fails with a line saying so, and the last packet (which would
// complete a wrong command) is never sent.
TEST_F(IPMIUtilsTest, PayloadNotOfItsLengthFailsTheCommand) {
    // With 99 claimed, 100 bytes with the NUL need three packets; 33 + 57 = 90 go out in two and
    // the third is held back. With 150 claimed, the 100 given also fill two packets, and the last
    // 10 bytes wait for more. With nothing given for 1 claimed, not even the first packet leaves.
    struct Case {
        size_t given;
        size_t claimed;
        size_t packets;
        const char* line;
    } cases[] = {
        {100, 99, 2, "RMC payload of WriteInventory longer than its 99 bytes"},
        {100, 150, 2, "RMC payload of WriteInventory shorter than its 150 bytes"},
        {0, 1, 0, "RMC payload of WriteInventory shorter than its 1 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qroFakeRmc fresh;
        SyslogCapture log;
        ipmi::IPMIUtils link;
        PiecePayload payload(payloadOf(c.given), 10, c.claimed);
        EXPECT_EQ(link.RMC_CLI_Cmd_Execution("WriteInventory", payload), 1);
        EXPECT_EQ(fresh.requests().size(), c.packets);
        EXPECT_THAT(fresh.lines("CMD"), IsEmpty());
        EXPECT_THAT(log.text(), HasSubstr(c.line));
    }
}

// Once the RMC stops the transfer, every further piece is refused and no
// packet follows.
TEST_F(IPMIUtilsTest, StoppedTransferRefusesTheRestOfThePayload) {
    // Status 4 on the second packet stops the transfer after 33 + 57 = 90 bytes.
    rmc.model.control.statusAt = {{2, 4}};
    ipmi::IPMIUtils link;
    PiecePayload payload(payloadOf(300), 20, 300);
    EXPECT_EQ(link.RMC_CLI_Cmd_Execution("WriteInventory", payload), 1);
    EXPECT_EQ(commandPackets().size(), 2u);
    // 300 bytes in pieces of 20 make 15 calls, since this payload doesn't heed the refusals.
    EXPECT_EQ(payload.pieces, 15);
    // Four pieces bring 80 bytes, still short of 90. The fifth completes and sends the second
    // packet, whose reply stops the transfer, so that piece is already refused, as are the ten
    // after it.
    EXPECT_EQ(payload.refused, 15 - 4);  // the fifth piece fills the second packet
    EXPECT_THAT(syslog.text(), HasSubstr("[Cli entries full]"));
}

// Without a transport and without a device the link loads the driver
// modules twice; the command lines go through the host's runner.
class IPMIDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { qroClock::setScale(0); }
    void TearDown() override { qroClock::setScale(1); }
    qroTempHostRoot root;
    // Keeps modprobe and mknod from running on the test machine; it just records their command
    // lines.
    qroFakeCommandRunner runner;
    SyslogCapture syslog;
};

TEST_F(IPMIDeviceTest, MissingDeviceRunsModuleLoadingTwice) {
    ipmi::IPMIUtils link;
    // A link without a device can still be constructed. It has descriptor -1, and its commands
    // fail when they are tried.
    EXPECT_EQ(link.descriptor(), -1);
    // The order matters as well as the set: the modules come first, and mknod last, because it
    // takes the device's major number from the ipmidev line in /proc/devices.
    const std::vector<std::string> once = {
        "modprobe ipmi_msghandler > /dev/null 2>&1",
        "modprobe ipmi_si > /dev/null 2>&1",
        "modprobe ipmi_devintf > /dev/null 2>&1",
        "modprobe ipmi_watchdog > /dev/null 2>&1",
        "modprobe ipmi_ssif > /dev/null 2>&1",
        "mknod -m 0600 " + root.path("/dev/ipmi0") + " c `awk '/ipmidev/ {print $1; exit}' " +
            root.path("/proc/devices") + "` 0 > /dev/null 2>&1",
    };
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(runner.commands(), twice);
}

TEST_F(IPMIDeviceTest, MissingDeviceFailsCommandAndDoorbell) {
    ipmi::IPMIUtils link;
    // The constructor has already tried the device and logged the reason, before a command is
    // sent.
    EXPECT_THAT(syslog.text(), HasSubstr("The IPMI device " + root.path("/dev/ipmi0") +
                                         " cannot be opened: No such file or directory"));
    EXPECT_EQ(link.RMC_CLI_Cmd_Execution("MPEventGen", "{}"), 1);
    EXPECT_THAT(syslog.text(), HasSubstr("Error occurred while executing RMC_CLI_Exec"));
    EXPECT_FALSE(link.checkIPMIDBRequest());
    EXPECT_THAT(syslog.text(), HasSubstr("An error occurred in checking RMC request via IPMI"));
}

// A stop ends the waits for the driver at once, and later links try no more.
TEST_F(IPMIDeviceTest, StopCutsTheDriverWaitsShort) {
    qroClock::setScale(1);  // two waits of 3 s each
    // 200 ms fall into the first 3 s wait, after the first round of module loading. The bound of 2
    // s below is shorter than even one full wait.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ipmi::IPMIUtils::cancelDriverWaits();
    });
    auto started = std::chrono::steady_clock::now();
    {
        ipmi::IPMIUtils link;
        EXPECT_EQ(link.descriptor(), -1);
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(runner.commands().size(), 6u);  // one round of module loading only
    runner.clear();
    {
        // The cancellation is static and still holds for a second link, which therefore runs no
        // commands and doesn't wait.
        ipmi::IPMIUtils link;
    }
    EXPECT_THAT(runner.commands(), IsEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Without this, links made by later tests in the same process would skip module loading, and
    // those tests count its commands.
    ipmi::IPMIUtils::resumeDriverWaits();
}

TEST_F(IPMIDeviceTest, PresentDeviceNeedsNoModules) {
    // A plain file opens but refuses the driver's ioctls.
    root.write("/dev/ipmi0", "");
    ipmi::IPMIUtils link;
    // Opening the file is enough to skip module loading, so the missing driver shows itself only
    // when a command is sent and fails.
    EXPECT_GE(link.descriptor(), 0);
    EXPECT_THAT(runner.commands(), IsEmpty());
    EXPECT_EQ(link.RMC_CLI_Cmd_Execution("MPEventGen", "{}"), 1);
}

TEST_F(IPMIDeviceTest, DeviceAppearingAfterModulesIsUsed) {
    // The first mknod stands for the driver creating the node.
    struct Creator : qroCommandRunner {
        // Neither pointer is owned. Both must be set before the runner is installed, as the link's
        // constructor already uses them.
        qroFakeCommandRunner* inner;
        qroTempHostRoot* root;
        FILE* open(const std::string& c, const char* m) override { return inner->open(c, m); }
        int close(FILE* s) override { return inner->close(s); }
        int system(const std::string& c) override {
            // The file is made before the command is passed on, so it exists when the link tries
            // the device again. Passing the command on keeps the record in the fixture's runner
            // complete.
            if (c.compare(0, 5, "mknod") == 0)
                root->write("/dev/ipmi0", "");
            return inner->system(c);
        }
    } creator;
    creator.inner = &runner;
    creator.root = &root;
    qroHost::setRunner(&creator);
    {
        ipmi::IPMIUtils link;
        EXPECT_GE(link.descriptor(), 0);
    }
    // The creator is local to this test, so the fixture's runner has to be back in place before it
    // goes out of scope.
    qroHost::setRunner(&runner);
    // One round of six commands: with the device there after the first round, the second is not
    // run.
    EXPECT_EQ(runner.commands().size(), 6u);
}

} // namespace
