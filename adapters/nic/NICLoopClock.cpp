/*
 * Supplies the current NICLoopClock through one atomic pointer, which starts at a built-in wall
 * clock and can be swapped at run time. The pointer does not own its clock, and a reference
 * obtained from active() earlier keeps using the old one after a swap.
 */
#include "adapters/nic/NICLoopClock.h"

#include <atomic>

#include "common/qroClock.h"

namespace {

class WallClock : public NICLoopClock {
public:
    int read(timespec& now) override {
        if (clock_gettime(CLOCK_REALTIME, &now) != 0)
            return -1;
        const double scale = qroClock::scale();
        if (scale > 0 && scale != 1.0) {
            // The whole time since the epoch is divided, so a scale below 1 runs faster: 100.5 s
            // at scale 0.5 reads as 201 s. Today's nanosecond counts need more than the 53 bits of
            // a double, hence long double.
            const long double ns = (static_cast<long double>(now.tv_sec) * 1e9L + now.tv_nsec) / scale;
            now.tv_sec = static_cast<time_t>(ns / 1e9L);
            now.tv_nsec = static_cast<long>(ns - static_cast<long double>(now.tv_sec) * 1e9L);
        }
        return 0;
    }
};

WallClock wallClock;
std::atomic<NICLoopClock*> activeClock{&wallClock};

} // namespace

NICLoopClock& NICLoopClock::active() {
    return *activeClock.load();
}

void NICLoopClock::set(NICLoopClock* clock) {
    activeClock.store(clock ? clock : &wallClock);
}
