/*
 * Polls a condition against the steady clock, so changes to the wall clock do not alter the limit.
 */
#include "qroWait.h"

#include <thread>

bool qroWaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Read before done() runs, so a condition met during the last sleep still counts.
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (done())
            return true;
        if (late)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
