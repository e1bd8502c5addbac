/*
 * Reads links, directory listings and SCSI generic names from sysfs for the storage classes. The
 * link and directory helpers map their path through qroHost::path and report errno through a
 * pointer that may be null. The generic-name lookup passes what it finds through the name check
 * before returning it.
 */
#include "storage/controller/qroStorageSysfs.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"
#include "common/sysfs.h"
#include "storage/scsi/qroScsiSysfs.h"

bool qroIsScsiGenericName(const std::string& name) {
    // Allows "sg" plus one to ten digits: "sg3" passes, "sg" and "sda" do not.
    if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "sg") != 0)
        return false;
    for (size_t i = 2; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::string qroScsiGenericNode(const std::string& scsiLink, const char* module) {
    char* found = get_ScsiGeneric(scsiLink.c_str());
    if (!found)
        return "";
    std::string name = found;
    free(found);
    if (qroIsScsiGenericName(name))
        return name;
    qrolog::line(qrolog::Level::Warning, module, __LINE__, "%s: Ignoring SCSI generic entry [%.64s].",
                 scsiLink.c_str(), name.c_str());
    return "";
}

bool qroReadStorageLink(const std::string& hostPath, std::string& target, int* error) {
    char buffer[256];
    // readlink adds no terminator, so the length comes from n; a target longer than 255 bytes is
    // cut without an error.
    const ssize_t n = readlink(qroHost::path(hostPath).c_str(), buffer, sizeof buffer - 1);
    if (n < 0) {
        if (error)
            *error = errno;
        return false;
    }
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

int qroListStorageDir(const std::string& hostDir, std::vector<std::string>& names, int* error) {
    struct dirent** list = nullptr;
    const int count = scandir(qroHost::path(hostDir).c_str(), &list, file_select, alphasort);
    if (count < 0) {
        if (error)
            *error = errno;
        return -1;
    }
    // Names are appended; whatever the caller's vector already held stays in front.
    for (int i = 0; i < count; ++i)
        names.emplace_back(list[i]->d_name);
    qroPosixIo::freeDirList(list, count);
    return count;
}
