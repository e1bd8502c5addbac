#include "core/qroManagerLoop.h"

#include "common/qroClock.h"

void qroManagerLoop::run(long long refreshSeconds, const std::function<void()>& build) {
    if (!enter())
        return;
    if (refreshSeconds < 1)
        refreshSeconds = 1;
    do {
        build();
    } while (!waitForStop(refreshSeconds));
    leave();
}

bool qroManagerLoop::enter() {
    std::lock_guard<std::mutex> lock(mutex);
    if (stop)
        return false;
    running = true;
    return true;
}

void qroManagerLoop::leave() {
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    cond.notify_all();
}

bool qroManagerLoop::waitForStop(long long seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait_for(lock, qroClock::scaledSeconds(seconds), [this] { return stop; });
    return stop;
}

bool qroManagerLoop::stopRequested() {
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
}

void qroManagerLoop::requestStop(bool waitForLoop) {
    std::unique_lock<std::mutex> lock(mutex);
    stop = true;
    cond.notify_all();
    if (waitForLoop)
        cond.wait(lock, [this] { return !running; });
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
