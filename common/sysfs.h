#pragma once
// Plain readers of kernel attribute files (sysfs and a few /proc files).
//
// No state, no locks, no logging: failure shows only in the return value
// (NULL, -1, or all bits set at the result's width). Text and buffers are
// allocated with malloc/calloc and released by the caller with free().
//
// Paths passed in are opened as given, so callers resolve fixed host paths
// through qroHost::path first. The few host paths this layer names itself
// ("/proc/uptime", "/sys/class/net/...") go through qroHost::path here.

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

// One read of at most this many bytes per attribute.
#define SYSFS_READ_MAX 4096
// ReadFile gives NULL for a file longer than this.
#define SYSFS_FILE_MAX (1024 * 1024)
// Size of the path buffers this layer builds (at most 254 characters used);
// a path that does not fit fails rather than being cut.
#define SYSFS_PATH_MAX 256

// Whole file as read by ReadFile: the byte count, the bytes, then two zero
// bytes so that data can be used as NUL-terminated text.
typedef struct _SYSFS_FILE_BLOCK {
    int32_t size;
    char data[];
} SYSFS_FILE_BLOCK;

// Newline-ended lines of a file block, each NUL-terminated in place. The
// caller frees block and then the list.
typedef struct _SYSFS_FILE_LINES {
    uint32_t count;
    SYSFS_FILE_BLOCK* block;
    char* line[];
} SYSFS_FILE_LINES;

// Elapsed-time record: the latest reading first, the mark second.
typedef struct _SYSFS_ETIME {
    struct timeval now;
    struct timeval mark;
} SYSFS_ETIME;

// First line of the attribute (newline removed); NULL when the file does not
// open, nothing is read or the first byte is 0.
char* get_sysfs_str(const char* path);
// Exactly the bytes of one read, unterminated, count through length; NULL
// (length untouched) when the file does not open or nothing is read.
void* get_sysfs_buf(const char* path, size_t* length);

// The whole file, or NULL when path is NULL, the file does not open or it
// holds more than SYSFS_FILE_MAX bytes.
SYSFS_FILE_BLOCK* ReadFile(const char* path);
// The file's newline-ended lines, or NULL when ReadFile gives NULL.
SYSFS_FILE_LINES* ReadFileLines(const char* path);

// Parses the attribute's text with format into out (left alone when the text
// does not match); 0 once parsed, -1 when the text cannot be read.
int _get_sysfs_numeric(const char* path, const char* format, void* out);

unsigned long long get_sysfs_llhex(const char* path);  // "%llx", ~0 on failure
unsigned long get_sysfs_lhex(const char* path);        // "%lx", ~0
uint32_t get_sysfs_ihex(const char* path);             // "%x", 0xFFFFFFFF
uint16_t get_sysfs_shex(const char* path);             // "%hx", 0xFFFF
uint8_t get_sysfs_chex(const char* path);              // "%hhx", 0xFF
uint32_t get_sysfs_uint(const char* path);             // "%u", 0xFFFFFFFF
unsigned long long get_sysfs_ullong(const char* path); // "%llu", ~0
int32_t get_sysfs_int(const char* path);               // "%d", -1
long get_sysfs_llong(const char* path);                // "%ld", -1

// scandir filters: non-zero for entries to list.
int file_select(const struct dirent* entry);  // all but "." and ".."
int pci_select(const struct dirent* entry);   // PCI addresses
int proc_select(const struct dirent* entry);  // process directories
int enet_select(const struct dirent* entry);  // interfaces with 6-byte addresses

// System uptime in hundredths of a second; 0 when unreadable.
long uptime(void);
void init_etime(SYSFS_ETIME* record);
// Time since the mark (milliseconds / microseconds); moves the mark.
uint32_t get_etime(SYSFS_ETIME* record);
uint32_t get_uetime(SYSFS_ETIME* record);

// 1-based port of a network interface on its PCI function, or -1.
int get_nic_port(const char* interfaceName);

#ifdef __cplusplus
}
#endif
