#pragma once
// A FIFO in a file's place, for checking that a reader refuses it without
// blocking: returnsPromptly runs the reading and, should it still be stuck
// in the FIFO at the deadline, opens the FIFO's other end so that it comes
// back (and the test fails instead of hanging); one stuck opening it to
// write is let through the same way.

#include <functional>
#include <string>

#include "qroWait.h"

class qroFifoTrap {
public:
    // Makes a FIFO at path (a file system path, host root applied); the
    // parent folder must exist.
    explicit qroFifoTrap(std::string path);
    ~qroFifoTrap();  // removes it, when it is still there
    qroFifoTrap(const qroFifoTrap&) = delete;
    qroFifoTrap& operator=(const qroFifoTrap&) = delete;

    bool made() const { return ok; }
    // Makes it again, in place of whatever is at the path now (for code
    // that removes the file before a command writes it).
    bool remake();
    // Whether reading (run on a thread of its own) came back within limit.
    bool returnsPromptly(const std::function<void()>& reading,
                         std::chrono::milliseconds limit = qroPatience) const;

private:
    std::string path;
    bool ok;
};
