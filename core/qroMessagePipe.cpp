/*
 * Exchanges fixed 4096-byte packets between processes through FIFOs, and builds and decodes those
 * packets. A request is filled by qroBuildRequest() and its text measured by
 * qroPayloadTextLength(); the answer is made by qroBuildReply() and decoded by qroReplyStatus().
 * Each transfer opens the FIFO, moves one packet and closes it again, so no descriptor outlives a
 * call. The plain read and write block until the other end is opened, whereas the bounded write
 * polls against deadlines. getEventType() is independent of the pipes.
 */
#include "core/qroMessagePipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <thread>

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "QRO_MSGINFRA";

// A macro, not a function, so that __LINE__ is the line of the call.
#define PIPE_DEBUG(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

// Only the FIFO's owner may write events into it (any local user could
// otherwise inject events that reach the RMC).
constexpr mode_t PIPE_MODE = 0600;

} // namespace

bool qroCreatePipe(const char* path) {
    if (mkfifo(path, PIPE_MODE) == 0) {
        PIPE_DEBUG("Creation of Pipe %s is successfull.", path);
        return true;
    }
    // Logging may overwrite errno, so it is saved first and put back afterwards.
    const int error = errno;  // for the caller's message
    PIPE_DEBUG("Creation of Pipe %s failed.", path);
    errno = error;
    return false;
}

bool qroReadPipe(const char* path, _QRO_MESSAGE_PACKET* packet) {
    int readFd = open(path, O_RDONLY);
    PIPE_DEBUG("readFd = %d.\n", readFd);
    if (readFd < 0) {
        PIPE_DEBUG("qroReadPipe:Open of %s failed while reading.", path);
        return false;
    }
    ssize_t n;
    do {
        // A signal that arrives before any data has moved gives EINTR, and the read is repeated.
        n = read(readFd, packet, sizeof *packet);
    } while (n < 0 && errno == EINTR);
    close(readFd);
    return n >= 0;
}

bool qroWritePipe(const char* path, _QRO_MESSAGE_PACKET* packet) {
    int writeFd = open(path, O_WRONLY);
    PIPE_DEBUG("writeFd = %d.\n", writeFd);
    if (writeFd < 0) {
        PIPE_DEBUG("qroWritePipe: Open of %s failed while writing.", path);
        return false;
    }
    ssize_t n;
    do {
        n = write(writeFd, packet, sizeof *packet);
    } while (n < 0 && errno == EINTR);
    PIPE_DEBUG("%d bytes written on pipe =%s", static_cast<int>(n), path);
    close(writeFd);
    // Both -1 and a short count differ from 4096, so either gives false.
    return n == static_cast<ssize_t>(sizeof *packet);
}

bool qroWritePipeBounded(const char* path, const _QRO_MESSAGE_PACKET* packet,
                         std::chrono::milliseconds patience) {
    // Each phase gets the full patience: with 500 ms, a late reader followed by a full pipe can
    // take about 1000 ms.
    return qroWritePipeBounded(path, packet, patience, patience, nullptr);
}

bool qroWritePipeBounded(const char* path, const _QRO_MESSAGE_PACKET* packet, std::chrono::milliseconds openPatience,
                         std::chrono::milliseconds fullPatience, std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const auto pause = std::chrono::milliseconds(2);
    // Sleeps 2 ms and allows another try, or refuses once the deadline has passed. The clock is
    // read before the sleep, so a wait can overrun slightly; with zero patience the first try is
    // the only one.
    auto patientUntil = [&](std::chrono::steady_clock::time_point deadline) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        return true;
    };
    const auto openDeadline = std::chrono::steady_clock::now() + openPatience;
    int writeFd;
    for (;;) {
        // O_NONBLOCK stays on the descriptor, so the write below gets EAGAIN from a full pipe
        // instead of blocking.
        writeFd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        // ENXIO: nobody has the FIFO open for reading yet.
        if (writeFd >= 0 || (errno != ENXIO && errno != EINTR) || !patientUntil(openDeadline))
            break;
    }
    PIPE_DEBUG("writeFd = %d.\n", writeFd);
    if (writeFd < 0) {
        int error = errno;
        PIPE_DEBUG("qroWritePipe: Open of %s failed while writing.", path);
        // ENXIO gets here only after the open patience is used up; ENOENT is not retried and is
        // reported at once.
        if (error == ENXIO)
            return fail("the daemon is not running (nobody reads the FIFO)");
        if (error == ENOENT)
            return fail("the daemon is not running (no such FIFO)");
        return fail(strerror(error));
    }
    struct stat st;
    // A regular file would open successfully too. Checking the descriptor instead of the path
    // ensures that what was checked is what gets written.
    if (fstat(writeFd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        PIPE_DEBUG("qroWritePipe: %s is not a FIFO.", path);
        close(writeFd);
        return fail("not a FIFO");
    }
    // Counted from here, so time spent waiting for a reader is not taken from the wait on a full
    // pipe.
    const auto fullDeadline = std::chrono::steady_clock::now() + fullPatience;
    ssize_t n;
    for (;;) {
        n = write(writeFd, packet, sizeof *packet);
        // A full pipe takes nothing of a PIPE_BUF-sized write; try again.
        if (n >= 0 || (errno != EAGAIN && errno != EINTR) || !patientUntil(fullDeadline))
            break;
    }
    // Kept before the log line and close(), since either may change errno.
    int error = errno;
    PIPE_DEBUG("%d bytes written on pipe =%s", static_cast<int>(n), path);
    close(writeFd);
    if (n == static_cast<ssize_t>(sizeof *packet))
        return true;
    if (n >= 0)
        return fail("short write of " + std::to_string(n) + " bytes");
    if (error == EAGAIN)
        return fail("still full after " + std::to_string(fullPatience.count()) + " ms");
    return fail(strerror(error));
}

int getEventType(int id) {
    struct Class {
        int type;
        std::initializer_list<int> ids;
    };
    // Ids are listed singly because neighbours can differ in class: 1390 is 3, 1391 is 4, and 682
    // is in no list and gives -1. The first match wins, so an id belongs in one list only.
    static const Class classes[] = {
        {1, {708}},
        {2, {356, 359, 360, 434, 435}},
        {3, {678, 680, 1384, 1390}},
        {4, {383, 384, 385, 386, 388, 390, 1391}},
        {5, {397, 398, 538, 539, 540, 681, 683, 1179, 1180, 1181, 1182, 1183, 1385, 1387, 1388}},
        {6, {835, 836, 837}},
    };
    for (const Class& c : classes)
        for (int member : c.ids)
            if (member == id)
                return c.type;
    return -1;
}

bool qroBuildRequest(_QRO_MESSAGE_PACKET* packet, uint16_t messageCode, int32_t clientPID,
                     const char* text, std::size_t length) {
    // Cleared before the length check, so a refused text leaves a zeroed packet. The zeroes also
    // terminate the text: the longest, 4078 bytes, leaves the last payload byte untouched.
    std::memset(packet, 0, sizeof *packet);
    if (length > QRO_MAX_PAYLOAD_TEXT)
        return false;
    packet->header.headerSize = QRO_HEADER_SIZE;
    packet->header.messageCode = messageCode;
    packet->header.payloadLength = static_cast<uint32_t>(length);
    packet->clientPID = clientPID;
    // Skipped for length 0, so text may then be null.
    if (length)
        std::memcpy(packet->payload, text, length);
    return true;
}

void qroBuildReply(_QRO_MESSAGE_PACKET* packet, uint64_t status) {
    std::memset(packet, 0, sizeof *packet);
    packet->header.headerSize = QRO_HEADER_SIZE;
    packet->header.messageCode = QRO_MSG_REPLY;
    packet->header.payloadLength = QRO_REPLY_PAYLOAD_LENGTH;
    // The payload starts at byte 17, which is not aligned for a uint64_t, so the status is copied
    // bytewise, in the machine's own byte order.
    std::memcpy(packet->payload, &status, sizeof status);
}

uint64_t qroReplyStatus(const _QRO_MESSAGE_PACKET* packet) {
    uint64_t status;
    std::memcpy(&status, packet->payload, sizeof status);
    return status;
}

std::size_t qroPayloadTextLength(const _QRO_MESSAGE_PACKET* packet) {
    // The header's payloadLength is not consulted; a payload without a zero byte gives 4079.
    return strnlen(packet->payload, sizeof packet->payload);
}

void qroClientPipeName(char* buf, std::size_t size, int clientPID) {
    // The prefix has 18 characters and an int at most 11, so 30 bytes with the terminator suffice;
    // snprintf would cut the name in a smaller buffer.
    snprintf(buf, size, "%s%d", QRO_CLIENT_PIPE_PREFIX, clientPID);
}
