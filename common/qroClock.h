#pragma once
// Fixed waits of the system (seconds to minutes) go through here, so tests
// and the sample host can shorten them. In production the scale is 1 and
// every wait is exactly as long as the caller asks.

#include <chrono>
#include <condition_variable>
#include <mutex>

class qroClock {
public:
    // Factor applied to every wait; QRO_TIME_SCALE (e.g. 0.01) read once.
    // The environment may set it between 0.001 and 1 only; other values
    // (0 would make every wait vanish) are refused and the scale stays 1.
    static double scale();
    // Whether QRO_TIME_SCALE is set to a value that was refused.
    static bool environmentScaleRefused();
    static void setScale(double factor);

    // d times the scale (never negative).
    static std::chrono::milliseconds scaled(std::chrono::milliseconds d);
    static std::chrono::milliseconds scaledSeconds(long long seconds) {
        return scaled(std::chrono::seconds(seconds));
    }

    static void sleepFor(std::chrono::milliseconds d);
    static void sleepSeconds(long long seconds) { sleepFor(std::chrono::seconds(seconds)); }

    // Monotonic time for measuring intervals: a step of the wall clock moves
    // it neither way.
    using TimePoint = std::chrono::steady_clock::time_point;
    static TimePoint now();
    // Waits on cond (lock held) until it is notified or now() reaches
    // deadline; true when the deadline was reached.
    static bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                          TimePoint deadline);

    // Where now() and waitUntil() get their time; tests drive a source of
    // their own. setSource(nullptr) goes back to the steady clock.
    class Source {
    public:
        virtual ~Source() = default;
        virtual TimePoint now() = 0;
        virtual bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                               TimePoint deadline) = 0;
    };
    static void setSource(Source* source);
};
