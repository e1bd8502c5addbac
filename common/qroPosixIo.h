#pragma once
// Small POSIX helpers shared by the kernel-attribute readers.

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

// Reads the whole of a regular file of at most limit bytes into out. A FIFO,
// device or directory at the path is refused without blocking (opened
// O_NONBLOCK, checked with fstat before any read), and so is a longer file.
// false with a short reason in why (when given) otherwise.
inline bool readRegularFile(const std::string& path, size_t limit, std::string& out,
                            std::string* why = nullptr) {
    auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail("cannot be opened");
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return fail("is not a regular file");
    }
    std::string data;
    char buffer[8192];
    for (;;) {
        ssize_t n = readRetry(fd, buffer, sizeof buffer);
        if (n < 0) {
            close(fd);
            return fail("cannot be read");
        }
        if (n == 0)
            break;
        if (data.size() + static_cast<size_t>(n) > limit) {
            close(fd);
            return fail("is too large");
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    out.swap(data);
    return true;
}

} // namespace qroPosixIo
