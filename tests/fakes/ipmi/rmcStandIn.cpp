// Stand-in for the kernel IPMI device and the RMC behind it, preloaded into
// an unmodified process:
//
//   LD_PRELOAD=.../libqro_rmc_standin.so QRO_HOST_ROOT=/tmp/root program ...
//
// open() of a path ending in "/dev/ipmi0" under $QRO_HOST_ROOT (the file need
// not exist) gives a descriptor that answers IPMICTL_SEND_COMMAND and
// IPMICTL_RECEIVE_MSG_TRUNC and is readable for select/poll while a reply is
// queued (an eventfd underneath, so the real select and poll work on it).
// close() of it drops its queue. Every other call passes through.
//
// The RMC reassembles the 60-byte command packets (netfn 0x3A, cmd 0x80),
// checks handles, name field, data length, padding and the order of
// packets across all descriptors (two transfers may not interleave), and
// answers each packet with transfer status, handle and exit status. The
// doorbell (cmd 0x81, 0x82, 0x83) answers a text. Get Device ID, Get BT
// Interface Capabilities and the partition query get canned answers; any
// other request gets completion code 0xC1.
//
// Log ($QRO_RMC_LOG, default $QRO_HOST_ROOT/var/log/rmc.log, appended):
//   CMD <name> <payload length> <payload bytes exactly>\n   completed command
//   STOP <name> status=<s> packet=<n>\n      transfer stopped by a set status
//   DOORBELL 0x81 <reply text>\n               doorbell answered
//   ABORT <name>\n                             descriptor closed mid-transfer
//   ABANDON <name>\n                           another descriptor started anew first
//   ERROR <text>\n                             protocol fault found
//   REQ netfn=0x.. cmd=0x.. len=<n>\n          any other request
// Requests are numbered 1, 2, ... in arrival order over all descriptors
// (command packets, doorbells and other requests alike). The data of the
// transfer in progress are spooled to an unlinked file in $TMPDIR (or /tmp),
// so the stand-in's memory stays the same whatever the document's size.
//
// Control (environment, read once at load):
//   QRO_RMC_STATUS=n:s[,n:s]   transfer status s in the reply to request n
//   QRO_RMC_CC=n:c[,n:c]       completion code c (only) for request n
//   QRO_RMC_SILENT=n[,n]       no reply at all to request n
//   QRO_RMC_STRAY=n[,n]        queue a message with a foreign msgid before
//                              the reply to request n
//   QRO_RMC_EXIT=s             exit status byte of every reply (default 0)
//   QRO_RMC_DOORBELL=text      doorbell reply text (default empty)
//   QRO_RMC_MISSING=1          the device does not exist (open: ENOENT)
// A file $QRO_HOST_ROOT/var/run/rmc.doorbell, when present, overrides
// QRO_RMC_DOORBELL at every doorbell (for driving a running daemon by hand).
// Numbers may be decimal or 0x-hex.

#include "qroRmcModel.h"

#include <linux/ipmi.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

static_assert(IPMICTL_SEND_COMMAND == 0x8028690D, "send ioctl number");
static_assert(IPMICTL_RECEIVE_MSG_TRUNC == 0xC030690B, "receive ioctl number");

namespace {

using OpenFn = int (*)(const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);

template <typename Fn> Fn next(const char* name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

struct Message {
    long msgid;
    unsigned char netfn;
    unsigned char cmd;
    std::vector<uint8_t> data;
};

struct Device {
    int eventFd;
    std::deque<Message> queue;
};

struct StandIn {
    std::mutex mutex;
    std::string root;
    std::string logPath;
    std::string doorbell;
    bool missing = false;
    std::map<int, Device> devices;
    qroRmcModel rmc;

    StandIn() {
        const char* r = getenv("QRO_HOST_ROOT");
        root = r ? r : "";
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        const char* l = getenv("QRO_RMC_LOG");
        logPath = l && *l ? l : root + "/var/log/rmc.log";
        for (auto& kv : qroRmcControl::parse(getenv("QRO_RMC_STATUS")))
            rmc.control.statusAt[kv.first] = static_cast<uint8_t>(kv.second);
        for (auto& kv : qroRmcControl::parse(getenv("QRO_RMC_CC")))
            rmc.control.ccAt[kv.first] = static_cast<uint8_t>(kv.second);
        for (auto& kv : qroRmcControl::parse(getenv("QRO_RMC_SILENT")))
            rmc.control.silentAt.insert(kv.first);
        for (auto& kv : qroRmcControl::parse(getenv("QRO_RMC_STRAY")))
            rmc.control.strayAt.insert(kv.first);
        if (const char* e = getenv("QRO_RMC_EXIT"))
            rmc.control.exitStatus = static_cast<uint8_t>(strtol(e, nullptr, 0));
        if (const char* d = getenv("QRO_RMC_DOORBELL"))
            doorbell = d;
        const char* m = getenv("QRO_RMC_MISSING");
        missing = m && *m && strcmp(m, "0") != 0;
        rmc.control.doorbell = [this] { return doorbellText(); };
        rmc.sink = [this](const std::string& line) { log(line); };
        rmc.commandSink = [this](const std::string& head, qroRmcPayload& data, size_t length) {
            logCommand(head, data, length);
        };
        if (FILE* spool = spoolFile())
            rmc.spoolPayloads(spool);
    }

    // Unlinked at once and closed on exec, so it outlives nothing and no
    // child of the process inherits it. Null (data kept in memory) when no
    // file can be made.
    static FILE* spoolFile() {
        const char* dir = getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/qro-rmc-spool.XXXXXX";
        int fd = mkostemp(&path[0], O_CLOEXEC);
        if (fd < 0) {
            perror("rmc stand-in: payload spool");
            return nullptr;
        }
        unlink(path.c_str());
        FILE* f = fdopen(fd, "w+");
        if (!f) {
            perror("rmc stand-in: payload spool");
            next<CloseFn>("close")(fd);  // not through this library's close: the stand-in is being made
        }
        return f;
    }

    bool isDevicePath(const char* path) const {
        static const std::string tail = "/dev/ipmi0";
        return path && std::string(path) == root + tail;
    }

    void log(const std::string& line) {
        FILE* f = fopen(logPath.c_str(), "ae");
        if (!f)
            return;
        fwrite(line.data(), 1, line.size(), f);
        fclose(f);
    }

    // The payload is copied from the spool piece by piece, never held whole.
    void logCommand(const std::string& head, qroRmcPayload& data, size_t length) {
        FILE* f = fopen(logPath.c_str(), "ae");
        if (!f)
            return;
        fwrite(head.data(), 1, head.size(), f);
        const bool whole = data.read(length, [f](const char* p, size_t n) { fwrite(p, 1, n, f); });
        fputc('\n', f);
        if (!whole)
            fputs("ERROR payload spool unreadable\n", f);
        fclose(f);
    }

    std::string doorbellText() {
        std::ifstream f(root + "/var/run/rmc.doorbell");
        if (!f)
            return doorbell;
        std::stringstream ss;
        ss << f.rdbuf();
        std::string t = ss.str();
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
            t.pop_back();
        return t;
    }

    static void queue(Device& dev, Message m) {
        dev.queue.push_back(std::move(m));
        uint64_t one = 1;
        if (write(dev.eventFd, &one, sizeof one) < 0)
            perror("rmc stand-in: eventfd");
    }

    int send(int fd, Device& dev, const ipmi_req* req) {
        if (!req || !req->addr || req->addr_len < sizeof(ipmi_system_interface_addr) ||
            (req->msg.data_len && !req->msg.data)) {
            errno = EFAULT;
            return -1;
        }
        const auto* addr = reinterpret_cast<const ipmi_system_interface_addr*>(req->addr);
        if (addr->addr_type != IPMI_SYSTEM_INTERFACE_ADDR_TYPE || addr->channel != IPMI_BMC_CHANNEL || addr->lun != 0) {
            char line[128];
            snprintf(line, sizeof line, "ERROR request %ld: address type 0x%x channel 0x%x lun %u\n",
                     rmc.requests() + 1, addr->addr_type, addr->channel, addr->lun);
            log(line);
        }
        qroRmcModel::Reply r = rmc.request(fd, req->msg.netfn, req->msg.cmd, req->msg.data, req->msg.data_len);
        const unsigned char netfn = static_cast<unsigned char>(req->msg.netfn | 1);
        if (r.stray)
            queue(dev, Message{req->msgid + 1000, netfn, req->msg.cmd, {0x00, 0xFF, 0xEE, 0xDD, 0xCC}});
        if (!r.silent)
            queue(dev, Message{req->msgid, netfn, req->msg.cmd, std::move(r.data)});
        return 0;
    }

    static int receive(Device& dev, ipmi_recv* recv) {
        if (!recv) {
            errno = EFAULT;
            return -1;
        }
        if (dev.queue.empty()) {
            errno = EAGAIN;
            return -1;
        }
        uint64_t count;
        if (read(dev.eventFd, &count, sizeof count) < 0)
            perror("rmc stand-in: eventfd");
        Message m = std::move(dev.queue.front());
        dev.queue.pop_front();
        ipmi_system_interface_addr from{IPMI_SYSTEM_INTERFACE_ADDR_TYPE, IPMI_BMC_CHANNEL, 0};
        if (recv->addr) {
            size_t n = std::min<size_t>(recv->addr_len, sizeof from);
            memcpy(recv->addr, &from, n);
            recv->addr_len = static_cast<unsigned int>(n);
        }
        recv->recv_type = IPMI_RESPONSE_RECV_TYPE;
        recv->msgid = m.msgid;
        recv->msg.netfn = m.netfn;
        recv->msg.cmd = m.cmd;
        size_t n = std::min<size_t>(recv->msg.data_len, m.data.size());
        if (n && recv->msg.data)
            memcpy(recv->msg.data, m.data.data(), n);
        recv->msg.data_len = static_cast<unsigned short>(n);
        if (n < m.data.size()) {
            errno = EMSGSIZE;
            return -1;
        }
        return 0;
    }
};

StandIn& standIn() {
    static StandIn* s = new StandIn();  // never destroyed: calls may come during exit
    return *s;
}

int openDevice(const char* path, int flags, mode_t mode, OpenFn real) {
    StandIn& s = standIn();
    if (!s.isDevicePath(path))
        return real(path, flags, mode);
    if (s.missing) {
        errno = ENOENT;
        return -1;
    }
    int fd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.devices[fd] = Device{fd, {}};
    return fd;
}

} // namespace

extern "C" {

// The mode argument exists only with O_CREAT or O_TMPFILE.
#define QRO_RMC_OPEN(name)                                       \
    int name(const char* path, int flags, ...) {                 \
        static OpenFn real = next<OpenFn>(#name);                \
        mode_t mode = 0;                                         \
        if (flags & (O_CREAT | O_TMPFILE)) {                     \
            va_list ap;                                          \
            va_start(ap, flags);                                 \
            mode = static_cast<mode_t>(va_arg(ap, int));         \
            va_end(ap);                                          \
        }                                                        \
        return openDevice(path, flags, mode, real);              \
    }
QRO_RMC_OPEN(open)
QRO_RMC_OPEN(open64)

int close(int fd) {
    static CloseFn real = next<CloseFn>("close");
    StandIn& s = standIn();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.devices.find(fd);
        if (it != s.devices.end()) {
            s.rmc.channelClosed(fd);
            s.devices.erase(it);
        }
    }
    return real(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    static IoctlFn real = next<IoctlFn>("ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    StandIn& s = standIn();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.devices.find(fd);
    if (it == s.devices.end())
        return real(fd, request, arg);
    if (request == IPMICTL_SEND_COMMAND)
        return s.send(fd, it->second, static_cast<const ipmi_req*>(arg));
    if (request == IPMICTL_RECEIVE_MSG_TRUNC)
        return s.receive(it->second, static_cast<ipmi_recv*>(arg));
    char line[64];
    snprintf(line, sizeof line, "ERROR unexpected ioctl 0x%lx\n", request);
    s.log(line);
    errno = ENOTTY;
    return -1;
}

} // extern "C"
