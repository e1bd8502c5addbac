// The doorbell monitor's stop flag is never reset, so every scenario runs in
// a child process of its own (a death-test child re-executing this binary).

#include "core/qroIPMIDBService.h"

#include "common/qroClock.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Counts doorbell reads and push requests; lets a scenario wait for reads.
struct Monitor {
    std::mutex mutex;
    std::condition_variable changed;
    int reads = 0;
    int pushes = 0;

    bool waitForReads(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        // A safety limit only; the reads come within milliseconds.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return reads >= n; });
    }
};

// Runs the monitor against the in-process RMC whose doorbell answers
// `reply` (or fails when `fail`), lets it read `reads` times (0: stop during
// the first wait), stops it and reports the counts on stderr.
void scenario(const std::string& reply, bool fail, int reads) {
    // The configured 10 minutes become 60 ms.
    qroClock::setScale(0.0001);
    qroTempHostRoot root;
    qroFakeRmc rmc;
    Monitor m;
    rmc.model.control.doorbell = [&] {
        std::lock_guard<std::mutex> lock(m.mutex);
        ++m.reads;
        m.changed.notify_all();
        return reply;
    };
    if (fail)
        for (long i = 1; i < 1000; ++i)
            rmc.model.control.silentAt.insert(i);
    qroIPMIDBService::setPushRequest([&] {
        std::lock_guard<std::mutex> lock(m.mutex);
        ++m.pushes;
    });
    qroIPMIDBService::startqroIPMIDBService();
    if (reads > 0 && !m.waitForReads(reads))
        _exit(3);
    qroIPMIDBService::getInstance()->stopqroIPMIDBService();
    qroIPMIDBService::setPushRequest(nullptr);
    std::lock_guard<std::mutex> lock(m.mutex);
    fprintf(stderr, "reads=%s pushes=%s\n", m.reads >= reads ? (reads ? "enough" : "0") : "few",
            m.pushes == m.reads ? "all" : (m.pushes == 0 ? "none" : "some"));
    _exit(0);
}

class qroIPMIDBServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(qroIPMIDBServiceTest, StopDuringFirstWaitReadsNothing) {
    EXPECT_EXIT(scenario("WriteInventory", false, 0), ::testing::ExitedWithCode(0), "reads=0 pushes=all");
}

TEST_F(qroIPMIDBServiceTest, EachInventoryDoorbellAsksForOnePush) {
    EXPECT_EXIT(scenario("xWriteInventory", false, 3), ::testing::ExitedWithCode(0), "reads=enough pushes=all");
}

TEST_F(qroIPMIDBServiceTest, OtherRepliesAskForNothing) {
    EXPECT_EXIT(scenario("", false, 2), ::testing::ExitedWithCode(0), "reads=enough pushes=none");
    EXPECT_EXIT(scenario("writeinventory", false, 2), ::testing::ExitedWithCode(0), "reads=enough pushes=none");
}

TEST_F(qroIPMIDBServiceTest, FailedReadsAskForNothingAndGoOn) {
    EXPECT_EXIT(scenario("WriteInventory", true, 3), ::testing::ExitedWithCode(0), "reads=enough pushes=none");
}

TEST_F(qroIPMIDBServiceTest, RestartAfterStopEndsAtOnce) {
    EXPECT_EXIT(
        {
            qroClock::setScale(0.0001);
            qroTempHostRoot root;
            qroFakeRmc rmc;
            qroIPMIDBService::startqroIPMIDBService();
            qroIPMIDBService::stopqroIPMIDBService();
            qroIPMIDBService::startqroIPMIDBService();
            // Three intervals in which the new thread would have read.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            qroIPMIDBService::stopqroIPMIDBService();
            fprintf(stderr, "doorbells=%zu\n", rmc.requests().size());
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "doorbells=0");
}

TEST_F(qroIPMIDBServiceTest, StopWithoutStartReturns) {
    EXPECT_EXIT(
        {
            qroIPMIDBService::stopqroIPMIDBService();
            fprintf(stderr, "stopped\n");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "stopped");
}

} // namespace
