#include "common/qroVmwareOSInterface.h"

#include "common/platformCheck.h"
#include "common/qroHardwarePciList.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const MODULE = "QRO_UTILS";

bool writeWholeFile(const std::string& path, const std::string& text) {
    // Made anew: a FIFO left at the path would block an open for writing.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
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
    std::lock_guard<std::mutex> lock(listLock);
    std::string why;
    if (saveHardwarePCIList(why) == 0)
        return 0;
    int error = errno;
    qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "%s", why.c_str());
    errno = error;
    return -1;
}

bool qroVmwareOSInterface::refreshHardwarePCIDetails() {
    std::lock_guard<std::mutex> lock(listLock);
    if (listState == ListNotTried)
        return false;  // the daemon's start saves it first
    if (listState == ListSaved) {
        // Gone, replaced by something that is no file, or garbled since.
        std::string listing;
        if (qroPosixIo::readRegularFile(qroHost::path(hardwarePCIListPath()), qroHost::kMaxCommandOutput, listing) &&
            qroHardwarePciList::holdsFunction(listing))
            return true;
    }
    std::string why;
    if (saveHardwarePCIList(why) != 0) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "No hardware PCI list saved (%s); trying again at the next build.", why.c_str());
        return false;
    }
    qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "Hardware PCI list saved again.");
    return true;
}

int qroVmwareOSInterface::saveHardwarePCIList(std::string& why) {
    const char* const command = "localcli hardware pci list";
    std::string file = qroHost::path(hardwarePCIListPath());
    std::string listing;
    int status = qroHost::run(command, listing);
    listState = ListFailed;
    // A listing without any function's block answered nothing: as failed.
    if (status != 0 || !qroHardwarePciList::holdsFunction(listing)) {
        // No listing is better than a stale or partial one: the look-ups
        // then find nothing instead of wrong ids.
        int error = errno;
        unlink(file.c_str());
        char text[160];
        snprintf(text, sizeof text, "Command %s (status 0x%X): %s",
                 status != 0 ? "failed" : "listed no PCI function", static_cast<unsigned>(status), command);
        why = text;
        errno = error;
        return -1;
    }
    // Written aside and renamed, so that a reader on another thread sees the
    // old list or the new one, never a part.
    std::string written = file + ".new";
    if (!writeWholeFile(written, listing) || rename(written.c_str(), file.c_str()) != 0) {
        int error = errno;
        unlink(written.c_str());
        unlink(file.c_str());
        why = "Unable to save the hardware PCI list in " + file;
        errno = error;
        return -1;
    }
    listState = ListSaved;
    return 0;
}

int qroVmwareOSInterface::Initialize() {
    return 0;
}

void qroVmwareOSInterface::UnInitialize() {
    {
        std::lock_guard<std::mutex> lock(listLock);
        listState = ListNotTried;  // gone on purpose: no build brings it back
    }
    std::string file = qroHost::path(hardwarePCIListPath());
    // Only our own regular file goes; a FIFO here must not hold up the stop.
    const char* why = nullptr;
    int fd = qroPosixIo::openInputFile(file, false, &why);
    if (fd < 0) {
        if (why == qroPosixIo::NOT_REGULAR)
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Hardware PCI list %s %s; left in place.",
                         file.c_str(), why);
        return;
    }
    close(fd);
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
