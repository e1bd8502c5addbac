#pragma once
// Deferred delete of a storage controller: every holder (a factory's list,
// the storage manager, the event handler) holds one reference, and whoever
// gives up the last one destroys the object, whatever thread that is.

#include <atomic>
#include <cstdint>

class qroRemoveLock {
public:
    virtual ~qroRemoveLock() = default;
    qroRemoveLock(const qroRemoveLock&) = delete;
    qroRemoveLock& operator=(const qroRemoveLock&) = delete;

    // Takes one more reference; a removed controller may still be acquired.
    void acquire() { referenceCount.fetch_add(1); }
    // Gives up one reference; the holder that takes the count to zero
    // destroys the object. Nothing may touch it after its own release().
    void release() {
        if (referenceCount.fetch_sub(1) == 1)
            delete this;
    }

    bool isRemoved() const { return removed.load(); }
    // Test-and-set: true only for the one caller that marks the controller
    // removed, so the removal work (and its release) runs once.
    bool markRemoved() { return !removed.exchange(true); }
    int32_t getReferenceCount() const { return referenceCount.load(); }

protected:
    qroRemoveLock() = default;

    std::atomic<bool> removed{false};           // set once, never cleared
    std::atomic<int32_t> referenceCount{1};     // the creator's reference
};
