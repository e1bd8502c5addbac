#include "cli/qroTestEventRequest.h"
#include "common/qroJson.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <sstream>

#include <json/json.h>

#include "common/qroClock.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"

char clientPipePath[QRO_CLIENT_PIPE_PATH_SIZE] = "";

namespace {

// The reply FIFO's full path, kept for removal from a signal handler: set
// once before the FIFO is made, never changed afterwards.
char replyPipeFullPath[4096] = "";
volatile sig_atomic_t replyPipeKnown = 0;

// A full request FIFO (many clients at once) gets this long to drain.
constexpr long long REQUEST_FIFO_FULL_PATIENCE_SECONDS = 5;

const char* const MODULE = "QRO_CLI";

// Event 708 asks every resource manager whether it runs; the daemon may take
// about a minute to answer it, more when other requests are queued ahead.
constexpr long long REPLY_WAIT_SECONDS = 120;

// Members every event document must carry (presence only).
const char* const REQUIRED_MEMBERS[] = {
    "EventTime", "HostName", "ID", "IPv4Addresses", "OSType", "OSVersion", "Source",
};

void printInvalidFormat(const std::string& errors) {
    fputs("qroCli: Unable to send TEST EVENT due to invalid format of json string.", stdout);
    fputs("\n", stdout);
    fputs("Error: ", stdout);
    fputs(errors.c_str(), stdout);
    fputs("\n", stdout);
}

void printIncomplete() {
    fputs("qroCli: Unable to send TEST EVENT as json string is incomplete.", stdout);
    fputs("\n", stdout);
}

// A regular file only (a FIFO would block, a device never end), read to
// at most one byte past the limit so that an oversized one is recognised
// without reading it all.
bool readJsonFile(const std::string& path, std::string& content, std::string& why) {
    const char* reason = nullptr;
    int fd = qroPosixIo::openInputFile(path, false, &reason);
    if (fd < 0) {
        const int error = errno;  // the open's, when it failed
        why = reason == qroPosixIo::CANNOT_OPEN ? strerror(error) : reason;
        return false;
    }
    char buf[QRO_MAX_PAYLOAD_TEXT + 1];
    std::size_t have = 0;
    for (;;) {
        ssize_t n = qroPosixIo::readRetry(fd, buf + have, sizeof buf - have);
        if (n < 0) {
            why = strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0 || (have += static_cast<std::size_t>(n)) == sizeof buf)
            break;
    }
    close(fd);
    content.assign(buf, have);
    return true;
}

// Waits until a whole reply packet has arrived on the FIFO or the deadline
// has passed. The descriptor is opened read-write, so it never sees an end
// of file and a writer that leaves without a packet only costs the wait.
bool awaitReply(int replyFd, _QRO_MESSAGE_PACKET* reply, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    char* into = reinterpret_cast<char*>(reply);
    std::size_t have = 0;
    while (have < sizeof *reply) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{replyFd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        ssize_t n = read(replyFd, into + have, sizeof *reply - have);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            have += static_cast<std::size_t>(n);
    }
    return true;
}

// A reply FIFO of our name may be left by a crashed run with our process id
// or by an earlier request of this run; anything but a FIFO is left alone
// (and its creation then fails).
void removeStalePipe(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISFIFO(st.st_mode))
        unlink(path);
}

// One exchange over an already created reply FIFO.
int exchange(uint16_t messageCode, const std::string& payload, const std::string& replyPath, uint32_t* replyStatus) {
    int replyFd = open(replyPath.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (replyFd < 0) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Open of %s failed: %s.", replyPath.c_str(),
                     strerror(errno));
        return -1;
    }
    std::unique_ptr<_QRO_MESSAGE_PACKET> request(new (std::nothrow) _QRO_MESSAGE_PACKET);
    if (!request) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "malloc for msgToServer failed.");
        close(replyFd);
        return -1;
    }
    // Payload sizes were checked by the caller; an event-id text is short.
    qroBuildRequest(request.get(), messageCode, static_cast<int32_t>(getpid()), payload.data(), payload.size());
    // The running daemon keeps its FIFO open, so a FIFO without a reader
    // means no daemon: fail at once rather than wait for one.
    // A full one (many clients at once) is retried for a few seconds.
    // The FIFO is named as opened, under the host root.
    const std::string serverPath = qroHost::path(QRO_SERVER_PIPE);
    std::string why;
    if (!qroWritePipeBounded(serverPath.c_str(), request.get(), std::chrono::milliseconds(0),
                             qroClock::scaledSeconds(REQUEST_FIFO_FULL_PATIENCE_SECONDS), &why)) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Write to %s failed: %s.", serverPath.c_str(),
                     why.c_str());
        close(replyFd);
        return -1;
    }
    std::unique_ptr<_QRO_MESSAGE_PACKET> reply(new (std::nothrow) _QRO_MESSAGE_PACKET());
    if (!reply) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "malloc for respFromServer failed.");
        close(replyFd);
        return -1;
    }
    const auto patience = qroClock::scaledSeconds(REPLY_WAIT_SECONDS);
    bool answered = awaitReply(replyFd, reply.get(), patience);
    close(replyFd);
    if (!answered) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                     "No reply on %s: the daemon did not answer within %.1f seconds.", replyPath.c_str(),
                     static_cast<double>(patience.count()) / 1000);
        return -1;
    }
    const uint32_t status = static_cast<uint32_t>(qroReplyStatus(reply.get()));
    if (replyStatus)
        *replyStatus = status;
    switch (status) {
    case QRO_STATUS_DELIVERED:
        fputs("qroCli: Test Event sent to RMC. Please check logs for details.\n", stdout);
        break;
    case QRO_STATUS_NOT_DELIVERED:
        fputs("qroCli: Test Event couldn't be sent to RMC. Please check logs for details.\n", stdout);
        break;
    case QRO_STATUS_MISSING_PROPERTIES:
        fputs("qroCli: Test Event not sent to RMC due to missing json properties.\n", stdout);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

bool validateTestEventJson(const std::string& text) {
    Json::Value root;
    std::string errors;
    bool parsed = qroJson::parse(text, root, errors);
    if (!parsed || !root.isObject() || root.size() <= 1) {
        printInvalidFormat(errors);
        return false;
    }
    for (const char* name : REQUIRED_MEMBERS) {
        if (!root.isMember(name)) {
            printIncomplete();
            return false;
        }
    }
    const Json::Value& id = root["ID"];
    if (!id.isUInt64()) {
        printInvalidFormat("");
        return false;
    }
    const Json::UInt64 value = id.asUInt64();
    switch (value > static_cast<Json::UInt64>(INT_MAX) ? -1 : getEventType(static_cast<int>(value))) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
        return true;
    case 3:
    case 4:
        // Ethernet and Fibre Channel events name the adapter's location.
        if (!root.isMember("PhysicalLocation")) {
            fputs("qroCli: Unable to send TEST EVENT as json string is incomplete.PhysicalLocation is missing.\n",
                  stdout);
            return false;
        }
        return true;
    default:
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Packet/file content is not validated for eventID.\n");
        return true;
    }
}

int sendTestEventRequest(int kind, const std::string& argument, uint32_t* replyStatus) {
    std::string payload;
    uint16_t messageCode;
    switch (kind) {
    case QRO_REQUEST_JSON_PACKET:
        if (argument.size() > QRO_MAX_PAYLOAD_TEXT) {
            fputs("qroCli: Json Packet is too big to process.\n", stdout);
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "Json Packet is too big to process: %zu bytes, at most %d.", argument.size(),
                         static_cast<int>(QRO_MAX_PAYLOAD_TEXT));
            return -1;
        }
        if (!validateTestEventJson(argument))
            return -2;
        payload = argument;
        messageCode = QRO_MSG_JSON_PACKET;
        break;
    case QRO_REQUEST_EVENT_ID:
        payload = argument;
        messageCode = QRO_MSG_EVENT_ID;
        break;
    case QRO_REQUEST_JSON_FILE: {
        std::string why;
        if (!readJsonFile(argument, payload, why)) {
            fputs("qroCli: Open of JSON input File ", stdout);
            fputs(argument.c_str(), stdout);
            fputs(" failed.\n", stdout);
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Open of JSON input File %s failed: %s.",
                         argument.c_str(), why.c_str());
            return -1;
        }
        if (payload.size() > QRO_MAX_PAYLOAD_TEXT) {
            fputs("qroCli: Json File is too big to process.\n", stdout);
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "Json File %s is too big to process: over %d bytes.", argument.c_str(),
                         static_cast<int>(QRO_MAX_PAYLOAD_TEXT));
            return -1;
        }
        if (!validateTestEventJson(payload))
            return -2;
        messageCode = QRO_MSG_JSON_FILE;
        break;
    }
    default:
        return -2;
    }
    if (payload.size() > QRO_MAX_PAYLOAD_TEXT) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Request of %zu bytes is too big to send, at most %d.",
                     payload.size(), static_cast<int>(QRO_MAX_PAYLOAD_TEXT));
        return -1;
    }

    qroClientPipeName(clientPipePath, sizeof clientPipePath, static_cast<int>(getpid()));
    const std::string replyPath = qroHost::path(clientPipePath);
    if (!replyPipeKnown && replyPath.size() < sizeof replyPipeFullPath) {
        memcpy(replyPipeFullPath, replyPath.c_str(), replyPath.size() + 1);
        replyPipeKnown = 1;
    }
    removeStalePipe(replyPath.c_str());
    if (!qroCreatePipe(replyPath.c_str())) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "%s creation failed: %s.", replyPath.c_str(),
                     strerror(errno));
        return -1;
    }
    return exchange(messageCode, payload, replyPath, replyStatus);
}

void removeClientPipe() {
    if (clientPipePath[0] != '\0')
        removeStalePipe(qroHost::path(clientPipePath).c_str());
}

void removeClientPipeNow() {
    if (replyPipeKnown)
        removeStalePipe(replyPipeFullPath);
}
