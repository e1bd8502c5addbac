/*
 * Finds a SCSI device's generic node, block size and small attributes by building sysfs paths from
 * its name and reading them through the get_sysfs helpers. Paths are built in bounded buffers and
 * mapped under the host root. The two directory lookups share firstEntry, and both size functions
 * end in sectors, which filters impossible counts. Nothing is kept between calls.
 */
#include "storage/scsi/qroScsiSysfs.h"

#include "common/qroHost.h"
#include "common/qroPosixIo.h"
#include "common/sysfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

namespace {

constexpr size_t kPathMax = 256;  // host paths are cut to 255 characters
// A sector count this large cannot be a disk: its byte count would wrap.
constexpr std::uint64_t kMaxSectors = UINT64_MAX / 512;

std::string hostPath(const char* format, const char* name) {
    char path[kPathMax];
    snprintf(path, sizeof path, format, name);
    return qroHost::path(path);
}

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

int genericSelect(const struct dirent* entry) {
    return startsWith(entry->d_name, "sg") || startsWith(entry->d_name, "scsi_generic:");
}

int blockSelect(const struct dirent* entry) {
    return startsWith(entry->d_name, "block:") || startsWith(entry->d_name, "sd");
}

// First name (alphabetically) that filter keeps in a host directory; "" for none.
std::string firstEntry(const std::string& hostDir, int (*filter)(const struct dirent*)) {
    struct dirent** list = nullptr;
    int count = scandir(qroHost::path(hostDir).c_str(), &list, filter, alphasort);
    // A failed scandir, as for a missing directory, allocates no list, so there is nothing to free
    // on this path.
    if (count < 0)
        return "";
    std::string first = count > 0 ? list[0]->d_name : "";
    // Freeing the list frees the entries too, which is why the name was copied into first
    // beforehand.
    qroPosixIo::freeDirList(list, count);
    return first;
}

// Bounded append: the text never grows past limit characters.
void append(std::string& text, const std::string& tail, size_t limit) {
    if (text.size() < limit)
        text += tail.substr(0, limit - text.size());
}

std::uint64_t sectors(const std::string& path) {
    std::uint64_t value = get_sysfs_ullong(path.c_str());
    // The limit is 2^55 - 1 sectors; anything above it is answered like a missing block device,
    // with 0.
    return value > kMaxSectors ? 0 : value;
}

} // namespace

char* get_ScsiGeneric(const char* name) {
    char dir[kPathMax];
    snprintf(dir, sizeof dir, "/sys/class/scsi_device/%s/device/scsi_generic", name);
    std::string first = firstEntry(dir, genericSelect);
    return first.empty() ? nullptr : strdup(first.c_str());
}

std::uint64_t get_BlockSize(const char* name) {
    char dir[kPathMax];
    snprintf(dir, sizeof dir, "/sys/class/scsi_device/%s/device/block/", name);
    std::string path = dir;
    std::string first = firstEntry(path, blockSelect);
    if (!first.empty()) {
        // Stopping at 250 leaves room for the 5 characters of "/size" within the 255-character
        // limit.
        append(path, first, 250);
    } else {
        // Older kernels nest the entry one level deeper.
        append(path, "/block/", kPathMax - 1);
        first = firstEntry(path, blockSelect);
        if (first.empty())
            return 0;
        append(path, first, kPathMax - 1);
    }
    append(path, "/size", kPathMax - 1);
    return sectors(qroHost::path(path));
}

std::uint64_t get_PciBlockSize(const char* path) {
    // Both forms end up relative to /sys: "../devices/x" gives /sys/devices/../devices/x/size, and
    // "devices/x" gets the same "../" from the second format.
    const char* format = startsWith(path, "../") ? "/sys/devices/%s/size" : "/sys/devices/../%s/size";
    return sectors(hostPath(format, path));
}

std::uint32_t get_DiskType(const char* name) {
    return get_sysfs_uint(hostPath("/sys/class/scsi_device/%s/device/type", name).c_str());
}

char* get_DiskModel(const char* name) {
    return get_sysfs_str(hostPath("/sys/class/scsi_device/%s/device/model", name).c_str());
}

char* get_sas_DiskRev(const char* name) {
    return get_sysfs_str(hostPath("/sys/class/scsi_device/%s/device/rev", name).c_str());
}

char* get_DiskVendor(const char* name) {
    return get_sysfs_str(hostPath("/sys/class/scsi_device/%s/device/vendor", name).c_str());
}

char* get_DiskState(const char* name) {
    return get_sysfs_str(hostPath("/sys/class/scsi_device/%s/device/state", name).c_str());
}

bool is_direct_access_block_device(const char* name) {
    return get_sysfs_shex(hostPath("/sys/class/scsi_device/%s/device/type", name).c_str()) == 0;
}
