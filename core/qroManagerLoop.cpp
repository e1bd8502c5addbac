#include "core/qroManagerLoop.h"

#include <cerrno>
#include <chrono>

#include "common/qroClock.h"
#include "common/qroLogLine.h"
#include "core/qroResourceManager.h"

void qroManagerLoop::acknowledgeStop(std::mutex& mutex, std::condition_variable& cond, bool& acknowledged) {
    std::lock_guard<std::mutex> lock(mutex);
    acknowledged = true;
    cond.notify_all();
}

bool qroManagerLoop::awaitStopAcknowledgement(std::mutex& mutex, std::condition_variable& cond,
                                              const bool& acknowledged, const char* module, int line,
                                              const char* lateLine) {
    std::unique_lock<std::mutex> lock(mutex);
    // Not acknowledged by then, the stop is given up on, so the daemon's
    // shutdown never waits without end.
    const auto limit = qroResourceManager::stopWaitLimit();
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!acknowledged) {
        const bool late = cond.wait_until(lock, giveUp) == std::cv_status::timeout;
        qrolog::line(qrolog::Level::Debug, module, line, "Wait for resource manager stop completed with %d.",
                     late ? ETIMEDOUT : 0);
        if (late && !acknowledged) {
            qrolog::line(qrolog::Level::Warning, module, line, lateLine, static_cast<long long>(limit.count()));
            return false;
        }
    }
    return true;
}

bool qroManagerLoop::retry(int tries, long long retrySeconds, const std::function<bool()>& ready,
                           const std::function<void()>& onRetry) {
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (ready())
            return true;
        if (onRetry)
            onRetry();
        qroClock::sleepSeconds(retrySeconds);
    }
    return false;
}
