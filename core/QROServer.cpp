#include "core/QROServer.h"
#include "common/qroJson.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <json/json.h>

#include "adapters/fc/FCResourceManager.h"
#include "adapters/nic/NICResourceManager.h"
#include "common/Logger.h"
#include "common/qroLogLine.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "core/HostResourceManager.h"
#include "core/IPMIUtils.h"
#include "core/qroEvent.h"
#include "core/qroEventHandler.h"
#include "core/qroFactory.h"
#include "core/qroJsonAggregator.h"
#include "core/qroMessagePipe.h"
#include "core/qroResourceManager.h"
#include "core/qroThreadEnd.h"
#include "nvme/NVMeResourceManager.h"
#include "storage/sas/SASResourceManager.h"

pthread_t QROServer::thread;
std::atomic<int> serStopPipeFd[2] = {{-1}, {-1}};
std::atomic<int> fd{-1};

namespace {

const char* const MODULE = "QRO_SERVER";
const char* const NO_LOCATION = "FFFFFFFFFFFFFFFF";
const char* const CLI_SOURCE = "QRO-CLI";

// A client that created its reply FIFO but never reads it must not hold up
// the server (or its stop): it has about a second to open its end.
constexpr long long REPLY_PATIENCE_SECONDS = 1;

// The kinds listed in the system's own test event, in this order.
constexpr int TEST_EVENT_KINDS[] = {1, 2, 3, 0, 4};

// Guards the server's start-up against a stop that comes before the stop
// pipe exists, so that the stop can always join the thread it started.
std::mutex lifecycleMutex;
bool threadCreated = false;
bool stopRequested = false;

qroThreadEnd& serverEnd() {
    static qroThreadEnd* end = new qroThreadEnd(); // never destroyed: a thread left behind may end during exit
    return *end;
}

#define SERVER_ERROR(...) qrolog::line(qrolog::Level::Error, MODULE, __LINE__, __VA_ARGS__)
#define SERVER_WARNING(...) qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, __VA_ARGS__)
#define SERVER_INFO(...) qrolog::line(qrolog::Level::Info, MODULE, __LINE__, __VA_ARGS__)
#define SERVER_DEBUG(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)

void closeStopPipe() {
    for (std::atomic<int>& end : serStopPipeFd) {
        int d = end.exchange(-1);
        if (d >= 0)
            close(d);
    }
}

// Opens the request FIFO without blocking; only a FIFO of our own user is
// served, so that nobody can slip a file or a FIFO of theirs in its place.
// identity gets its device and inode.
int openRequestPipe(const std::string& path, struct stat& identity) {
    int d = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) {
        // A link or a directory in the pipe's place is worth an operator's look.
        int error = errno;
        SERVER_WARNING("Open of pipe %s failed: %s", path.c_str(), strerror(error));
        return -1;
    }
    struct stat st;
    if (fstat(d, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
        SERVER_ERROR("Refusing pipe %s: not a FIFO owned by this user.", path.c_str());
        close(d);
        return -1;
    }
    // A FIFO left behind by an older build may still be open to everyone.
    if (st.st_mode & 077)
        fchmod(d, 0600);
    identity = st;
    return d;
}

// Removes the request FIFO only when the path still names the one served.
void removeRequestPipe(const std::string& path, const struct stat& served) {
    struct stat now;
    if (lstat(path.c_str(), &now) != 0)
        return;
    if (now.st_dev != served.st_dev || now.st_ino != served.st_ino) {
        SERVER_WARNING("Leaving %s in place: it is no longer the pipe this server served.", path.c_str());
        return;
    }
    unlink(path.c_str());
}

// Whether the descriptor is readable now.
bool readableNow(int d) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(d, &readable);
    struct timeval none = {0, 0};
    return select(d + 1, &readable, nullptr, nullptr, &none) == 1;
}

// A select that keeps failing (not for a signal) is retried this much later.
constexpr std::chrono::milliseconds SELECT_BACKOFF(100);

// Forwards a JSON event written by the client; returns the RMC's result.
int sendJsonTestEvent(const std::string& text) {
    CPlusPlusLogging::Logger::getInstance()->info(text, MODULE, __LINE__);
    Json::Value root;
    std::string errors;
    bool parsed = qroJson::parse(text, root, errors);
    if (parsed && root.isObject() && root.size() > 1) {
        root["Source"] = CLI_SOURCE;
    } else {
        SERVER_DEBUG("Json packets are invalid");
        SERVER_DEBUG("Error: %s", errors.c_str());
    }
    std::string event = qroJsonAggregator::writeSingleLine(root);
    CPlusPlusLogging::Logger::getInstance()->info(event, MODULE, __LINE__);
    return qroEventHandler::sendEventToRMC(event);
}

void serveRequest(int requestFd) {
    SERVER_DEBUG("Descriptor %d is ready.\n", requestFd);
    std::unique_ptr<_QRO_MESSAGE_PACKET, decltype(&free)> msgFromClient(
        static_cast<_QRO_MESSAGE_PACKET*>(calloc(1, sizeof(_QRO_MESSAGE_PACKET))), &free);
    if (!msgFromClient) {
        SERVER_DEBUG("malloc failed.");
        return;
    }
    ssize_t n = read(requestFd, msgFromClient.get(), sizeof(_QRO_MESSAGE_PACKET));
    if (n < 0) {
        // Another pass will see what is left; one bad read must not end
        // the daemon.
        if (errno != EAGAIN && errno != EINTR)
            SERVER_ERROR("recv failed: %s", strerror(errno));
        return;
    }
    SERVER_DEBUG("done reading (%zu bytes)\n", static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof(_QRO_MESSAGE_PACKET)) {
        SERVER_WARNING("Discarding a short request of %zd bytes.", n);
        return;
    }
    std::string text(msgFromClient->payload, qroPayloadTextLength(msgFromClient.get()));
    int clientPID = msgFromClient->clientPID;
    uint16_t code = msgFromClient->header.messageCode;
    SERVER_DEBUG("msgFromClient->header.messageCode = %d", code);
    SERVER_DEBUG("msgFromClient->payload = %s", text.c_str());
    SERVER_DEBUG("msgFromClient->clientPID = %d", clientPID);
    int status = code == QRO_MSG_EVENT_ID ? sendTestEventWithEventId(text) : sendJsonTestEvent(text);
    SERVER_DEBUG("Request of client %d answered with status %d", clientPID, status);
    sendResponseToClient(clientPID, status);
}

} // namespace

void QROServer::initializeQROServer() {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    stopRequested = false;
    serverEnd().mark(false);
    threadCreated = pthread_create(&QROServer::thread, nullptr, startTestEventServer, nullptr) == 0;
    if (!threadCreated)
        SERVER_DEBUG("Unable to spawn a thread to handle event.");
}

bool QROServer::stopQROServer() {
    SERVER_INFO("Stopping QRO Server.");
    bool joinable;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex);
        stopRequested = true;
        joinable = threadCreated;
        bool sent = false;
        for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
            int w = serStopPipeFd[1].load();
            if (w < 0) {
                SERVER_ERROR("Invalid file descriptor");
                break;
            }
            ssize_t r = write(w, "S", 1);
            sent = r == 1;
            if (!sent)
                SERVER_ERROR("Unable to write to pipe fd, result: %d, Error: %s", static_cast<int>(r),
                             strerror(errno));
        }
        if (!sent && serStopPipeFd[1].load() >= 0) {
            SERVER_ERROR("Unable to write to pipe fd");
            return !joinable;
        }
        threadCreated = false;
    }
    SERVER_DEBUG("For QRO Server to stop, write on serStopPipeFd.");
    const auto limit = qroResourceManager::stopWaitLimit();
    if (joinable && !serverEnd().joinBy(QROServer::thread, std::chrono::steady_clock::now() + limit)) {
        SERVER_ERROR("The test-event server thread has not ended %lld ms after the stop; it is left behind.",
                     static_cast<long long>(limit.count()));
        return false;
    }
    SERVER_INFO("Signalled for stop");
    return true;
}

void* startTestEventServer(void*) {
    qroThreadEnd::Mark mark{serverEnd()};
    // A client that leaves before its reply must give EPIPE here, not a
    // SIGPIPE that the daemon would take for a stop request.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    SERVER_DEBUG("QRO Server Thread started.");
    const std::string path = qroHost::path(QRO_SERVER_PIPE);
    qroCreatePipe(path.c_str());
    struct stat served;
    int requestFd = openRequestPipe(path, served);
    if (requestFd < 0)
        return nullptr;
    if (requestFd >= FD_SETSIZE) {
        SERVER_ERROR("Request pipe descriptor %d out of range for select", requestFd);
        close(requestFd);
        removeRequestPipe(path, served);
        return nullptr;
    }
    fd = requestFd;
    SERVER_DEBUG("fd in read= %d .\n", requestFd);
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            SERVER_ERROR("Unable to open a pipe for serStopPipeFd file descriptor");
            return nullptr;
        }
        serStopPipeFd[0] = ends[0];
        serStopPipeFd[1] = ends[1];
        // A stop that came while we were starting found no pipe to write.
        if (stopRequested) {
            ssize_t ignored = write(ends[1], "S", 1);
            (void)ignored;
        }
    }
    const int stopFd = serStopPipeFd[0].load();
    if (stopFd >= FD_SETSIZE)
        SERVER_ERROR("Stop pipe descriptor %d out of range for select", stopFd);
    for (bool stopping = stopFd >= FD_SETSIZE; !stopping;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(requestFd, &readable);
        FD_SET(stopFd, &readable);
        int n = select(std::max(requestFd, stopFd) + 1, &readable, nullptr, nullptr, nullptr);
        SERVER_DEBUG("value of n = %d", n);
        if (n < 0) {
            if (errno != EINTR) {
                SERVER_ERROR("select on the request pipe failed: %s", strerror(errno));
                qroClock::sleepFor(SELECT_BACKOFF);
            }
            continue;
        }
        // The request in hand is served; a stop then ends serving, however
        // many requests are still queued.
        if (FD_ISSET(requestFd, &readable))
            serveRequest(requestFd);
        stopping = FD_ISSET(stopFd, &readable) || readableNow(stopFd);
    }
    fd = -1;
    close(requestFd);
    {
        // The stopper writes under this lock: never close under its pen.
        std::lock_guard<std::mutex> lock(lifecycleMutex);
        closeStopPipe();
    }
    removeRequestPipe(path, served);
    return nullptr;
}

int sendTestEventWithEventId(const std::string& text) {
    std::string idText = text;
    std::string location = NO_LOCATION;
    std::string::size_type blank = text.find(' ');
    if (blank != std::string::npos) {
        idText = text.substr(0, blank);
        location = text.substr(blank + 1);
    }
    long value = strtol(idText.c_str(), nullptr, 10);
    // A number beyond int must not wrap round into a known id.
    int id = (value < INT_MIN || value > INT_MAX) ? 0 : static_cast<int>(value);
    int type = getEventType(id);

    NICResourceManager nic;
    FCResourceManager fc;
    NVMeResourceManager nvme;
    HostResourceManager host;
    SASResourceManager sas;
    // What the manager's event met on the way: held back before the first
    // push, refused or unanswered by the RMC, or accepted.
    qroEventOutcome outcome;
    switch (type) {
    case 1:
        generateTestEvent(id);
        break;
    case 2:
        host.generateTestEvent(id);
        break;
    case 3:
        nic.generateTestEvent(id, location);
        break;
    case 4:
        fc.generateTestEvent(id, location);
        break;
    case 5:
        SASResourceManager::generateTestEvent(id, location, false);
        break;
    case 6:
        NVMeResourceManager::generateTestEvent(id, location, false);
        break;
    default:
        fputs("Invalid eventId.\n", stdout);
        fflush(stdout);
        return QRO_STATUS_NOT_DELIVERED;
    }
    if (outcome.status() != 0)
        SERVER_WARNING("Test event %d did not reach the RMC (%s).", id,
                       outcome.raised() == 0 ? "no event was raised" : "held back or not accepted");
    return outcome.status() == 0 ? QRO_STATUS_DELIVERED : QRO_STATUS_NOT_DELIVERED;
}

void generateTestEvent(int id) {
    Json::Value data(Json::objectValue);
    data["EnabledResourceType"] = Json::Value(Json::arrayValue);
    data["OperationalResourceType"] = Json::Value(Json::arrayValue);
    qroFactory factory;
    for (int kind : TEST_EVENT_KINDS) {
        if (!qroConfig::getInstance()->isResourceEnabled(kind))
            continue;
        const std::string& name = qroModuleNameMap.at(static_cast<MODULE_NAME>(kind));
        data["EnabledResourceType"].append(name);
        qroResourceManager* rm = factory.createInstance(kind);
        if (rm && rm->isRunning())
            data["OperationalResourceType"].append(name);
    }
    data["EventInfo"] = "QRO Test Event";
    data["Type"] = "Test Event";
    qroEvent event(id, "TESTEVENT", false, qroUtils().getTime(), data, CLI_SOURCE);
    qroEventHandler().generateEvent(event);
}

void sendResponseToClient(int clientPID, int status) {
    char name[QRO_CLIENT_PIPE_PATH_SIZE];
    qroClientPipeName(name, sizeof name, clientPID);
    SERVER_DEBUG("Writing to the response named pipe.");
    _QRO_MESSAGE_PACKET reply;
    qroBuildReply(&reply, static_cast<uint64_t>(status));
    qroWritePipeBounded(qroHost::path(name).c_str(), &reply, qroClock::scaledSeconds(REPLY_PATIENCE_SECONDS));
}

bool jsonValidate(const std::string& text) {
    Json::Value root;
    std::string errors;
    if (qroJson::parse(text, root, errors) && root.isObject() && root.size() > 1)
        return true;
    SERVER_DEBUG("qroServer:Json packets are invalid");
    SERVER_DEBUG("Error: %s", errors.c_str());
    return false;
}

int sendToRMC(const std::string& text) {
    ipmi::IPMIUtils link;
    int result = link.RMC_CLI_Cmd_Execution("MPEventGen", text);
    SERVER_DEBUG("%s", result == 1 ? "FAILURE in logging event to RMC"
                                   : "SUCCESS in delivering event to RMC");
    return result;
}

void sendTestEventWithEventId(char* text) {
    sendTestEventWithEventId(std::string(text ? text : ""));
}

bool jsonValidate(char* text) {
    return jsonValidate(std::string(text ? text : ""));
}

int sendToRMC(char* text) {
    if (text == nullptr) {
        SERVER_ERROR("No event text to send to RMC");
        return QRO_STATUS_NOT_DELIVERED;
    }
    return sendToRMC(std::string(text));
}
