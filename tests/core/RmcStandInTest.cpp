// The RMC link in a real process, talking through open/ioctl/select to the
// preloaded device stand-in, which reassembles and checks every packet.

#include "qroTempHostRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Runs a separate client program with a preloaded library in place of the RMC device, then judges
// each run by two things: what the client prints and the log the library keeps. The fixture builds
// the shell command, catches the output and exit status, and filters the log by line prefix. A
// test therefore sets the device's behaviour through environment variables, runs the client once
// or more, and reads the log afterwards. The log lives in the fixture's temporary root and gathers
// lines from run to run, so tests that expect exact lines per case empty it first.
const std::string kDir = std::string(QRO_BINARY_DIR) + "/tests/fakes/ipmi";
const std::string kStandIn = kDir + "/libqro_rmc_standin.so";
const std::string kClient = kDir + "/qro_rmc_client";

// A status of -1 means that the command could not be started or did not exit normally; an exit
// status is 0 to 255, so the two cannot be confused.
struct ClientRun {
    int status = -1;
    std::string out;
};

class RmcStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kStandIn.c_str(), R_OK) != 0 || access(kClient.c_str(), X_OK) != 0)
            GTEST_SKIP() << "stand-in not built: " << kStandIn;
        root.mkdirs("/var/log");
        root.mkdirs("/var/run");
    }

    // Runs the client under the stand-in with the given control settings.
    ClientRun client(const std::string& args, const std::map<std::string, std::string>& env = {}) {
        // The preload is set by env, so it acts on the client and not on the shell that popen
        // starts. Values from the map come later on the line and so win over the defaults here.
        // They are put in single quotes and must not contain one; args go in unquoted and are
        // split by the shell.
        std::string cmd = "env LD_PRELOAD=" + kStandIn + " QRO_HOST_ROOT=" + root.dir() + " QRO_TIME_SCALE=0.01";
        for (const auto& kv : env)
            cmd += " " + kv.first + "='" + kv.second + "'";
        cmd += " " + kClient + " " + args + " 2>/dev/null";
        ClientRun r;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return r;
        char buf[4096];
        size_t n;
        // Read to the end before pclose, which closes the pipe: the rest of the output would be
        // lost and a client still writing would get SIGPIPE.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }

    // Returns the matching lines in file order. A log that does not exist gives an empty list, the
    // same as a log without a match.
    std::vector<std::string> log(const std::string& prefix) const {
        std::vector<std::string> out;
        if (!root.exists("/var/log/rmc.log"))
            return out;
        std::string text = root.read("/var/log/rmc.log");
        size_t pos = 0;
        while (pos < text.size()) {
            // A last line without a newline is still taken; pos then lands past the end and the
            // loop stops.
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
            pos = end + 1;
        }
        return out;
    }

    qroTempHostRoot root;
};

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// Repeats a 38-byte unit and cuts it to exactly n bytes: for 90, three units make 114 and the last
// 24 are dropped. The cut may fall inside an object, so only the bytes matter, not valid JSON.
// Quotes, backquote, dollar and backslashes would not survive the shell, hence the payload files.
std::string jsonLike(size_t n) {
    const std::string unit = "{\"Id\":\"A1\",\"Path\":\"/x y\",\"Q\":\"'`$\\\\\"},";
    std::string p;
    while (p.size() < n)
        p += unit;
    p.resize(n);
    return p;
}

TEST_F(RmcStandInTest, PayloadsArriveExactly) {
    // The largest spans many of the stand-in's spool writes and reads.
    for (size_t size : {0u, 32u, 33u, 89u, 90u, 5000u, 300000u}) {
        SCOPED_TRACE(size);
        const std::string payload = jsonLike(size);
        root.write("/payload", payload);
        // Emptied for each size, since ElementsAre below accepts just this run's command.
        root.write("/var/log/rmc.log", "");
        ClientRun r = client("send WriteInventory @" + root.path("/payload"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "result WriteInventory 0\n");
        EXPECT_THAT(log("ERROR"), IsEmpty());
        EXPECT_THAT(log("CMD"), ElementsAre("CMD WriteInventory " + std::to_string(size) + " " + payload));
    }
}

TEST_F(RmcStandInTest, RmcAnswersDecideTheOutcome) {
    // QRO_RMC_STATUS holds packet:status pairs: "2:6" has to end in "status=6 packet=2". Statuses
    // 1 and 2 let the transfer finish, 5 and 6 stop it.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        int status;
        const char* line;  // expected log line prefix
    } cases[] = {
        {"status 5 on the first packet", {{"QRO_RMC_STATUS", "1:5"}}, 1, "STOP MPEventGen status=5 packet=1"},
        {"status 6 midway", {{"QRO_RMC_STATUS", "2:6"}}, 1, "STOP MPEventGen status=6 packet=2"},
        {"status 1 and 2 go on", {{"QRO_RMC_STATUS", "1:1,2:2"}}, 0, "CMD MPEventGen 150 "},
        {"completion code midway", {{"QRO_RMC_CC", "2:0xC0"}}, 1, "ABORT MPEventGen"},
        {"foreign message ids are skipped", {{"QRO_RMC_STRAY", "1,3"}}, 0, "CMD MPEventGen 150 "},
        {"no reply", {{"QRO_RMC_SILENT", "2"}}, 1, "ABORT MPEventGen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.write("/var/log/rmc.log", "");
        root.write("/payload", jsonLike(150));
        ClientRun r = client("send MPEventGen @" + root.path("/payload"), c.env);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_THAT(log("ERROR"), IsEmpty());
        // The first four characters select the kind of line ("STOP", "CMD ", "ABOR"), so a second
        // line of that kind fails the count even if its details differ.
        auto lines = log(std::string(c.line).substr(0, 4));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].compare(0, strlen(c.line), c.line), 0) << lines[0];
        if (c.status != 0) {
            EXPECT_THAT(log("CMD"), IsEmpty());
        }
    }
}

// Several threads at once: mlock keeps each transfer whole (the stand-in
// reports any packet of another transfer in between), and every payload
// arrives intact.
TEST_F(RmcStandInTest, ConcurrentCommandsNeverInterleave) {
    ClientRun r = client("threads 4 5 300");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(log("ERROR"), IsEmpty());
    auto cmds = log("CMD MPEventGen 300 ");
    EXPECT_EQ(cmds.size(), 20u);
    std::set<std::string> tags;
    // The prefix "CMD MPEventGen 300 " is 19 characters long, so this cuts out the tag before the
    // first colon, such as T0C1. Four threads with five commands each must give 20 different tags;
    // a repeated one would shrink the set.
    for (const auto& l : cmds)
        tags.insert(l.substr(19, l.find(':') - 19));
    EXPECT_EQ(tags.size(), 20u);  // every command once
}

// The data of a stopped transfer never show in the next command's line, and
// the spool leaves no file behind.
TEST_F(RmcStandInTest, StoppedTransferLeavesNothingForTheNext) {
    // Made beforehand because entries() also returns an empty list for a directory that cannot be
    // opened.
    root.mkdirs("/spool");
    ClientRun r = client("threads 1 2 5000", {{"QRO_RMC_STATUS", "40:5"}, {"TMPDIR", root.path("/spool")}});
    EXPECT_EQ(r.out, "result MPEventGen 1\nresult MPEventGen 0\n");
    EXPECT_THAT(log("STOP"), ElementsAre("STOP MPEventGen status=5 packet=40"));
    auto cmds = log("CMD");
    ASSERT_EQ(cmds.size(), 1u);
    // The line is 20 characters of prefix plus 5000 of payload, so any bytes left from the stopped
    // transfer would make it longer. The tag T0C1, counted from 0, shows that it is the second
    // command.
    EXPECT_EQ(cmds[0].size(), std::string("CMD MPEventGen 5000 ").size() + 5000);
    EXPECT_EQ(cmds[0].compare(0, 25, "CMD MPEventGen 5000 T0C1:"), 0) << cmds[0].substr(0, 40);
    EXPECT_THAT(log("ERROR"), IsEmpty());
    EXPECT_THAT(entries(root.path("/spool")), IsEmpty());
}

// One lost reply: the waiting thread gives up within the bound, releases
// mlock, and the other threads' commands go through.
TEST_F(RmcStandInTest, HungDeviceReleasesTheLink) {
    ClientRun r = client("threads 3 2 100", {{"QRO_RMC_SILENT", "1"}});
    EXPECT_EQ(r.status, 1);
    size_t failed = 0, done = 0;
    // "result MPEventGen " has 18 characters, so the result digit stands at pos + 18. Three
    // threads with two commands each give six results: one lost, five done.
    for (size_t pos = 0; (pos = r.out.find("result MPEventGen ", pos)) != std::string::npos; pos += 18)
        (r.out[pos + 18] == '0' ? done : failed)++;
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(log("CMD").size(), 5u);
    // The lost transfer was given up (closed or overtaken), never continued.
    EXPECT_EQ(log("ABORT").size() + log("ABANDON").size(), 1u);
    EXPECT_THAT(log("ERROR"), IsEmpty());
}

TEST_F(RmcStandInTest, Doorbell) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* file;  // rmc.doorbell content, or nullptr
        const char* out;
    } cases[] = {
        {{{"QRO_RMC_DOORBELL", "xWriteInventoryx"}}, nullptr, "doorbell 1\n"},
        {{{"QRO_RMC_DOORBELL", "writeinventory"}}, nullptr, "doorbell 0\n"},
        {{}, nullptr, "doorbell 0\n"},
        {{{"QRO_RMC_DOORBELL", "none"}}, "WriteInventory\n", "doorbell 1\n"},
        {{{"QRO_RMC_SILENT", "1"}, {"QRO_RMC_DOORBELL", "WriteInventory"}}, nullptr, "doorbell 0\n"},
    };
    for (const Case& c : cases) {
        if (c.file)
            root.write("/var/run/rmc.doorbell", c.file);
        ClientRun r = client("doorbell", c.env);
        EXPECT_EQ(r.out, c.out);
        // Removed so that the file cannot ring the doorbell in the next case, which expects 0.
        if (c.file)
            unlink(root.path("/var/run/rmc.doorbell").c_str());
    }
    // The log is not emptied between cases: one request for each of the five runs, including the
    // one with the file and the one without a reply.
    EXPECT_EQ(log("DOORBELL 0x81").size(), 5u);
}

TEST_F(RmcStandInTest, ControllerQuery) {
    ClientRun r = client("devid");
    EXPECT_EQ(r.out, "devid 1 32\n");
    // This is the IPMI Get Device ID request, which carries no data.
    EXPECT_THAT(log("REQ"), ElementsAre("REQ netfn=0x06 cmd=0x01 len=0"));
}

TEST_F(RmcStandInTest, MissingDeviceFails) {
    // Fake module commands so that the fallback never touches the machine.
    root.write("/bin/modprobe", "#!/bin/sh\nexit 1\n");
    root.write("/bin/mknod", "#!/bin/sh\nexit 1\n");
    // Without the execute bit a PATH search would pass over these scripts and find the system's
    // own commands.
    chmod(root.path("/bin/modprobe").c_str(), 0755);
    chmod(root.path("/bin/mknod").c_str(), 0755);
    ClientRun r = client("send MPEventGen {}", {{"QRO_RMC_MISSING", "1"}, {"PATH", root.path("/bin") + ":/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(log("CMD"), IsEmpty());
}

} // namespace
