/*
 * Sends requests to the management controller over the kernel's IPMI device, or over a transport
 * installed in its place, and carries commands of more than one packet to the RMC.
 * RMC_CLI_Cmd_Execution takes mlock, builds a link for that one command and hands it to
 * RMC_CLI_Exec, which cuts the payload into packets and passes each one through exchange. The
 * doorbell checks and the free functions at the end go through execute, a thin layer over the same
 * exchange. A link that finds no device loads the driver modules and waits, and a process-wide
 * cancel flag can cut that wait short.
 */
#include "core/IPMIUtils.h"

#include "common/qroLogLine.h"
#include "common/qroClock.h"
#include "common/qroHost.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

using ipmi::IPMITransport;
using ipmi::IPMIUtils;

namespace {

const char* const MODULE = "IPMI";

// The kernel's IPMI user interface (OpenIPMI device), as far as it is used.
constexpr int SYSTEM_INTERFACE_ADDR_TYPE = 0x0C;
constexpr short BMC_CHANNEL = 0x0F;
// Bits 16 to 29 of an ioctl number hold the size of its argument: 0x28 here, so 40 bytes, and 0x30
// in the receive number, so 48. The assertions below compare the structs with these sizes.
constexpr unsigned long IPMICTL_SEND_COMMAND = 0x8028690D;
// This variant takes a message that is too long for the buffer off the queue and cuts it, where
// the plain receive would leave it queued.
constexpr unsigned long IPMICTL_RECEIVE_MSG_TRUNC = 0xC030690B;
// Holds the completion code and the 255 bytes that a one-byte capacity can ask for at most, so
// this buffer never shortens what a caller gets.
constexpr size_t RECEIVE_DATA_SIZE = 272;
constexpr size_t RECEIVE_ADDR_SIZE = 40;

// These structs are read and filled by the driver, so the order and width of their fields must
// stay as they are.
struct SystemInterfaceAddr {
    int addrType;
    short channel;
    unsigned char lun;
};

// In a receive, dataLen goes in as the room at data and comes back as the length of the message.
struct IpmiMsg {
    unsigned char netfn;
    unsigned char cmd;
    unsigned short dataLen;
    unsigned char* data;
};

struct IpmiReq {
    unsigned char* addr;
    unsigned int addrLen;
    long msgid;
    IpmiMsg msg;
};

struct IpmiRecv {
    int recvType;
    unsigned char* addr;
    unsigned int addrLen;
    long msgid;
    IpmiMsg msg;
};

// Checked for 64-bit builds only, since the sizes in the ioctl numbers include 8-byte pointers and
// longs.
static_assert(sizeof(void*) != 8 || sizeof(IpmiReq) == ((IPMICTL_SEND_COMMAND >> 16) & 0x3FFF),
              "request layout must match the driver's");
static_assert(sizeof(void*) != 8 || sizeof(IpmiRecv) == ((IPMICTL_RECEIVE_MSG_TRUNC >> 16) & 0x3FFF),
              "receive layout must match the driver's");

// Shared by all links and not owned here. While it is set, new links leave the device closed and
// exchange sends through it.
std::atomic<IPMITransport*> activeTransport{nullptr};

// The waits after loading the driver modules end early once a stop asked so.
struct DriverWait {
    // Guards cancelled; the waiters and both setters take it.
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};
DriverWait& driverWait() {
    static DriverWait* wait = new DriverWait(); // outlives every thread
    return *wait;
}

// The flag is tested before sleeping, so a cancel that came earlier ends the wait at once, and a
// spurious wake-up does not shorten it.
void waitForDriver() {
    DriverWait& w = driverWait();
    std::unique_lock<std::mutex> lock(w.mutex);
    w.changed.wait_for(lock, qroClock::scaledSeconds(3), [&w] { return w.cancelled; });
}
// Shared by all links and threads, so that each request gets its own number; deviceTransact
// recognises its reply by it.
std::atomic<long> nextMsgid{1};

// The module-loading commands run when the device cannot be opened.
const char* const DRIVER_MODULES[] = {"ipmi_msghandler", "ipmi_si", "ipmi_devintf", "ipmi_watchdog",
                                      "ipmi_ssif"};

// In TRANSFER_STATUS_LINES the text is a printf format: its conversions must match the arguments
// RMC_CLI_Cmd_Execution passes, two for each line and a third, the payload size, for status 8
// alone.
struct StatusLine {
    uint8_t status;
    const char* text;
};

// Error lines of a transfer the RMC stopped (first %x transfer status,
// second exit status).
const StatusLine TRANSFER_STATUS_LINES[] = {
    {1, "Transfer Status is 0x%x[Input data is not complete] and Cmd Exit Status is 0x%x"},
    {3, "Transfer Status is 0x%x[Error in index] and Cmd Exit Status is 0x%x"},
    {4, "Transfer Status is 0x%x[Cli entries full] and Cmd Exit Status is 0x%x"},
    {5, "Transfer Status is 0x%x[Provided command not supported] and Cmd Exit Status is 0x%x"},
    {6, "Transfer Status is 0x%x[Memory could not be allocated] and Cmd Exit Status is 0x%x"},
    {8, "Transfer Status is 0x%x[Request command length exceeded] and Cmd Exit Status is 0x%x. "
        "Payload size:%zu"},
};
const char* const TRANSFER_STATUS_OTHER = "RMC Cli Command Execution failed";

// Error lines of a failed exchange, by the transfer status held at the end.
const StatusLine EXCHANGE_FAILURE_LINES[] = {
    {7, "Request ioctl failure"},
    {8, "Response ioctl failure"},
    {0xAA, "The pointer to the stdout or stderr is NULL."},
    {0xDD, "Command time out."},
    {0xEE, "The size of stdout or stderr is not enough."},
};
const char* const EXCHANGE_FAILURE_OTHER = "Error occurred while executing RMC_CLI_Exec";

// Null when the table has no line for the status, as for 7 among the transfer lines; the caller
// then logs its general text.
const char* findLine(const StatusLine* begin, const StatusLine* end, uint8_t status) {
    auto it = std::find_if(begin, end, [status](const StatusLine& l) { return l.status == status; });
    return it == end ? nullptr : it->text;
}

#define IPMI_ERROR(...) qrolog::line(qrolog::Level::Error, MODULE, __LINE__, __VA_ARGS__)
#define IPMI_WARNING(...) qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, __VA_ARGS__)
// Tested before the call: two debug lines go with every packet of a transfer.
#define IPMI_DEBUG(...)                                                                            \
    do {                                                                                           \
        if (qrolog::enabled(qrolog::Level::Debug))                                                 \
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__);                     \
    } while (0)

// Waits until fd is readable or the deadline has passed.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    // Each pass works out the time left from the fixed deadline, so signals that interrupt select
    // cannot stretch the wait.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // A negative timeout would make select fail. With zero it polls once, so a reply that is
        // already there is still taken after the deadline.
        if (left.count() < 0)
            left = std::chrono::microseconds(0);
        // select overwrites the set, so it is filled afresh on each pass. fd must be below
        // FD_SETSIZE, which exchange checks before it comes here.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval tv;
        // tv_usec must stay below one million: 2,500,000 microseconds become 2 seconds and 500,000
        // microseconds.
        tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
        int rc = select(fd + 1, &readable, nullptr, nullptr, &tv);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0) {
            IPMI_DEBUG("select failure with error code : %d", errno);
            return false;
        }
        if (rc == 0 || !FD_ISSET(fd, &readable)) {
            IPMI_ERROR("No reply from the IPMI device within %d seconds", IPMIUtils::REPLY_TIMEOUT_SECONDS);
            return false;
        }
        return true;
    }
}

// One request on the device; the received data (completion code first) go
// to `reply`.
bool deviceTransact(int fd, uint8_t netfn, uint8_t cmd, const uint8_t* data, uint8_t dataLength,
                    uint8_t* reply, size_t capacity, size_t& replyLength) {
    SystemInterfaceAddr addr{SYSTEM_INTERFACE_ADDR_TYPE, BMC_CHANNEL, 0};
    IpmiReq req{};
    req.addr = reinterpret_cast<unsigned char*>(&addr);
    req.addrLen = sizeof addr;
    req.msgid = nextMsgid.fetch_add(1);
    req.msg.netfn = netfn;
    req.msg.cmd = cmd;
    req.msg.dataLen = dataLength;
    req.msg.data = dataLength ? const_cast<unsigned char*>(data) : nullptr;
    int rc = ioctl(fd, IPMICTL_SEND_COMMAND, &req);
    if (rc != 0) {
        IPMI_DEBUG("Request ioctl failure with error code : %d", rc);
        return false;
    }

    // A lost reply must not hold mlock for ever: the wait is bounded, and
    // stray messages (an earlier request's late reply) are skipped within it.
    auto bound = std::max(qroClock::scaledSeconds(IPMIUtils::REPLY_TIMEOUT_SECONDS), std::chrono::milliseconds(10));
    // One deadline covers the whole loop, so skipping stray messages does not renew the time
    // allowed.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (!waitReadable(fd, deadline))
            return false;
        // The receive writes lengths back into the struct, so address, room and buffer are set up
        // again for each message.
        unsigned char recvAddr[RECEIVE_ADDR_SIZE] = {0};
        IpmiRecv recv{};
        recv.addr = recvAddr;
        recv.addrLen = sizeof recvAddr;
        recv.msg.data = reply;
        recv.msg.dataLen = static_cast<unsigned short>(capacity);
        // Clears what a discarded message left behind, so that its bytes cannot pass for part of
        // the next, shorter one.
        memset(reply, 0, capacity);
        if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &recv) < 0) {
            IPMI_DEBUG("Response ioctl failure");
            return false;
        }
        // A reply to a request that timed out stays queued on the descriptor and would otherwise
        // be taken as the answer to this one.
        if (recv.msgid != req.msgid) {
            IPMI_DEBUG("Discarding IPMI message %ld while waiting for %ld", recv.msgid, req.msgid);
            continue;
        }
        replyLength = std::min<size_t>(recv.msg.dataLen, capacity);
        return true;
    }
}

// A payload held as one text.
class TextPayload : public ipmi::RMCPayload {
public:
    explicit TextPayload(const std::string& text) : text_(text) {}
    size_t size() const override { return text_.size(); }
    // The whole text goes out in one call. The result of put can be dropped, as nothing follows
    // and RMC_CLI_Exec keeps the outcome itself.
    void write(const std::function<bool(const char*, size_t)>& put) const override {
        put(text_.data(), text_.size());
    }
    std::string text() const override { return text_; }

private:
    // A reference, not a copy: the text must outlive the payload. The overloads below wrap their
    // own by-value parameter, which lives until the call returns.
    const std::string& text_;
};

} // namespace

namespace ipmi {

// Held for a whole RMC command or doorbell request. It is not recursive, so execute, exchange and
// RMC_CLI_Exec leave it to their callers.
std::mutex IPMIUtils::mlock;

IPMIUtils::IPMIUtils() {
    if (activeTransport.load())
        return;
    if (openDevice())
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Asked before each round, so that no modprobe is started once a stop has been requested.
        if (driverWaitsCancelled())
            break;
        loadDriverModules();
        waitForDriver();
        if (attempt == 0 && openDevice())
            return;
    }
    // Construction does not fail: without a descriptor, exchange returns false for each request
    // that has no transport.
    IPMI_ERROR("The IPMI device %s cannot be opened: %s", qroHost::path("/dev/ipmi0").c_str(), strerror(openError));
}

// The flag is set under the mutex, so a thread about to sleep cannot miss the notification. It
// stays set until resumeDriverWaits, and until then later links skip loading the modules.
void IPMIUtils::cancelDriverWaits() {
    DriverWait& w = driverWait();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.cancelled = true;
    }
    w.changed.notify_all();
}

void IPMIUtils::resumeDriverWaits() {
    DriverWait& w = driverWait();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.cancelled = false;
}

bool IPMIUtils::driverWaitsCancelled() {
    DriverWait& w = driverWait();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.cancelled;
}

IPMIUtils::~IPMIUtils() {
    if (fd >= 0)
        ::close(fd);
}

// Returns the previous transport, so that the caller can put it back; null goes back to the
// device.
IPMITransport* IPMIUtils::setTransport(IPMITransport* transport) { return activeTransport.exchange(transport); }

// errno is saved at once, because the calls made before the constructor logs it may change it.
bool IPMIUtils::openDevice() {
    fd = ::open(qroHost::path("/dev/ipmi0").c_str(), O_RDWR | O_CLOEXEC);
    openError = fd >= 0 ? 0 : errno;
    return fd >= 0;
}

// Exit codes are ignored: a module that is missing or already loaded is no reason to stop, and
// only the next openDevice tells whether it worked.
void IPMIUtils::loadDriverModules() {
    for (const char* module : DRIVER_MODULES)
        qroHost::system(std::string("modprobe ") + module + " > /dev/null 2>&1");
    // The major number is read from the driver's line in /proc/devices: a line "245 ipmidev" gives
    // a node with major 245 and minor 0.
    qroHost::system("mknod -m 0600 " + qroHost::path("/dev/ipmi0") + " c `awk '/ipmidev/ {print $1; exit}' " +
                    qroHost::path("/proc/devices") + "` 0 > /dev/null 2>&1");
}

// Drops the number of bytes copied. Callers that must tell a short reply from a full one use
// exchange.
bool IPMIUtils::execute(uint8_t netfn, uint8_t cmd, uint8_t /*unused*/, const uint8_t* request,
                        const uint8_t& requestLength, uint8_t* response, const uint8_t& responseCapacity) {
    size_t copied = 0;
    return exchange(netfn, cmd, request, requestLength, response, responseCapacity, copied);
}

// True only for a reply whose completion code is zero; response then gets the bytes after that
// code. On false, response is left untouched, and RMC_CLI_Exec builds on that.
bool IPMIUtils::exchange(uint8_t netfn, uint8_t cmd, const uint8_t* request, uint8_t requestLength,
                         uint8_t* response, uint8_t responseCapacity, size_t& copied) {
    IPMI_DEBUG("rs %d\n", responseCapacity);
    uint8_t received[RECEIVE_DATA_SIZE];
    size_t length = 0;
    IPMITransport* transport = activeTransport.load();
    bool ok;
    if (transport) {
        ok = transport->transact(netfn, cmd, request, requestLength, received, sizeof received, length);
        // A transport reports its own length; the cap keeps the copy below inside received.
        length = std::min(length, sizeof received);
    } else if (fd < 0) {
        return false;
    } else if (fd >= FD_SETSIZE) {
        // FD_SET on a descriptor this high would write past the end of the set.
        IPMI_ERROR("IPMI descriptor %d out of range for select", fd);
        return false;
    } else {
        ok = deviceTransact(fd, netfn, cmd, request, requestLength, received, sizeof received, length);
    }
    if (!ok)
        return false;
    if (length == 0) {
        IPMI_ERROR("IPMI reply without completion code (netfn 0x%x, cmd 0x%x)", netfn, cmd);
        return false;
    }
    if (received[0] != 0) {
        IPMI_ERROR("IPMI completion code 0x%x (netfn 0x%x, cmd 0x%x)", received[0], netfn, cmd);
        return false;
    }
    // The completion code is not counted: a 16-byte reply holds 15 data bytes, and a capacity of 8
    // takes the first 8. Bytes of response beyond copied keep their old values.
    copied = std::min<size_t>(length - 1, responseCapacity);
    memcpy(response, received + 1, copied);
    IPMI_DEBUG("size %d, rs %d, dl %d\n", static_cast<int>(copied), responseCapacity, static_cast<int>(length));
    return true;
}

int IPMIUtils::RMC_CLI_Exec(std::string command, std::string payload, uint8_t& transferStatus,
                            uint8_t& exitStatus) {
    return RMC_CLI_Exec(command, TextPayload(payload), transferStatus, exitStatus);
}

// Returns 1 when the transfer ran to its end or the RMC stopped it, 0 when an exchange failed or
// name or payload did not fit, and -1 when the payload is too long for the length field.
// transferStatus is written only when the transfer ends early, so the caller must set it to 0
// first.
int IPMIUtils::RMC_CLI_Exec(const std::string& command, const RMCPayload& payload, uint8_t& transferStatus,
                            uint8_t& exitStatus) {
    // The data are the payload and its NUL.
    const size_t total = payload.size() + 1;
    // The first packet carries the length in four bytes, and the NUL counts towards it.
    if (total > UINT32_MAX) {
        IPMI_ERROR("Error while allocating memory for cmd buffer");
        return -1;
    }
    // A shorter name leaves at least one NUL behind it in the zeroed packet.
    if (command.size() >= NAME_FIELD_SIZE) {
        IPMI_ERROR("RMC command name too long: %s", command.c_str());
        return 0;
    }

    uint8_t packet[PACKET_SIZE];
    uint8_t response[RESPONSE_SIZE] = {0};
    const uint8_t packetLength = PACKET_SIZE;
    const uint8_t responseLength = RESPONSE_SIZE;
    // Counts bytes as soon as they are placed, before their packet is sent, so the last packet is
    // known by sent == total.
    size_t sent = 0;         // data bytes placed in packets
    uint8_t* at = nullptr;   // where the packet being filled takes its next byte
    size_t room = 0;         // data bytes it still takes
    const int GOING = 2;
    int result = GOING;      // what the transfer returns once it has ended early

    // Starts the next packet. The first carries name and total length; later ones carry the two
    // handle bytes of the latest reply, so open must run after that reply has come in.
    auto open = [&] {
        memset(packet, 0, sizeof packet);
        if (sent == 0) {
            packet[2] = NAME_FIELD_SIZE;
            memcpy(packet + 3, command.data(), command.size());
            const uint32_t length = static_cast<uint32_t>(total);
            // Lowest byte first: a total of 300 (0x12C) is stored as 0x2C, 0x01, 0, 0.
            packet[23] = static_cast<uint8_t>(length);
            packet[24] = static_cast<uint8_t>(length >> 8);
            packet[25] = static_cast<uint8_t>(length >> 16);
            packet[26] = static_cast<uint8_t>(length >> 24);
            at = packet + FIRST_DATA_OFFSET;
            // Room is capped by what is left of the data, so it reaches zero, and the packet is
            // sent, even when the last one is only partly filled.
            room = std::min(total, FIRST_DATA_SIZE);
        } else {
            packet[0] = response[1];
            packet[1] = response[2];
            at = packet + NEXT_DATA_OFFSET;
            room = std::min(total - sent, NEXT_DATA_SIZE);
        }
    };
    // Returns false in every case, so that send and put can end the transfer and report it in one
    // statement.
    auto stop = [&](int rc, uint8_t transfer, uint8_t exit) {
        transferStatus = transfer;
        exitStatus = exit;
        result = rc;
        return false;
    };
    // Sends the filled packet; false once the transfer has ended.
    auto send = [&] {
        // When exchange fails, response still holds the answer to the previous packet, or the
        // initial zeros for the first, and the statuses come from there.
        size_t answered = 0;
        if (!exchange(RMC_NETFN, RMC_CLI_CMD, packet, packetLength, response, responseLength, answered))
            return stop(0, response[0], response[3]);
        // Without the whole answer there is no handle for the next packet
        // and no status to trust.
        if (answered < RESPONSE_SIZE) {
            IPMI_ERROR("Short RMC reply of %zu bytes to packet of %s", answered, command.c_str());
            return stop(0, 0, 0);
        }
        // Statuses 0 to 2 let the transfer go on. A higher one is the RMC's own refusal, so the
        // result is 1 and the caller picks the text by status.
        if (response[0] > 2)
            return stop(1, response[0], response[3]);
        // After the last packet there is nothing to open, and room stays zero.
        if (sent < total)
            open();
        return true;
    };
    size_t limit = total - 1;  // the NUL's place is kept for it
    auto put = [&](const char* data, size_t n) {
        // sent never exceeds limit, so the subtraction cannot wrap.
        if (result == GOING && n > limit - sent) {
            // Nothing of it goes out: the packets sent so far stay a cut command.
            IPMI_ERROR("RMC payload of %s longer than its %zu bytes", command.c_str(), total - 1);
            return stop(0, 0, 0);
        }
        // A piece may span several packets, and several pieces may share one: each pass copies
        // what fits, and a filled packet is sent before the next pass.
        while (n > 0 && result == GOING) {
            const size_t chunk = std::min(n, room);
            memcpy(at, data, chunk);
            at += chunk;
            room -= chunk;
            sent += chunk;
            data += chunk;
            n -= chunk;
            if (room == 0 && !send())
                return false;
        }
        return result == GOING;
    };

    // Must come before the payload writes, because put copies to the place that open sets.
    open();
    payload.write(put);
    // Tested only while the transfer is still going, so that the status of an earlier failure is
    // not overwritten.
    if (result == GOING && sent != total - 1) {
        // The last packet is not sent: the RMC never takes a cut command.
        IPMI_ERROR("RMC payload of %s shorter than its %zu bytes", command.c_str(), total - 1);
        stop(0, 0, 0);
    }
    const char nul = '\0';
    // Frees the place kept for the NUL. The last packet's room includes that byte, so it fills up
    // and is sent only by the put below.
    limit = total;
    if (result == GOING)
        put(&nul, 1);
    if (result != GOING)
        return result;
    // The final reply carries the command's own exit status: whether the
    // RMC took the command.
    exitStatus = response[3];
    // Spaces consecutive RMC commands apart.
    qroClock::sleepFor(std::chrono::milliseconds(500));
    // Says only that all packets went through; whether the command was accepted is in exitStatus.
    return 1;
}

int IPMIUtils::RMC_CLI_Cmd_Execution(std::string command, std::string payload) {
    return RMC_CLI_Cmd_Execution(command, TextPayload(payload));
}

// Returns 0 only if the transfer completed and both statuses are zero, and 1 for every failure,
// after logging it.
int IPMIUtils::RMC_CLI_Cmd_Execution(const std::string& command, const RMCPayload& payload) {
    std::unique_lock<std::mutex> lock(mlock);
    // Built under the lock, so that two commands do not load the driver modules at the same time.
    std::unique_ptr<IPMIUtils> link(new IPMIUtils());
    uint8_t transferStatus = 0;
    uint8_t exitStatus = 0;
    // The macro evaluates its arguments only when debug logging is on, so the payload text is not
    // built otherwise.
    IPMI_DEBUG("Command to be executed on RMC : %s %s", command.c_str(), payload.text().c_str());
    const size_t payloadSize = payload.size();
    int rc = link->RMC_CLI_Exec(command, payload, transferStatus, exitStatus);
    int result = 1;
    if (rc == 1 && transferStatus == 0 && exitStatus == 0) {
        result = 0;
    } else if (rc == 1 && transferStatus == 0) {
        IPMI_ERROR("RMC did not accept %s: command exit status 0x%x", command.c_str(), exitStatus);
    } else if (rc == 1) {
        const char* line = findLine(std::begin(TRANSFER_STATUS_LINES), std::end(TRANSFER_STATUS_LINES),
                                    transferStatus);
        if (!line)
            IPMI_ERROR("%s", TRANSFER_STATUS_OTHER);
        else if (transferStatus == 8)
            IPMI_ERROR(line, transferStatus, exitStatus, payloadSize);
        else
            IPMI_ERROR(line, transferStatus, exitStatus);
    } else {
        const char* line = findLine(std::begin(EXCHANGE_FAILURE_LINES), std::end(EXCHANGE_FAILURE_LINES),
                                    transferStatus);
        IPMI_ERROR("%s", line ? line : EXCHANGE_FAILURE_OTHER);
    }
    // The lock is released first: the descriptor belongs to this link alone, and closing it need
    // not hold up the next command.
    lock.unlock();
    link.reset();
    return result;
}

bool IPMIUtils::checkIPMIDBRequest() {
    IPMI_DEBUG("Checking IPMI door bell request");
    // One byte more than the request may fill, so that strstr finds an end.
    uint8_t reply[DOORBELL_REPLY_SIZE + 1] = {0};
    const uint8_t noData = 0;
    const uint8_t capacity = DOORBELL_REPLY_SIZE;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mlock);
        ok = execute(RMC_NETFN, RMC_DOORBELL_CMD, 0, nullptr, noData, reply, capacity);
    }
    if (!ok) {
        IPMI_ERROR("An error occurred in checking RMC request via IPMI");
        return false;
    }
    // reply[DOORBELL_REPLY_SIZE] stays NUL, so a full reply is 254 bytes of text.
    const char* text = reinterpret_cast<const char*>(reply);
    IPMI_DEBUG("Return buffer from door bell: %s", text);
    return strstr(text, "WriteInventory") != nullptr;
}

// reply must hold DOORBELL_REPLY_SIZE bytes for type 1 and four for type 2. The meaning of the
// result depends on the type.
int IPMIUtils::checkIPMIBuffer(int type, uint8_t* reply) {
    if (!reply)
        return 0;
    switch (type) {
    case 1: {
        // The reply may fill the buffer without a NUL, so the search for its end is bounded.
        std::string text(reinterpret_cast<const char*>(reply),
                         strnlen(reinterpret_cast<const char*>(reply), DOORBELL_REPLY_SIZE));
        return text.find("WriteInventory") != std::string::npos ? 1 : 0;
    }
    case 2: {
        // Lowest byte first: 01 00 00 00 is 1 and returns 1; 00 01 00 00 is 256 and returns 2, as
        // does any other value, zero included.
        uint32_t value = static_cast<uint32_t>(reply[0]) | static_cast<uint32_t>(reply[1]) << 8 |
                         static_cast<uint32_t>(reply[2]) << 16 | static_cast<uint32_t>(reply[3]) << 24;
        return value == 1 ? 1 : 2;
    }
    case 3:
        IPMI_WARNING("IOFWU doorbell string (%d) (%d) ", reply[0], reply[1]);
        // The first byte is returned as it is, so a 0 here looks the same as a failed request in
        // checkIPMIDBGenericRequest.
        return reply[0];
    default:
        return 0;
    }
}

int IPMIUtils::checkIPMIDBGenericRequest(int type) {
    uint8_t reply[DOORBELL_REPLY_SIZE] = {0};
    bool ok = false;
    // Types 1 to 3 map to consecutive commands from RMC_DOORBELL_CMD on: type 3 sends
    // RMC_DOORBELL_CMD + 2. For other types nothing is sent and the failure path returns 0.
    if (type >= 1 && type <= 3) {
        const uint8_t noData = 0;
        const uint8_t capacity = DOORBELL_REPLY_SIZE;
        std::lock_guard<std::mutex> lock(mlock);
        ok = execute(RMC_NETFN, static_cast<uint8_t>(RMC_DOORBELL_CMD + type - 1), 0, nullptr, noData, reply,
                     capacity);
    }
    if (!ok) {
        IPMI_ERROR("An error occurred in checking RMC request via IPMI");
        return 0;
    }
    return checkIPMIBuffer(type, reply);
}

} // namespace ipmi

// The reply is copied straight over the struct, so its layout must match the bytes on the wire. A
// shorter reply leaves the remaining fields as the caller set them.
bool GetDeviceIdInfo(ipmi::_GET_DEVICE_ID& deviceId) {
    ipmi::IPMIUtils link;
    const uint8_t noData = 0;
    const uint8_t capacity = sizeof deviceId;
    return link.execute(0x06, 0x01, 0, nullptr, noData, reinterpret_cast<uint8_t*>(&deviceId), capacity);
}

// Fills the struct in the same way as GetDeviceIdInfo; its size must fit the one-byte capacity.
bool GetCapabilities(ipmi::_GET_BMC_CAPABILITIES& capabilities) {
    ipmi::IPMIUtils link;
    const uint8_t noData = 0;
    const uint8_t capacity = sizeof capabilities;
    return link.execute(0x06, 0x36, 0, nullptr, noData, reinterpret_cast<uint8_t*>(&capabilities), capacity);
}

bool GetPartitionId(unsigned int /*partition*/) {
    uint8_t* buffer = static_cast<uint8_t*>(calloc(512, 1));
    if (!buffer) {
        IPMI_ERROR("Unable to malloc enough memory for responseBuffer.");
        return false;
    }
    ipmi::IPMIUtils link;
    const uint8_t noData = 0;
    const uint8_t capacity = 8;
    // Only the lowest bit of the first data byte counts: 0x03 gives true, 0x02 false. The buffer
    // starts zeroed, so a reply without data also gives false.
    bool ok = link.execute(0x34, 0x08, 0, nullptr, noData, buffer, capacity) && (buffer[0] & 1);
    free(buffer);
    return ok;
}
