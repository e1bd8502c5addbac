#pragma once
// What the resource managers' inventory loops share: the requests other
// threads make of a loop (a flag set under the loop's mutex, the loop woken),
// the stop acknowledgement of the managers whose stop waits for their loop,
// the one deadline of a stop, and the retry of a running check.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class qroManagerLoop {
public:
    // Sets flag under mutex and, with cond, wakes the loop.
    template <typename Flag>
    static void request(std::mutex& mutex, Flag& flag, std::condition_variable* cond = nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
        if (cond != nullptr)
            cond->notify_all();
    }

    // The loop has done its stop work: acknowledged, under mutex, and the
    // waiting stop woken.
    static void acknowledgeStop(std::mutex& mutex, std::condition_variable& cond, bool& acknowledged);
    // Waits until stopDeadline() for the loop's acknowledgement, a debug
    // line at each wake-up; when it does not come, lateLine (a warning whose
    // one argument is qroResourceManager::stopWaitLimit() in ms) under
    // module. True when acknowledged.
    static bool awaitStopAcknowledgement(std::mutex& mutex, std::condition_variable& cond, const bool& acknowledged,
                                         const char* module, int line, const char* lateLine);

    // The stop of the managers, begun before the stop requests: fixes the
    // one deadline (now + qroResourceManager::stopWaitLimit()) that a
    // manager's wait for its stop acknowledgement and the join of its thread
    // share, so that a stuck manager costs one limit, not two; and cuts the
    // pauses of running checks short.
    static void beginStop();
    // The managers run again (a start): no stop deadline, pauses are whole.
    static void endStop();
    // When a wait of the stop begun gives up: its deadline, but never less
    // than kStopGrace from now, so that a manager asked after a stuck one
    // has had its time is still given the moment it needs to answer or
    // end. now + stopWaitLimit() outside a stop.
    static constexpr std::chrono::milliseconds kStopGrace{100};
    static std::chrono::steady_clock::time_point stopDeadline();

    // Sleeps seconds (scaled); false, at once or as it comes, once a stop
    // has begun.
    static bool pause(long long seconds);

    // Asks ready() up to tries times, waiting retrySeconds (scaled) after
    // each false answer, the last too, calling onRetry before each wait;
    // false as soon as a stop cuts a wait short.
    static bool retry(int tries, long long retrySeconds, const std::function<bool()>& ready,
                      const std::function<void()>& onRetry = nullptr);
};
