// qroCli run as a process under a throw-away host root, against a stand-in
// of the daemon's FIFO server: printed text, exit status, the request
// packets byte for byte, and that no reply FIFO is left behind.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qroMessagePipe.h"
#include "qroCliProcess.h"
#include "qroTempHostRoot.h"
#include "qroTestEventStandIn.h"
#include "qroWait.h"

namespace {

// Both the program to start and the text that "{P}" becomes in the expected output, so the usage
// lines are compared with the full path the client was started by.
const std::string PROGRAM = QRO_CLI_BINARY;
// Carries all seven properties, unlike the "-p incomplete document" row, whose document has only
// ID and HostName. The same string is passed on the command line, written to the event file and
// expected in the packet, so one changed character shows up as a byte difference.
const std::string DOC = "{\"EventTime\":\"t\",\"HostName\":\"h\",\"ID\":708,\"IPv4Addresses\":[],\"OSType\":\"o\","
                        "\"OSVersion\":\"v\",\"Source\":\"s\"}";
const std::string LOC = "0123456789ABCDEF";
// The longest id the client takes: one more zero in front gives 50 characters and TOO_LONG.
// Leading zeros do not change the number, yet the packet must carry the text as typed, zeros
// included.
const std::string ID49 = std::string(46, '0') + "538";  // 49 characters, still event 538

const std::string SHORT_USAGE = "{P} [-t|--test-event eventid] [-h]\n";
const std::string LONG_USAGE =
    "{P} [-t|--test-event eventid] [-l|--physical-location physicallocation] [-p|--json-packet jsonpacket] "
    "[-f|--json-file jsonfilename] [-h]\n";
// Differs from LONG_USAGE only by a second blank after "--physical-location". A call without
// arguments prints the one and --help the other, so the two must not be merged while the output is
// compared exactly.
const std::string LONG_HELP =
    "{P} [-t|--test-event eventid] [-l|--physical-location  physicallocation] [-p|--json-packet jsonpacket] "
    "[-f|--json-file jsonfilename] [-h]\n";
const std::string SENT = "qroCli: Test Event sent to RMC. Please check logs for details.\n";
const std::string NOT_SENT = "qroCli: Test Event couldn't be sent to RMC. Please check logs for details.\n";
const std::string MISSING = "qroCli: Test Event not sent to RMC due to missing json properties.\n";
const std::string FAILED = "QRO CLI failed. Please check log for details.\n";
const std::string REFUSED_ID = "Please provide valid EVENTID to qroCli.\n";
const std::string UNKNOWN_ID = "qroCli: Please enter valid eventID.\n";
// Expected for a wrong digit as well as for a wrong length, so the line about 16 characters also
// appears for a location that has 16 of them.
const std::string BAD_LOCATION =
    "qroCli: invalid Physical Location. \nqroCli: Physical Location should be 16 chars. \n";
const std::string L_FIRST = "qroCli: option '-l' should follow option '-t'.\n";
const std::string TOO_LONG = "qroCli: Event id text is too long (at most 49 characters).\n";

// NoRunFolder: no daemon, and no /var/run for the reply FIFO either.
enum class Daemon { Serving, Quiet, Absent, Stale, NoRunFolder };

// What a row can know of a request beforehand. The client's process id is also part of the packet,
// so runCase completes the expected bytes after the run.
struct Packet {
    uint16_t code;
    std::string text;
};

// One command line with everything it must cause. Rows are filled by position: one that stops
// after the sent packets gets a delivered reply, a serving daemon and no demand on the log's
// wording, while one that sets the logged text must spell out the reply and the daemon before it.
struct CliCase {
    std::string name;
    std::string mode;               // "CliMode" of the configuration
    std::vector<std::string> args;  // "{F}" stands for a file holding DOC
    std::string output;             // "{P}" stands for the program, "{F}" for the file
    int exitStatus;
    std::vector<Packet> sent;
    uint64_t reply = QRO_STATUS_DELIVERED;
    Daemon daemon = Daemon::Serving;
    // Empty means that no particular text is looked for. An output holding FAILED still requires
    // some QRO_CLI error line.
    std::string logged = "";        // in a QRO_CLI error line; "{R}" the root, "{F}" the file
};

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty: an empty one is found at every
// position and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Names of the entries that start with the nine characters "trvqrocli". A folder that cannot be
// opened gives an empty list, which lets the NoRunFolder case pass the same check as the others.
std::vector<std::string> replyPipesLeft(const std::string& runDir) {
    std::vector<std::string> left;
    if (DIR* d = opendir(runDir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "trvqrocli", 9) == 0)
                left.push_back(e->d_name);
        closedir(d);
    }
    return left;
}

// The messages of the QRO_CLI error lines in the log (the defaults: the
// system log, under a host root its file).
std::vector<std::string> cliErrors(const qroTempHostRoot& root) {
    // A log that was never written counts as no errors rather than as a failure, so cases that log
    // nothing can use this too.
    std::vector<std::string> found;
    if (!root.exists("/var/log/qro.syslog"))
        return found;
    const std::string log = root.read("/var/log/qro.syslog");
    const std::string tag = " QRO_CLI: ";
    std::size_t pos = 0;
    while (pos < log.size()) {
        std::size_t end = log.find('\n', pos);
        // A last line without a newline still counts and runs to the end of the text.
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(pos, end - pos);
        // Steps over the newline. After an unterminated last line this lands one past the size,
        // which ends the loop.
        pos = end + 1;
        const std::size_t at = line.find(tag);
        // Both marks are required: "<3> " at the very start and the tag somewhere in the line.
        // From "<3> x QRO_CLI: Write failed" only "Write failed" is kept, and lines of another
        // level or another component are dropped.
        if (line.compare(0, 4, "<3> ") == 0 && at != std::string::npos)
            found.push_back(line.substr(at + tag.size()));
    }
    return found;
}

// A part of a line is enough, so a row can leave out what it cannot know, such as the process id
// at the end of the reply FIFO's name.
bool anyHolds(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Builds a host root for the row, starts the daemon it asks for, runs the client to its end and
// only then compares. The fatal assertions leave just this function, so a broken row does not keep
// the later rows from running.
void runCase(const CliCase& c) {
    SCOPED_TRACE(c.name + " [CliMode " + c.mode + "]");
    // A new root for each row: log lines and FIFOs of an earlier row would otherwise satisfy or
    // spoil the checks below.
    qroTempHostRoot root;
    root.write("/opt/diruze/vital/qro.conf", "{\"CliMode\":\"" + c.mode + "\",\"EnableDebugLog\":\"true\"}");
    if (c.daemon != Daemon::NoRunFolder)
        root.mkdirs("/var/run");
    root.mkdirs("/var/log");
    const std::string file = root.path("/tmp/event.json");
    root.write("/tmp/event.json", DOC);
    // Named so that "{F}.big" in a row leads here. The blanks alone fill the largest payload, and
    // DOC in front of them takes the file over the limit. "{F}.none" is left without a file on
    // purpose.
    root.write("/tmp/event.json.big", DOC + std::string(QRO_MAX_PAYLOAD_TEXT, ' '));

    std::unique_ptr<qroTestEventStandIn> server;
    if (c.daemon == Daemon::Serving || c.daemon == Daemon::Quiet) {
        server = std::make_unique<qroTestEventStandIn>(root.dir(), c.reply);
        server->stayQuiet(c.daemon == Daemon::Quiet);
    } else if (c.daemon == Daemon::Stale) {
        // A FIFO that exists but that no process has open for reading. This separates "nobody
        // reads the FIFO" from the "no such FIFO" of the Absent case.
        ASSERT_EQ(0, mkfifo(root.path(QRO_SERVER_PIPE).c_str(), 0600));
    }

    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(replaceAll(a, "{F}", file));
    // The small time scale shortens the client's waits, which matters for the row whose daemon
    // never answers.
    qroCliRun run = runQroCli(PROGRAM, root.dir(), args, {"QRO_TIME_SCALE=0.001", "PATH=/usr/bin:/bin"});

    EXPECT_EQ(replaceAll(replaceAll(c.output, "{P}", PROGRAM), "{F}", file), run.out);
    EXPECT_EQ(c.exitStatus, run.exitStatus);
    std::vector<qroTestEventStandIn::Request> got;
    if (server)
        got = server->requests();
    // Fatal because the loop below uses the index of a received request for the expected ones too.
    ASSERT_EQ(c.sent.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        // The expected bytes are built with the process id of the client that has just run, so
        // this also checks that the request names its true sender, to whom the reply must go.
        EXPECT_EQ(qroTestEventStandIn::expectedRequest(c.sent[i].code, run.pid, c.sent[i].text),
                  qroTestEventStandIn::bytes(got[i].packet));
        EXPECT_EQ(0600u, got[i].replyPipeMode & 0777);
    }
    EXPECT_EQ(std::vector<std::string>{}, replyPipesLeft(root.path("/var/run")));
    // The user told to check the log finds the reason there.
    const std::vector<std::string> errors = cliErrors(root);
    if (run.out.find(FAILED) != std::string::npos) {
        EXPECT_FALSE(errors.empty()) << "no QRO_CLI error line in the log";
    }
    if (!c.logged.empty()) {
        EXPECT_TRUE(anyHolds(errors, replaceAll(replaceAll(c.logged, "{R}", root.dir()), "{F}", file)))
            << c.logged << "\n" << (root.exists("/var/log/qro.syslog") ? root.read("/var/log/qro.syslog") : "");
    }
}

// Each option in each mode, with its edge cases.
const std::vector<CliCase>& cases() {
    // The rows fix an order of work: -p is sent when it is reached, while -t is kept until the
    // options end. So "-p DOC -x" sends the document and then fails, but "-t 708 -t 538" sends
    // only 538, and a bad option after -t sends nothing. In "-l past the buffer is cut",
    // ID49.substr(9) has 40 characters; a blank and 8 characters of the location fill the 49. The
    // 4079 blanks of "-p too big" are one over the limit and no JSON either, so the size must be
    // judged first.
    static const std::vector<CliCase> table = {
        // usage and help
        {"no argument", "test", {}, SHORT_USAGE, 0, {}},
        {"no argument", "inject", {}, LONG_USAGE, 0, {}},
        {"help", "test", {"-h"}, SHORT_USAGE, 0, {}},
        {"help", "inject", {"--help"}, LONG_HELP, 0, {}},
        {"help goes on", "test", {"-h", "-t", "708"}, SHORT_USAGE + SENT, 0, {{QRO_MSG_EVENT_ID, "708"}}},
        {"words only", "inject", {"foo", "bar"}, "", 0, {}},

        // -t
        {"-t 708", "test", {"-t", "708"}, SENT, 0, {{QRO_MSG_EVENT_ID, "708"}}},
        {"--test-event 708", "test", {"--test-event", "708"}, SENT, 0, {{QRO_MSG_EVENT_ID, "708"}}},
        {"-t 708", "inject", {"-t", "708"}, SENT, 0, {{QRO_MSG_EVENT_ID, "708"}}},
        {"-t 356 refused", "test", {"-t", "356"}, REFUSED_ID, 1, {}},
        {"-t 356", "inject", {"-t", "356"}, SENT, 0, {{QRO_MSG_EVENT_ID, "356"}}},
        {"-t 999 unknown", "inject", {"-t", "999"}, UNKNOWN_ID, 1, {}},
        {"-t not a number", "inject", {"-t", "abc"}, UNKNOWN_ID, 1, {}},
        {"-t not a number", "test", {"-t", "abc"}, REFUSED_ID, 1, {}},
        // Digits only, in both modes.
        {"-t trailing text", "test", {"-t", "708x"}, REFUSED_ID, 1, {}},
        {"-t trailing text", "inject", {"-t", "538x"}, UNKNOWN_ID, 1, {}},
        {"-t with a blank", "test", {"-t", " 708"}, REFUSED_ID, 1, {}},
        {"-t with a blank", "inject", {"-t", "538 " + LOC}, UNKNOWN_ID, 1, {}},
        {"-t with a sign", "inject", {"-t", "+835"}, UNKNOWN_ID, 1, {}},
        {"-t empty", "inject", {"-t", ""}, UNKNOWN_ID, 1, {}},
        // 2^32 + 708 would be 708 once cut to an int.
        {"-t beyond int", "test", {"-t", "4294968004"}, REFUSED_ID, 1, {}},
        {"-t beyond int", "inject", {"-t", "4294968004"}, UNKNOWN_ID, 1, {}},
        {"-t 49 characters", "inject", {"-t", ID49}, SENT, 0, {{QRO_MSG_EVENT_ID, ID49}}},
        {"-t 50 characters", "inject", {"-t", "0" + ID49}, TOO_LONG, 1, {}},
        {"-t 50 characters", "test", {"-t", std::string(47, '0') + "708"}, TOO_LONG, 1, {}},
        {"last -t wins", "inject", {"-t", "708", "-t", "538"}, SENT, 0, {{QRO_MSG_EVENT_ID, "538"}}},
        {"later -t drops the location", "inject", {"-t", "538", "-l", LOC, "-t", "539"}, SENT, 0,
         {{QRO_MSG_EVENT_ID, "539"}}},
        {"-t missing argument", "test", {"-t"}, " option t requires an argument\n", 1, {}},
        {"--test-event missing argument", "inject", {"--test-event"}, " option t requires an argument\n", 1, {}},

        // -l
        {"-t 538 -l", "inject", {"-t", "538", "-l", LOC}, SENT, 0, {{QRO_MSG_EVENT_ID, "538 " + LOC}}},
        {"--physical-location", "test", {"-t", "708", "--physical-location", LOC}, SENT, 0,
         {{QRO_MSG_EVENT_ID, "708 " + LOC}}},
        {"-l twice", "inject", {"-t", "538", "-l", LOC, "-l", "FEDCBA9876543210"},
         "qroCli: option '-l' may be given only once.\n", 1, {}},
        {"-l not hexadecimal", "inject", {"-t", "538", "-l", "0123456789ABCDEG"}, BAD_LOCATION, 1, {}},
        {"-l with blanks", "inject", {"-t", "538", "-l", "0123456789 ABCDE"}, BAD_LOCATION, 1, {}},
        {"-l lower case", "inject", {"-t", "538", "-l", "0123456789abcdef"}, SENT, 0,
         {{QRO_MSG_EVENT_ID, "538 0123456789abcdef"}}},
        {"-l past the buffer is cut", "inject", {"-t", ID49.substr(9), "-l", LOC}, SENT, 0,
         {{QRO_MSG_EVENT_ID, ID49.substr(9) + " " + LOC.substr(0, 8)}}},
        {"-l 15 characters", "inject", {"-t", "538", "-l", LOC.substr(1)}, BAD_LOCATION, 1, {}},
        {"-l 17 characters", "inject", {"-t", "538", "-l", LOC + "0"}, BAD_LOCATION, 1, {}},
        {"-l before -t", "inject", {"-l", LOC, "-t", "538"}, L_FIRST, 1, {}},
        {"--physical-location before -t", "test", {"--physical-location", LOC}, L_FIRST, 1, {}},
        {"-l short form", "test", {"-t", "708", "-l", LOC}, " option l is invalid: ignored\n", 1, {}},
        {"-l missing argument", "inject", {"-t", "538", "-l"}, " option l requires an argument\n", 1, {}},

        // -p
        {"-p", "inject", {"-p", DOC}, SENT, 0, {{QRO_MSG_JSON_PACKET, DOC}}},
        {"-p short form", "test", {"-p", DOC}, " option p is invalid: ignored\n", 1, {}},
        {"--json-packet", "test", {"--json-packet", DOC}, SENT, 0, {{QRO_MSG_JSON_PACKET, DOC}}},
        {"-p goes on", "inject", {"-p", DOC, "-t", "538"}, SENT + SENT, 0,
         {{QRO_MSG_JSON_PACKET, DOC}, {QRO_MSG_EVENT_ID, "538"}}},
        {"-p twice", "inject", {"-p", DOC, "-p", DOC}, SENT + SENT, 0,
         {{QRO_MSG_JSON_PACKET, DOC}, {QRO_MSG_JSON_PACKET, DOC}}},
        {"-p then a bad option", "inject", {"-p", DOC, "-x"}, SENT + " option x is invalid: ignored\n", 1,
         {{QRO_MSG_JSON_PACKET, DOC}}},
        {"-p invalid document", "inject", {"-p", "{\"ID\":708}", "-t", "708"},
         "qroCli: Unable to send TEST EVENT due to invalid format of json string.\nError: \n", 1, {}},
        {"-p incomplete document", "test", {"--json-packet", "{\"ID\":708,\"HostName\":\"h\"}"},
         "qroCli: Unable to send TEST EVENT as json string is incomplete.\n", 1, {}},
        {"-p too big", "inject", {"-p", std::string(4079, ' ')}, "qroCli: Json Packet is too big to process.\n" + FAILED,
         1, {}, QRO_STATUS_DELIVERED, Daemon::Serving, "Json Packet is too big to process: 4079 bytes, at most 4078."},
        {"-p missing argument", "inject", {"-p"}, " option p requires an argument\n", 1, {}},

        // -f
        {"-f", "inject", {"-f", "{F}"}, SENT, 0, {{QRO_MSG_JSON_FILE, DOC}}},
        {"--json-file", "test", {"--json-file", "{F}"}, SENT, 0, {{QRO_MSG_JSON_FILE, DOC}}},
        {"-f short form", "test", {"-f", "{F}"}, " option f is invalid: ignored\n", 1, {}},
        {"-f missing file", "inject", {"-f", "{F}.none"}, "qroCli: Open of JSON input File {F}.none failed.\n" + FAILED,
         1, {}, QRO_STATUS_DELIVERED, Daemon::Serving,
         "Open of JSON input File {F}.none failed: No such file or directory."},
        {"-f too big", "inject", {"-f", "{F}.big"}, "qroCli: Json File is too big to process.\n" + FAILED, 1, {},
         QRO_STATUS_DELIVERED, Daemon::Serving, "Json File {F}.big is too big to process: over 4078 bytes."},
        {"-f missing argument", "inject", {"-f"}, " option f requires an argument\n", 1, {}},

        // other options
        {"-v", "test", {"-v"}, " option v is invalid: ignored\n", 1, {}},
        {"-v", "inject", {"-v", "-t", "538"}, " option v is invalid: ignored\n", 1, {}},
        {"unknown letter", "test", {"-x", "-t", "708"}, " option x is invalid: ignored\n", 1, {}},
        {"unknown long option", "inject", {"--bogus"}, " option --bogus is invalid: ignored\n", 1, {}},
        {"ambiguous long option", "inject", {"--json", DOC}, " option --json is invalid: ignored\n", 1, {}},

        // replies
        {"reply not delivered", "test", {"-t", "708"}, NOT_SENT, 1, {{QRO_MSG_EVENT_ID, "708"}},
         QRO_STATUS_NOT_DELIVERED},
        {"reply missing properties", "inject", {"-p", DOC}, MISSING, 1, {{QRO_MSG_JSON_PACKET, DOC}},
         QRO_STATUS_MISSING_PROPERTIES},
        {"reply not delivered goes on", "inject", {"-p", DOC, "-t", "538"}, NOT_SENT + NOT_SENT, 1,
         {{QRO_MSG_JSON_PACKET, DOC}, {QRO_MSG_EVENT_ID, "538"}}, QRO_STATUS_NOT_DELIVERED},
        {"reply of unknown status", "test", {"-t", "708"}, "", 1, {{QRO_MSG_EVENT_ID, "708"}}, 3},
        {"daemon never answers", "test", {"-t", "708"}, FAILED, 1, {{QRO_MSG_EVENT_ID, "708"}},
         QRO_STATUS_DELIVERED, Daemon::Quiet, "No reply on {R}/var/run/trvqrocli"},
        {"daemon not running", "test", {"-t", "708"}, FAILED, 1, {}, QRO_STATUS_DELIVERED, Daemon::Absent,
         "Write to {R}/var/run/diruze failed: the daemon is not running (no such FIFO)."},
        {"daemon gone, its pipe left", "inject", {"-p", DOC}, FAILED, 1, {}, QRO_STATUS_DELIVERED, Daemon::Stale,
         "Write to {R}/var/run/diruze failed: the daemon is not running (nobody reads the FIFO)."},
        {"no folder for the reply FIFO", "test", {"-t", "708"}, FAILED, 1, {}, QRO_STATUS_DELIVERED,
         Daemon::NoRunFolder, "{R}/var/run/trvqrocli"},

        // the mode in another letter case
        {"mode case", "Inject", {}, LONG_USAGE, 0, {}},
        {"mode case", "INJECT", {"-t", "538", "-l", LOC}, SENT, 0, {{QRO_MSG_EVENT_ID, "538 " + LOC}}},
        {"mode case", "Test", {"-t", "356"}, REFUSED_ID, 1, {}},
        {"mode case", "TEST", {"-p", DOC}, " option p is invalid: ignored\n", 1, {}},
        {"mode unknown falls back to test", "bogus", {}, SHORT_USAGE, 0, {}},
    };
    return table;
}

// Starts at least one client process per row; the trace set in runCase names the row and its mode,
// which tells apart rows that share a name.
TEST(qroCliTest, CommandLines) {
    for (const CliCase& c : cases())
        runCase(c);
}

// A client ended by a stop signal takes its reply FIFO along and ends by
// that signal.
TEST(qroCliTest, StopSignalsRemoveTheReplyFifo) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        qroTempHostRoot root;
        root.write("/opt/diruze/vital/qro.conf", "{\"CliMode\":\"test\"}");
        root.mkdirs("/var/run");
        qroTestEventStandIn server(root.dir());
        // Without a reply the client keeps waiting with its reply FIFO in place, and that is the
        // state the signal has to meet. If it were answered, it would remove the FIFO on its
        // normal way out and the test would show nothing.
        server.stayQuiet(true);
        qroCliRun run;
        // The helper comes back only when the client has ended, so it needs a thread of its own
        // while the test sends the signal. No time scale is set here, as a shortened wait could
        // end the client before the signal does.
        std::thread client([&] { run = runQroCli(PROGRAM, root.dir(), {"-t", "708"}, {"PATH=/usr/bin:/bin"}); });
        pid_t pid = -1;
        auto deadline = std::chrono::steady_clock::now() + qroPatience;
        // The request is the sign that the client is up, and its packet also supplies the process
        // id to signal, which the helper gives only after the end.
        while (pid < 0 && std::chrono::steady_clock::now() < deadline) {
            if (!server.requests().empty())
                pid = server.requests()[0].packet.clientPID;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(pid, 0) << "no request came";
        ASSERT_EQ(replyPipesLeft(root.path("/var/run")).size(), 1u);
        kill(pid, signal);
        // The thread writes the result, so it may be read only after the join.
        client.join();
        ASSERT_GE(run.exitStatus, 1000) << run.exitStatus;
        // A result from 1000 up stands for an end by signal, out of reach of ordinary exit codes.
        // SIGTERM gives 1015, and 15 is left. The mask drops the core dump flag 0x80, so SIGQUIT
        // is recognised as 3 with or without a dump.
        EXPECT_EQ((run.exitStatus - 1000) & 0x7f, signal);
        EXPECT_EQ(std::vector<std::string>{}, replyPipesLeft(root.path("/var/run")));
    }
}

TEST(qroCliTest, LoggerThatCannotStartIsSaidOnStandardError) {
    qroTempHostRoot root;
    root.write("/opt/diruze/vital/qro.conf", "{\"CliMode\":\"test\", \"QROLogLocation\": \"/var/log/blocker/qro/qro.log\"}");
    // A plain file takes the place of a folder in the log's path, so creating
    // "/var/log/blocker/qro" must fail, whatever rights the test runs with.
    root.write("/var/log/blocker", "a file where the log's folder should be");
    root.mkdirs("/var/run");
    // A daemon that would answer is running, so the failure below can come only from the logger.
    qroTestEventStandIn server(root.dir());
    qroCliRun run = runQroCli(PROGRAM, root.dir(), {"-t", "708"}, {"PATH=/usr/bin:/bin"});
    EXPECT_NE(run.exitStatus, 0);
    // With no log to write to, standard error is the one place left where the reason can appear.
    EXPECT_NE(run.err.find("Failed to create directory path for QRO log file [/var/log/blocker/qro/qro.log]"),
              std::string::npos)
        << run.err;
    // The client must stop before it sends anything: an event that went out despite the failed
    // start would show here.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(std::vector<std::string>{}, replyPipesLeft(root.path("/var/run")));
}

// Under a host root that cannot be used the client refuses to run: no log
// could tell the user why a request failed.
TEST(qroCliTest, UnusableHostRootIsRefused) {
    qroTempHostRoot root;
    root.write("/file", "not a directory");
    // Each root is paired with the reason expected for it: one path does not exist, the other is a
    // plain file. The texts are compared exactly, including the small "n" of the second, which
    // differs from the system's own "Not a directory".
    for (const auto& c : {std::make_pair(root.path("/none"), "No such file or directory"),
                          std::make_pair(root.path("/file"), "not a directory")}) {
        SCOPED_TRACE(c.first);
        qroCliRun run = runQroCli(PROGRAM, c.first, {"-t", "708"}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(1, run.exitStatus);
        // The refusal goes to standard error alone, so a caller that reads the normal output gets
        // nothing.
        EXPECT_EQ("", run.out);
        EXPECT_EQ("The host root " + c.first + " (QRO_HOST_ROOT) cannot be used: " + c.second +
                      "; qroCli does not start.\n",
                  run.err);
    }
}

// A full request FIFO is retried for a few seconds (1 s at this scale);
// space that comes meanwhile lets the request through.
TEST(qroCliTest, FullRequestFifoIsRetriedThenReported) {
    for (bool drains : {false, true}) {
        SCOPED_TRACE(drains ? "drained meanwhile" : "stays full");
        qroTempHostRoot root;
        root.write("/opt/diruze/vital/qro.conf", "{\"CliMode\":\"test\"}");
        root.mkdirs("/var/run");
        root.mkdirs("/var/log");
        const std::string fifo = root.path(QRO_SERVER_PIPE);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opened for both directions, the descriptor does not wait for another process, fills the
        // FIFO and later empties it. It also counts as a reader, so the client meets a full FIFO
        // and not one that nobody reads. Non-blocking mode lets the filling loop end instead of
        // hanging at the first write that finds no room.
        int daemonEnd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(daemonEnd, 0);
        _QRO_MESSAGE_PACKET filler;
        // The fillers carry process id 1, which the client under test cannot have; the draining
        // thread tells them from the real request by it.
        qroBuildRequest(&filler, QRO_MSG_EVENT_ID, 1, "708", 3);
        // The writes are the whole work: the loop stops at the first packet that is not taken
        // completely, which means the FIFO is full.
        while (write(daemonEnd, &filler, sizeof filler) == static_cast<ssize_t>(sizeof filler)) {
        }
        std::thread daemon;
        if (drains) {
            daemon = std::thread([&] {
                // Long enough for the client to run into the full FIFO, and well below the 1000 ms
                // after which it gives up.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                _QRO_MESSAGE_PACKET p;
                for (;;) {  // the fillers, then the client's own request
                    // The descriptor does not block, so once the fillers are gone a bare read
                    // would fail at once. The poll waits up to 5 s for the client's request; if
                    // none comes, the thread ends without a reply and the output check fails.
                    pollfd pfd{daemonEnd, POLLIN, 0};
                    if (poll(&pfd, 1, 5000) != 1 || read(daemonEnd, &p, sizeof p) != static_cast<ssize_t>(sizeof p))
                        return;
                    if (p.clientPID != 1)
                        break;
                }
                // The reply FIFO's name follows from the process id in the request, and it is
                // placed under the test's root, where the client made it.
                char name[QRO_CLIENT_PIPE_PATH_SIZE];
                qroClientPipeName(name, sizeof name, p.clientPID);
                _QRO_MESSAGE_PACKET reply;
                qroBuildReply(&reply, QRO_STATUS_DELIVERED);
                qroWritePipeBounded(root.path(name).c_str(), &reply, std::chrono::seconds(5));
            });
        }
        qroCliRun run = runQroCli(PROGRAM, root.dir(), {"-t", "708"}, {"QRO_TIME_SCALE=0.2", "PATH=/usr/bin:/bin"});
        // The thread reads from the descriptor, so it has to end before the close below. In the
        // pass that stays full no thread was started and there is nothing to join.
        if (daemon.joinable())
            daemon.join();
        close(daemonEnd);
        EXPECT_EQ(drains ? SENT : FAILED, run.out);
        EXPECT_EQ(drains ? 0 : 1, run.exitStatus);
        std::string log = root.exists("/var/log/qro.syslog") ? root.read("/var/log/qro.syslog") : "";
        // Checks both directions at once: the message must be there when the FIFO stayed full and
        // must be missing when it was drained. The 1000 ms are the client's limit at scale 0.2,
        // which makes it 5 s unscaled.
        EXPECT_EQ(!drains, log.find("Write to " + fifo + " failed: still full after 1000 ms.") != std::string::npos)
            << log;
        EXPECT_EQ(std::vector<std::string>{}, replyPipesLeft(root.path("/var/run")));
    }
}

// -f on anything but a regular file: refused at once, not read or waited on.
TEST(qroCliTest, JsonFileThatIsNoRegularFileIsRefused) {
    qroTempHostRoot root;
    root.write("/opt/diruze/vital/qro.conf", "{\"CliMode\":\"inject\",\"EnableDebugLog\":\"true\"}");
    root.mkdirs("/var/run");
    root.mkdirs("/var/log");
    qroTestEventStandIn server(root.dir());
    const std::string fifo = root.path("/tmp/event.fifo");
    root.mkdirs("/tmp");
    // Nobody ever writes to this FIFO, so a client that simply opened it for reading would wait
    // without end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = root.path("/tmp");
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        qroCliRun run = runQroCli(PROGRAM, root.dir(), {"-f", path}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ("qroCli: Open of JSON input File " + path + " failed.\n" + FAILED, run.out);
        EXPECT_EQ(1, run.exitStatus);
        // The log grows over both passes, but the folder's check cannot be met by the FIFO's line:
        // " failed" must follow right after the path, and there "/event.fifo" comes first.
        EXPECT_TRUE(anyHolds(cliErrors(root), "Open of JSON input File " + path + " failed: is not a regular file."));
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
