// Feeds arbitrary request packets to the running test-event server through
// its FIFO, as qroCli would, and waits for each reply. The input fills the
// fixed-size packet from its start (the rest zero); the packet's client id
// is this process, so every reply comes back here.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/qroClock.h"
#include "common/qroHost.h"
#include "core/QROServer.h"
#include "core/qroMessagePipe.h"
#include "qroFuzzHost.h"

namespace {

struct Server {
    int request = -1;
    int reply = -1;

    Server() {
        qroFuzzHost& host = qroFuzzHost::get();
        std::freopen("/dev/null", "w", stdout);
        qroClock::setScale(0.001);
        std::system(("mkdir -p " + host.path("/var/run")).c_str());
        const std::string replyPath =
            qroHost::path(QRO_CLIENT_PIPE_PREFIX) + std::to_string(getpid());
        if (!qroCreatePipe(replyPath.c_str()))
            std::abort();
        reply = open(replyPath.c_str(), O_RDONLY | O_NONBLOCK);
        QROServer::initializeQROServer();
        const std::string requestPath = qroHost::path(QRO_SERVER_PIPE);
        for (int i = 0; i < 500 && request < 0; ++i) {
            request = open(requestPath.c_str(), O_WRONLY | O_NONBLOCK);
            if (request < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reply < 0 || request < 0)
            std::abort();
        // Writes wait for room in the pipe rather than fail.
        fcntl(request, F_SETFL, fcntl(request, F_GETFL) & ~O_NONBLOCK);
    }
    // The server thread ends before the host root it serves in goes away.
    ~Server() {
        QROServer::stopQROServer();
        close(request);
        close(reply);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    _QRO_MESSAGE_PACKET packet;
    std::memset(&packet, 0, sizeof packet);
    std::memcpy(&packet, data, std::min(size, sizeof packet));
    packet.clientPID = getpid();
    // libFuzzer's own timer interrupts blocking calls: go on where they stopped.
    const char* bytes = reinterpret_cast<const char*>(&packet);
    for (size_t sent = 0; sent < sizeof packet;) {
        ssize_t n = write(server.request, bytes + sent, sizeof packet - sent);
        if (n < 0 && errno != EINTR)
            std::abort();
        sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Every whole request is answered; a server that stops answering hangs
    // here and libFuzzer reports the time-out.
    pollfd wait{server.reply, POLLIN, 0};
    while (poll(&wait, 1, -1) < 0) {
    }
    char answer[sizeof(_QRO_MESSAGE_PACKET)];
    while (read(server.reply, answer, sizeof answer) < 0) {
    }
    return 0;
}
