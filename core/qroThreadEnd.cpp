/*
 * Bounds the wait for a thread: mark sets a flag and wakes the waiter, and joinBy then joins or
 * detaches.
 */
#include "core/qroThreadEnd.h"

void qroThreadEnd::mark(bool value) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = value;
    }
    changed.notify_all();
}

bool qroThreadEnd::joinBy(pthread_t thread, std::chrono::steady_clock::time_point deadline) {
    bool done;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also catches an end marked before this wait.
        done = changed.wait_until(lock, deadline, [this] { return ended; });
    }
    if (done)
        pthread_join(thread, nullptr);
    else
        pthread_detach(thread);
    return done;
}
