#pragma once
// The run/stop handshake of a resource manager's inventory loop: timed waits
// that a stop request cuts short, and (for the managers that need it) a stop
// that waits until the loop has acknowledged it.

#include <condition_variable>
#include <functional>
#include <mutex>

class qroManagerLoop {
public:
    // The inventory loop: build() at once and then every refreshSeconds
    // (scaled; at least one second) until a stop is asked. Returns at once
    // when the stop came first.
    void run(long long refreshSeconds, const std::function<void()>& build);
    // Waits up to seconds (scaled by qroClock); true when a stop was asked.
    bool waitForStop(long long seconds);
    bool stopRequested();
    // Sets the stop flag under the mutex and signals; with waitForLoop, also
    // waits until a running loop has left.
    void requestStop(bool waitForLoop);

    // Asks ready() up to tries times, waiting retrySeconds (scaled) after
    // each false answer, the last too, calling onRetry before each wait.
    static bool retry(int tries, long long retrySeconds, const std::function<bool()>& ready,
                      const std::function<void()>& onRetry = nullptr);

private:
    // Marks the loop as running; false when a stop has already been asked.
    bool enter();
    // Marks the loop as ended and wakes a stop that waits for it.
    void leave();

    std::mutex mutex;
    std::condition_variable cond;
    bool stop = false;     // guarded by mutex
    bool running = false;  // guarded by mutex
};
