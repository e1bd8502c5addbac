// The job manager runs each enabled kind's manager on its own thread and
// stops them host first, Fibre Channel last; disabled kinds never run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "adapters/nic/NICResourceManager.h"
#include "core/HostResourceManager.h"
#include "core/qroFactory.h"
#include "core/qroJobManager.h"
#include "core/qroManagerLoop.h"
#include "qroFakeResourceManager.h"
#include "qroSyslogCapture.h"
#include "qroTempHostRoot.h"
#include "qroWait.h"

namespace {

const int KINDS = 5;

class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(0.001);
        for (int kind = 0; kind < KINDS; ++kind) {
            fakes.push_back(
                std::make_unique<qroFakeResourceManager>(std::to_string(kind), &journal));
            previous.push_back(qroFactory::replaceInstance(kind, fakes.back().get()));
        }
    }
    void TearDown() override {
        for (int kind = 0; kind < KINDS; ++kind)
            qroFactory::replaceInstance(kind, previous[kind]);
    }

    void configure(const std::string& members) {
        root.write("/opt/diruze/vital/qro.conf", "{" + members + ", \"LoggingLevel\": \"Info\"}");
        qroConfig::getInstance()->initConfigSettings();
    }

    std::vector<std::string> entriesEndingWith(const std::string& what) {
        std::vector<std::string> found;
        for (const std::string& entry : journal.entries())
            if (entry.size() > what.size() &&
                entry.compare(entry.size() - what.size(), what.size(), what) == 0)
                found.push_back(entry.substr(0, entry.size() - what.size() - 1));
        return found;
    }

    bool waitForEntries(const std::string& what, size_t count) {
        auto deadline = std::chrono::steady_clock::now() + qroPatience;
        while (entriesEndingWith(what).size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool waitForInits(size_t count) { return waitForEntries("init", count); }
    // A thread left behind must end before the fixture frees its manager.
    bool waitForEnds(size_t count) { return waitForEntries("ended", count); }

    qroTempHostRoot root;
    qroCallJournal journal;
    std::vector<std::unique_ptr<qroFakeResourceManager>> fakes;
    std::vector<qroResourceManager*> previous;
};

struct EnableCase {
    const char* enableResources;
    std::vector<std::string> running;  // kinds whose init ran, sorted
    std::vector<std::string> stopped;  // stop requests, in order
};

// Shown in test names instead of the record's bytes.
void PrintTo(const EnableCase& c, std::ostream* out) { *out << c.enableResources; }

class JobManagerEnableTest : public JobManagerTest,
                             public ::testing::WithParamInterface<EnableCase> {};

TEST_P(JobManagerEnableTest, RunsEnabledKindsAndStopsThemInOrder) {
    const EnableCase& c = GetParam();
    configure(std::string("\"EnableResources\": ") + c.enableResources);
    qroJobManager* jobs = qroJobManager::getInstance();

    ASSERT_TRUE(jobs->startResourceManagers());
    for (int kind = 0; kind < KINDS; ++kind)
        EXPECT_EQ(qroJobManager::retval[kind], 0) << "kind " << kind;
    for (int kind = KINDS; kind < 8; ++kind)
        EXPECT_EQ(qroJobManager::retval[kind], -1) << "kind " << kind;
    ASSERT_TRUE(waitForInits(c.running.size()));
    // Give a disabled kind's thread the chance to (wrongly) start its manager.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_TRUE(jobs->stopResourceManagers());

    std::vector<std::string> inits = entriesEndingWith("init");
    std::sort(inits.begin(), inits.end());
    EXPECT_EQ(inits, c.running);
    EXPECT_EQ(entriesEndingWith("stop"), c.stopped);
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_EQ(qroJobManager::retval[kind], -1) << "kind " << kind << " not joined";
}

INSTANTIATE_TEST_SUITE_P(
    EnableResources, JobManagerEnableTest,
    ::testing::Values(
        EnableCase{"[\"All\"]", {"0", "1", "2", "3", "4"}, {"1", "2", "3", "4", "0"}},
        EnableCase{"[\"HostOSInfo\"]", {"1"}, {"1"}},
        EnableCase{"[\"fibrechanneldevices\", \"NVMeControllers\"]", {"0", "4"}, {"4", "0"}},
        EnableCase{"[\"GPUDevices\"]", {}, {}}));

// A manager whose thread does not end (stuck in a library call) holds the
// stop no longer than the bound: it is named and left behind, the others
// are joined.
TEST_F(JobManagerTest, ThreadThatDoesNotEndIsLeftBehindAndTheStopFinishes) {
    configure("\"EnableResources\": [\"All\"]");
    qroSyslogCapture syslog;
    qroJobManager* jobs = qroJobManager::getInstance();
    fakes[0]->hold();
    ASSERT_TRUE(jobs->startResourceManagers());
    ASSERT_TRUE(waitForInits(KINDS));

    auto stopping = std::async(std::launch::async, [jobs] { return jobs->stopResourceManagers(); });
    const bool finished = stopping.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    std::vector<std::string> ended = entriesEndingWith("ended");  // while the stuck one is still held
    fakes[0]->release();
    ASSERT_TRUE(finished) << "the stop waited for the stuck thread";
    EXPECT_FALSE(stopping.get());

    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<std::string>{"1", "2", "3", "4"}));  // joined before the stop returned
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_EQ(qroJobManager::retval[kind], -1) << "kind " << kind;
    EXPECT_NE(syslog.text().find("The thread of resource manager FibreChannelDevices [0] has not ended 5000 ms "
                                 "after the stop; it is left behind."),
              std::string::npos)
        << syslog.text();
    EXPECT_EQ(syslog.text().find("QRO Exiting Gracefully!"), std::string::npos);
    // The thread left behind ends on its own once released.
    EXPECT_TRUE(waitForEnds(KINDS));
}

// A stuck manager whose stop also waits for its loop's acknowledgement
// costs the stop one limit, not the acknowledgement's and then the join's.
TEST_F(JobManagerTest, StuckManagerWaitingForItsAcknowledgementCostsOneLimit) {
    configure("\"EnableResources\": [\"All\"]");
    qroJobManager* jobs = qroJobManager::getInstance();
    fakes[2]->hold();
    fakes[2]->awaitAcknowledgementAtStop();
    fakes[4]->awaitAcknowledgementAtStop();  // a later manager finds the deadline passed
    ASSERT_TRUE(jobs->startResourceManagers());
    ASSERT_TRUE(waitForInits(KINDS));

    const auto limit = qroResourceManager::stopWaitLimit();
    const auto started = std::chrono::steady_clock::now();
    const bool allEnded = jobs->stopResourceManagers();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    fakes[2]->release();
    ASSERT_TRUE(waitForEnds(KINDS));
    EXPECT_FALSE(allEnded);
    EXPECT_GE(took, limit.count());
    // Not a measurement: two limits in a row would be 2 x 5 s.
    EXPECT_LT(took, limit.count() * 8 / 5);
}

struct CheckCase {
    const char* name;
    std::function<bool()> check;  // false after pausing between its tries
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class JobManagerCheckTest : public JobManagerTest, public ::testing::WithParamInterface<CheckCase> {};

// A check that pauses between its tries (the readiness of a test event)
// ends when the managers' stop begins, instead of sleeping its tries out.
TEST_P(JobManagerCheckTest, StopCutsTheCheckShort) {
    configure("\"EnableResources\": [\"All\"]");
    qroClock::setScale(1.0);
    qroJobManager* jobs = qroJobManager::getInstance();
    ASSERT_TRUE(jobs->startResourceManagers());
    auto checking = std::async(std::launch::async, GetParam().check);
    EXPECT_EQ(checking.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "no pause";
    EXPECT_TRUE(jobs->stopResourceManagers());
    // Not a measurement: the tries take 9 s and more.
    ASSERT_EQ(checking.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    EXPECT_FALSE(checking.get());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, JobManagerCheckTest,
    ::testing::Values(CheckCase{"Retry", [] { return qroManagerLoop::retry(3, 20, [] { return false; }); }},
                      CheckCase{"HostManager", [] { return HostResourceManager().isRunning(); }},
                      CheckCase{"EthernetManager", [] { return NICResourceManager().isRunning(); }}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(JobManagerTest, SimulatedFaultsOtherThanSegvAndAbortDoNothing) {
    for (const char* value : {"0", "-1", "5"}) {
        configure(std::string("\"SimulateUnhandledException\": ") + value);
        simulateUnhandledExceptions();
    }
}

using JobManagerDeathTest = JobManagerTest;

TEST_F(JobManagerDeathTest, SimulatedSegvKillsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            configure("\"SimulateUnhandledException\": 11");
            simulateUnhandledExceptions();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(JobManagerDeathTest, SimulatedExceptionAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            configure("\"SimulateUnhandledException\": 6");
            // Off the test's own thread nothing catches it, as in the daemon.
            std::thread([] { simulateUnhandledExceptions(); }).join();
        },
        "Simulated C\\+\\+ Exception");
}

} // namespace
