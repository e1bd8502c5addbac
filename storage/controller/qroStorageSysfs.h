#pragma once
// Small sysfs helpers of the storage classes: attribute paths cut to the
// 255 characters of the platform's path buffers, and the SCSI generic node
// of a SCSI device entry, accepted only in its kernel form.

#include <string>

// base (a host path such as a port's SCSI host entry) followed by suffix.
inline std::string qroStorageSysfsPath(const std::string& base, const char* suffix) {
    const size_t limit = 255;
    std::string path = base.substr(0, limit);
    path.append(std::string(suffix), 0, limit - path.size());
    return path;
}

// "sg" and decimal digits only: a name from a sysfs listing is never
// opened as anything but a SCSI generic node.
bool qroIsScsiGenericName(const std::string& name);

// The node name ("sg3") of the entry's SCSI generic device; "" when sysfs
// names none or names one that is not a SCSI generic node (logged).
std::string qroScsiGenericNode(const std::string& scsiLink, const char* module);

#include <vector>

// Target of the link at a host path (at most 255 bytes); false with errno
// in *error when it cannot be read.
bool qroReadStorageLink(const std::string& hostPath, std::string& target, int* error);

// Entry names of a host directory but "." and "..", in byte order; the
// count (0 for an empty directory), or -1 with errno in *error when the
// directory cannot be listed.
int qroListStorageDir(const std::string& hostDir, std::vector<std::string>& names, int* error);
