#include "cli/qroTestEventRequest.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/qroClock.h"
#include "qroTempHostRoot.h"
#include "qroTestEventStandIn.h"

namespace {

// Used twice: eventDoc fills in each of these names, and the document test derives one
// missing-member case from each.
const char* const REQUIRED[] = {"EventTime", "HostName", "ID", "IPv4Addresses", "OSType", "OSVersion", "Source"};

// Ends where the parser's own text begins. When the JSON parses but is refused for its shape or
// ID, only a newline follows.
const std::string INVALID = "qroCli: Unable to send TEST EVENT due to invalid format of json string.\nError: ";
const std::string INCOMPLETE = "qroCli: Unable to send TEST EVENT as json string is incomplete.\n";
const std::string NO_LOCATION =
    "qroCli: Unable to send TEST EVENT as json string is incomplete.PhysicalLocation is missing.\n";
const std::string SENT = "qroCli: Test Event sent to RMC. Please check logs for details.\n";

// An event document with the given "ID" (JSON text), optionally with a
// location, without one member, or padded to exactly `length` bytes.
std::string eventDoc(const std::string& id, bool location = false, const std::string& drop = "",
                     std::size_t length = 0) {
    Json::Value root(Json::objectValue);
    // "ID" gets the placeholder as well and is overwritten below.
    for (const char* name : REQUIRED)
        root[name] = "x";
    Json::Value idValue;
    // Parsing the text lets a case supply an ID of any JSON type, such as 708.5, null or [708].
    Json::Reader().parse(id, idValue);
    root["ID"] = idValue;
    if (location)
        root["PhysicalLocation"] = "0123456789ABCDEF";
    if (!drop.empty())
        root.removeMember(drop);
    Json::StreamWriterBuilder w;
    // No indentation keeps the document on one line, without layout whitespace.
    w["indentation"] = "";
    if (length == 0)
        return Json::writeString(w, root);
    // The member is added empty first, so the measured size already includes its name, quotes and
    // comma. Each 'p' then adds exactly one byte: a base of 150 and a length of 4078 need 3928 of
    // them. A nonzero length must not be below the base, because the unsigned subtraction would
    // wrap.
    root["Pad"] = "";
    std::size_t base = Json::writeString(w, root).size();
    root["Pad"] = std::string(length - base, 'p');
    return Json::writeString(w, root);
}

class TestEventRequestTest : public ::testing::Test {
protected:
    void SetUp() override { root.mkdirs("/var/run"); }
    void TearDown() override {
        // The client pipe path and the clock scale outlive the fixture object, so both are reset
        // for the next test. The pipe goes while the temporary root still exists.
        removeClientPipe();
        qroClock::setScale(1);
    }

    // Runs one request and returns what it printed.
    std::string run(int kind, const std::string& argument, int& result, uint32_t* status = nullptr) {
        // Start and fetch of the capture must stay paired around the call. The result comes back
        // by reference, so callers check it in a statement after the one that compares the text.
        testing::internal::CaptureStdout();
        result = sendTestEventRequest(kind, argument, status);
        return testing::internal::GetCapturedStdout();
    }

    qroTempHostRoot root;
};

struct DocumentCase {
    std::string name;
    int kind;            // QRO_REQUEST_JSON_PACKET or QRO_REQUEST_JSON_FILE (text is the file content)
    std::string text;
    int result;
    std::string output;  // exact, or a prefix when prefixOnly
    bool prefixOnly = false;
};

TEST_F(TestEventRequestTest, DocumentsAreCheckedBeforeTheyAreSent) {
    // 4078 bytes is the largest document accepted and 4079 the smallest refused, for packets and
    // files alike. Oversize gives -1, bad content -2. An object holding only "ID" counts as
    // invalid, whereas one lacking a single required name counts as incomplete. IDs 678 and 383
    // are the ones here that are refused without a location.
    std::vector<DocumentCase> cases = {
        {"packet of 4078 bytes", QRO_REQUEST_JSON_PACKET, eventDoc("708", false, "", 4078), 0, SENT},
        {"packet of 4079 bytes", QRO_REQUEST_JSON_PACKET, eventDoc("708", false, "", 4079), -1,
         "qroCli: Json Packet is too big to process.\n"},
        {"file of 4078 bytes", QRO_REQUEST_JSON_FILE, eventDoc("708", false, "", 4078), 0, SENT},
        {"file of 4079 bytes", QRO_REQUEST_JSON_FILE, eventDoc("708", false, "", 4079), -1,
         "qroCli: Json File is too big to process.\n"},
        {"file far too big", QRO_REQUEST_JSON_FILE, eventDoc("708", false, "", 100000), -1,
         "qroCli: Json File is too big to process.\n"},
        {"empty packet", QRO_REQUEST_JSON_PACKET, "", -2, INVALID + "*", true},
        {"not JSON", QRO_REQUEST_JSON_PACKET, "{\"ID\":", -2, INVALID + "*", true},
        {"one member", QRO_REQUEST_JSON_PACKET, "{\"ID\":708}", -2, INVALID + "\n"},
        {"empty object", QRO_REQUEST_JSON_FILE, "{}", -2, INVALID + "\n"},
        {"array root", QRO_REQUEST_JSON_PACKET, "[1,2,3]", -2, INVALID + "\n"},
        {"array of objects", QRO_REQUEST_JSON_PACKET, "[" + eventDoc("708") + "," + eventDoc("708") + "]", -2,
         INVALID + "\n"},
        {"nested past the parser's limit", QRO_REQUEST_JSON_PACKET, std::string(2000, '[') + std::string(2000, ']'),
         -2, INVALID, true},
        {"ID as text", QRO_REQUEST_JSON_PACKET, eventDoc("\"708\""), -2, INVALID + "\n"},
        {"ID negative", QRO_REQUEST_JSON_PACKET, eventDoc("-1"), -2, INVALID + "\n"},
        {"ID fraction", QRO_REQUEST_JSON_PACKET, eventDoc("708.5"), -2, INVALID + "\n"},
        {"ID array", QRO_REQUEST_JSON_FILE, eventDoc("[708]"), -2, INVALID + "\n"},
        {"ID object", QRO_REQUEST_JSON_PACKET, eventDoc("{\"a\":1}"), -2, INVALID + "\n"},
        {"ID null", QRO_REQUEST_JSON_PACKET, eventDoc("null"), -2, INVALID + "\n"},
        {"ID beyond 64 bits", QRO_REQUEST_JSON_PACKET, eventDoc("1e30"), -2, INVALID + "\n"},
        // 2^32 + 678 must not wrap into the Ethernet id that needs a location.
        {"ID beyond 32 bits", QRO_REQUEST_JSON_PACKET, eventDoc("4294967974"), 0, SENT},
        {"ID 678 without location", QRO_REQUEST_JSON_PACKET, eventDoc("678"), -2, NO_LOCATION},
        {"ID 678 with location", QRO_REQUEST_JSON_PACKET, eventDoc("678", true), 0, SENT},
        {"ID 383 without location", QRO_REQUEST_JSON_FILE, eventDoc("383"), -2, NO_LOCATION},
        {"ID 383 with location", QRO_REQUEST_JSON_FILE, eventDoc("383", true), 0, SENT},
        {"ID 538 needs no location", QRO_REQUEST_JSON_PACKET, eventDoc("538"), 0, SENT},
        {"ID 708 needs no location", QRO_REQUEST_JSON_PACKET, eventDoc("708"), 0, SENT},
        {"ID 836 needs no location", QRO_REQUEST_JSON_PACKET, eventDoc("836"), 0, SENT},
        {"ID 356 needs no location", QRO_REQUEST_JSON_PACKET, eventDoc("356"), 0, SENT},
        {"unknown ID 999", QRO_REQUEST_JSON_PACKET, eventDoc("999"), 0, SENT},
        {"ID 708.0 is a whole number", QRO_REQUEST_JSON_PACKET, eventDoc("708.0"), 0, SENT},
        {"member values are not examined", QRO_REQUEST_JSON_PACKET,
         "{\"EventTime\":[],\"HostName\":{},\"ID\":708,\"IPv4Addresses\":null,\"OSType\":1,\"OSVersion\":true,"
         "\"Source\":\"\"}",
         0, SENT},
    };
    // The location is present and the ID is 708, so the absent member is the only possible reason
    // for refusal.
    for (const char* member : REQUIRED)
        cases.push_back({std::string("without ") + member, QRO_REQUEST_JSON_PACKET, eventDoc("708", true, member),
                         -2, INCOMPLETE});

    // One server handles the whole table, so its request list keeps growing and each case compares
    // against the count taken just before it.
    qroTestEventStandIn server(root.dir());
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requests().size();
        std::string argument = c.text;
        if (c.kind == QRO_REQUEST_JSON_FILE) {
            // The same file is rewritten for each file case. The argument becomes its path, while
            // c.text stays the content expected in the packet.
            root.write("/tmp/event.json", c.text);
            argument = root.path("/tmp/event.json");
        }
        // No case expects 99, so a result that was never set fails the comparison.
        int result = 99;
        std::string out = run(c.kind, argument, result);
        EXPECT_EQ(c.result, result);
        if (c.prefixOnly) {
            // A trailing '*' is only a marker in the table and is removed before comparing.
            std::string prefix = c.output.back() == '*' ? c.output.substr(0, c.output.size() - 1) : c.output;
            EXPECT_EQ(prefix, out.substr(0, prefix.size())) << out;
            // More than one character must follow the prefix, so a bare newline does not pass as
            // error text.
            EXPECT_GT(out.size(), prefix.size() + 1) << "the parser's error text is printed";
        } else {
            EXPECT_EQ(c.output, out);
        }
        std::vector<qroTestEventStandIn::Request> sent = server.requests();
        if (c.result != 0) {
            EXPECT_EQ(before, sent.size()) << "a refused document is not sent";
            continue;
        }
        // Stops the test here if nothing arrived, because back() below needs an element.
        ASSERT_EQ(before + 1, sent.size());
        // A file request carries the file's content under its own code, not the path.
        uint16_t code = c.kind == QRO_REQUEST_JSON_FILE ? QRO_MSG_JSON_FILE : QRO_MSG_JSON_PACKET;
        EXPECT_EQ(qroTestEventStandIn::expectedRequest(code, getpid(), c.text), qroTestEventStandIn::bytes(sent.back().packet));
    }
}

TEST_F(TestEventRequestTest, MissingFileIsReported) {
    int result = 0;
    std::string path = root.path("/tmp/none.json");
    EXPECT_EQ("qroCli: Open of JSON input File " + path + " failed.\n", run(QRO_REQUEST_JSON_FILE, path, result));
    EXPECT_EQ(-1, result);
}

TEST_F(TestEventRequestTest, UnknownKindIsRefused) {
    // The server is running so that its empty list shows nothing was sent; without it, a failed
    // send would look the same.
    qroTestEventStandIn server(root.dir());
    int result = 0;
    EXPECT_EQ("", run(7, "708", result));
    EXPECT_EQ(-2, result);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TestEventRequestTest, EventIdTextIsSentUnchecked) {
    qroTestEventStandIn server(root.dir());
    int result = 0;
    // This text is not a JSON object, yet it goes out byte for byte, space included.
    EXPECT_EQ(SENT, run(QRO_REQUEST_EVENT_ID, "538 0123456789ABCDEF", result));
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, server.requests().size());
    EXPECT_EQ(qroTestEventStandIn::expectedRequest(QRO_MSG_EVENT_ID, getpid(), "538 0123456789ABCDEF"), qroTestEventStandIn::bytes(server.requests()[0].packet));
}

TEST_F(TestEventRequestTest, ReplyStatusIsPrintedAndHandedBack) {
    struct StatusCase {
        uint64_t status;
        std::string output;
        uint32_t handedBack;
    };
    const StatusCase cases[] = {
        {0, SENT, 0},
        {1, "qroCli: Test Event couldn't be sent to RMC. Please check logs for details.\n", 1},
        {2, "qroCli: Test Event not sent to RMC due to missing json properties.\n", 2},
        {3, "", 3},
        {0x100000000ull, SENT, 0},  // only the low 32 bits count
    };
    qroTestEventStandIn server(root.dir());
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        // Set before the request, because the server thread uses the status when it builds the
        // reply.
        server.answerWith(c.status);
        int result = 99;
        uint32_t status = 99;
        EXPECT_EQ(c.output, run(QRO_REQUEST_EVENT_ID, "708", result, &status));
        // The result says only that a reply arrived. A failure reported by the server, such as
        // status 1, still gives 0 and shows up in the text and the status.
        EXPECT_EQ(0, result);
        EXPECT_EQ(c.handedBack, status);
    }
}

TEST_F(TestEventRequestTest, ReplyPipeIsPrivateAndAStaleOneIsReplaced) {
    char name[QRO_CLIENT_PIPE_PATH_SIZE];
    qroClientPipeName(name, sizeof name, getpid());
    // Created with wider permissions than the 0600 checked below; under a umask of 022 it would be
    // 0644.
    ASSERT_EQ(0, mkfifo(root.path(name).c_str(), 0666));  // left by a crashed run with our pid
    qroTestEventStandIn server(root.dir());
    int result = 99;
    EXPECT_EQ(SENT, run(QRO_REQUEST_EVENT_ID, "708", result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(SENT, run(QRO_REQUEST_EVENT_ID, "708", result)) << "a second request in one run";
    EXPECT_EQ(0, result);
    ASSERT_EQ(2u, server.requests().size());
    for (const qroTestEventStandIn::Request& r : server.requests()) {
        EXPECT_TRUE(S_ISFIFO(r.replyPipeMode));
        // The mode also holds the file type, so the mask keeps just the permission bits. It was
        // recorded as the request arrived, while the pipe was in use.
        EXPECT_EQ(0600u, r.replyPipeMode & 0777);
    }
    // The stored path leaves out the host root, just like the generated name.
    EXPECT_STREQ(name, clientPipePath);
    // TearDown calls this again, so a second call with the pipe already gone has to be harmless.
    removeClientPipe();
    EXPECT_FALSE(root.exists(name));
}

TEST_F(TestEventRequestTest, SomethingElseInThePlaceOfTheReplyPipeIsLeftAlone) {
    char name[QRO_CLIENT_PIPE_PATH_SIZE];
    qroClientPipeName(name, sizeof name, getpid());
    root.write(name, "not mine to remove");
    qroTestEventStandIn server(root.dir());
    int result = 0;
    // The reply pipe is dealt with before anything is sent: the call fails silently, the file
    // keeps its content and the server sees no request.
    EXPECT_EQ("", run(QRO_REQUEST_EVENT_ID, "708", result));
    EXPECT_EQ(-1, result);
    EXPECT_EQ("not mine to remove", root.read(name));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TestEventRequestTest, NoDaemonFailsAtOnce) {
    struct NoDaemonCase {
        const char* name;
        bool stalePipe;  // a request FIFO left behind, nobody reading it
    };
    // The order matters, since the pipe made for the second case stays in the shared root and
    // would spoil the first.
    for (NoDaemonCase c : {NoDaemonCase{"no request pipe", false}, NoDaemonCase{"nobody reading", true}}) {
        SCOPED_TRACE(c.name);
        if (c.stalePipe) {
            // Opening a FIFO for writing blocks while nobody reads it, unless the open is
            // non-blocking, so a plain open would hang here.
            ASSERT_EQ(0, mkfifo(root.path(QRO_SERVER_PIPE).c_str(), 0600));
        }
        int result = 0;
        EXPECT_EQ("", run(QRO_REQUEST_EVENT_ID, "708", result));
        EXPECT_EQ(-1, result);
    }
}

TEST_F(TestEventRequestTest, ReplyWaitIsBounded) {
    // Changed before the request starts; TearDown puts the scale back to 1.
    qroClock::setScale(0.001);
    qroTestEventStandIn server(root.dir());
    server.stayQuiet(true);
    int result = 0;
    EXPECT_EQ("", run(QRO_REQUEST_EVENT_ID, "708", result));
    EXPECT_EQ(-1, result);
    // The request did arrive and only the reply was missing, which separates this -1 from the one
    // given when no daemon runs.
    EXPECT_EQ(1u, server.requests().size());
}

} // namespace
