#pragma once
// In-process RMC for unit tests: takes the place of the IPMI device below
// ipmi::IPMIUtils::execute while it lives. It keeps every request packet as
// sent, the RMC's log lines (formats in qroRmcModel.h) and the finished
// commands; `model.control` scripts statuses, completion codes, silence
// (the exchange fails) and the doorbell text.

#include "core/IPMIUtils.h"
#include "tests/fakes/ipmi/qroRmcModel.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class qroFakeRmc : public ipmi::IPMITransport {
public:
    struct Request {
        uint8_t netfn;
        uint8_t cmd;
        std::vector<uint8_t> data;
    };

    qroFakeRmc() {
        model.sink = [this](const std::string& line) { lines_.push_back(line); };
        previous_ = ipmi::IPMIUtils::setTransport(this);
    }
    ~qroFakeRmc() override { ipmi::IPMIUtils::setTransport(previous_); }

    bool transact(uint8_t netfn, uint8_t cmd, const uint8_t* data, uint8_t dataLength, uint8_t* reply,
                  size_t capacity, size_t& replyLength) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keepRequests)
            requests_.push_back(Request{netfn, cmd, std::vector<uint8_t>(data, data + dataLength)});
        qroRmcModel::Reply r = model.request(0, netfn, cmd, data, dataLength);
        if (r.silent)
            return false;
        replyLength = std::min(capacity, r.data.size());
        memcpy(reply, r.data.data(), replyLength);
        return true;
    }

    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Log lines starting with prefix ("CMD ", "ERROR ", ...).
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }

    qroRmcModel model;
    bool keepRequests = true;

private:
    ipmi::IPMITransport* previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::string> lines_;
};
