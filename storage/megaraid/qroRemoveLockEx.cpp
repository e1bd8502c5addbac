// The removal lock's two sides.

#include "storage/megaraid/qroRemoveLockEx.h"

bool qroRemoveLockEx::enter() {
    count.fetch_add(1);
    return !removing.load();
}

void qroRemoveLockEx::leave() {
    if (count.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> guard(idleLock);
        idle.notify_all();
    }
}

void qroRemoveLockEx::closeAndWait() {
    if (removing.exchange(true))
        return;
    if (count.fetch_sub(1) == 1)
        return;
    // Re-tested under the mutex: a callback that ends between the decrement
    // and the wait, or a spurious wake-up, neither blocks nor frees us early.
    std::unique_lock<std::mutex> held(idleLock);
    idle.wait(held, [this] { return count.load() == 0; });
}

void qroRemoveLockEx::reopen() {
    if (!removing.load())
        return;
    // Added, not stored: a stray callback of the closed epoch may be between
    // its own increment and decrement.
    count.fetch_add(1);
    removing.store(false);
}
