// The storage manager's loop on a clock the test moves: the first build at
// once, periodic builds and polls by the refresh interval and the 10-second
// poll period, build requests coalescing, push requests riding on the next
// build, and the stop handshake.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/qroConfig.h"
#include "core/qroJsonAggregator.h"
#include "qroTempHostRoot.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/sas/SASResourceManager.h"
#include "tests/storage/sas/qroFakeStorage.h"
#include "qroManualClock.h"
#include "qroWait.h"

namespace {

using FactoryRegistry = qroRegistryManager<IqroStorageControllerFactory*>;

// The manager's loop, init(), runs on a worker thread while the test moves a manual clock and
// counts the builds and polls that the fake factory sees. SetUp resets the static state of the
// loop, because a request or a time left by an earlier test would change when the first build
// runs. start() returns when the loop has built once and is waiting, step() takes it through one
// more wait, and TearDown stops the loop before joining it.
class StorageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(1.0);
        SASResourceManager::condSignal = false;
        SASResourceManager::stopSAS = false;
        // This standing request is what makes the first build run at once instead of after a full
        // interval.
        SASResourceManager::refreshCache = true;
        SASResourceManager::sendInventoryToRMC = false;
        SASResourceManager::lastPollTime.reset();
        SASResourceManager::lastRefreshTime.reset();
        FactoryRegistry::_registryList() = {&factory};
        // Cleared so that a case can see a build raise it; TearDown sets it back to true.
        qroJsonAggregator::pushInventory = false;
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        controller = factory.add(new qroFakeStorageController("SN0", 2, 1));
        controller->acquire();  // the test's own, so it may look after a shutdown
    }
    void TearDown() override {
        // A case that stopped the loop itself has already joined the thread. Otherwise the stop
        // must come first, since init() returns on nothing else and the join would hang.
        if (worker.joinable()) {
            manager.stopResourceManagerJob();
            worker.join();
        }
        factory.shutdownFactory();
        controller->release();
        FactoryRegistry::_registryList().clear();
        qroJsonAggregator::pushInventory = true;
        qroJsonAggregator::firstInventoryPushComplete.store(false);
    }

    void configure(long refreshSeconds) {
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"EnableResources\": [\"All\"], \"CacheRefreshInSeconds\": {\"StorageControllers\": " +
                       std::to_string(refreshSeconds) + "}}");
        qroConfig::getInstance()->initConfigSettings();
    }
    // Runs the loop until it has made its first build and waits.
    void start(long refreshSeconds = 3600) {
        configure(refreshSeconds);
        worker = std::thread([this] { manager.init(); });
        ASSERT_TRUE(clock.settle(0)) << "the loop never came to its first wait";
    }
    int builds() const { return factory.discoveries.load(); }
    int polls() const { return factory.polls.load(); }
    // Moves the clock one wait step on and lets the loop finish its turn.
    void step(int seconds) {
        // The count is read before the clock moves. Read afterwards, it might already include the
        // new wait, and settle() would look for one more that never comes.
        uint64_t waits = clock.waits();
        clock.advance(std::chrono::seconds(seconds));
        ASSERT_TRUE(clock.settle(waits));
    }

    qroTempHostRoot root;
    qroManualClock clock;
    qroFakeStorageFactory factory;
    qroFakeStorageFactory other;  // registered by the tests that want two
    SASResourceManager manager;
    qroFakeStorageController* controller = nullptr;
    std::thread worker;
};

// One refresh interval and the turns it should lead to. Step numbers count from 1 and start after
// the first build, which is checked separately.
struct TimingCase {
    const char* name;
    long refreshSeconds;
    int stepSeconds;  // the wait step the interval gives
    int steps;
    std::vector<int> buildSteps;  // steps (from 1) after which a periodic build ran
    std::vector<int> pollSteps;
};

void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

std::vector<int> everyStep(int count) {
    std::vector<int> all;
    for (int i = 1; i <= count; ++i)
        all.push_back(i);
    return all;
}

// With 15 seconds and steps of 5, builds fall on steps 3 and 6, at 15 and 30 seconds. Polls fall
// on steps 1, 3 and 5: the first wait to run out polls at once, as no earlier poll is on record,
// and 10 seconds then make two steps. With 7 seconds the steps are 1 second long, so polls come
// ten steps apart.
const TimingCase TIMING[] = {
    {"Hourly", 3600, 10, 361, {360}, everyStep(361)},
    {"Fifteen", 15, 5, 6, {3, 6}, {1, 3, 5}},
    {"Seven", 7, 1, 21, {7, 14, 21}, {1, 11, 21}},
};

class StorageLoopTimingTest : public StorageLoopTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(StorageLoopTimingTest, BuildsAndPollsFollowTheIntervals) {
    const TimingCase& c = GetParam();
    start(c.refreshSeconds);
    EXPECT_EQ(builds(), 1) << "the first build runs at once";
    EXPECT_EQ(polls(), 0);
    std::vector<int> buildSteps;
    std::vector<int> pollSteps;
    for (int i = 1; i <= c.steps; ++i) {
        int b = builds();
        int p = polls();
        step(c.stepSeconds);
        // The ASSERT inside step() leaves step() alone, so the loop has to look for the failure
        // itself.
        if (HasFatalFailure())
            return;
        if (builds() > b)
            buildSteps.push_back(i);
        if (polls() > p)
            pollSteps.push_back(i);
        // Two builds or polls in a single step would otherwise pass unseen, because the lists
        // above record the step and not the number.
        ASSERT_LE(builds() - b, 1);
        ASSERT_LE(polls() - p, 1);
    }
    EXPECT_EQ(buildSteps, c.buildSteps);
    EXPECT_EQ(pollSteps, c.pollSteps);
    EXPECT_EQ(controller->polls, static_cast<int>(c.pollSteps.size())) << "each poll reaches the controllers";
}

INSTANTIATE_TEST_SUITE_P(Intervals, StorageLoopTimingTest, ::testing::ValuesIn(TIMING),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(StorageLoopTest, RequestsWhileWaitingWakeTheLoopOnceForOneBuild) {
    start();
    uint64_t waits = clock.waits();
    // With the clock frozen, the loop cannot finish its wait between the three requests, so they
    // are all pending when it wakes.
    clock.freeze();
    SASResourceManager::invalidateInventoryCache();
    SASResourceManager::invalidateInventoryCache();
    SASResourceManager::invalidateInventoryCache();
    clock.thaw();
    ASSERT_TRUE(clock.settle(waits));
    EXPECT_EQ(builds(), 2);
    EXPECT_EQ(clock.waits(), waits + 1) << "one wake-up";
    EXPECT_EQ(polls(), 0) << "a woken wait does not poll";
}

TEST_F(StorageLoopTest, RequestsDuringABuildGiveExactlyOneMoreRightAfterIt) {
    start();
    qroFakeGate gate;
    controller->gate = &gate;
    gate.close();
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(gate.awaitArrivals(1));
    // Read while the build is held at the gate, when the loop is not waiting. One more wait
    // afterwards therefore means that the extra build followed directly.
    uint64_t waits = clock.waits();
    SASResourceManager::invalidateInventoryCache();
    SASResourceManager::invalidateInventoryCache();
    gate.release();
    ASSERT_TRUE(clock.settle(waits));
    // The first build, the one held at the gate, and a single one for the two requests made
    // meanwhile.
    EXPECT_EQ(builds(), 3);
    EXPECT_EQ(clock.waits(), waits + 1) << "no wait between the two builds";
    controller->gate = nullptr;
}

TEST_F(StorageLoopTest, PushRequestRidesOnTheNextBuildOnly) {
    start();
    uint64_t waits = clock.waits();
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    // A full turn in which the wait runs out without a build, which shows that the push request
    // neither starts one nor is used up by the turn.
    step(10);
    EXPECT_EQ(builds(), 1) << "a push request starts no build";
    EXPECT_FALSE(qroJsonAggregator::pushInventory);

    waits = clock.waits();
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(clock.settle(waits));
    EXPECT_EQ(builds(), 2);
    EXPECT_TRUE(qroJsonAggregator::pushInventory);

    // Lowered by hand so that the next build would have to raise it again to be noticed.
    qroJsonAggregator::pushInventory = false;
    waits = clock.waits();
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(clock.settle(waits));
    EXPECT_FALSE(qroJsonAggregator::pushInventory) << "the request was used up";
}

TEST_F(StorageLoopTest, LastReadinessQueryBeforeTheFirstBuildGetsOnePush) {
    // Queries 0 to 7 just answer no. Number 8 also leaves a push pending, which the first build
    // then turns into a push of its own and clears.
    for (int iteration = 0; iteration < 8; ++iteration)
        EXPECT_FALSE(manager.isInventoryReady(iteration));
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(manager.pushPending.load());
    start();
    EXPECT_TRUE(manager.isInventoryReady(0));
    EXPECT_TRUE(qroJsonAggregator::pushInventory);
    EXPECT_FALSE(manager.pushPending.load());
}

TEST_F(StorageLoopTest, StopDuringABuildWaitsForItThenShutsTheFactoriesDown) {
    FactoryRegistry::_registryList().push_back(&other);
    start();
    qroFakeGate gate;
    controller->gate = &gate;
    gate.close();
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(gate.awaitArrivals(1));
    SASResourceManager::invalidateInventoryCache();  // dropped by the stop

    // The stop blocks until the loop has finished, so it runs on a thread of its own while this
    // one still holds the gate.
    auto stopped = std::async(std::launch::async, [this] { manager.stopResourceManagerJob(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the stop waits for the running build";
    // Checked with the build still held, so the notice is known to go out before the wait and not
    // after it.
    EXPECT_TRUE(factory.getShutdownObserver().isSubjectShutdownInitiated())
        << "the factories are told first";
    gate.release();
    ASSERT_EQ(stopped.wait_for(qroPatience), std::future_status::ready);
    // Joined here, which leaves nothing for TearDown to stop.
    worker.join();
    EXPECT_EQ(builds(), 2) << "no build after the stop";
    EXPECT_EQ(polls(), 0);
    EXPECT_EQ(factory.shutdowns, 1);
    EXPECT_EQ(other.shutdowns, 1) << "every factory";
    EXPECT_TRUE(other.getShutdownObserver().isSubjectShutdownInitiated());
    // The controller can still be asked after the shutdown because SetUp took a reference for the
    // test.
    EXPECT_TRUE(controller->isRemoved());

    manager.stopResourceManagerJob();  // a second stop returns at once
    EXPECT_EQ(factory.shutdowns, 1);
}

TEST_F(StorageLoopTest, StopBeforeTheLoopStartsIsSeenAtItsFirstTurn) {
    configure(3600);
    auto stopped = std::async(std::launch::async, [this] { manager.stopResourceManagerJob(); });
    // Polls under the loop's own mutex until the stop request is recorded. If init() ran earlier,
    // it would find the standing refresh request and make a build.
    for (bool requested = false; !requested;) {
        std::lock_guard<std::mutex> lock(SASResourceManager::rm_cmutex);
        requested = SASResourceManager::stopSAS;
    }
    // Runs on the test's own thread and returns by itself, since the stop is looked at before the
    // pending first build.
    manager.init();
    ASSERT_EQ(stopped.wait_for(qroPatience), std::future_status::ready);
    EXPECT_EQ(builds(), 0);
    EXPECT_EQ(factory.shutdowns, 1);
}

// Nothing acknowledges a stop when no loop runs; the wait must end anyway.
TEST_F(StorageLoopTest, StopWaitIsBounded) {
    // The wait for an acknowledgement is shortened a thousandfold, so its limit is reached well
    // within the test's patience.
    qroClock::setScale(0.001);
    auto stopped = std::async(std::launch::async, [this] { manager.stopResourceManagerJob(); });
    EXPECT_EQ(stopped.wait_for(qroPatience), std::future_status::ready);
}

} // namespace
