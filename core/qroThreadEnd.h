#pragma once
// A thread's end, marked by the thread itself, so that a stop can wait for
// it with a bound: a thread stuck in a library call never ends and must not
// hold the stop for ever. Owners never destroy one, since a thread left
// behind may still mark its end while the process exits.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

class qroThreadEnd {
public:
    // Marks the end on every way out of the thread's routine.
    struct Mark {
        qroThreadEnd& end;
        ~Mark() { end.mark(true); }
    };

    // false before the thread is started, true as it ends.
    void mark(bool ended);
    // Joins the thread when it has ended by the deadline; otherwise detaches
    // it, left behind, and returns false.
    bool joinBy(pthread_t thread, std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};
