#pragma once
// A clock the test moves by hand, installed as the clock seam's source for
// its lifetime. A thread waiting on it ends its wait when the test advances
// the time past its deadline, or when its condition variable is notified.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/qroClock.h"

class qroManualClock : public qroClock::Source {
public:
    qroManualClock() { qroClock::setSource(this); }
    ~qroManualClock() override { qroClock::setSource(nullptr); }

    qroClock::TimePoint now() override {
        std::lock_guard<std::mutex> lock(mutex);
        return current;
    }

    bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& waiterLock,
                   qroClock::TimePoint deadline) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (current >= deadline)
                return true;
            ++entered;
            pendingDeadline = deadline;
            pending = true;
            changed.notify_all();
        }
        for (;;) {
            const bool notified = cond.wait_for(waiterLock, std::chrono::milliseconds(1)) ==
                                  std::cv_status::no_timeout;
            std::lock_guard<std::mutex> lock(mutex);
            if (notified || current >= deadline) {
                pending = false;
                return !notified;
            }
        }
    }

    void advance(std::chrono::seconds by) {
        std::lock_guard<std::mutex> lock(mutex);
        current += by;
    }
    // Number of waits entered so far.
    uint64_t waits() {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
    // Waits (real time, at most 10 s) until a wait entered after `after`
    // of them is pending on a deadline still ahead: the waiting thread has
    // finished everything the last advance or notification started.
    bool settle(uint64_t after) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return entered > after && pending && pendingDeadline > current;
        });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    qroClock::TimePoint current{};
    qroClock::TimePoint pendingDeadline{};
    bool pending = false;
    uint64_t entered = 0;
};
