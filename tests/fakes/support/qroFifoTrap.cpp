#include "qroFifoTrap.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

qroFifoTrap::qroFifoTrap(std::string where) : path(std::move(where)) {
    remake();
}

bool qroFifoTrap::remake() {
    unlink(path.c_str());
    ok = mkfifo(path.c_str(), 0600) == 0;
    return ok;
}

qroFifoTrap::~qroFifoTrap() {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
        unlink(path.c_str());
}

bool qroFifoTrap::returnsPromptly(const std::function<void()>& reading, std::chrono::milliseconds limit) const {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        reading();
        done = true;
    });
    const bool prompt = qroWaitUntil([&] { return done.load(); }, limit);
    // One stuck opening the FIFO for reading returns once a writer opens it
    // (and reads end of file once that closes again); one stuck opening it
    // for writing returns once a reader opens it, which then takes in what
    // it writes.
    int drain = -1;
    while (!done) {
        if (drain < 0)
            drain = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        char buffer[4096];
        while (drain >= 0 && read(drain, buffer, sizeof buffer) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    if (drain >= 0)
        close(drain);
    return prompt;
}
