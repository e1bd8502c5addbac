// The start/stop record of the host manager and the OS boot events it
// implies. Runs on the host manager's thread only.

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/platformCheck.h"
#include "common/qroClock.h"
#include "common/qroHost.h"
#include "common/qroUtils.h"
#include "core/HostRMLog.h"
#include "core/HostResourceManager.h"

namespace {

const char* const CURRENT_START = "current_start";
const char* const LAST_START = "last_start";
const char* const LAST_STOP = "last_stop";

const int EVENT_GRACEFUL_BOOT = 359;
const int EVENT_UNGRACEFUL_BOOT = 360;
const int EVENT_OS_BOOT = 356;
// Before the boot logic decides, the host is given this long after start-up.
const long long BOOT_LOGIC_DELAY_SECONDS = 20;

std::string keyLine(const char* key, long value) {
    return std::string(key) + " " + std::to_string(value) + "\n";
}

// Replaces the record with content: the temporary copy is written, flushed
// to disk and renamed over the record, so a failed write leaves the old
// record whole. A quiet replace (the stop record) logs nothing when it fails.
bool replaceRecord(const std::string& content, bool quiet = false) {
    const std::string record = qroHost::path(HostResourceManager::startStopRecordPath());
    const std::string temp = qroHost::path(HostResourceManager::startStopTempPath());
    // A new file of our own, never one planted there: a link at the path is
    // not followed, and whatever is left there (a crashed run's copy, a
    // planted link) is removed first, not written through.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temp.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0)
        fd = open(temp.c_str(), flags, 0644);
    if (fd < 0) {
        if (!quiet)
            HOSTRM_ERROR("Error opening the qro startup file");
        return false;
    }
    bool written = true;
    size_t done = 0;
    while (written && done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            written = false;
        else
            done += static_cast<size_t>(n);
    }
    if (written && fsync(fd) != 0)
        written = false;
    if (close(fd) != 0)
        written = false;
    if (!written || rename(temp.c_str(), record.c_str()) != 0) {
        if (!quiet)
            HOSTRM_ERROR("Unable to write the qro startup file : %s", strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// The record with every line that contains key replaced by key and value.
bool rewriteRecord(const char* key, long value) {
    std::ifstream in(qroHost::path(HostResourceManager::startStopRecordPath()));
    if (!in.is_open())
        return false;
    std::string content;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(key) != std::string::npos)
            content += keyLine(key, value);
        else
            content += line + "\n";
    }
    if (in.bad())
        return false;
    in.close();
    return replaceRecord(content);
}

bool recordReadable() {
    std::ifstream in(qroHost::path(HostResourceManager::startStopRecordPath()));
    return in.is_open();
}

} // namespace

std::string HostResourceManager::startStopRecordPath() {
    return platformCheck::getStartupFilePath() + "QROStartStop.txt";
}

std::string HostResourceManager::startStopTempPath() {
    return platformCheck::getStartupFilePath() + "QROStartStoptmp.txt";
}

void HostResourceManager::qroStartUpFileOperations(QROOperation op) {
    if (op == QRO_STOP) {
        HOSTRM_DEBUG("During stop");
        replaceRecord(keyLine(LAST_START, currentStartTime) + keyLine(LAST_STOP, now()) +
                      keyLine(CURRENT_START, 0),
                      true);
        return;
    }

    HOSTRM_DEBUG("During start");
    currentStartTime = now();
    long bootTime = currentStartTime - 1;
    struct sysinfo info;
    int rc = sysinfo(&info);
    if (rc == 0) {
        bootTime = currentStartTime - static_cast<long>(info.uptime);
    } else {
        int error = errno;
        HOSTRM_WARNING("Unable to fetch system Up Time - %d, %d : %s", rc, error, strerror(error));
    }
    qroUtils().setSystemCurrentBootTime(bootTime);

    if (!recordReadable()) {
        if (replaceRecord(keyLine(CURRENT_START, currentStartTime) + keyLine(LAST_START, 0) +
                          keyLine(LAST_STOP, 0)))
            HOSTRM_DEBUG("Successful in creating the file");
        return;
    }
    rewriteRecord(CURRENT_START, currentStartTime);
}

long HostResourceManager::readStartupValue(std::string key) {
    HOSTRM_DEBUG("content to match =%s", key.c_str());
    std::ifstream in(qroHost::path(startStopRecordPath()));
    if (!in.is_open()) {
        HOSTRM_ERROR("Error occurred in opening qro startup file");
        return 0;
    }
    HOSTRM_DEBUG("Successful in opening qro startup file");
    std::string word;
    while (in >> word) {
        if (word != key)
            continue;
        std::string next;
        if (!(in >> next))
            break;
        long value = strtol(next.c_str(), nullptr, 10);
        HOSTRM_DEBUG("Found a match %ld", value);
        return value;
    }
    return 0;
}

void HostResourceManager::genOSBootLogic() {
    // A stop cuts the wait short; the boot logic still runs, so that the
    // boot events of this run are not lost.
    {
        std::unique_lock<std::mutex> lock(cmutex);
        cond.wait_for(lock, qroClock::scaledSeconds(BOOT_LOGIC_DELAY_SECONDS), [] { return stopHost.load(); });
    }
    qroUtils utils;
    const long bootTime = utils.getSystemCurrentBootTime();
    const long lastStart = readStartupValue(LAST_START);
    const long lastStop = readStartupValue(LAST_STOP);

    int bootEvent = 0;
    if (lastStart == 0 || lastStart == lastStop) {
        // First run, no usable record, or nothing to tell apart.
    } else if (lastStart < lastStop) {
        if (bootTime <= lastStop) {
            HOSTRM_DEBUG("QRO crashed in current boot so do nothing in point 2");
        } else {
            HOSTRM_DEBUG("In gen OS boot logic.Last shutdown was graceful.");
            bootEvent = EVENT_GRACEFUL_BOOT;
        }
    } else if (bootTime <= lastStart) {
        HOSTRM_DEBUG("QRO crashed in current boot so do nothing in point 3");
    } else {
        HOSTRM_DEBUG("In gen OS boot logic.Last shutdown was not-graceful.");
        bootEvent = EVENT_UNGRACEFUL_BOOT;
    }
    if (bootEvent != 0) {
        for (int id : {bootEvent, EVENT_OS_BOOT})
            raiseEvent(qroEvent(id, "NotApplicable", "Host", false, utils.getTime(),
                                "Not-Available", "QRO"));
    }

    if (recordReadable()) {
        const long currentStart = readStartupValue(CURRENT_START);
        HOSTRM_DEBUG("After sending OS boots events, we can set current_start to last_start "
                     "otherwise it will happen during QRO shutdown. And in case of crash it "
                     "won't happen.");
        if (currentStart != 0)
            rewriteRecord(LAST_START, currentStart);
    }
    utils.synchronizePersistentStorage();
}
