#pragma once
// The real-time clock the Ethernet manager's loop reads for its 10-second
// grid and its refresh times. The default is the wall clock, sped up by the
// time scale (qroClock) so that a scaled run keeps the grid's shape; tests
// put their own clock in its place, as they do with the command runner.

#include <time.h>

class NICLoopClock {
public:
    virtual ~NICLoopClock() = default;
    // 0 with now set, or -1 with errno set.
    virtual int read(timespec& now) = 0;

    static NICLoopClock& active();
    // Replaces the clock; nullptr restores the default. The clock must
    // outlive its use.
    static void set(NICLoopClock* clock);
};
