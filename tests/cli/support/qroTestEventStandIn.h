#pragma once
// Stand-in for the daemon's side of the test-event exchange: a thread that
// serves the request FIFO under a host root, records every request packet
// (and the mode of the client's reply FIFO at that moment) and answers each
// with a chosen status, or not at all.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "core/qroMessagePipe.h"

class qroTestEventStandIn {
public:
    struct Request {
        _QRO_MESSAGE_PACKET packet;
        mode_t replyPipeMode;  // st_mode of the reply FIFO; 0 when missing
    };

    // Creates <root>/var/run/diruze and starts serving it.
    explicit qroTestEventStandIn(const std::string& root, uint64_t status = QRO_STATUS_DELIVERED);
    // Stops the thread and removes the request FIFO.
    ~qroTestEventStandIn();
    qroTestEventStandIn(const qroTestEventStandIn&) = delete;
    qroTestEventStandIn& operator=(const qroTestEventStandIn&) = delete;

    void answerWith(uint64_t status) { status_ = status; }
    // Records requests but never answers them.
    void stayQuiet(bool quiet) { quiet_ = quiet; }
    std::vector<Request> requests() const;

    // The bytes a request packet of this code, client and text must be,
    // written out field by field.
    static std::string expectedRequest(uint16_t code, int32_t pid, const std::string& text);
    static std::string bytes(const _QRO_MESSAGE_PACKET& packet) {
        return std::string(reinterpret_cast<const char*>(&packet), sizeof packet);
    }

private:
    void serve();

    std::string root_;
    std::string pipePath_;
    std::atomic<uint64_t> status_;
    std::atomic<bool> quiet_{false};
    int requestFd_ = -1;
    int stopFds_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};
