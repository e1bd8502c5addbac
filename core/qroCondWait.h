#pragma once
// A pthread condition wait bounded by a (scaled) span of time, for the
// service threads that sleep on their own cond/mutex pair.

#include <pthread.h>
#include <time.h>

#include <chrono>

// Waits on cond (mutex held) until signalled or wait has passed; false
// when the clock could not be read, so that no wait happened (errno set).
inline bool qroCondWaitFor(pthread_cond_t* cond, pthread_mutex_t* mutex,
                           std::chrono::milliseconds wait) {
    struct timespec deadline;
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0)
        return false;
    const long long ms = wait.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(cond, mutex, &deadline);
    return true;
}
