#pragma once
// Link to the rack management controller (RMC) over the kernel IPMI device.
//
// One link object is made for one RMC command or one doorbell read and
// destroyed afterwards; it opens "/dev/ipmi0" when constructed and closes it
// when destroyed. Every RMC exchange of the process is serialised by the
// static mutex IPMIUtils::mlock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ipmi {

#pragma pack(push, 1)
// Response data of Get Device ID, completion code stripped.
struct _GET_DEVICE_ID {
    uint8_t deviceId;
    uint8_t deviceRevision;
    uint8_t firmwareRevision1;
    uint8_t firmwareRevision2;
    uint8_t ipmiVersion;
    uint8_t additionalDeviceSupport;
    uint8_t manufacturerId[3];
    uint8_t productId[2];
    uint8_t auxFirmwareRevision[4];
};
// Response data of Get BT Interface Capabilities, completion code stripped.
struct _GET_BMC_CAPABILITIES {
    uint8_t outstandingRequests;
    uint8_t inputBufferSize;
    uint8_t outputBufferSize;
    uint8_t responseTime;
    uint8_t retries;
};
#pragma pack(pop)
static_assert(sizeof(_GET_DEVICE_ID) == 15, "Get Device ID response is 15 bytes");
static_assert(sizeof(_GET_BMC_CAPABILITIES) == 5, "BT capabilities response is 5 bytes");

// Replaceable carrier of single IPMI requests. Production leaves it unset and
// talks to the device; an in-process stand-in can take its place.
class IPMITransport {
public:
    virtual ~IPMITransport() = default;
    // Sends one request and waits for its answer. On success `reply` holds
    // the received message data (completion code first), `replyLength` its
    // length (at most `capacity`). False when no answer arrived.
    virtual bool transact(uint8_t netfn, uint8_t cmd, const uint8_t* data, uint8_t dataLength,
                          uint8_t* reply, size_t capacity, size_t& replyLength) = 0;
};

// A command payload handed to the transfer in pieces, so that a large one
// (the inventory document) need never be held as one text.
class RMCPayload {
public:
    virtual ~RMCPayload() = default;
    // Its length in bytes; write() hands over exactly this many.
    virtual size_t size() const = 0;
    // Hands the bytes in order to put, piece by piece, until put returns
    // false (the transfer has ended).
    virtual void write(const std::function<bool(const char*, size_t)>& put) const = 0;
    // The whole text, for a debug line.
    virtual std::string text() const = 0;
};

class IPMIUtils {
public:
    // RMC command protocol.
    static constexpr uint8_t RMC_NETFN = 0x3A;
    static constexpr uint8_t RMC_CLI_CMD = 0x80;
    static constexpr uint8_t RMC_DOORBELL_CMD = 0x81;
    static constexpr size_t PACKET_SIZE = 60;
    static constexpr size_t NAME_FIELD_SIZE = 20;
    static constexpr size_t FIRST_DATA_OFFSET = 27;
    static constexpr size_t FIRST_DATA_SIZE = PACKET_SIZE - FIRST_DATA_OFFSET;  // 33
    static constexpr size_t NEXT_DATA_OFFSET = 3;
    static constexpr size_t NEXT_DATA_SIZE = PACKET_SIZE - NEXT_DATA_OFFSET;    // 57
    static constexpr size_t RESPONSE_SIZE = 4;
    static constexpr size_t DOORBELL_REPLY_SIZE = 254;
    // Longest wait for one reply of the device, in seconds (scaled by qroClock).
    static constexpr int REPLY_TIMEOUT_SECONDS = 5;

    IPMIUtils();
    virtual ~IPMIUtils();
    IPMIUtils(const IPMIUtils&) = delete;
    IPMIUtils& operator=(const IPMIUtils&) = delete;

    // One IPMI request and its response; the third argument is unused.
    bool execute(uint8_t netfn, uint8_t cmd, uint8_t unused, const uint8_t* request,
                 const uint8_t& requestLength, uint8_t* response, const uint8_t& responseCapacity);

    // One RMC command transfer: 1 when no exchange failed, 0 when one did,
    // -1 when the data buffer was not available. The statuses are those of
    // the reply that stopped the transfer or of the last one received; a
    // completed transfer sets only exitStatus, to the command's own.
    int RMC_CLI_Exec(std::string command, std::string payload, uint8_t& transferStatus,
                     uint8_t& exitStatus);
    // The same transfer, its data taken from the payload as the packets fill.
    int RMC_CLI_Exec(const std::string& command, const RMCPayload& payload, uint8_t& transferStatus,
                     uint8_t& exitStatus);

    // One RMC command under mlock on a link of its own: 0 accepted (transfer
    // completed, exit status 0), 1 otherwise.
    int RMC_CLI_Cmd_Execution(std::string command, std::string payload);
    int RMC_CLI_Cmd_Execution(const std::string& command, const RMCPayload& payload);

    // One doorbell read: true when the RMC asks for the inventory.
    bool checkIPMIDBRequest();
    // General doorbell evaluation of a reply (type 1, 2, 3).
    int checkIPMIBuffer(int type, uint8_t* reply);
    int checkIPMIDBGenericRequest(int type);

    int descriptor() const { return fd; }

    // nullptr restores the device; returns the transport replaced. The
    // transport must outlive its use.
    static IPMITransport* setTransport(IPMITransport* transport);

    static std::mutex mlock;

    // A stop calls cancelDriverWaits: links made afterwards no longer load
    // the driver modules or wait for them when the device is missing, and
    // the waits in progress end at once. resumeDriverWaits undoes it.
    static void cancelDriverWaits();
    static void resumeDriverWaits();
    static bool driverWaitsCancelled();

private:
    bool openDevice();
    void loadDriverModules();
    // execute() that also gives the number of response bytes copied.
    bool exchange(uint8_t netfn, uint8_t cmd, const uint8_t* request, uint8_t requestLength, uint8_t* response,
                  uint8_t responseCapacity, size_t& copied);

    int fd = -1;
    int openError = 0;
};

} // namespace ipmi

// Management-controller queries; each opens a link of its own, no mutex.
bool GetDeviceIdInfo(ipmi::_GET_DEVICE_ID& deviceId);
bool GetCapabilities(ipmi::_GET_BMC_CAPABILITIES& capabilities);
bool GetPartitionId(unsigned int partition);
