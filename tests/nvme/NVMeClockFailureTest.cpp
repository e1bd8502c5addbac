// A wall clock that cannot be read ends the NVMe loop; a stop asked for
// afterwards must still return at once. The loop thread's clock is made to
// fail by standing in for clock_gettime in this test binary only.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "nvme/NVMeResourceManager.h"
#include "qroNvmeTestSupport.h"
#include "qroWait.h"

namespace {

std::atomic<bool> failing{false};
std::atomic<bool> targetSet{false};
pthread_t target;

} // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* at) __THROW {
    using Real = int (*)(clockid_t, struct timespec*);
    // RTLD_NEXT finds the definition after this one, the system's; a call by name would come back
    // here.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    // Other clocks and other threads still get real time, so the steady-clock deadlines in the
    // test go on working.
    if (id == CLOCK_REALTIME && failing.load() && targetSet.load() &&
        pthread_equal(pthread_self(), target)) {
        memset(at, 0, sizeof *at);
        // EINVAL is 22 on Linux, the number the expected log line shows.
        errno = EINVAL;
        return -1;
    }
    return real(id, at);
}

namespace {

using namespace nvmetest;

TEST(NvmeClockFailure, LoopEndsAndALaterStopDoesNotWait) {
    qroClock::setScale(0.001);
    qroTempHostRoot root;
    root.write("/opt/diruze/vital/qro.conf", "{\"CacheRefreshInSeconds\": {\"Global\": 30}}");
    qroConfig::getInstance()->initConfigSettings();
    qroFakeCommandRunner runner;
    install(runner, {samsung()});
    qroLogCapture log(root);
    NVMeResourceManager manager;

    std::atomic<bool> ended{false};
    std::thread loop([&] {
        target = pthread_self();
        targetSet.store(true);
        manager.init();
        ended.store(true);
    });
    auto deadline = std::chrono::steady_clock::now() + qroPatience;
    while (!manager.cacheReady.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(manager.cacheReady.load());
    // Set only after the first build, so the loop has run with a working clock and the failure is
    // what ends it.
    failing.store(true);
    while (!ended.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ended.load()) << "the loop ends when the clock cannot be read";
    loop.join();
    failing.store(false);

    manager.stopResourceManagerJob();
    EXPECT_EQ(log.find("NVMe_RM", "Failed to get current time! (errno: 22)").size(), 1u) << log.dump();
    EXPECT_EQ(log.find("NVMe_RM", "The NVMe loop did not acknowledge the stop").size(), 0u)
        << "the loop's end answered the stop";
}

} // namespace
