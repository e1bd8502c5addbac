// The start/stop record across daemon runs and host boots, and the boot
// events (359/360, each followed by 356) it leads to.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/qroClock.h"
#include "common/qroHost.h"
#include "common/qroSyslog.h"
#include "common/qroUtils.h"
#include "core/HostResourceManager.h"
#include "qroFakeCommandRunner.h"
#include "qroFifoTrap.h"
#include "qroTempHostRoot.h"

// A fault-injecting file layer: this binary's write, fsync and rename come
// before the C library's, and fail once asked to, for the record's
// temporary copy only (WriteBoth: writes to the record itself fail too).
namespace {
// Checks how the daemon's start/stop record is written, read and repaired, and which boot events
// follow from it. Each test sets a fake clock and boot time, calls the start, the boot logic and
// the stop in the order a daemon run would, then compares the record's text and the events caught
// by the fixture. What one run leaves for the next passes through the record file, so a sequence
// of runs can be played with a new manager each time. Replacements for write, fsync and rename
// fail on demand, steered by one shared variable that a test sets just around the call under test
// and resets before it checks the results.
enum class Fault { None, Write, Fsync, Rename, WriteBoth };
// Atomic because the replaced functions serve the whole process and may be entered from any
// thread.
std::atomic<Fault> fault{Fault::None};

// Finds the file behind a descriptor through its /proc link and looks for name anywhere in the
// path. "QROStartStop.txt" does not occur in "trvQROStartStoptmp.txt", so the record and its copy
// are told apart. If the link cannot be read the answer is false and the call goes through as
// usual.
bool isFile(int descriptor, const char* name) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    // readlink adds no terminator; one byte is held back for it.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return strstr(target, name) != nullptr;
}

bool isTemporaryCopy(int descriptor) {
    return isFile(descriptor, "QROStartStoptmp.txt");
}

// RTLD_NEXT skips the definition in this binary and finds the following one, the C library's. F
// must be the exact type of that function, since the cast checks nothing.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

// Takes the place of the C library's write for calls that are linked to this symbol. A chosen
// failure returns before the real call, so no byte reaches the file; other descriptors, such as
// the test's own output, pass through unchanged.
extern "C" ssize_t write(int descriptor, const void* data, size_t count) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    // Read once, so that both checks below judge the same setting.
    const Fault now = fault.load();
    if ((now == Fault::Write || now == Fault::WriteBoth) && isTemporaryCopy(descriptor)) {
        errno = ENOSPC;
        return -1;
    }
    if (now == Fault::WriteBoth && isFile(descriptor, "QROStartStop.txt")) {
        errno = ENOSPC;
        return -1;
    }
    return real(descriptor, data, count);
}

// By the time this fails the copy already holds its data, so the caller has a complete file that
// it must still discard.
extern "C" int fsync(int descriptor) {
    static auto real = next<int (*)(int)>("fsync");
    if (fault.load() == Fault::Fsync && isTemporaryCopy(descriptor)) {
        errno = EIO;
        return -1;
    }
    return real(descriptor);
}

// Goes by the source path, as there is no descriptor. The real rename is not called, so both files
// stay where they were.
extern "C" int rename(const char* from, const char* to) {
    static auto real = next<int (*)(const char*, const char*)>("rename");
    if (fault.load() == Fault::Rename && strstr(from, "QROStartStoptmp.txt") != nullptr) {
        errno = EXDEV;
        return -1;
    }
    return real(from, to);
}

namespace {

// Paths as the daemon sees them; root.path() turns them into real ones. Log messages carry the
// form without the root, which is why TEMP is compared directly further down.
const std::string RECORD = "/opt/diruze/vital/trvQROStartStop.txt";
const std::string TEMP = "/opt/diruze/vital/trvQROStartStoptmp.txt";
using Events = std::vector<int>;

class StartStopRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(0.0);
        root.mkdirs("/opt/diruze/vital");
        // The sinks belong to the class, not to one manager, so they serve every manager a test
        // creates. They hold a pointer to this fixture and must be taken out in TearDown, or a
        // later call would reach a destroyed object.
        HostResourceManager::setEventSink([this](const qroEvent& e) { raised.push_back(e); });
        // Reads the member at each call, so assigning to clock changes the time for a manager that
        // already exists.
        HostResourceManager::setTimeSource([this] { return clock; });
    }
    void TearDown() override {
        HostResourceManager::setEventSink(nullptr);
        HostResourceManager::setTimeSource(nullptr);
    }

    Events ids() const {
        Events out;
        for (const qroEvent& e : raised)
            out.push_back(e.getEventID());
        return out;
    }

    // One daemon run: start at startAt on a host booted at bootTime; the
    // boot logic unless the run dies first; a clean stop at stopAt (0: the
    // run ends without one).
    void run(long startAt, long bootTime, long stopAt, bool diesBeforeBootLogic = false) {
        // A new object for each run, as in a restarted daemon: what the last run did is known from
        // the record alone.
        HostResourceManager manager;
        clock = startAt;
        manager.qroStartUpFileOperations(QRO_START);
        // At this point current_start is already new, but last_start still belongs to the run
        // before, because the boot logic is what moves it on.
        if (diesBeforeBootLogic)
            return;
        // Has to come after the start, which sets the boot time itself and would overwrite this
        // value.
        qroUtils::setSystemCurrentBootTime(bootTime);
        manager.genOSBootLogic();
        if (stopAt != 0) {
            clock = stopAt;
            manager.qroStartUpFileOperations(QRO_STOP);
        }
    }

    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    std::vector<qroEvent> raised;
    long clock = 0;
};

} // namespace

TEST_F(StartStopRecordTest, RecordPathIsStartupPrefixPlusName) {
    // The other tests read and write these paths directly, so the two constants must match what
    // the class uses.
    EXPECT_EQ(RECORD, HostResourceManager::startStopRecordPath());
    EXPECT_EQ(TEMP, HostResourceManager::startStopTempPath());
}

// Follows one run through its three writes. The start creates the record with zeros for the
// unknown values, the boot logic copies current_start to last_start, and the stop writes last_stop
// and sets current_start back to 0, with its lines in a different order.
TEST_F(StartStopRecordTest, WritersProduceDocumentedLines) {
    HostResourceManager manager;
    clock = 1000;
    manager.qroStartUpFileOperations(QRO_START);
    EXPECT_EQ("current_start 1000\nlast_start 0\nlast_stop 0\n", root.read(RECORD));

    qroUtils::setSystemCurrentBootTime(900);
    manager.genOSBootLogic();
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ("current_start 1000\nlast_start 1000\nlast_stop 0\n", root.read(RECORD));

    clock = 1500;
    manager.qroStartUpFileOperations(QRO_STOP);
    EXPECT_EQ("last_start 1000\nlast_stop 1500\ncurrent_start 0\n", root.read(RECORD));
    EXPECT_FALSE(root.exists(TEMP));
}

// The start replaces the 5 and the boot logic the 3, each on its own line. The comment, the
// unknown line and last_stop stay as they are.
TEST_F(StartStopRecordTest, RewritesKeepOtherLinesInPlace) {
    root.write(RECORD, "# kept\ncurrent_start 5\nfoo bar\nlast_start 3\nlast_stop 4\n");
    run(1000, 900, 0);
    EXPECT_EQ("# kept\ncurrent_start 1000\nfoo bar\nlast_start 1000\nlast_stop 4\n",
              root.read(RECORD));
}

// No boot logic runs in between, so last_start stays 0 and the second start just replaces the
// 1000.
TEST_F(StartStopRecordTest, StartingTwiceKeepsOneCurrentStart) {
    HostResourceManager manager;
    clock = 1000;
    manager.qroStartUpFileOperations(QRO_START);
    clock = 2000;
    manager.qroStartUpFileOperations(QRO_START);
    EXPECT_EQ("current_start 2000\nlast_start 0\nlast_stop 0\n", root.read(RECORD));
}

// A missing key, a value that is no number and a missing record all read as 0, so 0 stands for
// "not known" wherever the record is used.
TEST_F(StartStopRecordTest, ReadStartupValue) {
    struct Case {
        const char* record;
        const char* key;
        long value;
    };
    const Case cases[] = {
        {"current_start 500\nlast_start 400\n", "last_start", 400},
        {"last_start 12abc\n", "last_start", 12},
        {"last_start abc\n", "last_start", 0},
        {"last_stop 200\nlast_start", "last_start", 0},   // key is the last word
        {"xlast_start 7\n", "last_start", 0},             // words match exactly
        {"last_stop 1 last_start 9\n", "last_start", 9},  // any white space separates
        {nullptr, "last_start", 0},                       // no record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record ? c.record : "(no record)");
        if (c.record)
            root.write(RECORD, c.record);
        else
            std::remove(root.path(RECORD).c_str());
        EXPECT_EQ(c.value, HostResourceManager().readStartupValue(c.key));
    }
}

// A FIFO in the record's place is no record: reading it blocks neither the
// start, the boot logic nor a look-up, and the start writes a fresh record.
TEST_F(StartStopRecordTest, AFifoInTheRecordsPlaceIsNoRecord) {
    const std::string path = root.path(RECORD);
    // lstat neither opens the file nor follows a link, so it cannot block on a FIFO and does not
    // take a link for a regular file.
    auto regular = [&] {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    {
        qroFifoTrap fifo(path);
        ASSERT_TRUE(fifo.made());
        // Starts at -1 so that the 0 below proves that the look-up ran and returned.
        long value = -1;
        EXPECT_TRUE(fifo.returnsPromptly([&] { value = HostResourceManager().readStartupValue("last_start"); }));
        EXPECT_EQ(0, value);
        EXPECT_TRUE(fifo.returnsPromptly([&] {
            qroUtils::setSystemCurrentBootTime(300);
            HostResourceManager().genOSBootLogic();
        }));
        EXPECT_TRUE(raised.empty());
        clock = 1000;
        // Comes last because the start puts a regular file in the FIFO's place, and the two calls
        // above need the FIFO there.
        EXPECT_TRUE(fifo.returnsPromptly([&] { HostResourceManager().qroStartUpFileOperations(QRO_START); }));
    }
    ASSERT_TRUE(regular());
    EXPECT_EQ("current_start 1000\nlast_start 0\nlast_stop 0\n", root.read(RECORD));
}

// With last_start 0 or equal to last_stop nothing is raised. A last_start below last_stop means a
// clean stop, and 359 follows if the boot is later than the stop: 100, 200, boot 300. A last_start
// above last_stop means a crash, and 360 follows if the boot is later than that start: 500, 200,
// boot 600. Both comparisons are strict, so a boot at the very same second raises nothing. A
// current_start of 0 is not copied to last_start.
TEST_F(StartStopRecordTest, BootLogicDecision) {
    struct Case {
        const char* name;
        const char* record;  // nullptr: none
        long bootTime;
        Events events;
        const char* after;  // record after the boot logic
    };
    const Case cases[] = {
        {"no record", nullptr, 300, {}, nullptr},
        {"first run", "current_start 700\nlast_start 0\nlast_stop 0\n", 300, {},
         "current_start 700\nlast_start 700\nlast_stop 0\n"},
        {"reboot after clean stop", "last_start 100\nlast_stop 200\ncurrent_start 0\n", 300,
         {359, 356}, "last_start 100\nlast_stop 200\ncurrent_start 0\n"},
        {"restart after clean stop", "last_start 100\nlast_stop 200\ncurrent_start 0\n", 150, {},
         nullptr},
        {"boot at the clean stop", "last_start 100\nlast_stop 200\ncurrent_start 0\n", 200, {},
         nullptr},
        {"reboot after crash", "current_start 500\nlast_start 500\nlast_stop 200\n", 600,
         {360, 356}, "current_start 500\nlast_start 500\nlast_stop 200\n"},
        {"restart after crash", "current_start 500\nlast_start 500\nlast_stop 200\n", 400, {},
         nullptr},
        {"boot at the crashed start", "current_start 500\nlast_start 500\nlast_stop 200\n", 500,
         {}, nullptr},
        {"start equals stop", "current_start 0\nlast_start 300\nlast_stop 300\n", 900, {},
         nullptr},
        {"start unreadable", "last_start x\nlast_stop 200\n", 900, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so events and commands of the case before must go first.
        raised.clear();
        runner.clear();
        if (c.record)
            root.write(RECORD, c.record);
        else
            std::remove(root.path(RECORD).c_str());
        qroUtils::setSystemCurrentBootTime(c.bootTime);
        HostResourceManager().genOSBootLogic();

        EXPECT_EQ(c.events, ids());
        // The boot logic must not create a record where there was none.
        EXPECT_EQ(c.record != nullptr, root.exists(RECORD));
        if (c.record) {
            // A null "after" means that the record must come out just as it went in.
            EXPECT_EQ(c.after ? c.after : c.record, root.read(RECORD));
        }
        // The host's state is synchronised on every path, last.
        ASSERT_FALSE(runner.commands().empty());
        EXPECT_EQ(qroHost::path("/bin/vim-cmd") + " hostsvc/firmware/sync_config",
                  runner.commands().back());
    }
}

TEST_F(StartStopRecordTest, BootEventFields) {
    root.write(RECORD, "last_start 100\nlast_stop 200\ncurrent_start 0\n");
    qroUtils::setSystemCurrentBootTime(300);
    HostResourceManager().genOSBootLogic();
    ASSERT_EQ((Events{359, 356}), ids());
    for (const qroEvent& e : raised) {
        EXPECT_EQ("NotApplicable", e.getPhyLoc());
        EXPECT_EQ("Host", e.getModuleName());
        EXPECT_FALSE(e.getisServiceEvent());
        EXPECT_EQ("Not-Available", e.getPartNum());
        EXPECT_EQ("QRO", e.getSource());
        EXPECT_TRUE(e.getVariableData().isNull());
        // Ten characters of date, a space and eight of time. The content is not compared.
        EXPECT_EQ(19u, e.getEventTime().size());  // "%F %T"
    }
}

// In "two reboots in a row", run 2 finds start 1000, stop 1100 and boot 1500, hence 359. It ends
// without a stop, so run 3 finds start 2000 above stop 1100 and boot 2500, hence 360. Run 3 stops
// at 3100 and run 4 boots at 3500, hence 359 again. In the last case the run that died left
// last_start at 1000 and last_stop at 1100, so the boot at 2500 is still judged as following a
// clean stop.
TEST_F(StartStopRecordTest, EventsAcrossRestarts) {
    struct Run {
        long startAt;
        long bootTime;
        long stopAt;  // 0: no clean stop
        bool diesBeforeBootLogic;
        Events events;
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        {"daemon restarted after clean stop",
         {{1000, 900, 1100, false, {}}, {1200, 900, 1300, false, {}}}},
        {"host rebooted after clean stop",
         {{1000, 900, 1100, false, {}}, {2000, 1500, 2100, false, {359, 356}}}},
        {"daemon restarted after crash",
         {{1000, 900, 0, false, {}}, {1200, 900, 0, false, {}}}},
        {"host rebooted while daemon ran",
         {{1000, 900, 0, false, {}}, {2000, 1500, 0, false, {360, 356}}}},
        {"two reboots in a row, clean then not",
         {{1000, 900, 1100, false, {}},
          {2000, 1500, 0, false, {359, 356}},
          {3000, 2500, 3100, false, {360, 356}},
          {4000, 3500, 0, false, {359, 356}}}},
        {"run died before its boot logic is judged by the run before",
         {{1000, 900, 1100, false, {}},
          {1200, 900, 0, true, {}},
          {3000, 2500, 0, false, {359, 356}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins without a record; within a case it stays, as it is what links the runs.
        std::remove(root.path(RECORD).c_str());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            const Run& r = c.runs[i];
            raised.clear();
            run(r.startAt, r.bootTime, r.stopAt, r.diesBeforeBootLogic);
            EXPECT_EQ(r.events, ids());
        }
    }
}

TEST_F(StartStopRecordTest, FailedWriteLeavesOldRecord) {
    const std::string old = "current_start 0\nlast_start 100\nlast_stop 200\n";
    // A directory where the temporary copy belongs makes every write fail.
    root.mkdirs(TEMP);
    {
        SCOPED_TRACE("start");
        root.write(RECORD, old);
        HostResourceManager manager;
        clock = 5000;
        std::string logged;
        qroSyslog::setSink([&logged](int, const std::string& text) { logged += text + "\n"; });
        manager.qroStartUpFileOperations(QRO_START);
        // Taken out before the string it writes to goes out of scope.
        qroSyslog::setSink(nullptr);
        EXPECT_EQ(old, root.read(RECORD));
        EXPECT_NE(logged.find("qro startup file"), std::string::npos) << logged;
    }

    SCOPED_TRACE("boot logic");
    root.write(RECORD, "current_start 700\nlast_start 100\nlast_stop 200\n");
    // A boot at 50 lies before the stop at 200, so no event is due. What is left is the update of
    // last_start from 100 to 700, and that is the write that must fail without harm.
    qroUtils::setSystemCurrentBootTime(50);
    HostResourceManager().genOSBootLogic();
    EXPECT_EQ("current_start 700\nlast_start 100\nlast_stop 200\n", root.read(RECORD));
}

// Each step of the replacement failing at start: the old record stays
// whole, no temporary copy is left, and the start says why.
TEST_F(StartStopRecordTest, FailedWriteFsyncOrRenameLeavesTheOldRecordWhole) {
    const std::string old = "current_start 0\nlast_start 100\nlast_stop 200\n";
    const struct {
        const char* name;
        Fault fault;
        const char* reason;
    } faults[] = {{"write", Fault::Write, "No space left on device"},
                  {"fsync", Fault::Fsync, "Input/output error"},
                  {"rename", Fault::Rename, "Invalid cross-device link"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        root.write(RECORD, old);
        HostResourceManager manager;
        clock = 5000;
        std::string logged;
        qroSyslog::setSink([&logged](int, const std::string& text) { logged += text + "\n"; });
        // Set as late as possible, after the old record has been laid down, and reset before the
        // results are read.
        fault = f.fault;
        manager.qroStartUpFileOperations(QRO_START);
        fault = Fault::None;
        qroSyslog::setSink(nullptr);
        EXPECT_EQ(old, root.read(RECORD));
        // The copy was really created in these three cases, so its absence shows that the failed
        // start cleaned up after itself.
        EXPECT_FALSE(root.exists(TEMP));
        EXPECT_NE(logged.find(std::string("Unable to write the qro startup file : ") + f.reason), std::string::npos)
            << logged;
    }
}

// A stop whose temporary copy cannot be written (a full disk) says why and
// writes the record in place, so the next boot reads the stop as clean.
TEST_F(StartStopRecordTest, StopIsWrittenInPlaceWhenTheTemporaryCopyFails) {
    // The reasons hold the Linux error number and its text. The directory case needs no injected
    // fault, as opening a directory for writing fails by itself.
    const struct {
        const char* name;
        Fault fault;        // None: a directory stands where the copy belongs
        const char* reason;
    } faults[] = {{"directory", Fault::None, "21 : Is a directory"},
                  {"write", Fault::Write, "28 : No space left on device"},
                  {"fsync", Fault::Fsync, "5 : Input/output error"},
                  {"rename", Fault::Rename, "18 : Invalid cross-device link"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        std::remove(root.path(RECORD).c_str());
        raised.clear();
        HostResourceManager manager;
        clock = 1000;
        manager.qroStartUpFileOperations(QRO_START);
        qroUtils::setSystemCurrentBootTime(900);
        manager.genOSBootLogic();

        // Made only now, because the start and the boot logic above also write through the copy
        // and would fail.
        if (f.fault == Fault::None)
            root.mkdirs(TEMP);
        clock = 1500;
        std::string logged;
        qroSyslog::setSink([&logged](int, const std::string& text) { logged += text + "\n"; });
        fault = f.fault;
        manager.qroStartUpFileOperations(QRO_STOP);
        fault = Fault::None;
        qroSyslog::setSink(nullptr);
        EXPECT_EQ("last_start 1000\nlast_stop 1500\ncurrent_start 0\n", root.read(RECORD));
        EXPECT_NE(logged.find("Unable to write the qro startup file through " + TEMP + " - " + f.reason +
                              ", writing it in place"),
                  std::string::npos)
            << logged;
        // "in place -" occurs just in the message for a failed second attempt; the first message
        // ends in "in place". Its absence shows that the direct write worked.
        EXPECT_EQ(logged.find("in place -"), std::string::npos) << logged;
        // Cleared before the next run, whose start needs the path free for its own copy.
        if (f.fault == Fault::None)
            std::filesystem::remove(root.path(TEMP));
        EXPECT_FALSE(root.exists(TEMP));

        // The host reboots: the clean stop is read as one.
        run(3000, 2500, 0);
        // With the stop on record, 1000 is below 1500 and the boot at 2500 is later, hence 359.
        // Had the stop been lost, last_stop would still be 0 and the same boot would give 360.
        EXPECT_EQ((Events{359, 356}), ids());
    }
}

// Neither the copy nor the record takes the stop lines: both failures are
// said, and the old record stays whole.
TEST_F(StartStopRecordTest, StopThatCannotBeWrittenAtAllLeavesTheOldRecord) {
    const std::string old = "current_start 1000\nlast_start 1000\nlast_stop 0\n";
    root.write(RECORD, old);
    HostResourceManager manager;
    clock = 1500;
    std::string logged;
    qroSyslog::setSink([&logged](int, const std::string& text) { logged += text + "\n"; });
    fault = Fault::WriteBoth;
    manager.qroStartUpFileOperations(QRO_STOP);
    fault = Fault::None;
    qroSyslog::setSink(nullptr);
    // A direct write that emptied the record on opening would fail here, since the injected fault
    // also keeps the old lines from being written back.
    EXPECT_EQ(old, root.read(RECORD));
    EXPECT_NE(logged.find("writing it in place"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Unable to write the qro startup file in place - 28 : No space left on device"),
              std::string::npos)
        << logged;
}

// A link planted where the temporary copy goes is replaced, its target
// never written.
TEST_F(StartStopRecordTest, PlantedLinkAtTheTemporaryCopyIsNotFollowed) {
    root.write("/etc/target", "precious\n");
    // An ASSERT, since without the link the checks below would pass and prove nothing.
    ASSERT_EQ(symlink(root.path("/etc/target").c_str(), root.path(TEMP).c_str()), 0);
    HostResourceManager manager;
    clock = 1000;
    manager.qroStartUpFileOperations(QRO_START);
    EXPECT_EQ("precious\n", root.read("/etc/target"));
    // The link must not merely stay unfollowed: the start has to succeed despite it.
    EXPECT_EQ("current_start 1000\nlast_start 0\nlast_stop 0\n", root.read(RECORD));
    EXPECT_FALSE(root.exists(TEMP));
}

// The start sets a boot time shared by the whole process, so tests that need their own value put
// it in after the start. Just a range is checked here, above 0 and below the clock.
TEST_F(StartStopRecordTest, StartSetsBootTimeFromUptime) {
    clock = 1000000;
    HostResourceManager manager;
    manager.qroStartUpFileOperations(QRO_START);
    long boot = qroUtils::getSystemCurrentBootTime();
    EXPECT_LT(boot, 1000000);
    EXPECT_GT(boot, 0);
}
