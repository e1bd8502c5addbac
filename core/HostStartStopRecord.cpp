// The start/stop record of the host manager and the OS boot events it
// implies. Runs on the host manager's thread only.

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/platformCheck.h"
#include "common/qroClock.h"
#include "common/qroHost.h"
#include "common/qroPosixIo.h"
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

// Writes all of content at the descriptor's offset. 0, or the errno of the
// write that failed.
int writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Replaces the record with content: the temporary copy is written, flushed
// to disk and renamed over the record, so a failed write leaves the old
// record whole. 0, or the errno of the step that failed; when logged, the
// failure is said here.
int replaceRecord(const std::string& content, bool logged = true) {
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
        const int error = errno;  // the failed open's or unlink's
        if (logged)
            HOSTRM_ERROR("Error opening the qro startup file");
        return error;
    }
    int error = writeAll(fd, content);
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), record.c_str()) != 0)
        error = errno;
    if (error != 0) {
        if (logged)
            HOSTRM_ERROR("Unable to write the qro startup file : %s", strerror(error));
        unlink(temp.c_str());
    }
    return error;
}

// Writes content over the record itself, then cuts what is left of the old
// one: on a full disk the record's own blocks still take the few lines, and a
// write that fails leaves the old record whole; a FIFO there is refused, not
// waited on. 0, or the errno that failed.
int writeRecordInPlace(const std::string& content) {
    const std::string record = qroHost::path(HostResourceManager::startStopRecordPath());
    int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, content);
    if (error == 0 && ftruncate(fd, static_cast<off_t>(content.size())) != 0)
        error = errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// The record's text, read through the safe reader: a FIFO or device in its
// place, or a file far larger than any record, is no record.
bool readRecord(std::string& text) {
    const size_t limit = 64 * 1024;
    return qroPosixIo::readRegularFile(qroHost::path(HostResourceManager::startStopRecordPath()), limit, text);
}

// The record with every line that contains key replaced by key and value.
bool rewriteRecord(const char* key, long value) {
    std::string text;
    if (!readRecord(text))
        return false;
    std::istringstream in(text);
    std::string content;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(key) != std::string::npos)
            content += keyLine(key, value);
        else
            content += line + "\n";
    }
    return replaceRecord(content) == 0;
}

bool recordReadable() {
    std::string text;
    return readRecord(text);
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
        const std::string lines =
            keyLine(LAST_START, currentStartTime) + keyLine(LAST_STOP, now()) + keyLine(CURRENT_START, 0);
        // A clean stop that goes unrecorded reads as an unclean one at the
        // next boot: when the copy cannot be written, the record is.
        int error = replaceRecord(lines, false);
        if (error == 0)
            return;
        HOSTRM_ERROR("Unable to write the qro startup file through %s - %d : %s, writing it in place",
                     startStopTempPath().c_str(), error, strerror(error));
        error = writeRecordInPlace(lines);
        if (error != 0)
            HOSTRM_ERROR("Unable to write the qro startup file in place - %d : %s", error, strerror(error));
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
                          keyLine(LAST_STOP, 0)) == 0)
            HOSTRM_DEBUG("Successful in creating the file");
        return;
    }
    rewriteRecord(CURRENT_START, currentStartTime);
}

long HostResourceManager::readStartupValue(std::string key) {
    HOSTRM_DEBUG("content to match =%s", key.c_str());
    std::string text;
    if (!readRecord(text)) {
        HOSTRM_ERROR("Error occurred in opening qro startup file");
        return 0;
    }
    std::istringstream in(text);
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
