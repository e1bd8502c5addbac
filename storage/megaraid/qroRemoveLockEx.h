#pragma once
// Keeps the unregistration of the library's event callback from racing with
// callbacks still running. The count holds the unregistering side's share
// (1) plus one per running callback; once the removing flag is set, a
// callback does no work. A later registration opens the lock again (a new
// epoch), so events flow once more.

#include <atomic>
#include <condition_variable>
#include <mutex>

class qroRemoveLockEx {
public:
    qroRemoveLockEx() = default;
    virtual ~qroRemoveLockEx() = default;
    qroRemoveLockEx(const qroRemoveLockEx&) = delete;
    qroRemoveLockEx& operator=(const qroRemoveLockEx&) = delete;

    // Callback side: true when the callback may do its work. Every enter is
    // matched by one leave, whatever it returned.
    bool enter();
    void leave();

    // Unregistering side: sets the removing flag and gives up its share,
    // then waits until no callback runs. The caller must hold no lock that a
    // callback takes. Nothing happens when the flag is already set.
    void closeAndWait();
    // A new registration: takes the share back and clears the flag.
    void reopen();

    bool isRemoving() const { return removing.load(); }
    int getCount() const { return count.load(); }

private:
    std::atomic<bool> removing{false};
    std::atomic<int> count{1};
    std::condition_variable idle;
    std::mutex idleLock;  // guards nothing but the wait and the signal
};
