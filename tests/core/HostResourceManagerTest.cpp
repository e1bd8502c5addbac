// The host manager's cache build on a fixture host: the host record it
// hands the aggregator, the memory sample it parses, the first-push
// protocol and its refresh loop.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroUtils.h"
#include "core/HostResourceManager.h"
#include "core/qroJsonAggregator.h"
#include "qroFakeCommandRunner.h"
#include "qroFifoTrap.h"
#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

namespace {

// Drives a HostResourceManager against a temporary host root and a fake command runner, so that a
// cache build needs no ESXi host. A build has the runner answer an esxtop command line, reads the
// sample file that line redirects to, turns its megabyte figures into GiB and stores a host
// record, which the hand-out tests then fetch. The manager's stop, refresh and build flags are
// static, so SetUp puts them back before each test. The loop and start-up tests run the manager on
// a second thread, follow it through cacheReady or the start/stop record, and end it with
// stopResourceManagerJob.
const std::string MEM_FILE = "/opt/diruze/tmp/qro-mem.txt";
const std::string RECORD = "/opt/diruze/vital/trvQROStartStop.txt";

// esxtop's batch output: a header row and one data row of quoted fields.
std::string sample(const std::string& machine, const std::string& free) {
    // The figures are megabytes and sit in the same column as their header name. Kernel MBytes
    // stands between the two wanted columns, so a parser that took neighbouring columns would
    // return 1200 for the free memory. Both rows end in a comma before the newline.
    return "\"(PDH-CSV 4.0) (UTC)(0)\",\"\\\\esx01\\Memory\\Memory Overcommit (1 Minute Avg)\","
           "\"\\\\esx01\\Memory\\Machine MBytes\",\"\\\\esx01\\Memory\\Kernel MBytes\","
           "\"\\\\esx01\\Memory\\Free MBytes\",\n"
           "\"12/21/2024 13:00:00\",\"0.00\",\"" + machine + "\",\"1200\",\"" + free + "\",\n";
}

// Answers the esxtop sample line by appending its output to the file the
// command line redirects to, as the shell would.
class EsxtopRunner : public qroFakeCommandRunner {
public:
    // 65423 MB / 1024 = 63.9 and 40000 MB / 1024 = 39.06, which the record shows as 63.0 and 39.0
    // GiB.
    std::string output = sample("65423", "40000");
    bool writes = true;
    std::function<void()> afterSample;  // run once the sample is written

    int system(const std::string& command) override {
        // The base class records the command and supplies the status set with on(), so a failing
        // status also suppresses the sample below.
        int status = qroFakeCommandRunner::system(command);
        const std::string redirect = " >> ";
        size_t at = command.find(redirect);
        if (status == 0 && writes && command.compare(0, 6, "esxtop") == 0 && at != std::string::npos) {
            // Opened for appending, as ">>" does: a sample left by an earlier run would stay in
            // front of the new one unless the manager removed it first. The path is taken from the
            // command as it stands, so it must already point below the fixture root.
            std::ofstream out(command.substr(at + redirect.size()), std::ios::app | std::ios::binary);
            out << output;
            out.close();
            // Runs after the file is closed and before the manager gets the status back, the one
            // moment when a test can swap the file between writing and reading.
            if (afterSample)
                afterSample();
        }
        return status;
    }
    // The loop tests use this as the number of cache builds, since a build takes one memory
    // sample.
    size_t esxtopRuns() const {
        size_t n = 0;
        for (const std::string& c : commands())
            n += c.compare(0, 6, "esxtop") == 0;
        return n;
    }
};

class HostResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A wait of 20 s shrinks to 20 ms. Tests that must tell a cut wait from one that ran out
        // set the scale back to 1.0 themselves.
        qroClock::setScale(0.001);
        root.mkdirs("/opt/diruze/tmp");
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"PushInventoryFrequencyInMinutes\": 30, \"LoggingLevel\": \"Info\"}");
        // The configuration has to be on disk before this call; the 30 minutes written above come
        // back as CollectionFrequencyMin in the host record.
        qroConfig::getInstance()->initConfigSettings();
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        runner.on("localcli system version get | grep -i Product", "   Product: VMware ESXi\n");
        // These members are static and outlive the manager of a test. A stopHost left true by a
        // loop test would end the next test's loop before its first build.
        HostResourceManager::stopHost = false;
        HostResourceManager::refreshCache = true;
        HostResourceManager::lastRefreshTime = 0;
        HostResourceManager::_cacheBuildInProgress = false;
        // Swallows events, so that tests which don't look at them need no sink of their own.
        // TearDown takes it out again, along with a sink that captured a test's local variables.
        HostResourceManager::setEventSink([](const qroEvent&) {});
        qroJsonAggregator::pushInventory = false;
    }
    void TearDown() override { HostResourceManager::setEventSink(nullptr); }

    // Gives a null value for an empty list instead of calling front() on it, which would be
    // undefined.
    static Json::Value hostOS(const std::vector<Json::Value>& records) {
        return records.empty() ? Json::Value() : records.front()["HostOSInfo"];
    }

    // Members are destroyed in reverse order: the manager goes first, then the runner it calls,
    // and last the directory both work in.
    qroTempHostRoot root;
    EsxtopRunner runner;
    HostResourceManager manager;
};

} // namespace

TEST_F(HostResourceManagerTest, HostRecordFromFixtureHost) {
    manager.cacheBuild();
    std::vector<Json::Value> records;
    ASSERT_EQ(0, manager.getInventoryJsonObject(records));
    ASSERT_EQ(1u, records.size());
    Json::Value record = records.front();

    Json::Value expectedAddresses(Json::arrayValue);
    // The host name, description and addresses come from the machine running the test, so the
    // expected values are fetched through the same helpers rather than written out.
    for (const std::string& a : qroUtils::updateAndFetchIPAddresses()) {
        Json::Value entry;
        entry["Address"] = a;
        expectedAddresses.append(entry);
    }
    if (expectedAddresses.empty())
        expectedAddresses.append(Json::Value());
    if (expectedAddresses[0].isNull())
        expectedAddresses[0]["Address"] = "127.0.0.1";

    Json::Value expected;
    Json::Value& os = expected["HostOSInfo"];
    os["HostName"] = qroUtils::readHostName();
    os["OSName"] = "VMwareESXi";
    os["OSVersion"] = "7.0.3";
    os["OSDescription"] = qroUtils::readHostOSDescription();
    os["OSType"] = 104;
    os["OSSoftwareSummary"]["QroSwVersion"] = "3.5.1.2";
    os["OSMemorySummary"]["TotalSystemMemoryGiB"] = 63.0;
    os["OSMemorySummary"]["TotalFreeSystemMemoryGiB"] = 39.0;
    os["IPv4Addresses"] = expectedAddresses;
    Json::Value& collection = expected["CollectionInfo"];
    collection["CollectionType"] = "RemoteSupport";
    collection["CollectionFrequencyMin"] = 30;
    ASSERT_TRUE(record["CollectionInfo"]["LastCollection"].isString());
    EXPECT_FALSE(record["CollectionInfo"]["LastCollection"].asString().empty());
    // The collection time differs from run to run. It is checked for being a non-empty string and
    // then copied over, so that the whole record can be compared in one go.
    collection["LastCollection"] = record["CollectionInfo"]["LastCollection"];

    EXPECT_EQ(expected, record) << record.toStyledString();
    EXPECT_TRUE(record["HostOSInfo"]["OSType"].isInt());
    EXPECT_TRUE(record["HostOSInfo"]["OSMemorySummary"]["TotalSystemMemoryGiB"].isDouble());

    std::vector<qroHostOSInfo> facts = manager.getHostInventory();
    ASSERT_EQ(1u, facts.size());
    EXPECT_EQ("7.0.3", facts.front().getOSVersion());
}

TEST_F(HostResourceManagerTest, MemorySample) {
    // An empty expected list means that no figures were obtained at all, which differs from {0.0,
    // 0.0}, where the sample was read but a column or number was missing.
    struct Case {
        const char* name;
        std::string output;
        int status;
        const char* stale;  // left by an earlier run, or nullptr
        std::vector<double> expected;
    };
    // The last header name has no comma after it. Both figures then come out as 0 instead of 4 and
    // 2.
    const std::string noTrailingComma =
        "\"Time\",\"\\\\h\\Memory\\Machine MBytes\",\"\\\\h\\Memory\\Free MBytes\"\n"
        "\"t\",\"4096\",\"2048\"\n";
    const std::string freeOnly = "\"Time\",\"\\\\h\\Memory\\Free MBytes\",\n\"t\",\"5120\",\n";
    // Only the first data row may count: 8192 / 1024 = 8 and 4096 / 1024 = 4. The 99999 values of
    // the second row would show up as 97.
    const std::string twoRows = sample("8192", "4096") + "\"t2\",\"0\",\"99999\",\"0\",\"99999\",\n";
    // Figures are cut to whole GiB, so 1023 MB gives 0 and 2047 MB gives 1. Text that is no number
    // gives 0, while a negative or absurdly large number discards the whole sample. The upper
    // bound lies above 1073741824 MB, which is 1048576 GiB or one pebibyte.
    const Case cases[] = {
        {"esxtop sample", sample("65423", "40000"), 0, nullptr, {63.0, 39.0}},
        {"whole GiB rounded down", sample("1023", "2047"), 0, nullptr, {0.0, 1.0}},
        {"no machine column", freeOnly, 0, nullptr, {0.0, 5.0}},
        {"header never ends", noTrailingComma, 0, nullptr, {0.0, 0.0}},
        {"only the first row counts", twoRows, 0, nullptr, {8.0, 4.0}},
        {"values not quoted numbers", sample("n/a", "x"), 0, nullptr, {0.0, 0.0}},
        {"old sample not read", sample("16384", "8192"), 0, "stale", {16.0, 8.0}},
        {"command fails", sample("16384", "8192"), 1, "stale", {}},
        {"negative figure refused", sample("16384", "-8192"), 0, nullptr, {}},
        {"figure beyond any host refused", sample("9223372036854775807", "8192"), 0, nullptr, {}},
        {"a pebibyte is still a figure", sample("1073741824", "0"), 0, nullptr, {1048576.0, 0.0}},
    };
    // The full command line is the key under which the runner finds the status, and the runner
    // writes to the path in it, so both paths go through qroHost::path to land below the fixture
    // root.
    const std::string command = "esxtop -c " + qroHost::path("/opt/diruze/data/esxtopconf") +
                                " -b -n 1 >> " + qroHost::path(MEM_FILE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.clear();
        runner.output = c.output;
        runner.on(command, "", c.status);
        // The stale sample would read as 4 and 1 GiB. Since the command appends, 16 and 8 can come
        // out only if the old file was removed before esxtop ran.
        if (c.stale)
            root.write(MEM_FILE, sample("4096", "1024"));
        EXPECT_EQ(c.expected, manager.getTotalPhysicalMemory());
        // The file is gone after a failed command and a refused figure too, so nothing is left for
        // the next sample to append to.
        EXPECT_FALSE(root.exists(MEM_FILE));
        // Exactly one command per sample: removing the file takes no further command through the
        // runner.
        EXPECT_EQ(std::vector<std::string>{command}, runner.commands());
    }
}

// A FIFO in the sample's place once esxtop has run is refused without
// blocking the build, and removed.
TEST_F(HostResourceManagerTest, AFifoInTheSamplesPlaceIsNoSample) {
    qroFifoTrap fifo(root.path(MEM_FILE));
    // The FIFO is put back after the sample is written, because a leftover at that path is removed
    // before esxtop runs and one made earlier would not be there to be read.
    runner.afterSample = [&] { fifo.remake(); };
    qroLogCapture log(root);
    // Starts with a value in it, so that the empty result below must have come from the call.
    std::vector<double> figures{1.0};
    EXPECT_TRUE(fifo.returnsPromptly([&] { figures = manager.getTotalPhysicalMemory(); }));
    // The hook refers to the local fifo, while the runner belongs to the fixture and outlives it.
    runner.afterSample = nullptr;
    EXPECT_TRUE(figures.empty());
    EXPECT_FALSE(root.exists(MEM_FILE));
    const auto said = log.find("HOST_RM", "Unable to fetch physical memory information.");
    ASSERT_EQ(1u, said.size()) << log.dump();
    EXPECT_NE(std::string::npos, said[0].text.find("is not a regular file")) << said[0].text;
}

// A missing sample gives an empty list to the direct caller, but the build still produces a
// record, with 0.0 for both figures.
TEST_F(HostResourceManagerTest, MemoryUnavailableGivesZeroInRecord) {
    runner.writes = false;  // the command succeeds but leaves no sample
    EXPECT_TRUE(manager.getTotalPhysicalMemory().empty());
    manager.cacheBuild();
    std::vector<Json::Value> records;
    manager.getInventoryJsonObject(records);
    EXPECT_EQ(0.0, hostOS(records)["OSMemorySummary"]["TotalSystemMemoryGiB"].asDouble());
    EXPECT_EQ(0.0, hostOS(records)["OSMemorySummary"]["TotalFreeSystemMemoryGiB"].asDouble());
}

TEST_F(HostResourceManagerTest, InventoryHandOut) {
    // Before the first build there is nothing to hand out. The call still succeeds with 0 and
    // empties what the caller passed in.
    std::vector<Json::Value> records{Json::Value("junk")};
    EXPECT_EQ(0, manager.getInventoryJsonObject(records));
    EXPECT_TRUE(records.empty());

    // Two builds are needed: the second one moves the records of the first, with 8192 / 1024 = 8
    // GiB, into the previous copy and makes the 16 GiB ones current.
    runner.output = sample("8192", "1024");
    manager.cacheBuild();
    runner.output = sample("16384", "2048");
    manager.cacheBuild();
    // Now the current records say 16 GiB, the previous copy 8 GiB.

    enum Block { NONE, FLAG, LOCK };
    // Result 1 tells the caller that a build is under way and that the records are those of the
    // build before, hence 8 GiB instead of 16.
    struct Case {
        const char* name;
        Block block;
        int result;
        double machineGiB;
    };
    const Case cases[] = {
        {"idle", NONE, 0, 16.0},
        {"build flagged", FLAG, 1, 8.0},
        {"build holds the lock", LOCK, 1, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> locked, release;
        std::thread holder;
        if (c.block == LOCK) {
            // The lock must be held by another thread, since a std::mutex may not be tried again
            // by the thread that owns it. The two promises make the order certain: the query
            // starts after the lock is taken, and the lock stays taken until the query is over.
            holder = std::thread([&] {
                std::lock_guard<std::mutex> hold(HostResourceManager::mlock);
                locked.set_value();
                release.get_future().wait();
            });
            locked.get_future().wait();
        }
        HostResourceManager::_cacheBuildInProgress = c.block == FLAG;
        EXPECT_EQ(c.result, manager.getInventoryJsonObject(records));
        // The same vector serves all three cases, so a size of 1 also shows that its contents are
        // replaced and not added to.
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.machineGiB, hostOS(records)["OSMemorySummary"]["TotalSystemMemoryGiB"].asDouble());
        // Unlike the JSON records, the plain host facts have no fallback copy: during a build the
        // list is empty.
        EXPECT_EQ(c.block == NONE, !manager.getHostInventory().empty());
        HostResourceManager::_cacheBuildInProgress = false;
        if (holder.joinable()) {
            // The holder waits for this promise, so it has to be set before join(), or both
            // threads would wait for good.
            release.set_value();
            holder.join();
        }
    }
}

TEST_F(HostResourceManagerTest, FirstPushRequestedOnceAfterLastQuery) {
    // Before the cache exists each query is answered with false, but only query 8 leaves a push
    // pending. The next build turns that into pushInventory and clears the mark.
    EXPECT_FALSE(manager.isInventoryReady(7));
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(manager.pushPending.load());

    manager.cacheBuild();
    EXPECT_TRUE(manager.cacheReady.load());
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_TRUE(qroJsonAggregator::pushInventory);

    // Cleared by hand, so that a second request would show. With nothing pending, the second build
    // makes none, and a query on a built cache doesn't set the mark again.
    qroJsonAggregator::pushInventory = false;
    manager.cacheBuild();
    EXPECT_FALSE(qroJsonAggregator::pushInventory);
    EXPECT_TRUE(manager.isInventoryReady(8));
    EXPECT_FALSE(manager.pushPending.load());
}

// These calls leave their argument as it was, junk included, in contrast to
// getInventoryJsonObject, which empties the list first.
TEST_F(HostResourceManagerTest, BaseOperationsGiveNothing) {
    std::vector<Json::Value> records{Json::Value(1)};
    EXPECT_EQ(0, manager.getInventoryJsonObject2(1, records));
    EXPECT_EQ(1u, records.size());
    Json::Value value(5);
    EXPECT_FALSE(manager.getTelemetryJsonObject(value));
    EXPECT_FALSE(manager.getUtilizationJsonObject(value));
    EXPECT_EQ(Json::Value(5), value);
}

TEST_F(HostResourceManagerTest, IsRunningOnlyWithBuiltCache) {
    EXPECT_FALSE(manager.isRunning());
    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
}

TEST_F(HostResourceManagerTest, LoopEndsOnStopAndWritesStopRecord) {
    struct Case {
        const char* name;
        bool stopBeforeLoop;  // e.g. during the boot logic's wait
        size_t builds;
    };
    const Case cases[] = {
        {"stop while waiting", false, 1},
        {"stop before the loop", true, 0},
    };
    // Full-length waits: only the stop signal can end the loop in time.
    qroClock::setScale(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.clear();
        HostResourceManager::stopHost = c.stopBeforeLoop;
        HostResourceManager::refreshCache = true;
        HostResourceManager::lastRefreshTime = 0;
        HostResourceManager loopManager;
        // The loop is started here without init(), so the start time that its stop record later
        // moves from current_start to last_start has to be written first.
        loopManager.qroStartUpFileOperations(QRO_START);
        long started = loopManager.readStartupValue("current_start");
        // The future is declared after loopManager and so destroyed before it. The destructor of a
        // std::async future waits for its thread, which keeps the loop from outliving the manager
        // it uses.
        auto done = std::async(std::launch::async, [&] { loopManager.startInventory(); });
        if (!c.stopBeforeLoop) {
            // Stopping before the first build is done could leave the count at 0, so the test
            // waits for the cache and only then sends the stop.
            while (!loopManager.cacheReady.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            loopManager.stopResourceManagerJob();
        }
        ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(30)));
        EXPECT_EQ(c.builds, runner.esxtopRuns());
        // The stop record closes the run: current_start goes back to 0, its old value is kept as
        // last_start, and last_stop gets a time.
        EXPECT_EQ(started, loopManager.readStartupValue("last_start"));
        EXPECT_NE(0, loopManager.readStartupValue("last_stop"));
        EXPECT_EQ(0, loopManager.readStartupValue("current_start"));
    }
}

TEST_F(HostResourceManagerTest, InitRunsStartBootLogicAndLoop) {
    // init() has to cope with a host that has no record yet, and the times read below must stem
    // from this run.
    std::remove(root.path(RECORD).c_str());
    auto done = std::async(std::launch::async, [&] { manager.init(); });
    // The boot logic comes before the first build, so once the cache is ready both start times can
    // be read without a race against it.
    while (!manager.cacheReady.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    long started = manager.readStartupValue("current_start");
    EXPECT_NE(0, started);
    EXPECT_EQ(started, manager.readStartupValue("last_start"));  // set by the boot logic
    manager.stopResourceManagerJob();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(0, manager.readStartupValue("current_start"));
}

// A stop during the boot logic's 20-second wait at start-up cuts it short:
// the boot logic, then the stop record, follow at once.
TEST_F(HostResourceManagerTest, StopDuringTheBootLogicWaitCutsItShort) {
    // At full scale the 20 s wait is longer than the 10 s allowed below, so a stop that failed to
    // cut it short would fail the test.
    qroClock::setScale(1.0);
    std::remove(root.path(RECORD).c_str());
    auto done = std::async(std::launch::async, [&] { manager.init(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The record appears when the start is written, before the boot logic's wait, so its presence
    // tells that init() has got that far. The deadline turns a missing record into a failure
    // instead of a hang.
    while (!root.exists(RECORD) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.stopResourceManagerJob();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(10)));
    // The loop finds the stop already set and ends without a build, yet last_start shows that the
    // boot logic was still carried out.
    EXPECT_EQ(0u, runner.esxtopRuns());
    EXPECT_NE(0, manager.readStartupValue("last_start"));
    EXPECT_NE(0, manager.readStartupValue("last_stop"));
    EXPECT_EQ(0, manager.readStartupValue("current_start"));
}

TEST_F(HostResourceManagerTest, TestEventIsAHostEvent) {
    std::vector<qroEvent> raised;
    HostResourceManager::setEventSink([&](const qroEvent& e) { raised.push_back(e); });
    manager.generateTestEvent(434);
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(434, raised[0].getEventID());
    EXPECT_EQ("NotApplicable", raised[0].getPhyLoc());
    EXPECT_EQ("Host", raised[0].getModuleName());
    EXPECT_EQ("Not-Available", raised[0].getPartNum());
    EXPECT_EQ("QRO-CLI", raised[0].getSource());
    EXPECT_TRUE(raised[0].getVariableData().isNull());
}

// The sample command line through a real shell and the fake host's esxtop.
TEST(HostResourceManagerShellTest, MemorySampleThroughFakeHost) {
    namespace fs = std::filesystem;
    // Without the fixture there is no fake runner, so the command line's quoting, redirection and
    // PATH lookup are put to work as well.
    qroTempHostRoot root;
    fs::copy(std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample", root.dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    qroHost::setRoot(root.dir());  // puts the fake host's commands first on PATH
    root.mkdirs("/opt/diruze/tmp");
    // The sample file is named after the options in the command line, "-b -n 1". Of its figures,
    // 2048 MB gives 2 GiB and 1536 MB, or 1.5 GiB, is cut to 1.
    root.write("/data/esxtop_-b_-n_1.txt", sample("2048", "1536"));
    EXPECT_EQ((std::vector<double>{2.0, 1.0}), HostResourceManager().getTotalPhysicalMemory());
    EXPECT_FALSE(root.exists(MEM_FILE));
}
