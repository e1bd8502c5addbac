#include "common/qroVmwareOSInterface.h"

#include "common/platformCheck.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const MODULE = "QRO_UTILS";

bool writeWholeFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

} // namespace

qroVmwareOSInterface* qroVmwareOSInterface::objInstance = nullptr;

qroVmwareOSInterface* qroVmwareOSInterface::getInstance() {
    // The first call is made while the library loads, before any thread runs.
    if (!objInstance)
        objInstance = new qroVmwareOSInterface();
    return objInstance;
}

std::string qroVmwareOSInterface::hardwarePCIListPath() {
    return platformCheck::getDirectoryPath() + "/tmp/qro_hwlist.txt";
}

int qroVmwareOSInterface::populateHardwarePCIDetails() {
    const char* const command = "localcli hardware pci list";
    std::string file = qroHost::path(hardwarePCIListPath());
    std::string listing;
    int status = qroHost::run(command, listing);
    if (status != 0) {
        // No listing is better than a stale or partial one: the look-ups
        // then find nothing instead of wrong ids.
        int error = errno;
        unlink(file.c_str());
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Command failed (status 0x%X): %s",
                     static_cast<unsigned>(status), command);
        errno = error;
        return -1;
    }
    if (!writeWholeFile(file, listing)) {
        int error = errno;
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Unable to save the hardware PCI list in %s",
                     file.c_str());
        errno = error;
        return -1;
    }
    return 0;
}

int qroVmwareOSInterface::Initialize() {
    return 0;
}

void qroVmwareOSInterface::UnInitialize() {
    std::string file = qroHost::path(hardwarePCIListPath());
    FILE* list = fopen(file.c_str(), "r");
    if (!list)
        return;
    fclose(list);
    remove(file.c_str());
}

std::map<std::string, std::string> qroVmwareOSInterface::getPciIdInfo(std::string) {
    return {};
}

bool qroVmwareOSInterface::isExecuteCommandSuccessful(int) {
    return false;
}

bool qroVmwareOSInterface::executeCommandAndFetchOutput(std::string, std::vector<std::string>&) {
    return false;
}
