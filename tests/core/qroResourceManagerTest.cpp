// The first-push protocol and the interface's defaults, on each of the
// interim Ethernet and storage managers (the Fibre Channel and NVMe managers'
// own tests are in tests/adapters/fc and tests/nvme): readiness
// answers, pushPending set by the ninth query and honoured by the next
// completed build, the loop stopping on request, and canned test events.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "adapters/fc/FCResourceManager.h"
#include "adapters/nic/NICResourceManager.h"
#include "common/qroClock.h"
#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroSyslog.h"
#include "core/qroJsonAggregator.h"
#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"
#include "storage/sas/SASResourceManager.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

namespace {

// Owns one manager of a concrete class (managers are never deleted through
// the interface).
struct ManagerHolder {
    // The fixture destroys the holder through a pointer to this base, so the destructor must be
    // virtual for the concrete manager inside to be destroyed properly.
    virtual ~ManagerHolder() = default;
    virtual qroResourceManager* get() = 0;
};
template <typename M>
struct ManagerHolderOf : ManagerHolder {
    // The manager is held by value, so the pointer from get() is valid only as long as the holder
    // lives.
    M manager;
    qroResourceManager* get() override { return &manager; }
};

struct ManagerCase {
    const char* name;
    // A factory rather than a ready object: the manager is constructed in SetUp, after the
    // temporary root and the configuration are in place.
    std::function<std::unique_ptr<ManagerHolder>()> make;
    bool pushesWithoutDevices;  // FC has nothing to push without an adapter
    // Test events aren't raised through the common interface, so each case brings its own call.
    std::function<void(qroResourceManager*, int, const std::string&)> raiseTestEvent;
};

// Shown in test names instead of the record's bytes.
void PrintTo(const ManagerCase& c, std::ostream* out) { *out << c.name; }

template <typename M>
std::unique_ptr<ManagerHolder> make() {
    return std::make_unique<ManagerHolderOf<M>>();
}

const ManagerCase CASES[] = {
    {"NIC", make<NICResourceManager>, true,
     [](qroResourceManager* rm, int id, const std::string& loc) {
         // The downcast is valid because this case's own factory made the manager as a
         // NICResourceManager.
         static_cast<NICResourceManager*>(rm)->generateTestEvent(id, loc);
     }},
    {"SAS", make<SASResourceManager>, true,
     [](qroResourceManager*, int id, const std::string& loc) {
         // Called on the class, so the manager passed in isn't needed.
         SASResourceManager::generateTestEvent(id, loc, false);
     }},
};

class ManagerTest : public ::testing::TestWithParam<ManagerCase> {
protected:
    void SetUp() override {
        qroClock::setScale(0.001);
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"EnableResources\": [\"All\"], \"CacheRefreshInSeconds\": {\"Global\": 30}}");
        // Comes after the write above so that the settings file exists when it is loaded.
        qroConfig::getInstance()->initConfigSettings();
        // These flags are static and outlive a single test. Starting from false means a true seen
        // later comes from what the test itself did.
        qroJsonAggregator::pushInventory = false;
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        holder = GetParam().make();
        manager = holder->get();
    }
    void TearDown() override {
        // Sets both flags to the opposite of what SetUp chose, so code that runs later in the same
        // process doesn't inherit this fixture's values.
        qroJsonAggregator::pushInventory = true;
        qroJsonAggregator::firstInventoryPushComplete.store(false);
    }

    // Members are destroyed in reverse order, so the holder and its manager go before the fake
    // RMC, the command runner and the temporary root. Keep the holder declared after them.
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
    std::unique_ptr<ManagerHolder> holder;
    qroResourceManager* manager = nullptr;
};

TEST_P(ManagerTest, OnlyTheNinthQueryWithoutCacheSetsPushPending) {
    // Iterations count from zero: 0 to 7 are the first eight queries and leave pushPending clear,
    // and 8 is the ninth, which sets it while still answering false.
    for (int iteration = 0; iteration < 8; ++iteration)
        EXPECT_FALSE(manager->isInventoryReady(iteration));
    EXPECT_FALSE(manager->pushPending.load());
    EXPECT_FALSE(manager->isInventoryReady(8));
    EXPECT_TRUE(manager->pushPending.load());
}

TEST_P(ManagerTest, BuiltCacheIsReadyAndOwesNoPush) {
    // With the cache built beforehand, the same ninth query answers true and leaves no push owed.
    manager->cacheBuild();
    EXPECT_TRUE(manager->isInventoryReady(8));
    EXPECT_FALSE(manager->pushPending.load());
    EXPECT_FALSE(qroJsonAggregator::pushInventory);
}

TEST_P(ManagerTest, FirstBuildAfterTheLastQueryRequestsOnePush) {
    // The query has to come before the build, because it sets the pushPending flag that the build
    // then acts on.
    manager->isInventoryReady(8);
    manager->cacheBuild();
    EXPECT_TRUE(manager->cacheReady.load());
    EXPECT_EQ(qroJsonAggregator::pushInventory, GetParam().pushesWithoutDevices);
    // The two flags move in opposite directions: where pushesWithoutDevices is true, the build
    // sets pushInventory and clears pushPending; where it is false, no push is requested and the
    // debt stays.
    EXPECT_EQ(manager->pushPending.load(), !GetParam().pushesWithoutDevices);

    // Cleared by hand so that a request from the second build would show.
    qroJsonAggregator::pushInventory = false;
    manager->cacheBuild();
    EXPECT_FALSE(qroJsonAggregator::pushInventory) << "a second build requests no push";
}

TEST_P(ManagerTest, DefaultsHandBackNothing) {
    // A recognisable value, so that a default which overwrites its output argument is noticed and
    // not just its return value.
    Json::Value untouched("keep");
    EXPECT_FALSE(manager->getTelemetryJsonObject(untouched));
    EXPECT_FALSE(manager->getUtilizationJsonObject(untouched));
    std::vector<Json::Value> files{untouched};
    EXPECT_FALSE(manager->getFileServiceJsonObject(files));
    EXPECT_EQ(untouched.asString(), "keep");
    EXPECT_EQ(files.size(), 1u);

    std::vector<Json::Value> records{untouched};
    EXPECT_EQ(manager->getInventoryJsonObject(records), 0);
    for (int type = 1; type <= 4; ++type) {
        // Refilled on each pass so that one type's result can't affect the next. The check below
        // allows the list to be left alone or emptied, but not to grow.
        records = {untouched};
        manager->getInventoryJsonObject2(type, records);
        EXPECT_LE(records.size(), 1u);
    }
}

TEST_P(ManagerTest, InitRunsTheLoopUntilStopped) {
    std::thread worker([&] { manager->init(); });
    // The limit turns a loop that never builds its cache into a failed check rather than endless
    // polling.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!manager->cacheReady.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable, which
    // calls std::terminate. The stop and the join must run even after a failure.
    EXPECT_TRUE(manager->cacheReady.load()) << "the loop builds the cache at once";
    manager->stopResourceManagerJob();
    worker.join();
}

TEST_P(ManagerTest, StopBeforeInitEndsItAtOnce) {
    // The stop request has to be remembered until init() starts; if it were lost, the join below
    // would never return.
    manager->stopResourceManagerJob();
    std::thread worker([&] { manager->init(); });
    worker.join();
}

TEST_P(ManagerTest, TestEventIsRaisedWithTheGivenLocation) {
    GetParam().raiseTestEvent(manager, 1385, "0001020300000000");
    std::vector<std::string> sent = rmc.lines("CMD MPEventGen ");
    // Exactly one event may go out. ASSERT ends the test on any other count, so sent[0] is never
    // read from an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\"ID\":1385"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("\"PhysicalLocation\":\"0001020300000000\""), std::string::npos);
    EXPECT_NE(sent[0].find("\"Source\":\"QRO-CLI\""), std::string::npos);
    EXPECT_NE(sent[0].find("\"EventInfo\":\"Injected Event\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Interim, ManagerTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ManagerCase>& info) {
                             // Used as the last part of the test name, as in
                             // Interim/ManagerTest.StopBeforeInitEndsItAtOnce/SAS. Names must
                             // therefore be unique and hold only characters googletest accepts.
                             return std::string(info.param.name);
                         });

TEST(ManagerRunningTest, FcAndStorageWithoutDevicesAreRunningOthersAreNot) {
    qroClock::setScale(0.0001);
    // Each manager here is a temporary destroyed at the end of its statement, so no two exist at
    // once. init() isn't called, so the answers are those of a freshly constructed manager.
    EXPECT_TRUE(FCResourceManager().isRunning());
    EXPECT_TRUE(SASResourceManager().isRunning());
    EXPECT_FALSE(NICResourceManager().isRunning());
}

} // namespace

namespace {

TEST(SasSubjectTest, ShutdownSubjectLifeIsLoggedWhenDebugIsOn) {
    qroTempHostRoot root;
    root.write("/etc/debug-qro.conf",
               "{\"QROLogLocation\": \"syslog\", \"DebugLogLocation\": \"syslog\", "
               "\"EnableDebugLog\": true}");
    qroConfig config(root.path("/etc/debug-qro.conf"));
    CPlusPlusLogging::Logger debugLogger(config);
    CPlusPlusLogging::Logger* saved = CPlusPlusLogging::Logger::m_Instance;
    // debugLogger lives on this function's stack, so the saved pointer must be put back before the
    // function returns.
    CPlusPlusLogging::Logger::m_Instance = &debugLogger;
    std::string logged;
    // The sink appends to a local string by reference, one line per message. The manager in the
    // block below is created and destroyed while the sink is set, so both messages can be
    // captured.
    qroSyslog::setSink([&logged](int, const std::string& text) { logged += text + "\n"; });

    { SASResourceManager temporary; }

    // Sink and logger are restored before the first ASSERT, since a failing ASSERT returns at once
    // and would leave both referring to dead locals.
    qroSyslog::setSink(nullptr);
    CPlusPlusLogging::Logger::m_Instance = saved;
    size_t created = logged.find("DSSN: Subject[SAS_RM]: created.");
    size_t destroyed = logged.find("DSSN: Subject[SAS_RM]: destroyed.");
    ASSERT_NE(created, std::string::npos) << logged;
    ASSERT_NE(destroyed, std::string::npos) << logged;
    // The positions in the captured text give the order: the creation message must come before the
    // destruction message.
    EXPECT_LT(created, destroyed);
}

} // namespace
