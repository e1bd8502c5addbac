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
