/*
 * Plays the server's side of the pipe protocol for tests. A thread waits on the request FIFO and a
 * stop pipe, records each full packet under a mutex, and answers on the FIFO named after the
 * client's pid. The destructor wakes and joins that thread.
 */
#include "qroTestEventStandIn.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

qroTestEventStandIn::qroTestEventStandIn(const std::string& root, uint64_t status)
    : root_(root), pipePath_(root + QRO_SERVER_PIPE), status_(status) {
    // mkfifo fails if the name already exists.
    unlink(pipePath_.c_str());
    if (mkfifo(pipePath_.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + pipePath_);
    // Read-write, as the daemon does: the FIFO always has a reader.
    requestFd_ = open(pipePath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (requestFd_ < 0 || pipe2(stopFds_, O_CLOEXEC) != 0)
        throw std::runtime_error("open " + pipePath_);
    // Started last, because serve() uses both descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

qroTestEventStandIn::~qroTestEventStandIn() {
    // The poll has no timeout, so this byte is what ends it. Descriptors are closed only after the
    // join.
    ssize_t ignored = write(stopFds_[1], "S", 1);
    (void)ignored;
    thread_.join();
    close(requestFd_);
    close(stopFds_[0]);
    close(stopFds_[1]);
    unlink(pipePath_.c_str());
}

std::vector<qroTestEventStandIn::Request> qroTestEventStandIn::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void qroTestEventStandIn::serve() {
    for (;;) {
        pollfd fds[2] = {{requestFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
        // After EINTR both revents are still zero, so the loop simply polls again.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        Request r{};
        ssize_t n = read(requestFd_, &r.packet, sizeof r.packet);
        // A short read is dropped, neither recorded nor answered.
        if (n != static_cast<ssize_t>(sizeof r.packet))
            continue;
        char name[QRO_CLIENT_PIPE_PATH_SIZE];
        qroClientPipeName(name, sizeof name, r.packet.clientPID);
        const std::string replyPath = root_ + name;
        struct stat st;
        // The mode stays 0 when no reply pipe exists.
        if (lstat(replyPath.c_str(), &st) == 0)
            r.replyPipeMode = st.st_mode;
        {
            // The lock ends before the reply, which may take up to two seconds.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        if (quiet_)
            continue;
        _QRO_MESSAGE_PACKET reply;
        qroBuildReply(&reply, status_);
        qroWritePipeBounded(replyPath.c_str(), &reply, std::chrono::milliseconds(2000));
    }
}

std::string qroTestEventStandIn::expectedRequest(uint16_t code, int32_t pid, const std::string& text) {
    // Bytes not set below stay zero, including 13 to 16 between the pid and the text. Fields are
    // unaligned, hence memcpy, and text must fit in QRO_PACKET_SIZE - 17 bytes.
    std::string p(QRO_PACKET_SIZE, '\0');
    p[0] = 9;
    uint32_t length = static_cast<uint32_t>(text.size());
    std::memcpy(&p[3], &code, 2);
    std::memcpy(&p[5], &length, 4);
    std::memcpy(&p[9], &pid, 4);
    std::memcpy(&p[17], text.data(), text.size());
    return p;
}
