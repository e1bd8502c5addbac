#pragma once
// A clock the test moves by hand, installed as the clock seam's source for
// its lifetime. A thread waiting on it ends its wait when the test advances
// the time to its deadline (a timeout) or when its condition variable is
// notified (a wake-up). Tests advance only while the waiter is settled,
// and always to its deadline or beyond.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/qroClock.h"
#include "qroWait.h"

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
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (current >= deadline)
                return true;
            ++entered;
            pendingDeadline = deadline;
            pending = true;
            waitingCond = &cond;
            waitingMutex = waiterLock.mutex();
            seen = nudges;
            changed.notify_all();
        }
        for (;;) {
            cond.wait(waiterLock);
            std::lock_guard<std::mutex> lock(mutex);
            const bool reached = current >= deadline;
            if (frozen && !reached)
                continue;  // held back: thaw() wakes it again
            if (reached || nudges == seen) {
                pending = false;
                waitingCond = nullptr;
                return reached;
            }
            seen = nudges;  // this clock's own nudge, short of the deadline
        }
    }

    void advance(std::chrono::seconds by) {
        std::lock_guard<std::mutex> lock(mutex);
        current += by;
        nudgeLocked();
    }
    // While frozen a notified waiter keeps waiting, so several requests made
    // meanwhile meet one wake-up at thaw().
    void freeze() {
        std::lock_guard<std::mutex> lock(mutex);
        frozen = true;
    }
    void thaw() {
        std::condition_variable* cond = nullptr;
        std::mutex* waiterMutex = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            frozen = false;
            cond = waitingCond;
            waiterMutex = waitingMutex;
        }
        if (cond) {
            std::lock_guard<std::mutex> lock(*waiterMutex);
            cond->notify_all();
        }
    }
    // Number of waits entered so far.
    uint64_t waits() {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
    // Waits (real time, at most 10 s) until a wait entered after `after`
    // of them is pending: the waiting thread has finished its turn.
    bool settle(uint64_t after) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, qroPatience, [&] {
            return entered > after && pending && pendingDeadline > current;
        });
    }

private:
    // Wakes the waiter so it looks at the time again. The notify is made
    // under the waiter's own mutex, so it cannot fall between the waiter's
    // look and its wait. Called with mutex held; the waiter takes mutex only
    // after its wait returns, never while another thread notifies.
    void nudgeLocked() {
        ++nudges;
        if (!waitingCond)
            return;
        std::condition_variable* cond = waitingCond;
        std::mutex* waiterMutex = waitingMutex;
        mutex.unlock();
        {
            std::lock_guard<std::mutex> lock(*waiterMutex);
            cond->notify_all();
        }
        mutex.lock();
    }

    std::mutex mutex;
    std::condition_variable changed;
    qroClock::TimePoint current{};
    qroClock::TimePoint pendingDeadline{};
    bool pending = false;
    bool frozen = false;
    uint64_t entered = 0;
    uint64_t nudges = 0;
    std::condition_variable* waitingCond = nullptr;
    std::mutex* waitingMutex = nullptr;
};
