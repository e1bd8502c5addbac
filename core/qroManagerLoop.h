#pragma once
// What the resource managers' inventory loops share: the requests other
// threads make of a loop (a flag set under the loop's mutex, the loop woken),
// the stop acknowledgement of the managers whose stop waits for their loop,
// and the retry of a running check.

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
    // Waits up to qroResourceManager::stopWaitLimit() for the loop's
    // acknowledgement, a debug line at each wake-up; when it does not come,
    // lateLine (a warning whose one argument is the limit in ms) under
    // module. True when acknowledged.
    static bool awaitStopAcknowledgement(std::mutex& mutex, std::condition_variable& cond, const bool& acknowledged,
                                         const char* module, int line, const char* lateLine);

    // Asks ready() up to tries times, waiting retrySeconds (scaled) after
    // each false answer, the last too, calling onRetry before each wait.
    static bool retry(int tries, long long retrySeconds, const std::function<bool()>& ready,
                      const std::function<void()>& onRetry = nullptr);
};
