#pragma once
// Small POSIX helpers shared by the kernel-attribute readers, and the one
// safe way to read a file of fixed path (the settings, hba.conf, the
// daemon's own work files and records): regular files only, never blocking.

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace qroPosixIo {

// read() that carries on after a signal.
inline ssize_t readRetry(int fd, void* buf, size_t count) {
    ssize_t n;
    do {
        n = read(fd, buf, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Releases what scandir() returned: its count entries and the list itself.
inline void freeDirList(struct dirent** list, int count) {
    for (int i = 0; i < count; ++i)
        free(list[i]);
    free(list);
}

} // namespace qroPosixIo

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace qroPosixIo {

// Reasons readRegularFile gives; one object each in the program, so a caller
// may compare the pointer (equal literals need not share an address).
inline constexpr char CANNOT_OPEN[] = "cannot be opened";
inline constexpr char NOT_REGULAR[] = "is not a regular file";
inline constexpr char CANNOT_READ[] = "cannot be read";
inline constexpr char TOO_LARGE[] = "is too large";

// Opens a fixed-path input without blocking (a FIFO there would block the
// open itself) and keeps it only when fstat shows a regular file, or also a
// character device when devices is true; the descriptor is blocking again
// afterwards. -1 with the reason in why (when given) otherwise (errno is the
// open's when the open failed). extraFlags go to the open (O_NOFOLLOW, say);
// info, when given, receives what fstat showed of a file that is kept.
inline int openInputFile(const std::string& path, bool devices, const char** why = nullptr,
                         int extraFlags = 0, struct stat* info = nullptr) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags);
    if (fd < 0) {
        if (why)
            *why = CANNOT_OPEN;
        return -1;
    }
    struct stat seen;
    if (fstat(fd, &seen) != 0 || !(S_ISREG(seen.st_mode) || (devices && S_ISCHR(seen.st_mode)))) {
        close(fd);
        if (why)
            *why = NOT_REGULAR;
        return -1;
    }
    if (info)
        *info = seen;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Reads the whole of a regular file of at most limit bytes into out. A FIFO,
// device or directory at the path is refused without blocking, and so is a
// longer file. false with the reason in why (when given) otherwise.
inline bool readRegularFile(const std::string& path, size_t limit, std::string& out,
                            std::string* why = nullptr) {
    auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    const char* reason = nullptr;
    int fd = openInputFile(path, false, &reason);
    if (fd < 0)
        return fail(reason);
    std::string data;
    char buffer[8192];
    for (;;) {
        ssize_t n = readRetry(fd, buffer, sizeof buffer);
        if (n < 0) {
            close(fd);
            return fail(CANNOT_READ);
        }
        if (n == 0)
            break;
        if (data.size() + static_cast<size_t>(n) > limit) {
            close(fd);
            return fail(TOO_LARGE);
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    out.swap(data);
    return true;
}

} // namespace qroPosixIo
