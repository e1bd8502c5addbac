#pragma once
// How the daemon sets up the C allocator, in one place for the daemon and
// for the measurements that should see the allocator as it runs.

#include <malloc.h>

class qroMallocSettings {
public:
    // One arena for all threads (they mostly wait); large texts mapped and
    // given back when freed. The threshold is fixed: glibc would raise it
    // after each such free and keep the next document's pages.
    static void apply() {
        mallopt(M_ARENA_MAX, ARENAS);
        mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    }

    static constexpr int ARENAS = 1;
    static constexpr int MMAP_THRESHOLD = 128 * 1024;
};
