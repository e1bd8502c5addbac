// The job manager runs each enabled kind's manager on its own thread and
// stops them host first, Fibre Channel last; disabled kinds never run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "core/qroFactory.h"
#include "core/qroJobManager.h"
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

    bool waitForInits(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + qroPatience;
        while (entriesEndingWith("init").size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (entriesEndingWith("ended").size() < KINDS && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(entriesEndingWith("ended").size(), static_cast<size_t>(KINDS));
}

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
