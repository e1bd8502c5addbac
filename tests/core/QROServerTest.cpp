// The test-event server under a throw-away host root, with a test thread
// acting as qroCli and an in-process RMC that records what it was sent.

#include "core/QROServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/qroClock.h"
#include "common/qroHost.h"
#include "core/IPMIUtils.h"
#include "core/qroFactory.h"
#include "core/qroJsonAggregator.h"
#include "core/qroMessagePipe.h"
#include "qroFakeCommandRunner.h"
#include "qroFakeResourceManager.h"
#include "qroWait.h"
#include "qroSyslogCapture.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"
#include "qroTempHostRoot.h"

// Faults for the server's own descriptors, injected below the C library
// calls it makes: the symbols of this binary come before the C library's.
namespace {
// Counts down: while it is above zero, a read of the server's request descriptor fails and uses
// one up. Tests set it to the exact number of failures they want.
std::atomic<int> failingReads{0};
// Stays on until a test clears it, unlike failingReads, so a loop that retries at once would fail
// over and over.
std::atomic<bool> failingSelects{false};
// Counts the injected failures, so a test can tell both that the fault was reached and how often
// the server retried.
std::atomic<int> failedSelects{0};
} // namespace

// Stands in for the C library's read in the whole test binary, so it has to pass on what is not
// meant for it. It fails with EIO only for the descriptor the server has published in fd; the
// tests' own reads of reply FIFOs go through to the real call.
extern "C" ssize_t read(int descriptor, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    // RTLD_NEXT finds the next definition after this binary's own. A plain call to read here would
    // come back to this function and recurse without end.
    static Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    // While no request pipe is open, fd is -1. The check for a negative descriptor keeps a read of
    // -1 from matching that and using up a failure.
    if (descriptor >= 0 && descriptor == fd.load() && failingReads.load() > 0) {
        --failingReads;
        errno = EIO;
        return -1;
    }
    return real(descriptor, buffer, count);
}

// Fails with ENOMEM only when failingSelects is set, the call has no timeout and its read set
// holds the served descriptor. A select with a time limit, or one on other descriptors, behaves as
// usual, so waits elsewhere in the process are not disturbed.
extern "C" int select(int n, fd_set* readable, fd_set* writable, fd_set* failed, struct timeval* timeout) {
    using Select = int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
    static Select real = reinterpret_cast<Select>(dlsym(RTLD_NEXT, "select"));
    // Loaded once, so that the range check and FD_ISSET see the same value. FD_ISSET on a negative
    // descriptor is undefined, and the server thread may set fd back to -1 in between.
    int served = fd.load();
    if (failingSelects.load() && timeout == nullptr && readable != nullptr && served >= 0 &&
        FD_ISSET(served, readable)) {
        ++failedSelects;
        errno = ENOMEM;
        return -1;
    }
    return real(n, readable, writable, failed, timeout);
}

namespace {

// Reassembles RMC command transfers and answers each packet with the set
// transfer status (0 accepted, 3 refused).
class RecordingRmc : public ipmi::IPMITransport {
public:
    // One finished transfer. The payload has lost the zero that ends the text on the wire, so
    // tests can compare it with plain strings.
    struct Command {
        std::string name;
        std::string payload;
    };
    // Bytes 0 and 1 both zero mark the first packet of a transfer: name at 3 (20 bytes), total
    // length at 23 (4 bytes), then up to 33 data bytes from 27. Later packets carry up to 57 bytes
    // from 3. A payload of 100 bytes with its zero thus takes three packets of 33, 57 and 10
    // bytes, and the command is recorded with the third.
    bool transact(uint8_t netfn, uint8_t cmd, const uint8_t* data, uint8_t length, uint8_t* reply,
                  size_t capacity, size_t& replyLength) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // False stands for a transport failure, not a refusal: a packet of the wrong kind or size
        // is neither recorded nor answered, and the five-byte answer below must fit the caller's
        // buffer.
        if (netfn != ipmi::IPMIUtils::RMC_NETFN || cmd != ipmi::IPMIUtils::RMC_CLI_CMD ||
            length != ipmi::IPMIUtils::PACKET_SIZE || capacity < 5)
            return false;
        if (data[0] == 0 && data[1] == 0) {
            // The name is bounded to its 20-byte field, because a name that fills the field has no
            // zero within it.
            current_.name.assign(reinterpret_cast<const char*>(data + 3), strnlen(reinterpret_cast<const char*>(data + 3), 20));
            current_.payload.clear();
            // Copied bytewise since offset 23 is not aligned for a 32-bit integer. The length is
            // taken in the host's byte order.
            memcpy(&remaining_, data + 23, 4);
            take(data + 27, 33);
        } else {
            take(data + 3, 57);
        }
        // Reached with the packet that brings the last byte, whatever status is set: a transfer
        // whose packets all arrive is recorded even when the answer refuses it.
        if (remaining_ == 0) {
            // The data end with the text's zero.
            if (!current_.payload.empty() && current_.payload.back() == '\0')
                current_.payload.pop_back();
            commands_.push_back(current_);
        }
        const uint8_t answer[5] = {0, status_, 1, 0, 0};
        memcpy(reply, answer, sizeof answer);
        replyLength = sizeof answer;
        return true;
    }
    // Meant to be called before start(), as status_ is set without taking mutex_. It then holds
    // for the rest of the test; nothing sets it back.
    void refuse() { status_ = 3; }
    // Returns a copy made under the lock, so a test can walk through it while the server thread
    // goes on recording.
    std::vector<Command> commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    // The caller holds mutex_. Taking no more than remaining_ keeps the padding of a short last
    // packet out of the payload: with 10 bytes left and room for 57, only 10 are appended.
    void take(const uint8_t* from, size_t room) {
        size_t n = std::min<size_t>(room, remaining_);
        current_.payload.append(reinterpret_cast<const char*>(from), n);
        remaining_ -= static_cast<uint32_t>(n);
    }
    std::mutex mutex_;
    uint8_t status_ = 0;
    Command current_;
    uint32_t remaining_ = 0;
    std::vector<Command> commands_;
};

// Gives each test its own host root, a recording transport and shortened waits, plus the client's
// half of the protocol: make the reply FIFO, write a request packet, read the reply packet. The
// server runs on its own thread in this process, so tests can also look at its descriptors
// directly.
class QROServerTest : public ::testing::Test {
protected:
    // The directory must exist before the server starts, as the request FIFO is made in it. The
    // scale of 0.01 shortens the waits that go by qroClock to a hundredth.
    void SetUp() override {
        root.mkdirs("/var/run");
        requestPath = qroHost::path("/var/run/diruze");
        qroClock::setScale(0.01);
        ipmi::IPMIUtils::setTransport(&rmc);
    }
    // The server is stopped first, so its thread has been joined before the transport it sends
    // through is taken away. This also covers tests that end early on a failed assertion.
    void TearDown() override {
        QROServer::stopQROServer();
        ipmi::IPMIUtils::setTransport(nullptr);
        qroClock::setScale(1);
    }

    // Starts the server and waits until it serves.
    void start() {
        // The write end of the stop pipe turning non-negative is the sign that the server is up.
        // The wait is bounded to 5000 rounds of at least 1 ms, so a server that fails to start
        // ends in a test failure instead of a hang.
        QROServer::initializeQROServer();
        for (int i = 0; i < 5000 && serStopPipeFd[1].load() < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(serStopPipeFd[1].load(), 0) << "server did not come up";
    }

    // The pid is only a number that names the FIFO; the tests use made-up ones, and no such
    // process has to exist.
    std::string replyPath(int pid) { return qroHost::path("/var/run/trvqrocli" + std::to_string(pid)); }

    // The client's reply FIFO, opened for reading before the request goes.
    int openReply(int pid) {
        // With O_NONBLOCK the open returns without waiting for a writer. Having the read end open
        // early matters, because a non-blocking open for writing fails on a FIFO that has no
        // reader.
        std::string path = replyPath(pid);
        EXPECT_TRUE(qroCreatePipe(path.c_str()));
        int d = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(d, 0);
        return d;
    }

    // Opening for writing blocks until the FIFO has a reader, so the server must be up. The bytes
    // go out in one write, which lets a test send torn, doubled or unterminated packets as they
    // are.
    void sendRaw(const void* bytes, size_t length) {
        int w = open(requestPath.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, bytes, length), static_cast<ssize_t>(length));
        close(w);
    }

    void sendRequest(uint16_t code, int pid, const std::string& text) {
        _QRO_MESSAGE_PACKET p;
        ASSERT_TRUE(qroBuildRequest(&p, code, pid, text.data(), text.size()));
        sendRaw(&p, sizeof p);
    }

    // Waits (bounded) for one reply packet; nothing when none came.
    std::optional<_QRO_MESSAGE_PACKET> readReply(int d, int waitMs = 10000) {
        // POLLIN is checked besides the count, because poll also returns 1 for a mere hang-up. A
        // wait of 0 asks only what is in the FIFO already, which suits checks made after the
        // server has stopped.
        pollfd pfd{d, POLLIN, 0};
        if (poll(&pfd, 1, waitMs) != 1 || !(pfd.revents & POLLIN))
            return std::nullopt;
        _QRO_MESSAGE_PACKET p;
        // A reply shorter than a whole packet counts as none.
        if (read(d, &p, sizeof p) != static_cast<ssize_t>(sizeof p))
            return std::nullopt;
        return p;
    }

    // One whole exchange; the reply's status, or -1 when none came.
    long long exchange(uint16_t code, const std::string& text, int pid = 4711) {
        // The reply FIFO is opened before the request is sent and unlinked afterwards, so the same
        // default pid can serve for many exchanges in one test.
        int d = openReply(pid);
        sendRequest(code, pid, text);
        auto reply = readReply(d);
        close(d);
        unlink(replyPath(pid).c_str());
        if (!reply)
            return -1;
        _QRO_MESSAGE_PACKET expected;
        // Builds a second reply from the status just read and compares all bytes, so a stray value
        // in any other field of the packet shows up too.
        qroBuildReply(&expected, qroReplyStatus(&*reply));
        EXPECT_EQ(memcmp(&expected, &*reply, sizeof expected), 0) << "reply layout";
        return static_cast<long long>(qroReplyStatus(&*reply));
    }

    // Holds everything sent since the test began, not just the last request. Tests that loop over
    // cases therefore note the count beforehand and look at the last entry.
    std::vector<std::string> payloadsSent() {
        std::vector<std::string> out;
        for (auto& c : rmc.commands()) {
            EXPECT_EQ(c.name, "MPEventGen");
            out.push_back(c.payload);
        }
        return out;
    }

    // Whether the stop byte waits in the stop pipe.
    static bool readableStopPipe() {
        // Polls without reading: the byte stays in the pipe for the server, which still has to
        // find it there. A closed pipe counts as not readable.
        int d = serStopPipeFd[0].load();
        if (d < 0)
            return false;
        pollfd pfd{d, POLLIN, 0};
        return poll(&pfd, 1, 0) == 1;
    }

    // After a regular stop both stop pipe ends are back at -1 and the request FIFO is gone from
    // the host root.
    void stopAndExpectGone() {
        QROServer::stopQROServer();
        EXPECT_EQ(serStopPipeFd[0].load(), -1);
        EXPECT_EQ(serStopPipeFd[1].load(), -1);
        EXPECT_FALSE(root.exists("/var/run/diruze"));
    }

    qroTempHostRoot root;
    std::string requestPath;
    RecordingRmc rmc;
};

TEST_F(QROServerTest, RequestFifoIsOwnerOnlyAndRemovedAtStop) {
    start();
    struct stat st;
    // Uses lstat, so a symbolic link at the path would be seen as a link and fail the FIFO check
    // below.
    ASSERT_EQ(lstat(requestPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    stopAndExpectGone();
}

TEST_F(QROServerTest, JsonRequestsAreForwardedAndAnswered) {
    struct Case {
        uint16_t code;
        std::string text;
        std::string sent;
    };
    // The expected texts are on one line with their keys sorted, as jsoncpp writes them. A
    // "Source" given by the client is replaced, so "x" becomes "QRO-CLI". An object with one
    // member stays as it is, one with two gets the entry. Text that does not parse is still
    // forwarded, as null, and answered with 0.
    const Case cases[] = {
        {QRO_MSG_JSON_PACKET, R"({"ID":708,"Source":"x","HostName":"h"})",
         R"({"HostName":"h","ID":708,"Source":"QRO-CLI"})"},
        {QRO_MSG_JSON_FILE, "{\n  \"ID\": 538,\n  \"OSType\": 104\n}", R"({"ID":538,"OSType":104,"Source":"QRO-CLI"})"},
        // Too small or no object: forwarded as parsed, without "Source".
        {QRO_MSG_JSON_PACKET, R"({"ID":1})", R"({"ID":1})"},
        {QRO_MSG_JSON_PACKET, "[1,2,3]", "[1,2,3]"},
        {QRO_MSG_JSON_PACKET, "plain words, no JSON", "null"},
        {QRO_MSG_JSON_PACKET, "", "null"},
        // Nested past the parser's limit: refused, the server stays up.
        {QRO_MSG_JSON_PACKET, std::string(2000, '[') + std::string(2000, ']'), "null"},
        // Any code but the event id takes this path.
        {0x7777, R"({"a":1,"b":2})", R"({"Source":"QRO-CLI","a":1,"b":2})"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // rmc keeps earlier cases' commands, so the check below is for exactly one more than
        // before.
        size_t before = rmc.commands().size();
        EXPECT_EQ(exchange(c.code, c.text), 0);
        auto sent = payloadsSent();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), c.sent);
    }
    stopAndExpectGone();
}

TEST_F(QROServerTest, JsonRequestRefusedByRmcGetsStatusOne) {
    rmc.refuse();
    start();
    EXPECT_EQ(exchange(QRO_MSG_JSON_PACKET, R"({"ID":708,"Source":"x"})"), 1);
}

TEST_F(QROServerTest, PayloadWithoutZeroIsReadWithinThePacket) {
    start();
    _QRO_MESSAGE_PACKET p;
    ASSERT_TRUE(qroBuildRequest(&p, QRO_MSG_JSON_PACKET, 4712, "", 0));
    // Overwrites the whole payload including its terminating zero, so nothing inside the packet
    // ends the text. The server has to stop at the payload's size by itself.
    memset(p.payload, '7', sizeof p.payload);
    int d = openReply(4712);
    sendRaw(&p, sizeof p);
    auto reply = readReply(d);
    close(d);
    ASSERT_TRUE(reply.has_value());
    auto sent = payloadsSent();
    ASSERT_EQ(sent.size(), 1u);
    // 4079 digits are one number too big for an integer: no valid JSON.
    EXPECT_EQ(sent[0].size(), std::string("null").size());

    // The same as an event id: no known id, nothing raised.
    memset(p.payload, '7', sizeof p.payload);
    // Only the code and the pid change; the pid must match the reply FIFO opened next, or the
    // answer would go elsewhere.
    p.header.messageCode = QRO_MSG_EVENT_ID;
    d = openReply(4713);
    p.clientPID = 4713;
    sendRaw(&p, sizeof p);
    reply = readReply(d);
    close(d);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(qroReplyStatus(&*reply), 1u);
    stopAndExpectGone();
}

TEST_F(QROServerTest, BackToBackPacketsAreServedInOrder) {
    start();
    int first = openReply(5001), second = openReply(5002);
    _QRO_MESSAGE_PACKET two[2];
    std::string a = R"({"ID":1,"n":"first"})", b = R"({"ID":2,"n":"second"})";
    ASSERT_TRUE(qroBuildRequest(&two[0], QRO_MSG_JSON_PACKET, 5001, a.data(), a.size()));
    ASSERT_TRUE(qroBuildRequest(&two[1], QRO_MSG_JSON_PACKET, 5002, b.data(), b.size()));
    // Both packets go in with one write, so the second already waits in the FIFO while the first
    // is served. Reading too much or dropping the rest would lose it.
    sendRaw(two, sizeof two);
    EXPECT_TRUE(readReply(first).has_value());
    EXPECT_TRUE(readReply(second).has_value());
    close(first);
    close(second);
    auto sent = payloadsSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"ID":1,"Source":"QRO-CLI","n":"first"})");
    EXPECT_EQ(sent[1], R"({"ID":2,"Source":"QRO-CLI","n":"second"})");
    stopAndExpectGone();
}

// Waits until the server has taken everything out of the request FIFO.
void waitDrained(int d) {
    // FIONREAD tells how many bytes still lie in the FIFO, and works on the write end too. Zero
    // means the server has read them, not that it has finished handling them. A failed assertion
    // leaves only this helper, not the calling test.
    for (int i = 0; i < 5000; ++i) {
        int pending = 0;
        ASSERT_EQ(ioctl(d, FIONREAD, &pending), 0);
        if (pending == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "request FIFO not drained";
}

TEST_F(QROServerTest, PartialWritesAreDiscardedAndServingGoesOn) {
    start();
    _QRO_MESSAGE_PACKET p;
    std::string text = R"({"ID":1,"n":"torn"})";
    ASSERT_TRUE(qroBuildRequest(&p, QRO_MSG_JSON_PACKET, 5003, text.data(), text.size()));
    int w = open(requestPath.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    const char* bytes = reinterpret_cast<const char*>(&p);
    // Splits after 1 byte, after 2000 bytes and one byte before the end; 0 is skipped, since it
    // would send the packet whole. That makes six pieces, none a full packet.
    for (size_t split : {size_t(0), size_t(1), size_t(2000), sizeof p - 1}) {
        if (split == 0)
            continue;
        ASSERT_EQ(write(w, bytes, split), static_cast<ssize_t>(split));
        // Without this wait the second piece could join the first in the FIFO, and the server
        // would read one complete packet.
        waitDrained(w);
        ASSERT_EQ(write(w, bytes + split, sizeof p - split), static_cast<ssize_t>(sizeof p - split));
        waitDrained(w);
    }
    close(w);
    // A whole packet right after the pieces must be answered, which shows that no torn bytes are
    // kept and put in front of it.
    EXPECT_EQ(exchange(QRO_MSG_JSON_PACKET, R"({"ID":2,"n":"whole"})"), 0);
    auto sent = payloadsSent();
    ASSERT_EQ(sent.size(), 1u) << "no torn piece is a request";
    EXPECT_EQ(sent[0], R"({"ID":2,"Source":"QRO-CLI","n":"whole"})");
    stopAndExpectGone();
}

TEST_F(QROServerTest, ClientThatNeverReadsOrIsGoneDoesNotHoldTheServer) {
    start();
    // Reply FIFO made but never opened, and no reply FIFO at all.
    ASSERT_TRUE(qroCreatePipe(replyPath(6001).c_str()));
    // None of these three requests has a reader for its answer. They use an event id that raises
    // nothing, so only the handling of the reply is at stake.
    sendRequest(QRO_MSG_EVENT_ID, 6001, "709");
    sendRequest(QRO_MSG_EVENT_ID, 6002, "709");
    // A reply path that is a regular file is left alone.
    root.write("/var/run/trvqrocli6003", "keep");
    sendRequest(QRO_MSG_EVENT_ID, 6003, "709");
    // Requests are served in order, so this answer proves that the three before it are done with.
    // Only then does the check of the regular file mean anything.
    EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, "709"), 1);
    EXPECT_EQ(root.read("/var/run/trvqrocli6003"), "keep");
    stopAndExpectGone();
}

TEST_F(QROServerTest, ClientLeavingDuringTheReplyDoesNotStopTheProcess) {
    // Long enough a retry that the client surely leaves during it.
    qroClock::setScale(0.5);
    start();
    int pid = 6010;
    int reader = openReply(pid);
    // A second writer on the client's FIFO, used to fill it up. The non-blocking open needs a
    // reader, so it comes after openReply().
    int filler = open(replyPath(pid).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::vector<char> junk(4096, 'j');
    // Ends when the FIFO is full and the non-blocking write fails. The server's reply then finds
    // no room and has to be retried.
    while (write(filler, junk.data(), junk.size()) > 0) {
    }
    sendRequest(QRO_MSG_EVENT_ID, pid, "709");
    // Gives the server time to take the request and start on the reply before the only reader goes
    // away.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(reader);
    // A SIGPIPE taken for the process would have ended this test binary.
    qroClock::setScale(0.01);
    // Uses another pid and so another FIFO; an answer shows that the server got over the lost
    // client.
    EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, "709"), 1);
    close(filler);
    stopAndExpectGone();
}

TEST_F(QROServerTest, RequestPathThatIsNotOurFifoIsRefused) {
    struct Case {
        const char* what;
        std::function<void(qroTempHostRoot&, const std::string&)> make;
    };
    const Case cases[] = {
        {"regular file", [](qroTempHostRoot& r, const std::string&) { r.write("/var/run/diruze", "data"); }},
        {"directory", [](qroTempHostRoot& r, const std::string&) { r.mkdirs("/var/run/diruze"); }},
        {"FIFO of another user",
         [](qroTempHostRoot&, const std::string& p) {
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
             ASSERT_EQ(chown(p.c_str(), 12345, 12345), 0);
         }},
        {"link to a FIFO",
         [](qroTempHostRoot& r, const std::string& p) {
             std::string target = r.path("/var/run/elsewhere");
             ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
             ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "FIFO of another user" && geteuid() != 0)
            continue;  // only root can hand a file to someone else
        // Clears what the case before left at the path. A symbolic link is removed itself, not
        // what it points to.
        std::filesystem::remove_all(requestPath);
        c.make(root, requestPath);
        // Capturing starts before the server does, as the refusal is logged by its thread during
        // start-up.
        qroSyslogCapture syslog;
        QROServer::initializeQROServer();
        // The thread gives up on its own; the stop finds no stop pipe and
        // still returns after joining it.
        QROServer::stopQROServer();
        // Each refusal is logged where an operator sees it, not only at debug level.
        const std::string what = c.what;
        // Two messages are told apart: a directory or a link already fails at the open, while a
        // regular file or another user's FIFO can be opened and is turned down afterwards.
        const bool cannotOpen = what == "directory" || what == "link to a FIFO";
        EXPECT_NE(syslog.text().find(cannotOpen ? "Open of pipe" : "Refusing pipe"), std::string::npos)
            << syslog.text();
        EXPECT_EQ(serStopPipeFd[1].load(), -1);
        EXPECT_EQ(fd.load(), -1);
        EXPECT_TRUE(root.exists("/var/run/diruze")) << "not ours to remove";
        // The content is compared as well, since the file was opened: it must be neither truncated
        // nor written to.
        if (std::string(c.what) == "regular file") {
            EXPECT_EQ(root.read("/var/run/diruze"), "data");
        }
    }
}

// Text that does not parse fails the test but does not end it; the caller still gets a value back.
Json::Value parsed(const std::string& text) {
    Json::Value v;
    std::istringstream in(text);
    Json::CharReaderBuilder b;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << text;
    return v;
}

// Fake managers in place of the five real ones for as long as it lives;
// the kinds listed are running.
class FakeManagers {
public:
    // Installs one fake for each kind from 0 to 4 and keeps the instance it replaced at the same
    // index. {1, 4} makes fakes 1 and 4 ready and leaves 0, 2 and 3 not ready. The factory gets
    // plain pointers; the fakes stay owned here.
    explicit FakeManagers(std::vector<int> running) {
        for (int kind = 0; kind <= 4; ++kind) {
            fakes_.push_back(std::make_unique<qroFakeResourceManager>());
            fakes_.back()->cacheReady = std::find(running.begin(), running.end(), kind) != running.end();
            previous_.push_back(qroFactory::replaceInstance(kind, fakes_.back().get()));
        }
    }
    // Puts the former instances back before the fakes are destroyed with the members. A server
    // using them must be stopped earlier.
    ~FakeManagers() {
        for (int kind = 0; kind <= 4; ++kind)
            qroFactory::replaceInstance(kind, previous_[kind]);
    }

private:
    std::vector<std::unique_ptr<qroFakeResourceManager>> fakes_;
    std::vector<qroResourceManager*> previous_;
};

// Events raised through the managers pass only after the first push.
class QROServerEventTest : public QROServerTest {
protected:
    void SetUp() override {
        QROServerTest::SetUp();
        qroJsonAggregator::firstInventoryPushComplete = true;
    }
    // The flag is static and outlives the fixture, so it is cleared for the tests that follow.
    void TearDown() override {
        qroJsonAggregator::firstInventoryPushComplete = false;
        QROServerTest::TearDown();
    }
};

TEST_F(QROServerEventTest, EventIdsAreRaisedByTheManagerOfTheirKind) {
    const std::string loc = "0123456789ABCDEF";
    struct Case {
        std::string text;
        int id;
        std::string location;  // "" when the event carries none
    };
    // "1391" without a location is sent with sixteen F in its place, and a leading plus sign is
    // accepted. The "356" event has no location to compare.
    const Case cases[] = {
        {"356", 356, ""},
        {"678 " + loc, 678, loc},
        {"1391 " + loc, 1391, loc},
        {"538 " + loc, 538, loc},
        {"835 " + loc, 835, loc},
        {"1391", 1391, "FFFFFFFFFFFFFFFF"},
        {"+835 " + loc, 835, loc},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t before = rmc.commands().size();
        EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, c.text), 0);
        auto sent = payloadsSent();
        ASSERT_EQ(sent.size(), before + 1);
        Json::Value event = parsed(sent.back());
        EXPECT_EQ(event["ID"].asInt(), c.id);
        EXPECT_EQ(event["Source"].asString(), "QRO-CLI");
        if (!c.location.empty()) {
            EXPECT_EQ(event["PhysicalLocation"].asString(), c.location);
        }
    }
    stopAndExpectGone();
}

TEST_F(QROServerEventTest, UnknownIdsRaiseNothingAndGetStatusOne) {
    start();
    // The refused forms include a leading blank, a minus sign, a known number in the wrong shape
    // and 4294967704, which is 2^32 + 408 and would shrink to 408 if cut to 32 bits.
    for (const char* text : {"abc", "709", "0", "-708", "", " 708", "4294967704", "387 0123456789ABCDEF"}) {
        SCOPED_TRACE(text);
        // The capture takes the standard output of the whole process, so it also gets what the
        // server thread prints while handling the request.
        testing::internal::CaptureStdout();
        EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, text), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid eventId.\n");
    }
    EXPECT_TRUE(rmc.commands().empty());
    stopAndExpectGone();
}

TEST_F(QROServerEventTest, OwnTestEventListsEnabledAndRunningKinds) {
    {
        // Kinds 1 and 4 are ready, which is why the operational list below has two names while the
        // enabled list has all five. The inner scope ends after the server has stopped, so its
        // thread no longer uses the fakes when they go.
        FakeManagers managers({1, 4});
        start();
        EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, "708"), 0);
        stopAndExpectGone();
    }

    auto sent = payloadsSent();
    ASSERT_EQ(sent.size(), 1u);
    Json::Value event = parsed(sent[0]);
    EXPECT_EQ(event["ID"].asInt(), 708);
    EXPECT_EQ(event["Source"].asString(), "QRO-CLI");
    EXPECT_FALSE(event.isMember("PhysicalLocation"));
    Json::Value data = event["VariableData"];
    EXPECT_EQ(qroJsonAggregator::writeSingleLine(data["EnabledResourceType"]),
              R"(["HostOSInfo","StorageControllers","EthernetDevices","FibreChannelDevices","NVMeControllers"])");
    EXPECT_EQ(qroJsonAggregator::writeSingleLine(data["OperationalResourceType"]),
              R"(["HostOSInfo","NVMeControllers"])");
    EXPECT_EQ(data["EventInfo"].asString(), "QRO Test Event");
    EXPECT_EQ(data["Type"].asString(), "Test Event");
}

// The reply tells what became of the event: 0 only when the RMC accepted it.
TEST_F(QROServerTest, ReplyStatusIsWhatTheRmcMadeOfTheEvent) {
    enum class Rmc { Accepts, NoDevice, ErrorCompletion, Silent, RefusesTransfer };
    const struct {
        const char* what;
        Rmc rmcDoes;
        bool afterFirstPush;
        const char* request;
        long long status;
    } cases[] = {
        {"delivered", Rmc::Accepts, true, "708", 0},
        {"delivered through the host manager", Rmc::Accepts, true, "356", 0},
        {"no device", Rmc::NoDevice, true, "708", 1},
        {"error completion code", Rmc::ErrorCompletion, true, "708", 1},
        {"silent RMC", Rmc::Silent, true, "708", 1},
        {"transfer refused", Rmc::RefusesTransfer, true, "708", 1},
        {"held before the first push", Rmc::Accepts, false, "708", 1},
        {"held before the first push, Ethernet manager", Rmc::Accepts, false, "678 0123456789ABCDEF", 1},
        {"start-up events pass before the first push", Rmc::Accepts, false, "356", 0},
    };
    FakeManagers managers({0, 1, 2, 3, 4});
    qroFakeCommandRunner commands;  // the driver modules of the no-device case
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the request is sent, because it decides whether the event passes or is held
        // back. Held events are answered with 1, as nothing reached the RMC.
        qroJsonAggregator::firstInventoryPushComplete = c.afterFirstPush;
        // A new fake for each case starts with an empty record, so the count below belongs to this
        // request alone.
        qroFakeRmc fake;
        if (c.rmcDoes == Rmc::ErrorCompletion)
            fake.model.control.ccAt[1] = 0xC3;
        if (c.rmcDoes == Rmc::Silent)
            fake.model.control.silentAt.insert(1);
        if (c.rmcDoes == Rmc::RefusesTransfer)
            fake.model.control.statusAt[1] = 4;
        if (c.rmcDoes == Rmc::NoDevice)
            ipmi::IPMIUtils::setTransport(nullptr);
        EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, c.request), c.status);
        // The no-device case has cleared the transport; this sets it to the fake again before the
        // case ends.
        ipmi::IPMIUtils::setTransport(&fake);
        // Checks the status from the other side: one event command in the fake's record for status
        // 0, none for status 1.
        EXPECT_EQ(fake.lines("CMD MPEventGen").size(), c.status == 0 ? 1u : 0u);
    }
    // This test uses the plain fixture, whose TearDown does not touch the flag.
    qroJsonAggregator::firstInventoryPushComplete = false;
    stopAndExpectGone();
}

TEST_F(QROServerTest, StopWithoutServerReturns) {
    // The first call finds no server, the second follows a stop that had nothing to do. Both must
    // return instead of waiting for a thread.
    QROServer::stopQROServer();
    QROServer::stopQROServer();
}

TEST_F(QROServerTest, StopRightAfterStartReturns) {
    // Does not wait for the server as start() does, so the stop may meet the thread at any stage
    // of its start-up. Twenty rounds vary the timing, and the FIFO must be gone after each.
    for (int i = 0; i < 20; ++i) {
        QROServer::initializeQROServer();
        QROServer::stopQROServer();
        EXPECT_FALSE(root.exists("/var/run/diruze"));
    }
}

TEST_F(QROServerTest, RequestArrivingWithTheStopIsServedFirst) {
    start();
    int d = openReply(7001);
    sendRequest(QRO_MSG_EVENT_ID, 7001, "abc");
    QROServer::stopQROServer();
    // The stop returns after the server thread has ended, so a reply must already lie in the FIFO
    // and no waiting is needed. The open read end keeps it there after the server has closed its
    // side.
    auto reply = readReply(d, 0);
    close(d);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(qroReplyStatus(&*reply), 1u);
    EXPECT_FALSE(root.exists("/var/run/diruze"));
}

} // namespace

namespace {

// Holds every RMC command until opened.
class GatedRmc : public ipmi::IPMITransport {
public:
    // Announces the command, then blocks the server thread until open() is called. The lock is
    // released before the command goes on to inner, which has its own lock. Once opened the gate
    // stays open, so later packets pass straight through.
    bool transact(uint8_t netfn, uint8_t cmd, const uint8_t* data, uint8_t length, uint8_t* reply, size_t capacity,
                  size_t& replyLength) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        lock.unlock();
        return inner.transact(netfn, cmd, data, length, reply, capacity, replyLength);
    }
    // Returns once the server is inside transact(), so the test knows that a request has been
    // taken out of the FIFO and is being handled.
    void waitForCommand() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }
    // The flag is set under the lock, so a command that comes later sees it and does not wait for
    // a notification already given.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    RecordingRmc inner;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Pins down one order of events: the first request is held in the RMC, five more queue up, the
// stop byte arrives, and only then does the first go on. It alone may be answered; the queued ones
// are dropped.
TEST_F(QROServerTest, StopEndsServingAfterTheRequestInHand) {
    GatedRmc gated;
    ipmi::IPMIUtils::setTransport(&gated);
    start();
    std::vector<int> replies;
    for (int pid = 8000; pid < 8006; ++pid)
        replies.push_back(openReply(pid));
    sendRequest(QRO_MSG_JSON_PACKET, 8000, R"({"ID":1,"n":"in hand"})");
    gated.waitForCommand();
    // The server reads nothing while it is held, so these packets must fit into the FIFO. Their
    // payloads come to about 20 KB, below the 64 KB a Linux pipe holds by default.
    for (int pid = 8001; pid < 8006; ++pid)
        sendRequest(QRO_MSG_JSON_PACKET, pid, R"({"ID":1,"n":"queued"})");
    // The stop waits for the server thread, which hangs at the gate, so it needs a thread of its
    // own; called here it would never return.
    std::thread stopper([] { QROServer::stopQROServer(); });
    // Opening the gate before the stop byte is in the pipe would let the server go on to the
    // queued requests. The loop also ends if the stop pipe is already closed.
    while (serStopPipeFd[1].load() >= 0 && !readableStopPipe())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gated.open();
    stopper.join();
    EXPECT_TRUE(readReply(replies[0], 0).has_value());
    for (size_t i = 1; i < replies.size(); ++i)
        EXPECT_FALSE(readReply(replies[i], 0).has_value()) << i;
    for (int d : replies)
        close(d);
    EXPECT_EQ(gated.inner.commands().size(), 1u);
    EXPECT_FALSE(root.exists("/var/run/diruze"));
    // gated ends with this test body, so the transport must not point to it any longer when
    // TearDown runs.
    ipmi::IPMIUtils::setTransport(&rmc);
}

TEST_F(QROServerTest, PipeNoLongerOursIsLeftInPlaceAtStop) {
    start();
    // The new FIFO has the same path, type and owner as the server's own. The stop therefore has
    // to tell by the identity of the file, not by its name, that it is not the one it made.
    ASSERT_EQ(rename(requestPath.c_str(), (requestPath + ".old").c_str()), 0);
    ASSERT_EQ(mkfifo(requestPath.c_str(), 0600), 0);
    QROServer::stopQROServer();
    EXPECT_TRUE(root.exists("/var/run/diruze"));
    EXPECT_TRUE(root.exists("/var/run/diruze.old"));
}

TEST_F(QROServerTest, FailedReadOfTheRequestPipeIsLoggedAndServingGoesOn) {
    qroSyslogCapture syslog;
    start();
    // Set after start(), so the failure meets the read that the next request causes. The injected
    // failure takes no bytes from the FIFO, so the packet is still there for the following read
    // and gets its normal answer.
    failingReads = 1;
    EXPECT_EQ(exchange(QRO_MSG_JSON_PACKET, R"({"ID":3,"n":"after a failed read"})"), 0);
    EXPECT_EQ(failingReads.load(), 0);
    EXPECT_NE(syslog.text().find("recv failed: Input/output error"), std::string::npos) << syslog.text();
    EXPECT_EQ(payloadsSent().size(), 1u);
    stopAndExpectGone();
}

TEST_F(QROServerTest, FailingSelectBacksOffAndServingResumes) {
    qroSyslogCapture syslog;
    qroClock::setScale(1);  // the back-off as in production
    start();
    failingSelects = true;
    EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, "709"), 1);  // wakes the server into the failing select
    // A busy host may run the server late: count from its first failure.
    const bool failed = qroWaitUntil([] { return failedSelects.load() >= 1; });
    // With the fault still on, 300 ms are enough to tell the two behaviours apart: a loop without
    // a pause would fail far more than ten times, one that backs off stays at ten or below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    failingSelects = false;
    int failures = failedSelects.load();
    EXPECT_TRUE(failed);
    EXPECT_LE(failures, 10) << "no back-off";
    EXPECT_NE(syslog.text().find("select on the request pipe failed: Cannot allocate memory"), std::string::npos);
    EXPECT_EQ(exchange(QRO_MSG_EVENT_ID, "709"), 1);
    stopAndExpectGone();
}

} // namespace

// The offered calls in their char-buffer forms, bound by exactly these
// types, agree with the string forms; a null text crashes none of them.
TEST_F(QROServerEventTest, CharBufferFormsOfTheOfferedCalls) {
    // Each pointer type names one exact signature, so the compiler picks the char* form and not
    // the string form. A missing form is a compile error.
    bool (*validate)(char*) = &jsonValidate;
    int (*toRmc)(char*) = &sendToRMC;
    void (*byId)(char*) = &sendTestEventWithEventId;

    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {R"({"ID":3,"Source":"x"})", true},
        {R"({"ID":3})", false},
        {"[1,2,3]", false},
        {"plain words", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // The calls take a writable char*, so each text is copied into a buffer first. The null
        // case passes nullptr itself and not the empty buffer.
        std::string buffer = c.text ? c.text : "";
        EXPECT_EQ(c.valid, validate(c.text ? buffer.data() : nullptr));
    }

    std::string event = R"({"ID":3,"Source":"x"})";
    EXPECT_EQ(0, toRmc(event.data()));
    // Called directly, the text is sent unchanged: "Source" stays "x", whereas a request through
    // the server would have it replaced.
    EXPECT_EQ((std::vector<std::string>{event}), payloadsSent());
    {
        qroSyslogCapture syslog;
        EXPECT_EQ(1, toRmc(nullptr));
        EXPECT_NE(syslog.text().find("No event text to send to RMC"), std::string::npos) << syslog.text();
    }
    EXPECT_EQ(1u, rmc.commands().size()) << "nothing sent for a null text";

    std::string id = "356";
    // No server runs here; the event is raised on the calling thread, so it is recorded by the
    // time the call returns.
    byId(id.data());
    auto sent = payloadsSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(356, parsed(sent.back())["ID"].asInt());
    for (const char* text : {"709", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text ? text : "(null)");
        std::string buffer = text ? text : "";
        testing::internal::CaptureStdout();
        byId(text ? buffer.data() : nullptr);
        EXPECT_EQ("Invalid eventId.\n", testing::internal::GetCapturedStdout());
    }
    // Still the two commands from before, so neither the unknown id nor the null text sent
    // anything.
    EXPECT_EQ(2u, rmc.commands().size());
}
