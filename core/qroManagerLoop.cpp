/*
 * Coordinates the stopping of manager loops through one process-wide state: a flag, a deadline and
 * a condition variable under one mutex. beginStop() sets flag and deadline and wakes the sleepers
 * in pause(), which retry() uses between its attempts. Acknowledgements travel over the caller's
 * own mutex and condition; only their deadline comes from the shared state. beginStop() has to
 * precede those waits, because otherwise stopDeadline() hands each caller a fresh full limit, and
 * until endStop() clears the flag pause() returns false at once.
 */
#include "core/qroManagerLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/qroClock.h"
#include "common/qroLogLine.h"
#include "core/qroResourceManager.h"

namespace {

struct StopState {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // Read only while stopping is true.
    std::chrono::steady_clock::time_point deadline;
};

StopState& stopState() {
    static StopState* state = new StopState(); // never destroyed: a thread left behind may pause during exit
    return *state;
}

} // namespace

void qroManagerLoop::beginStop() {
    StopState& s = stopState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.deadline = std::chrono::steady_clock::now() + qroResourceManager::stopWaitLimit();
    }
    s.changed.notify_all();
}

void qroManagerLoop::endStop() {
    StopState& s = stopState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = false;
}

std::chrono::steady_clock::time_point qroManagerLoop::stopDeadline() {
    StopState& s = stopState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto now = std::chrono::steady_clock::now();
    // During a stop, a deadline 30 ms away yields now + 100 ms, while one 2000 ms away is kept.
    return s.stopping ? std::max(s.deadline, now + kStopGrace) : now + qroResourceManager::stopWaitLimit();
}

bool qroManagerLoop::pause(long long seconds) {
    StopState& s = stopState();
    std::unique_lock<std::mutex> lock(s.mutex);
    // wait_for returns the predicate, so a spurious wake-up keeps sleeping and a flag already set
    // skips the sleep.
    return !s.changed.wait_for(lock, qroClock::scaledSeconds(seconds), [&s] { return s.stopping; });
}

void qroManagerLoop::acknowledgeStop(std::mutex& mutex, std::condition_variable& cond, bool& acknowledged) {
    std::lock_guard<std::mutex> lock(mutex);
    acknowledged = true;
    cond.notify_all();
}

bool qroManagerLoop::awaitStopAcknowledgement(std::mutex& mutex, std::condition_variable& cond,
                                              const bool& acknowledged, const char* module, int line,
                                              const char* lateLine) {
    // Not acknowledged by then, the stop is given up on, so the daemon's
    // shutdown never waits without end; the join of the thread that did not
    // answer then waits no longer.
    const auto limit = qroResourceManager::stopWaitLimit();
    // Fetched once, before the caller's mutex is taken: wake-ups don't extend the wait, and the
    // two mutexes are not nested here.
    const auto giveUp = stopDeadline();
    std::unique_lock<std::mutex> lock(mutex);
    while (!acknowledged) {
        const bool late = cond.wait_until(lock, giveUp) == std::cv_status::timeout;
        qrolog::line(qrolog::Level::Debug, module, line, "Wait for resource manager stop completed with %d.",
                     late ? ETIMEDOUT : 0);
        // An acknowledgement that arrives just as the time runs out still counts.
        if (late && !acknowledged) {
            qrolog::line(qrolog::Level::Warning, module, line, lateLine, static_cast<long long>(limit.count()));
            return false;
        }
    }
    return true;
}

bool qroManagerLoop::retry(int tries, long long retrySeconds, const std::function<bool()>& ready,
                           const std::function<void()>& onRetry) {
    // Three tries at 10 seconds, all answered false, take 30 scaled seconds; with 0 tries ready()
    // is not asked.
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (ready())
            return true;
        if (onRetry)
            onRetry();
        if (!pause(retrySeconds))
            return false;
    }
    return false;
}
