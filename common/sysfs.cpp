/*
 * Reads kernel attribute files into heap buffers, turns their text into numbers, and filters
 * directory entries. The numeric getters go through _get_sysfs_numeric, get_sysfs_str and readOnce
 * in turn, and a value preset by the getter survives when a step fails. ReadFile instead reads on
 * to end of file, and ReadFileLines cuts its block into lines in place. Elapsed time is kept in
 * the caller's record, which init_etime has to mark before get_etime or get_uetime can use it.
 */
#include "common/sysfs.h"

#include "common/qroHost.h"
#include "common/qroPosixIo.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using qroPosixIo::readRetry;

// One read of at most SYSFS_READ_MAX bytes into a new buffer of that size;
// the count read (> 0) or -1 with nothing left allocated.
ssize_t readOnce(const char* path, char** out) {
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    // The byte beyond SYSFS_READ_MAX leaves room for the terminator that get_sysfs_str writes at
    // buf[n], even after a full read.
    char* buf = static_cast<char*>(malloc(SYSFS_READ_MAX + 1));
    ssize_t n = buf ? readRetry(fd, buf, SYSFS_READ_MAX) : -1;
    close(fd);
    // A read of 0 bytes counts as failure, so callers can rely on n being at least 1. free also
    // accepts the null left by a failed malloc.
    if (n <= 0) {
        free(buf);
        return -1;
    }
    *out = buf;
    return n;
}

// Formats a host path and resolves it through the host seam into a
// SYSFS_PATH_MAX buffer; false when it would not fit whole.
bool hostPath(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool hostPath(char* buf, const char* format, ...) {
    char host[SYSFS_PATH_MAX];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(host, sizeof host, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so a cut path is caught here before it
    // could name a different file.
    if (n < 0 || n > SYSFS_PATH_MAX - 2)
        return false;
    std::string full = qroHost::path(host);
    // Checked again because the resolved path can be longer than the one formatted. At most 254
    // characters plus the terminator are copied into the caller's 256 bytes.
    if (full.size() > SYSFS_PATH_MAX - 2)
        return false;
    memcpy(buf, full.c_str(), full.size() + 1);
    return true;
}

bool isDotOrDotDot(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Stores now as the latest reading and returns now - mark, moving the mark.
struct timeval elapsed(SYSFS_ETIME* record) {
    gettimeofday(&record->now, nullptr);
    struct timeval diff;
    diff.tv_sec = record->now.tv_sec - record->mark.tv_sec;
    diff.tv_usec = record->now.tv_usec - record->mark.tv_usec;
    // Borrows a second when the microseconds go negative: from a mark of 10 s 900000 us to 12 s
    // 100000 us the raw difference is 2 s and -800000 us, which becomes 1 s and 200000 us.
    if (diff.tv_usec < 0) {
        diff.tv_sec -= 1;
        diff.tv_usec += 1000000;
    }
    record->mark = record->now;
    return diff;
}

} // namespace

extern "C" {

char* get_sysfs_str(const char* path) {
    char* buf = nullptr;
    ssize_t n = readOnce(path, &buf);
    if (n < 0)
        return nullptr;
    // An attribute that starts with a newline passes this test and comes back as an empty string,
    // not as NULL.
    if (buf[0] == '\0') {
        free(buf);
        return nullptr;
    }
    buf[n] = '\0';
    // The search is bounded by n, and text without a newline is returned whole up to the
    // terminator set above.
    if (char* newline = static_cast<char*>(memchr(buf, '\n', n)))
        *newline = '\0';
    return buf;
}

void* get_sysfs_buf(const char* path, size_t* length) {
    char* buf = nullptr;
    ssize_t n = readOnce(path, &buf);
    if (n < 0)
        return nullptr;
    // Trims the block to the bytes read. n is at least 1 here, so realloc is never asked for size
    // 0.
    void* exact = realloc(buf, n);
    if (!exact) {
        free(buf);
        return nullptr;
    }
    *length = static_cast<size_t>(n);
    return exact;
}

SYSFS_FILE_BLOCK* ReadFile(const char* path) {
    if (!path)
        return nullptr;
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    // The block is one allocation: the header, room bytes of data and 2 spare bytes for the
    // closing zeros, which room does not count.
    const size_t header = offsetof(SYSFS_FILE_BLOCK, data);
    size_t room = SYSFS_READ_MAX;
    size_t count = 0;
    SYSFS_FILE_BLOCK* block = static_cast<SYSFS_FILE_BLOCK*>(malloc(header + room + 2));
    // Read until end of file: /proc files hand out their text in short reads.
    while (block) {
        // Keeps space for a full read before reading. After a first read of 100 bytes only 3996 of
        // 4096 are left, so room grows to 8192.
        if (room - count < SYSFS_READ_MAX) {
            if (room + SYSFS_READ_MAX > static_cast<size_t>(INT32_MAX) - 2) {
                free(block);
                block = nullptr;
                break;
            }
            room += SYSFS_READ_MAX;
            SYSFS_FILE_BLOCK* grown = static_cast<SYSFS_FILE_BLOCK*>(realloc(block, header + room + 2));
            // A failed realloc leaves the old block allocated, so it is freed here; the null block
            // then ends the loop and the descriptor is still closed below.
            if (!grown) {
                free(block);
                block = nullptr;
                break;
            }
            block = grown;
        }
        ssize_t n = readRetry(fd, block->data + count, SYSFS_READ_MAX);
        if (n <= 0)
            break;
        count += static_cast<size_t>(n);
        // Kernel attribute and /proc files are small: this is no such file.
        if (count > SYSFS_FILE_MAX) {
            free(block);
            block = nullptr;
            break;
        }
    }
    close(fd);
    if (!block)
        return nullptr;
    // An empty file gets this far with count 0 and yields a block of size 0, not NULL.
    block->size = static_cast<int32_t>(count);
    block->data[count] = '\0';
    block->data[count + 1] = '\0';
    // Gives back the unused room. If shrinking fails, the larger block is still valid and is
    // returned instead.
    SYSFS_FILE_BLOCK* fitted = static_cast<SYSFS_FILE_BLOCK*>(realloc(block, header + count + 2));
    return fitted ? fitted : block;
}

// Makes two passes: the first counts newlines to size the pointer array, the second replaces them
// by terminators and records where each line began. The pointers lead into the block, so it must
// outlive their use. Text after the last newline gets no entry: "a\nb\nc" gives the two lines "a"
// and "b".
SYSFS_FILE_LINES* ReadFileLines(const char* path) {
    SYSFS_FILE_BLOCK* block = ReadFile(path);
    if (!block)
        return nullptr;
    uint32_t count = 0;
    for (int32_t i = 0; i < block->size; ++i)
        if (block->data[i] == '\n')
            ++count;
    SYSFS_FILE_LINES* lines = static_cast<SYSFS_FILE_LINES*>(
        calloc(1, offsetof(SYSFS_FILE_LINES, line) + count * sizeof(char*)));
    if (!lines) {
        free(block);
        return nullptr;
    }
    lines->block = block;
    char* start = block->data;
    for (int32_t i = 0; i < block->size; ++i) {
        if (block->data[i] != '\n')
            continue;
        block->data[i] = '\0';
        lines->line[lines->count++] = start;
        start = block->data + i + 1;
    }
    return lines;
}

// The format must fit the type behind out, since sscanf writes through it unchecked. A text that
// does not match still returns 0, so callers preset out to tell that case apart.
int _get_sysfs_numeric(const char* path, const char* format, void* out) {
    char* text = get_sysfs_str(path);
    if (!text)
        return -1;
    errno = 0;
    sscanf(text, format, out);
    free(text);
    return 0;
}

// The return code can be ignored because the preset value survives both an unreadable file and
// unmatched text. The hex formats accept an optional prefix, so "0x1f" and "1f" both give 31.
unsigned long long get_sysfs_llhex(const char* path) {
    unsigned long long value = ~0ULL;
    _get_sysfs_numeric(path, "%llx", &value);
    return value;
}

unsigned long get_sysfs_lhex(const char* path) {
    unsigned long value = ~0UL;
    _get_sysfs_numeric(path, "%lx", &value);
    return value;
}

uint32_t get_sysfs_ihex(const char* path) {
    unsigned int value = 0xFFFFFFFFu;
    _get_sysfs_numeric(path, "%x", &value);
    return value;
}

// An attribute that really holds ffff gives the same result as a failure; the other getters share
// this limit with their own preset values.
uint16_t get_sysfs_shex(const char* path) {
    unsigned short value = 0xFFFF;
    _get_sysfs_numeric(path, "%hx", &value);
    return value;
}

uint8_t get_sysfs_chex(const char* path) {
    unsigned char value = 0xFF;
    _get_sysfs_numeric(path, "%hhx", &value);
    return value;
}

uint32_t get_sysfs_uint(const char* path) {
    unsigned int value = 0xFFFFFFFFu;
    _get_sysfs_numeric(path, "%u", &value);
    return value;
}

unsigned long long get_sysfs_ullong(const char* path) {
    unsigned long long value = ~0ULL;
    _get_sysfs_numeric(path, "%llu", &value);
    return value;
}

// A stored -1 cannot be told from a failed read.
int32_t get_sysfs_int(const char* path) {
    int value = -1;
    _get_sysfs_numeric(path, "%d", &value);
    return value;
}

long get_sysfs_llong(const char* path) {
    long value = -1;
    _get_sysfs_numeric(path, "%ld", &value);
    return value;
}

int file_select(const struct dirent* entry) {
    return !isDotOrDotDot(entry->d_name);
}

// Needs all four parts of the address: "0000:3b:00.1" converts four fields and is listed, while
// "." or a plain name converts fewer and is dropped.
int pci_select(const struct dirent* entry) {
    unsigned short domain;
    unsigned char bus, device, function;
    return sscanf(entry->d_name, "%4hx:%2hhx:%2hhx.%1hhx", &domain, &bus, &device, &function) == 4;
}

// Looks at the first character only; process ids are written without leading zeros, so '0' is not
// accepted.
int proc_select(const struct dirent* entry) {
    return entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
}

// An entry without a readable addr_len makes get_sysfs_int return -1, which differs from 6, so it
// is left out like an interface with another address length.
int enet_select(const struct dirent* entry) {
    if (isDotOrDotDot(entry->d_name))
        return 0;
    char path[SYSFS_PATH_MAX];
    if (!hostPath(path, "/sys/class/net/%s/addr_len", entry->d_name))
        return 0;
    return get_sysfs_int(path) == 6;
}

long uptime(void) {
    std::string path = qroHost::path("/proc/uptime");
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return 0;
    long seconds = 0, fraction = 0;
    int got = fscanf(file, "%ld.%ld", &seconds, &fraction);
    fclose(file);
    if (got != 2)
        return 0;
    // The kernel prints two decimals, so the fraction is already in hundredths: "12345.67" gives
    // 1234500 + 67 = 1234567.
    return seconds * 100 + fraction;
}

// Sets the mark only; now is first filled by the next get_etime or get_uetime.
void init_etime(SYSFS_ETIME* record) {
    gettimeofday(&record->mark, nullptr);
}

// The mark moves to the exact reading, so the part of a millisecond dropped by the division is not
// carried into the next interval.
uint32_t get_etime(SYSFS_ETIME* record) {
    struct timeval diff = elapsed(record);
    return static_cast<uint32_t>(diff.tv_sec) * 1000u + static_cast<uint32_t>(diff.tv_usec) / 1000u;
}

// The result wraps at 32 bits, after about 71 minutes between calls.
uint32_t get_uetime(SYSFS_ETIME* record) {
    struct timeval diff = elapsed(record);
    return static_cast<uint32_t>(diff.tv_sec) * 1000000u + static_cast<uint32_t>(diff.tv_usec);
}

// Takes the interface's place in the sorted list of interfaces that share its device. Place 1 says
// little when functions have one interface each, so the PCI function number then decides: a link
// ending in "0000:3b:00.1" gives port 2.
int get_nic_port(const char* interfaceName) {
    char path[SYSFS_PATH_MAX];
    if (!hostPath(path, "/sys/class/net/%s/device/net", interfaceName))
        return -1;
    struct dirent** list = nullptr;
    // file_select drops "." and "..", which would otherwise take the first places and shift the
    // port numbers.
    int count = scandir(path, &list, file_select, alphasort);
    if (count <= 0) {
        if (count == 0)
            free(list);
        return -1;
    }
    int port = -1;
    for (int i = 0; i < count; ++i) {
        if (strcmp(list[i]->d_name, interfaceName) == 0) {
            port = i + 1;
            break;
        }
    }
    qroPosixIo::freeDirList(list, count);
    // Also returns the -1 of an interface that was not found in the list.
    if (port != 1)
        return port;

    // First (or only) interface of its function: the function number at the
    // end of the device link tells the port.
    if (!hostPath(path, "/sys/class/net/%s/device", interfaceName))
        return 1;
    char target[1024 + 1];
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return 1;
    // readlink does not terminate its result; the size passed above keeps one byte free for this.
    target[n] = '\0';
    char last = target[n - 1];
    if (last < '0' || last > '9')
        return 1;
    return last - '0' + 1;
}

} // extern "C"
