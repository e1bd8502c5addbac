#pragma once
// The RMC as the stand-ins see it: numbers every IPMI request, reassembles
// and checks the 60-byte command packets (netfn 0x3A, cmd 0x80), answers the
// doorbell (cmd 0x81..0x83) and a few controller queries, and writes one log
// line per finished command, stopped transfer, doorbell or protocol fault:
//
//   CMD <name> <payload length> <payload bytes exactly>\n
//   STOP <name> status=<s> packet=<n in the transfer>\n
//   ABORT <name>\n                (channel closed in the middle of a transfer)
//   ABANDON <name>\n              (another channel started a new transfer first)
//   DOORBELL 0x81 <reply text>\n
//   REQ netfn=0x.. cmd=0x.. len=<n>\n   (any other request)
//   ERROR <text>\n
//
// Requests are numbered 1, 2, ... over all channels; the control tables
// name requests by that number. Used by the preloaded device stand-in
// (rmcStandIn.cpp) and by the in-process transport (qroFakeRmc.h).

#include "qroRmcPayload.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct qroRmcControl {
    std::map<long, uint8_t> statusAt;  // transfer status in the reply to request n
    std::map<long, uint8_t> ccAt;      // completion code (alone) for request n
    std::set<long> silentAt;           // no reply to request n
    std::set<long> strayAt;            // a foreign-msgid message before the reply to n
    uint8_t exitStatus = 0;            // exit status byte of every command reply
    std::function<std::string()> doorbell = [] { return std::string(); };

    // "n:v,n:v" (decimal or 0x-hex); a bare "n" means value 1.
    static std::map<long, long> parse(const char* text) {
        std::map<long, long> out;
        if (!text)
            return out;
        std::stringstream ss(text);
        std::string item;
        while (std::getline(ss, item, ',')) {
            if (item.empty())
                continue;
            size_t colon = item.find(':');
            long key = strtol(item.substr(0, colon).c_str(), nullptr, 0);
            out[key] = colon == std::string::npos ? 1 : strtol(item.substr(colon + 1).c_str(), nullptr, 0);
        }
        return out;
    }
};

class qroRmcModel {
public:
    struct Reply {
        bool silent = false;          // nothing comes back
        bool stray = false;           // a foreign message comes first
        std::vector<uint8_t> data;    // completion code first
    };

    qroRmcControl control;
    std::function<void(const std::string&)> sink = [](const std::string&) {};
    // Writes a finished command's line: head ("CMD <name> <length> "), the
    // payload's first length bytes, "\n". Unset, the line goes to sink whole.
    std::function<void(const std::string& head, qroRmcPayload& data, size_t length)> commandSink;

    // Later transfers keep their data in the file rather than in memory.
    void spoolPayloads(FILE* file) { data_.spoolTo(file); }

    long requests() const { return requests_; }

    Reply request(int channel, uint8_t netfn, uint8_t cmd, const uint8_t* p, size_t n) {
        const long number = ++requests_;
        std::vector<uint8_t> body;
        bool known = true;
        if (netfn == 0x3A && cmd == 0x80) {
            body = commandPacket(channel, p, n, number);
        } else if (netfn == 0x3A && cmd >= 0x81 && cmd <= 0x83) {
            std::string text = control.doorbell();
            if (text.size() > 254)
                text.resize(254);
            body.assign(text.begin(), text.end());
            char head[32];
            snprintf(head, sizeof head, "DOORBELL 0x%x ", cmd);
            sink(head + text + "\n");
        } else {
            char line[96];
            snprintf(line, sizeof line, "REQ netfn=0x%02x cmd=0x%02x len=%zu\n", netfn, cmd, n);
            sink(line);
            if (netfn == 0x06 && cmd == 0x01)
                body = {0x20, 0x81, 0x01, 0x23, 0x02, 0xBF, 0x57, 0x01, 0x00, 0x31, 0x04, 0, 0, 0, 0};
            else if (netfn == 0x06 && cmd == 0x36)
                body = {0x01, 0x40, 0x40, 0x0A, 0x01};
            else if (netfn == 0x34 && cmd == 0x08)
                body = {0x01, 0, 0, 0, 0, 0, 0, 0};
            else
                known = false;
        }
        Reply r;
        r.silent = control.silentAt.count(number) != 0;
        r.stray = control.strayAt.count(number) != 0;
        auto cc = control.ccAt.find(number);
        if (cc != control.ccAt.end()) {
            r.data.push_back(cc->second);
        } else if (!known) {
            r.data.push_back(0xC1);
        } else {
            r.data.push_back(0);
            r.data.insert(r.data.end(), body.begin(), body.end());
        }
        return r;
    }

    void channelClosed(int channel) {
        if (inTransfer_ && channel_ == channel) {
            sink("ABORT " + name_ + "\n");
            endTransfer();
        }
    }

private:
    void fault(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        sink(std::string("ERROR ") + buf + "\n");
    }

    void endTransfer() {
        inTransfer_ = false;
        channel_ = -1;
        data_.clear();
    }

    // Two different non-zero bytes, so a swapped or stale handle shows.
    uint16_t newHandle() {
        seed_ = static_cast<uint16_t>(seed_ * 0x9E37u + 0x0101u);
        if ((seed_ & 0xFF) == 0 || (seed_ >> 8) == 0 || (seed_ & 0xFF) == (seed_ >> 8))
            seed_ ^= 0x5A01;
        return seed_;
    }

    static bool allZero(const uint8_t* p, size_t n) {
        return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
    }

    // The 4 reply bytes of one command packet.
    std::vector<uint8_t> commandPacket(int channel, const uint8_t* p, size_t n, long number) {
        const uint8_t exitStatus = control.exitStatus;
        if (n != 60 || !p) {
            fault("request %ld: command packet of %zu bytes, not 60", number, n);
            endTransfer();
            return {3, 0, 0, exitStatus};
        }
        const uint16_t got = static_cast<uint16_t>(p[0] | p[1] << 8);
        const uint8_t* bytes;
        size_t chunk;
        if (got == 0) {
            // Another link may start while a failed one is still being
            // closed; a later packet of the old transfer is then caught by
            // the handle check. On the same link it is a fault.
            if (inTransfer_ && channel == channel_)
                fault("request %ld starts a transfer while '%s' (%zu of %u bytes) is unfinished", number,
                      name_.c_str(), data_.size(), length_);
            else if (inTransfer_)
                sink("ABANDON " + name_ + "\n");
            endTransfer();
            if (p[2] != 0x14)
                fault("request %ld: name field size 0x%x, not 0x14", number, p[2]);
            const char* nm = reinterpret_cast<const char*>(p + 3);
            size_t len = strnlen(nm, 20);
            if (len == 20)
                fault("request %ld: command name not terminated", number);
            else if (!allZero(p + 3 + len, 20 - len))
                fault("request %ld: name field not zero after the name", number);
            name_.assign(nm, std::min<size_t>(len, 19));
            length_ = static_cast<uint32_t>(p[23]) | static_cast<uint32_t>(p[24]) << 8 |
                      static_cast<uint32_t>(p[25]) << 16 | static_cast<uint32_t>(p[26]) << 24;
            if (length_ == 0)
                fault("request %ld: data length 0", number);
            inTransfer_ = true;
            channel_ = channel;
            packets_ = 0;
            bytes = p + 27;
            chunk = std::min<size_t>(length_, 33);
            if (!allZero(p + 27 + chunk, 33 - chunk))
                fault("request %ld: padding after the data not zero", number);
        } else {
            if (!inTransfer_) {
                fault("request %ld: continuation (handle 0x%04x) without a transfer", number, got);
                return {3, 0, 0, exitStatus};
            }
            if (got != handle_)
                fault("request %ld: handle 0x%04x, expected 0x%04x", number, got, handle_);
            if (channel != channel_)
                fault("request %ld: continuation of '%s' on another descriptor", number, name_.c_str());
            if (p[2] != 0)
                fault("request %ld: continuation byte 2 is 0x%x, not 0", number, p[2]);
            bytes = p + 3;
            chunk = std::min<size_t>(length_ - data_.size(), 57);
            if (!allZero(p + 3 + chunk, 57 - chunk))
                fault("request %ld: padding after the data not zero", number);
        }
        if (!data_.append(reinterpret_cast<const char*>(bytes), chunk))
            fault("request %ld: payload spool of '%s' failed", number, name_.c_str());
        ++packets_;
        handle_ = newHandle();

        uint8_t status = 0;
        auto set = control.statusAt.find(number);
        if (set != control.statusAt.end())
            status = set->second;
        std::vector<uint8_t> reply{status, static_cast<uint8_t>(handle_ & 0xFF), static_cast<uint8_t>(handle_ >> 8),
                                   exitStatus};
        if (status > 2) {
            char line[96];
            snprintf(line, sizeof line, " status=%u packet=%ld\n", status, packets_);
            sink("STOP " + name_ + line);
            endTransfer();
        } else if (length_ != 0 && data_.size() == length_) {
            if (data_.back() != '\0')
                fault("transfer '%s': data do not end in NUL", name_.c_str());
            const size_t length = data_.size() - 1;
            const std::string head = "CMD " + name_ + " " + std::to_string(length) + " ";
            if (commandSink) {
                commandSink(head, data_, length);
            } else {
                std::string line = head;
                data_.read(length, [&line](const char* p, size_t k) { line.append(p, k); });
                line += '\n';
                sink(line);
            }
            endTransfer();
        }
        return reply;
    }

    long requests_ = 0;
    uint16_t seed_ = 0x1234;
    bool inTransfer_ = false;
    int channel_ = -1;
    std::string name_;
    uint32_t length_ = 0;
    qroRmcPayload data_;
    uint16_t handle_ = 0;
    long packets_ = 0;
};
