// The NVMe resource manager: cache builds, polls and their events, the
// inventory JSON handed to the aggregator, the loop's timing and the stop
// handshake, against canned esxcli output.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "nvme/NVMeResourceManager.h"
#include "nvme/qroNvmeDriveTable.h"
#include "qroNvmeTestSupport.h"
#include "qroWait.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

namespace {

using namespace nvmetest;
using Records = std::vector<Json::Value>;

// Holds one command line until released, to look at the manager meanwhile.
class GatedRunner : public NvmeRunner {
public:
    // Arms the gate for one exact command line and forgets the last round, so a runner can be
    // gated again. Call it before starting the thread that runs the command, or the command may
    // pass ungated.
    void gate(const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex);
        gated = command;
        reached = false;
        released = false;
    }
    // False when qroPatience runs out first, so a command that is not run fails the test instead
    // of hanging it.
    bool waitReached() {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, qroPatience, [this] { return reached; });
    }
    // Also clears the gated line, so the same command passes freely from here on and a release
    // before the command arrives leaves nothing to hold.
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        gated.clear();
        cond.notify_all();
    }
    // The lock lives in the inner block and is given up before the base runner is called. While
    // the command is held, the wait gives up the mutex too, so waitReached and release can get in.
    FILE* open(const std::string& command, const char* mode) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!gated.empty() && command == gated) {
                reached = true;
                cond.notify_all();
                cond.wait(lock, [this] { return released; });
            }
        }
        return NvmeRunner::open(command, mode);
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::string gated;
    bool reached = false;
    bool released = false;
};

// Sets up a manager against canned commands, a temporary host root and a fake RMC. Tests call
// cacheBuild and pollDevices directly for exact steps, or run init on a thread of their own when
// the loop itself is tested. The aggregator's flags, the platform family and the inventory store
// are shared by the whole process, so SetUp puts them in a known state before each test.
class NvmeManager : public testing::Test {
protected:
    void SetUp() override {
        // Ten seconds of manager time pass in about 10 ms, which keeps the bounded waits short;
        // tests that need another pace set the scale again.
        qroClock::setScale(0.001);
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"EnableResources\": [\"All\"], \"CacheRefreshInSeconds\": {\"Global\": 30}}");
        qroConfig::getInstance()->initConfigSettings();
        qroJsonAggregator::pushInventory = false;
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        qroUtils::getPlatformFamily();
        savedPlatform = qroUtils::platformFamily;
        qroUtils::platformFamily = "1590PID03020101";
        // The store is one per process.
        qroNvmeInventoryManager* store = qroNvmeInventoryManager::getInstance();
        // The current lists and the copy kept beside them are both emptied; either one left over
        // would let a test read, or compare with, an earlier test's drives.
        store->saveControllerInventory({});
        store->savePhysicalDiskInventory({});
        store->backupInventory({}, {});
    }
    void TearDown() override {
        qroJsonAggregator::pushInventory = true;
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::platformFamily = savedPlatform;
    }

    // The aggregator's flag, read under its lock: the loop thread writes it.
    static bool pushRequested() {
        pthread_mutex_lock(&qroJsonAggregator::cmutex);
        const bool requested = qroJsonAggregator::pushInventory;
        pthread_mutex_unlock(&qroJsonAggregator::cmutex);
        return requested;
    }

    // Insists on a return of 0; while a build runs the call returns 1 and serves the older copy.
    // In these tests type 1 gives controllers, type 2 gives drives and type 3 adds nothing.
    Records get(int type) {
        Records records;
        EXPECT_EQ(manager.getInventoryJsonObject2(type, records), 0);
        return records;
    }
    // What a reader gets, from the current lists or the copy kept beside them.
    Records served(int type) {
        Records records;
        manager.getInventoryJsonObject2(type, records);
        return records;
    }
    // Event IDs in sending order. No test clears the fake RMC between steps, so a later
    // expectation repeats the earlier IDs and adds the new ones.
    std::vector<int> sentIds() const {
        std::vector<int> ids;
        for (const std::string& text : sentPayloads(rmc, "MPEventGen"))
            ids.push_back(parseDocument(text)["ID"].asInt());
        return ids;
    }
    // The serial number each event names.
    std::vector<std::string> sentSerials() const {
        std::vector<std::string> serials;
        for (const std::string& text : sentPayloads(rmc, "MPEventGen"))
            serials.push_back(parseDocument(text)["VariableData"]["Data"]["SerialNumber"].asString());
        return serials;
    }
    size_t count(const std::string& command) const {
        size_t n = 0;
        for (const std::string& c : runner.commands())
            n += c == command ? 1 : 0;
        return n;
    }

    qroTempHostRoot root;
    GatedRunner runner;
    qroFakeRmc rmc;
    std::string savedPlatform;
    // Declared last and so destroyed first, while the host root, the runner and the fake RMC above
    // it still exist.
    NVMeResourceManager manager;
};

TEST(NvmeLoopDecisions, WaitStepRebuildAndPoll) {
    // The results equal the greatest common divisor of the interval and the ten-second poll
    // period: 15 gives 5, 7 gives 1. Steps of that size can land on both the poll times and the
    // rebuild times. An interval of 0 gives 10, not a wait of zero.
    EXPECT_EQ(NVMeResourceManager::waitStep(3600), 10);
    EXPECT_EQ(NVMeResourceManager::waitStep(30), 10);
    EXPECT_EQ(NVMeResourceManager::waitStep(15), 5);
    EXPECT_EQ(NVMeResourceManager::waitStep(7), 1);
    EXPECT_EQ(NVMeResourceManager::waitStep(0), 10);

    struct Rebuild {
        long long t, last, interval;
        bool requested, due;
    };
    // Due means t - last >= interval, or a request: 115 - 100 = 15 is due, 110 - 100 = 10 is not,
    // and 3599 is due just because it was requested. Interval 0 is due at once, and a last build
    // of 0 makes the first build due at any present-day time.
    const Rebuild rebuilds[] = {{1000, 0, 3600, false, false},  {3600, 0, 3600, false, true},
                                {3599, 0, 3600, true, true},    {115, 100, 15, false, true},
                                {110, 100, 15, false, false},   {100, 100, 0, false, true},
                                {1700000000, 0, 3600, false, true}};
    for (const Rebuild& r : rebuilds)
        EXPECT_EQ(NVMeResourceManager::rebuildDue(r.t, r.last, r.interval, r.requested), r.due)
            << r.t << " " << r.last << " " << r.interval;
    // The tenth second counts: 110 - 100 = 10 is due, 9 is not.
    EXPECT_TRUE(NVMeResourceManager::pollDue(110, 100));
    EXPECT_FALSE(NVMeResourceManager::pollDue(109, 100));
    EXPECT_TRUE(NVMeResourceManager::pollDue(1700000000, 0)) << "the first poll";
}

TEST_F(NvmeManager, BuildWithTwoDevices) {
    install(runner, {samsung(), intel()});
    manager.cacheBuild();
    EXPECT_TRUE(manager.cacheReady.load());
    EXPECT_FALSE(pushRequested()) << "no push owed";

    Records controllers = get(1);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(get(0).size(), 2u);
    Records drives = get(2);
    ASSERT_EQ(drives.size(), 2u);

    // The first drive is in the device table, so its model and part number come from the row. The
    // second has no row: it keeps its own model, its part number is empty, its CapacityBytes is 0,
    // and the measured size stands in Oem.
    const NVME_DEV_LIST& row = nvmeDevListMap.at("MZWLJ3T8HBLS-00007");
    const Json::Value& c = controllers[0];
    EXPECT_EQ(c.getMemberNames(),
              (std::vector<std::string>{"FirmwareVersion", "Manufacturer", "Model", "Oem",
                                        "PartNumber", "Protocol", "SerialNumber", "Status"}));
    EXPECT_EQ(c["Model"].asString(), row.modelName);
    EXPECT_EQ(c["PartNumber"].asString(), row.partNumber0302);
    EXPECT_EQ(c["SerialNumber"].asString(), "S5VWNA0R600123");
    EXPECT_EQ(c["Protocol"].asString(), "NVMe");
    EXPECT_EQ(c["Status"]["State"].asString(), "Running");
    EXPECT_EQ(c["Status"]["Health"].asString(), "OK");
    EXPECT_EQ(c["Oem"]["Description"].asString(), "PCI 0000:af:00.0 ");
    EXPECT_EQ(c["Oem"]["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");

    const Json::Value& d = drives[1];
    EXPECT_EQ(d.getMemberNames(),
              (std::vector<std::string>{"CapacityBytes", "Manufacturer", "MediaType", "Model", "Oem",
                                        "PartNumber", "Protocol", "Revision", "SerialNumber",
                                        "Status"}));
    EXPECT_EQ(d["Model"].asString(), "SSDPE2KX040T8");
    EXPECT_EQ(d["PartNumber"].asString(), "") << "no table row";
    EXPECT_EQ(d["CapacityBytes"].asInt64(), 0);
    EXPECT_TRUE(d["Oem"]["CapacityBytesDetected"].isUInt64());
    // The sum of the drive's two namespaces: 4096 * 976755308 = 4000789741568 bytes, too large for
    // 32 bits. The ULL makes the product 64-bit; the sum in brackets still fits an int.
    EXPECT_EQ(d["Oem"]["CapacityBytesDetected"].asUInt64(), 4096ULL * (732566646 + 244188662));
    EXPECT_EQ(d["Oem"]["Slot"].asInt(), -1);
    EXPECT_EQ(d["MediaType"].asString(), "SSD");

    // The marker shows that these calls return 0 but neither add to the caller's list nor clear
    // it.
    Records untouched{Json::Value("keep")};
    EXPECT_EQ(manager.getInventoryJsonObject(untouched), 0);
    EXPECT_EQ(manager.getInventoryJsonObject2(3, untouched), 0);
    EXPECT_EQ(untouched.size(), 1u);
}

// A push becomes owed when isInventoryReady(8) finds no ready cache, or when
// sendInventorytToRMCOnCacheBuild is called; asking with 7 leaves no debt. The debt waits for the
// next completed build, which sets the aggregator's flag once.
TEST_F(NvmeManager, PushOnlyAfterTheBuildThatOwesOne) {
    install(runner, {samsung()});
    EXPECT_FALSE(manager.isInventoryReady(7));
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(manager.pushPending.load());
    manager.cacheBuild();
    EXPECT_TRUE(pushRequested());
    EXPECT_FALSE(manager.pushPending.load());

    qroJsonAggregator::pushInventory = false;
    manager.cacheBuild();
    EXPECT_FALSE(pushRequested()) << "the next build requests nothing";

    manager.sendInventorytToRMCOnCacheBuild();
    EXPECT_FALSE(pushRequested());
    manager.cacheBuild();
    EXPECT_TRUE(pushRequested());
    EXPECT_TRUE(manager.isInventoryReady(8));
    EXPECT_FALSE(manager.pushPending.load()) << "a ready cache owes nothing";
}

TEST_F(NvmeManager, HostWithoutAdaptersHasAnEmptyInventoryAndVanishedDrivesLeaveIt) {
    qroLogCapture log(root);
    install(runner, {samsung(), intel()});
    manager.cacheBuild();
    ASSERT_EQ(get(2).size(), 2u);

    // A heading with no adapter below it is a good answer from a host without NVMe, so it empties
    // the inventory. The listings without a heading, tested further down, count as failures
    // instead.
    runner.on(LIST, "HBA\n--------\n");
    manager.cacheBuild();
    manager.cacheBuild();
    EXPECT_TRUE(get(1).empty());
    EXPECT_TRUE(get(2).empty());
    EXPECT_TRUE(manager.cacheReady.load());
    EXPECT_TRUE(manager.isRunning()) << "nothing to show is shown at once";
    // Two empty builds ran, yet the message is expected once.
    EXPECT_EQ(log.find("NVMe_RM", "discoverNvmeControllers() completed, zero NVMe cards identified").size(),
              1u);

    install(runner, {intel()});
    manager.cacheBuild();
    ASSERT_EQ(get(2).size(), 1u);
    EXPECT_EQ(get(2)[0]["SerialNumber"].asString(), "PHLJ912000Q84P0DGN");
}

TEST_F(NvmeManager, ReadersGetThePreviousCopyWhileABuildRuns) {
    install(runner, {samsung()});
    manager.cacheBuild();
    install(runner, {samsung(), intel()});
    // Holds the build inside its second adapter, when vmhba4 has been read but the build is not
    // finished.
    runner.gate(smartGet("vmhba5"));
    std::thread build([&] { manager.cacheBuild(); });
    ASSERT_TRUE(runner.waitReached());
    Records records;
    // The 1 tells the reader that a build is running. The record comes from the copy made before
    // it: one drive, although two are installed by now.
    EXPECT_EQ(manager.getInventoryJsonObject2(2, records), 1);
    EXPECT_EQ(records.size(), 1u) << "as before the build began";
    Records keep{Json::Value("keep")};
    EXPECT_EQ(manager.getInventoryJsonObject2(3, keep), 1);
    EXPECT_EQ(keep.size(), 1u);
    runner.release();
    build.join();
    EXPECT_EQ(get(2).size(), 2u);
}

// Health changes and their event pairs in these tests: OK to Critical gives 837 and 538, OK to
// Warning 836 and 539, and a return to OK 835 and 540.
TEST_F(NvmeManager, PollRaisesEventsForHealthChangesAndTheirRecovery) {
    Drive drive = samsung();
    install(runner, {drive, intel()});
    manager.cacheBuild();
    manager.pollDevices();
    EXPECT_TRUE(sentIds().empty()) << "unchanged health";

    drive.readOnly = "true";
    // The runner holds canned answers, so editing the Drive changes nothing until it is installed
    // again.
    install(runner, {drive, intel()});
    manager.pollDevices();
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538}));
    EXPECT_EQ(get(1)[0]["Status"]["Health"].asString(), "Critical");
    EXPECT_EQ(get(2)[0]["Status"]["State"].asString(), "Failed");
    // The poll before this one left Critical as the health to compare with, so an unchanged drive
    // stays silent.
    manager.pollDevices();
    EXPECT_EQ(sentIds().size(), 2u) << "one event pair per change";

    drive.readOnly = "false";
    drive.temperature = "true";
    install(runner, {drive, intel()});
    manager.pollDevices();
    EXPECT_EQ(sentIds().size(), 2u) << "Critical to Warning has no event";
    // The records still follow a change that raises no event.
    EXPECT_EQ(get(1)[0]["Status"]["Health"].asString(), "Warning");

    drive.temperature = "false";
    install(runner, {drive, intel()});
    manager.pollDevices();
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538, 835, 540}));
    EXPECT_EQ(get(1)[0]["Status"]["Health"].asString(), "OK");
}

TEST_F(NvmeManager, AFirstPollThatChangesEveryDriveReadsEachRecordAsBuilt) {
    // No backup yet: the poll walks the current lists while each change replaces them.
    Drive first = samsung(), second = intel();
    install(runner, {first, second});
    manager.cacheBuild();
    first.readOnly = "true";
    second.readOnly = "true";
    install(runner, {first, second});
    // Both drives change in one pass, so the lists are replaced for vmhba4 while vmhba5 is still
    // to come. The second event pair and the second serial number show that vmhba5's record was
    // still read whole.
    manager.pollDevices();
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538, 837, 538}));
    const Records controllers = get(1);
    ASSERT_EQ(controllers.size(), 2u);
    for (const Json::Value& record : controllers)
        EXPECT_EQ(record["Status"]["Health"].asString(), "Critical");
    EXPECT_EQ(get(2)[1]["SerialNumber"].asString(), "PHLJ912000Q84P0DGN");
}

TEST_F(NvmeManager, ChangeSeenByARebuildBeforeThePollStillRaisesEvents) {
    Drive drive = samsung();
    install(runner, {drive});
    manager.cacheBuild();
    // Leaves OK behind as the last polled health. The rebuild then writes Warning into the current
    // records, so a poll comparing with those would see no change; the events show that it
    // compares with the older copy.
    manager.pollDevices();
    drive.spare = "true";
    install(runner, {drive});
    manager.cacheBuild();
    EXPECT_EQ(get(1)[0]["Status"]["Health"].asString(), "Warning");
    manager.pollDevices();
    EXPECT_EQ(sentIds(), (std::vector<int>{836, 539}));
}

TEST_F(NvmeManager, PollPairsRecordsByAdapterAndSkipsAControllerWithoutDrive) {
    qroLogCapture log(root);
    Drive a = samsung(), b = intel();
    a.serial = b.serial = "";  // identities that could not be read
    install(runner, {a, b});
    manager.cacheBuild();
    // The drive record of vmhba4 is gone from the store.
    qroNvmeInventoryManager* store = qroNvmeInventoryManager::getInstance();
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    store->fetchInventory(controllers, drives);
    // vmhba5 is now at index 0 among the drives but still at index 1 among the controllers, so
    // pairing by position would give its Critical health to vmhba4.
    drives.erase(drives.begin());
    store->savePhysicalDiskInventory(drives);

    b.readOnly = "true";
    install(runner, {a, b});
    runner.clear();
    manager.pollDevices();
    EXPECT_EQ(count(smartGet("vmhba4")), 0u) << "skipped";
    EXPECT_EQ(log.find("NVMe_RM", "NVMe drive inventory for vmhba4 not found").size(), 1u);
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538}));
    Records after = get(1);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["Status"]["Health"].asString(), "OK") << "vmhba5's health stays vmhba5's";
    EXPECT_EQ(after[1]["Status"]["Health"].asString(), "Critical");
}

// Finding adapters is the build's work: with an empty store a poll has no one to ask and runs no
// command.
TEST_F(NvmeManager, PollWithoutRecordsOnlyRefreshes) {
    manager.pollDevices();
    EXPECT_TRUE(runner.commands().empty());
    EXPECT_TRUE(get(1).empty());
}

TEST_F(NvmeManager, LoopBuildsAtOncePollsEveryTenSecondsAndRebuildsOnInterval) {
    qroClock::setScale(0.01);  // a ten-second wait is 100 ms
    install(runner, {samsung()});
    std::thread loop([&] { manager.init(); });
    // A busy host skips polls whose turn came late: wait for two.
    qroWaitUntil([&] { return count(LIST) >= 3 && count(smartGet("vmhba4")) >= count(LIST) + 2; });
    // The counts below are read after the join, when the loop thread no longer adds to them.
    manager.stopResourceManagerJob();
    loop.join();
    // Three builds are 60 (scaled) seconds: up to six polls between them (a
    // poll is skipped when the turn before took more than a scaled second).
    const size_t builds = count(LIST);
    // A build reads the smart log once too, so with one adapter the reads beyond one per listing
    // are polls. For example, 3 listings and 8 reads make 5 polls, within the upper limit of 3 * 3
    // + 3 = 12.
    const size_t polls = count(smartGet("vmhba4")) - builds;
    EXPECT_GE(builds, 3u);
    EXPECT_GE(polls, 2u);
    EXPECT_LE(polls, 3 * builds + 3);
    EXPECT_TRUE(manager.cacheReady.load());
}

TEST_F(NvmeManager, InvalidateRebuildsAtOnce) {
    qroClock::setScale(1);  // waits are ten real seconds: only a wake-up builds again
    install(runner, {samsung()});
    std::thread loop([&] { manager.init(); });
    EXPECT_TRUE(qroWaitUntil([&] { return manager.cacheReady.load(); }));
    // The push is owed before the loop is woken. In the other order the rebuild could finish first
    // and leave the request waiting for the next one.
    manager.sendInventorytToRMCOnCacheBuild();
    manager.invalidateInventoryCache();
    // The push request is answered by the rebuild, long before a wait ends.
    EXPECT_TRUE(qroWaitUntil([&] { return pushRequested(); }));
    EXPECT_EQ(count(LIST), 2u);
    manager.stopResourceManagerJob();
    loop.join();
}

TEST_F(NvmeManager, StopDuringABuildReturnsAfterTheAdapterInProgress) {
    qroLogCapture log(root);
    qroClock::setScale(1);
    install(runner, {samsung(), intel()});
    // The PCI list is first read while vmhba4 is being built, so this holds the build inside the
    // first of its two adapters.
    runner.gate(PCI_LIST);
    std::thread loop([&] { manager.init(); });
    ASSERT_TRUE(runner.waitReached());
    // The stop waits for the loop's answer while the loop is held at the gate, so it needs its own
    // thread and leaves this one free to open the gate.
    std::thread stopper([&] { manager.stopResourceManagerJob(); });
    // The stop is asked for before the gated command returns.
    EXPECT_TRUE(qroWaitUntil([&] { return !log.find("NVMe_RM", "Signalled for stop.").empty(); }));
    runner.release();
    stopper.join();
    loop.join();
    EXPECT_EQ(count(deviceGet("vmhba5")), 0u) << "the next adapter is not read";
    EXPECT_FALSE(manager.cacheReady.load()) << "a stopped build is not a build";
    EXPECT_TRUE(manager.isRunning());
    manager.stopResourceManagerJob();  // a second stop returns at once
}

TEST_F(NvmeManager, StopDuringAPollReturnsAfterTheDeviceInProgress) {
    qroLogCapture log(root);
    install(runner, {samsung(), intel()});
    manager.cacheBuild();
    // Set after the build, which reads the same smart log and would otherwise be held here on the
    // test's own thread.
    runner.gate(smartGet("vmhba4"));
    std::thread poll([&] { manager.pollDevices(); });
    ASSERT_TRUE(runner.waitReached());
    std::thread stopper([&] { manager.stopResourceManagerJob(); });
    // The stop is asked for before the gated command returns.
    EXPECT_TRUE(qroWaitUntil([&] { return !log.find("NVMe_RM", "Signalled for stop.").empty(); }));
    runner.release();
    poll.join();
    stopper.join();  // no loop ran: the bounded wait ends it
    EXPECT_EQ(count(smartGet("vmhba5")), 1u) << "only the build's read";
}

TEST_F(NvmeManager, StopBeforeInitEndsTheLoopAtOnce) {
    manager.stopResourceManagerJob();  // no loop to answer: the bounded wait ends it
    std::thread loop([&] { manager.init(); });
    loop.join();
    // The stop request is remembered: init ends without even listing the adapters.
    EXPECT_TRUE(runner.commands().empty());
}

TEST_F(NvmeManager, EachCommandLineRunsOncePerBuildAndAPollReadsTheSmartLogsAndSerialNumbers) {
    install(runner, {samsung(), intel()});
    manager.cacheBuild();
    // The PCI and capacity lists cover all adapters, so they are read when the first adapter needs
    // them and reused for the second within the same build.
    EXPECT_EQ(runner.commands(),
              (std::vector<std::string>{LIST, deviceGet("vmhba4"), PCI_LIST, namespaceList("vmhba4"),
                                        CAPACITY_LIST, smartGet("vmhba4"), deviceGet("vmhba5"),
                                        namespaceList("vmhba5"), smartGet("vmhba5")}));
    runner.clear();
    manager.pollDevices();
    // The device query after each smart log gives the serial number, by which a health value is
    // credited to the right drive; the tests with swapped and replaced drives depend on it.
    EXPECT_EQ(runner.commands(), (std::vector<std::string>{smartGet("vmhba4"), deviceGet("vmhba4"),
                                                           smartGet("vmhba5"), deviceGet("vmhba5")}));
}

TEST_F(NvmeManager, AFailedAdapterListingKeepsTheLastInventoryAndIsSaidAtFailedBuilds) {
    qroLogCapture log(root);
    install(runner, {samsung(), intel()});
    manager.cacheBuild();
    ASSERT_EQ(get(2).size(), 2u);

    // Exit status 1 with no output must not look like an empty host, or a passing command failure
    // would drop the whole inventory.
    runner.on(LIST, "", 1);
    for (int build = 0; build < 5; ++build)
        manager.cacheBuild();
    // The sixth failure in a row adds no message, so the three expected below are those of builds
    // 1, 2 and 4.
    runner.kill(LIST);  // past its time limit
    manager.cacheBuild();
    EXPECT_EQ(served(1).size(), 2u) << "the controllers stay";
    Records drives = served(2);
    ASSERT_EQ(drives.size(), 2u) << "the drives stay";
    EXPECT_EQ(drives[1]["SerialNumber"].asString(), "PHLJ912000Q84P0DGN");
    // Said at the 1st, 2nd and 4th failed build in a row.
    const auto said = log.find("NVMe_RM", "Error occurred in identifying NVMe instances.");
    ASSERT_EQ(said.size(), 3u) << log.dump();
    EXPECT_NE(said[0].text.find("(exit status 1; failed builds in a row: 1)"), std::string::npos);
    EXPECT_NE(said[2].text.find("failed builds in a row: 4"), std::string::npos);
    EXPECT_TRUE(log.find("NVMe_RM", "discoverNvmeControllers() completed, zero NVMe cards").empty());

    // The polls go on over the kept records, and a build that lists again
    // renews the inventory.
    runner.clear();
    manager.pollDevices();
    EXPECT_EQ(count(smartGet("vmhba5")), 1u);
    EXPECT_EQ(served(2).size(), 2u);
    // With the kill lifted the listing answers again. This good build also resets the failure
    // count, which the last message checks with its 1.
    runner.kill(LIST, false);
    install(runner, {intel()});
    manager.cacheBuild();
    ASSERT_EQ(get(2).size(), 1u);
    runner.kill(LIST);
    manager.cacheBuild();
    EXPECT_EQ(log.find("NVMe_RM", "Error occurred in identifying NVMe instances. (killed by signal 9; "
                                  "failed builds in a row: 1)").size(), 1u)
        << "a good build starts the count again";
}

TEST_F(NvmeManager, AListingOfAdapterLinesWithoutItsHeadingIsABuild) {
    qroLogCapture log(root);
    install(runner, {samsung(), intel()});
    manager.cacheBuild();
    install(runner, {intel()});
    // One adapter line is enough for the listing to count, heading or not. The inventory shrinks
    // from two drives to one, which shows that the build used it.
    runner.on(LIST, "vmhba5\n");
    manager.cacheBuild();
    const Records drives = get(2);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0]["SerialNumber"].asString(), "PHLJ912000Q84P0DGN");
    EXPECT_TRUE(log.find("NVMe_RM", "Error occurred in identifying NVMe instances.").empty());
}

TEST_F(NvmeManager, AListingWithoutItsHeadingIsAFailedBuildNotAnEmptyHost) {
    qroLogCapture log(root);
    const std::vector<Output> cases = listingsWithoutHeading();
    for (const Output& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with a good build, which restores both drives and resets the failure
        // count. Every failure is therefore the first in a row, and the messages number as many as
        // the cases.
        install(runner, {samsung(), intel()});
        manager.cacheBuild();
        ASSERT_EQ(get(2).size(), 2u);
        runner.on(LIST, c.text);
        manager.cacheBuild();
        EXPECT_EQ(served(1).size(), 2u) << "the controllers stay";
        EXPECT_EQ(served(2).size(), 2u) << "the drives stay";
    }
    EXPECT_EQ(log.find("NVMe_RM", "Error occurred in identifying NVMe instances. (exit status 0 "
                                  "without its heading line or an adapter line; failed builds in a "
                                  "row: 1)").size(),
              cases.size()) << log.dump();
    EXPECT_TRUE(log.find("NVMe_RM", "discoverNvmeControllers() completed, zero NVMe cards").empty());
    EXPECT_TRUE(sentIds().empty());
}

TEST_F(NvmeManager, AFailedBuildEndsSoPollsStillReachTheReaders) {
    Drive drive = samsung();
    install(runner, {drive});
    manager.cacheBuild();
    manager.pollDevices();
    drive.readOnly = "true";
    install(runner, {drive});
    // Must follow install, which sets the listing's answer itself and would undo the failure.
    runner.on(LIST, "", 1);
    manager.cacheBuild();
    manager.pollDevices();
    Records records;
    // A failed build that still counted as running would keep readers on the older copy with a
    // return of 1, and the poll's Critical would not reach them.
    EXPECT_EQ(manager.getInventoryJsonObject2(1, records), 0) << "the failed build is over";
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["Status"]["Health"].asString(), "Critical") << "the poll's health";
    EXPECT_TRUE(manager.isRunning());
}

TEST_F(NvmeManager, AnUnreadableSmartLogKeepsTheLastHealthSoTheNextChangeRaisesItsEvents) {
    qroLogCapture log(root);
    Drive drive = samsung();
    install(runner, {drive});
    manager.cacheBuild();
    manager.pollDevices();

    // Status 1 is a failed command, status 0 an answer that says nothing; neither tells the
    // health. Storing anything but the last OK could raise a false event now or lose the true one
    // later.
    for (int status : {1, 0}) {
        runner.on(smartGet("vmhba4"), "", status);  // failing, then printing nothing
        manager.pollDevices();
        manager.cacheBuild();
        EXPECT_EQ(get(1)[0]["Status"]["Health"].asString(), "OK") << status;
        EXPECT_EQ(get(2)[0]["Status"]["Health"].asString(), "OK") << status;
    }
    EXPECT_TRUE(sentIds().empty());
    EXPECT_FALSE(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4: \"" + smartGet("vmhba4") +
                                               "\" failed (exit status 1)").empty());

    drive.readOnly = "true";
    install(runner, {drive});
    manager.pollDevices();
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538}));
}

TEST_F(NvmeManager, ASmartLogThatStaysUnreadableIsSaidLessAndLessOften) {
    qroLogCapture log(root);
    install(runner, {samsung()});
    manager.cacheBuild();
    runner.on(smartGet("vmhba4"), "", 1);
    for (int poll = 0; poll < 9; ++poll)
        manager.pollDevices();
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4:").size(), 4u) << "1st, 2nd, 4th, 8th";
    install(runner, {samsung()});
    // One good read resets the count, so the failure after it is a first one again and adds the
    // fifth message.
    manager.pollDevices();
    runner.on(smartGet("vmhba4"), "", 1);
    manager.pollDevices();
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4:").size(), 5u)
        << "a read in between starts the count again";
}

TEST_F(NvmeManager, AnAdapterListedTwiceIsOneDriveWithOneAlertPerChange) {
    Drive drive = samsung();
    install(runner, {drive, intel()});
    runner.on(LIST, "HBA\n--------\nvmhba4\nvmhba5\nvmhba4\n");
    manager.cacheBuild();
    EXPECT_EQ(get(1).size(), 2u);
    EXPECT_EQ(get(2).size(), 2u);

    drive.readOnly = "true";
    install(runner, {drive, intel()});
    runner.on(LIST, "HBA\n--------\nvmhba4\nvmhba5\nvmhba4\n");
    // The rebuild after the second poll meets the double listing once more. A second record for
    // vmhba4 could report the same change again; a single pair over four polls shows that it does
    // not.
    for (int poll = 0; poll < 4; ++poll) {
        manager.pollDevices();
        if (poll == 1)
            manager.cacheBuild();
    }
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538}));
}

TEST_F(NvmeManager, AnAdapterWhoseCommandFailedKeepsItsLastRecordTheOthersGoOn) {
    qroLogCapture log(root);
    Drive a = samsung(), b = intel();
    install(runner, {a, b});
    manager.cacheBuild();

    // vmhba4's device query hangs until killed; vmhba5 changed meanwhile.
    a.serial = "CHANGED";
    b.model = "NEWMODEL";
    install(runner, {a, b});
    runner.kill(deviceGet("vmhba4"));
    runner.clear();
    manager.cacheBuild();
    // Once the device query fails, the build gives up on vmhba4 for this round and runs none of
    // its remaining commands.
    EXPECT_EQ(count(namespaceList("vmhba4")) + count(smartGet("vmhba4")), 0u);
    Records drives = get(2);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0]["SerialNumber"].asString(), "S5VWNA0R600123") << "the last record";
    EXPECT_EQ(drives[0]["Oem"]["CapacityBytesDetected"].asUInt64(), 512ULL * 7501476528ULL);
    EXPECT_EQ(drives[1]["Model"].asString(), "NEWMODEL");

    // A failing PCI list keeps every known adapter's last record, a new
    // adapter gets what could be read.
    Drive c = intel();
    c.adapter = "vmhba6";
    c.serial = "NEW6";
    c.namespaces = {};
    install(runner, {samsung(), b, c});
    // The PCI list serves all adapters, so one failure touches all three. vmhba4 and vmhba5 have
    // earlier records to fall back on; vmhba6 has none and is built from its other commands, with
    // an empty address in its description.
    runner.on(PCI_LIST, "", 1);
    manager.cacheBuild();
    drives = get(2);
    ASSERT_EQ(drives.size(), 3u);
    Records controllers = get(1);
    EXPECT_EQ(controllers[1]["Oem"]["Description"].asString(), "PCI 0000:d8:00.0 ");
    EXPECT_EQ(controllers[2]["Oem"]["Description"].asString(), "PCI  ");
    EXPECT_EQ(drives[2]["SerialNumber"].asString(), "NEW6");
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba6: \"" + PCI_LIST + "\" failed").size(),
              1u);
}

TEST_F(NvmeManager, AnAnswerHoldingNothingKeepsTheAdaptersLastValues) {
    const std::string pciWithoutVmhba4 =
        "0000:d8:00.0\n   Address: 0000:d8:00.0\n   VMkernel Name: vmhba5\n\n";
    const struct {
        const char* what;
        std::string command;
        std::string output;
    } cases[] = {
        {"device get", deviceGet("vmhba4"), "\n"},
        {"PCI list", PCI_LIST, pciWithoutVmhba4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qroLogCapture log(root);
        Drive a = samsung(), b = intel();
        install(runner, {a, b});
        manager.cacheBuild();
        const Records controllers = get(1), drives = get(2);
        ASSERT_EQ(drives.size(), 2u);
        EXPECT_NE(controllers[0]["SerialNumber"].asString(), "");

        b.model = "NEWMODEL";  // the other adapter goes on
        install(runner, {a, b});
        runner.on(c.command, c.output);
        manager.cacheBuild();
        manager.cacheBuild();
        Records now = get(1);
        ASSERT_EQ(now.size(), 2u);
        // Whole records are compared, so even one field taken from the empty answer would show.
        EXPECT_EQ(now[0], controllers[0]) << "the last controller record of vmhba4";
        now = get(2);
        EXPECT_EQ(now[0], drives[0]) << "the last drive record of vmhba4";
        EXPECT_EQ(now[1]["Model"].asString(), "NEWMODEL");
        EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4: \"").size(), 2u)
            << "once per build" << log.dump();
        EXPECT_TRUE(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba5:").empty());
        EXPECT_TRUE(sentIds().empty());
    }
}

// Unlike an empty device query or a PCI list without the adapter, an empty namespace list or a
// missing capacity row is taken as a true reading. The drive then counts 0 bytes and does not keep
// its former 3840755982336.
TEST_F(NvmeManager, ADriveWithoutNamespacesOrCapacityRowsIsReadAsZeroBytes) {
    const std::string capacityWithoutVmhba4 = "Device  Physical Blocksize\n"
                                              "t10.NVMe____B_1 4096 4096 732566646\n"
                                              "t10.NVMe____B_2 4096 4096 244188662\n";
    const struct {
        const char* what;
        std::string command;
        std::string output;
    } cases[] = {
        {"empty namespace list", namespaceList("vmhba4"), ""},
        {"capacity list without its row", CAPACITY_LIST, capacityWithoutVmhba4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qroLogCapture log(root);
        Drive a = samsung();
        install(runner, {a, intel()});
        manager.cacheBuild();
        ASSERT_EQ(get(2)[0]["Oem"]["CapacityBytesDetected"].asUInt64(), 512ULL * 7501476528ULL);

        // The new model tells a freshly read record from a kept one.
        a.model = "NEWMODEL";
        for (int build = 0; build < 2; ++build) {
            install(runner, {a, intel()});
            runner.on(c.command, c.output);
            manager.cacheBuild();
        }
        const Records drives = get(2);
        ASSERT_EQ(drives.size(), 2u);
        EXPECT_EQ(drives[0]["Model"].asString(), "NEWMODEL") << "vmhba4 is read, not kept";
        EXPECT_EQ(drives[0]["Oem"]["CapacityBytesDetected"].asUInt64(), 0u);
        EXPECT_EQ(drives[1]["Oem"]["CapacityBytesDetected"].asUInt64(),
                  4096ULL * (732566646 + 244188662));
        EXPECT_TRUE(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4:").empty()) << log.dump();
    }
}

// Going by adapter name alone, a poll would see vmhba4 pass from Warning to OK and vmhba5 from OK
// to Warning, and send 835, 540, 836 and 539 for drives whose health did not change. The serial
// numbers prevent that both before and after the rebuild.
TEST_F(NvmeManager, DrivesThatSwapAdapterNamesAreComparedOnlyWithTheirOwnRecords) {
    Drive warm = samsung(), cool = intel();
    warm.temperature = "true";
    install(runner, {warm, cool});
    manager.cacheBuild();
    manager.pollDevices();
    ASSERT_EQ(get(1)[0]["Status"]["Health"].asString(), "Warning");

    // The drives moved: each adapter name now answers for the other drive.
    warm.adapter = "vmhba5";
    cool.adapter = "vmhba4";
    install(runner, {cool, warm});
    manager.pollDevices();  // before the build that sees the move
    EXPECT_TRUE(sentIds().empty());
    manager.cacheBuild();
    manager.pollDevices();
    EXPECT_TRUE(sentIds().empty());
    const Records controllers = get(1);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]["SerialNumber"].asString(), "PHLJ912000Q84P0DGN");
    EXPECT_EQ(controllers[0]["Status"]["Health"].asString(), "OK");
    EXPECT_EQ(controllers[1]["Status"]["Health"].asString(), "Warning");

    // Followed under their new names from then on.
    cool.readOnly = "true";
    warm.temperature = "false";
    install(runner, {cool, warm});
    manager.pollDevices();
    EXPECT_EQ(sentIds(), (std::vector<int>{837, 538, 835, 540}));
    EXPECT_EQ(sentSerials(), (std::vector<std::string>{"PHLJ912000Q84P0DGN", "PHLJ912000Q84P0DGN",
                                                       "S5VWNA0R600123", "S5VWNA0R600123"}));
}

TEST_F(NvmeManager, ADriveReplacedUnderTheSameAdapterNameStartsAsADriveFirstSeen) {
    Drive old = samsung();
    old.temperature = "true";
    install(runner, {old});
    manager.cacheBuild();
    manager.pollDevices();

    Drive replacement = intel();
    replacement.adapter = "vmhba4";
    replacement.serial = "NEWDRIVE";
    replacement.readOnly = "true";  // in trouble already: first seen, no event
    install(runner, {replacement});
    // The records still carry the old serial number here, so the replacement's Critical is not
    // compared with the old drive's Warning.
    manager.pollDevices();
    manager.cacheBuild();
    // The first poll with the new drive in the records takes its health as the starting point,
    // without an event.
    manager.pollDevices();
    EXPECT_TRUE(sentIds().empty());
    EXPECT_EQ(get(1)[0]["SerialNumber"].asString(), "NEWDRIVE");
    EXPECT_EQ(get(1)[0]["Status"]["Health"].asString(), "Critical");

    replacement.readOnly = "false";
    install(runner, {replacement});
    manager.pollDevices();
    // Recovery is measured from the Critical noted at first sight, so a pair follows although the
    // trouble itself raised none.
    EXPECT_EQ(sentIds(), (std::vector<int>{835, 540}));
    EXPECT_EQ(sentSerials(), (std::vector<std::string>{"NEWDRIVE", "NEWDRIVE"}));
}

TEST_F(NvmeManager, APolledHealthIsStoredOnlyInTheRecordsOfTheDriveRead) {
    Drive first = samsung();
    install(runner, {first});
    manager.cacheBuild();
    manager.pollDevices();
    // The build sees another drive under vmhba4; by the poll the first is back.
    Drive other = intel();
    other.adapter = "vmhba4";
    install(runner, {other});
    manager.cacheBuild();
    first.readOnly = "true";
    install(runner, {first});
    // The drive read matches the older copy, so its change from OK to Critical raises events. The
    // current records carry the other drive's serial number, so the health is not written there.
    manager.pollDevices();
    EXPECT_EQ(sentSerials(), (std::vector<std::string>{"S5VWNA0R600123", "S5VWNA0R600123"}));
    const Records controllers = get(1);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0]["SerialNumber"].asString(), "PHLJ912000Q84P0DGN");
    EXPECT_EQ(controllers[0]["Status"]["Health"].asString(), "OK") << "not the first drive's health";
    EXPECT_EQ(get(2)[0]["Status"]["Health"].asString(), "OK");
}

} // namespace
