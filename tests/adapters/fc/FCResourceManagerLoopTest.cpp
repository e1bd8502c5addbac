// The manager's loop on a shortened clock: when it builds and when it checks
// the port states, a check that finds a change, and the stop.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "fcManagerFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// One loop second = 100 ms: a build or check (a few host commands) stays
// well inside one, as it does on a real host.
const double SCALE = 0.1;

const char* const BUILD = "Building FC Cache";
const char* const CHECK = "Inside waitOnPortState";

class FcLoopTest : public FcManagerTest {
protected:
    // Sets the clock scale and writes a configuration holding the given global interval, then has
    // the configuration singleton load it. At scale 0.1 an interval of 12 lasts 1.2 real seconds.
    void configure(int interval) {
        qroClock::setScale(SCALE);
        host.writeSafe("/opt/diruze/vital/qro.conf",
                       "{\"EnableResources\": [\"All\"], \"CacheRefreshInSeconds\": {\"Global\": " +
                           std::to_string(interval) + "}}");
        qroConfig::getInstance()->initConfigSettings();
    }
    // Runs the loop until the log holds count builds and checks together.
    void runUntil(FCResourceManager& manager, FcLogCapture& log, size_t count) {
        start = Clock::now();
        std::thread loop([&] { manager.startInventory(); });
        // A limit in real time: a loop that logs too few actions ends the wait after 20 seconds,
        // and the caller's check on the count then fails instead of the test hanging.
        auto deadline = start + std::chrono::seconds(20);
        while (log.matching(BUILD).size() + log.matching(CHECK).size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The stop has to come before the join, because startInventory keeps looping until it is
        // told to stop.
        manager.stopResourceManagerJob();
        loop.join();
    }
    // The actions in order, 'B' builds and 'C' checks, each with the loop
    // seconds the loop waited before it (since the line before it; the wait
    // writes none), so the length of a build or check does not count.
    struct Action {
        char kind;
        double waited;
    };
    std::vector<Action> actions(FcLogCapture& log) {
        std::vector<Action> out;
        Clock::time_point previous = start;
        for (const auto& line : log.timeline()) {
            char kind = line.second.find(BUILD) != std::string::npos   ? 'B'
                        : line.second.find(CHECK) != std::string::npos ? 'C'
                                                                       : 0;
            if (kind)
                out.push_back({kind, seconds(line.first) - seconds(previous)});
            // Moves on with every log line, not only with actions. If a build writes lines from
            // second 0.0 to 0.3 and the check's line comes at 12.3, the check counts as having
            // waited 12.0.
            previous = line.first;
        }
        return out;
    }
    double seconds(Clock::time_point t) const {
        // Converts real time back to loop seconds: 1.2 real seconds divided by 0.1 is 12.
        return std::chrono::duration<double>(t - start).count() / SCALE;
    }
    static std::string pattern(const std::vector<Action>& actions) {
        std::string text;
        for (const Action& a : actions)
            text += a.kind;
        return text;
    }

    Clock::time_point start;
};

TEST_F(FcLoopTest, BuildsTwoIntervalsApartWithOneCheckBetween) {
    configure(12);
    useFixture(fcSampleFixture("online", "online"));
    FcLogCapture log(host.root);
    FCResourceManager manager;
    // The loop may log another action before the stop takes effect, so the checks below accept
    // more than five and compare only the first five.
    runUntil(manager, log, 5);
    auto seen = actions(log);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(pattern(seen).substr(0, 5), "BCBCB");
    EXPECT_LT(seen[0].waited, 2.0) << "the first build runs at once";
    for (size_t i = 1; i < 5; ++i)
        EXPECT_NEAR(seen[i].waited, 12, 1) << "one whole interval before action " << i;
}

TEST_F(FcLoopTest, ACheckThatFindsAChangeRebuildsAtOnce) {
    configure(12);
    useFixture(fcSampleFixture("online", "online"));
    FcLogCapture log(host.root);
    FCResourceManager manager;
    std::thread change([&] {
        // Waits for the first build to finish, so that the new port state falls into the wait
        // before the check and not into the build that sets the state to compare with.
        while (!manager.cacheReady.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        useFixture(fcSampleFixture("online", "linkdown"));
    });
    runUntil(manager, log, 3);
    change.join();
    auto seen = actions(log);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(pattern(seen).substr(0, 3), "BCB");
    EXPECT_NEAR(seen[1].waited, 12, 1);
    EXPECT_LT(seen[2].waited, 1.0) << "no wait between the check and the build";
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ID"].asInt(), 386);
}

TEST_F(FcLoopTest, ShortIntervalsAndUnfinishedBuildsRebuildEveryWait) {
    struct Case {
        const char* what;
        int interval;
        bool listFile;
        double gap;
    } cases[] = {
        {"interval of 10 seconds or less", 4, true, 4},
        {"no build has completed", 12, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.interval);
        // Without hba.conf the libraries cannot be loaded, so no build completes and the loop has
        // nothing to check against. The first case left its file on this host, hence the removal.
        if (c.listFile)
            useFixture(fcSampleFixture("online", "online"));
        else
            std::remove(host.root.path("/opt/diruze/data/hba.conf").c_str());
        FcLogCapture log(host.root);
        FCResourceManager manager;
        runUntil(manager, log, 3);
        auto seen = actions(log);
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(pattern(seen).substr(0, 3), "BBB");
        EXPECT_NEAR(seen[1].waited, c.gap, 1);
        EXPECT_NEAR(seen[2].waited, c.gap, 1);
        // The loaded library is shared by the whole process, so it is released before the next
        // case, which needs its load to fail.
        HBA_FreeLibrary();
    }
}

TEST_F(FcLoopTest, StopDuringABuildEndsTheLoopAfterItAndReleasesTheLibraries) {
    configure(12);
    // The delay line slows the library down, so that the stop arrives while the first build is
    // still running.
    useFixture(fcSampleFixture("online", "online", "delay 200\n"));
    FcLogCapture log(host.root);
    FCResourceManager manager;
    std::thread loop([&] { manager.init(); });
    while (log.matching(BUILD).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    manager.stopResourceManagerJob();
    loop.join();
    EXPECT_EQ(list(manager).size(), 2u) << "the running build completed";
    EXPECT_EQ(log.matching(BUILD).size(), 1u);
    int library = -1;
    EXPECT_EQ(HBA_CheckLibrary(0x00010001u, &library, nullptr), HBA_STATUS_ERROR) << "released";
    EXPECT_TRUE(log.contains("Resource manager stop called."));

    FCResourceManager stopped;
    // A stop given before the loop starts is remembered: startInventory returns without building,
    // and cacheReady stays false.
    stopped.stopResourceManagerJob();
    stopped.startInventory();  // returns at once
    EXPECT_FALSE(stopped.cacheReady.load());
}

} // namespace
