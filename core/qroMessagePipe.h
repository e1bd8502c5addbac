#pragma once
// Request and reply packets of the test-event exchange between qroCli and
// the daemon, the FIFO helpers both peers use and the event-id classes.
//
// This unit is compiled into both libqro and qroCli, so it depends only on
// the logger, the configuration, the host seam and the C library.

#include <chrono>
#include <string>
#include <cstddef>
#include <cstdint>

// Host paths of the two FIFOs (resolve with qroHost::path before use).
constexpr const char* QRO_SERVER_PIPE = "/var/run/diruze";
constexpr const char* QRO_CLIENT_PIPE_PREFIX = "/var/run/trvqrocli";
constexpr std::size_t QRO_CLIENT_PIPE_PATH_SIZE = 50;

// Message codes of a request; a reply carries 0.
enum QRO_MESSAGE_CODE : uint16_t {
    QRO_MSG_REPLY = 0x000,
    QRO_MSG_JSON_PACKET = 0x100,
    QRO_MSG_JSON_FILE = 0x101,
    QRO_MSG_EVENT_ID = 0x102,
};

// Reply status, a u64 at the start of the reply payload.
enum QRO_REPLY_STATUS : uint64_t {
    QRO_STATUS_DELIVERED = 0,
    QRO_STATUS_NOT_DELIVERED = 1,
    QRO_STATUS_MISSING_PROPERTIES = 2,
};

constexpr std::size_t QRO_PACKET_SIZE = 4096;
constexpr std::size_t QRO_HEADER_SIZE = 9;
constexpr std::size_t QRO_PAYLOAD_SIZE = 4079;
// Longest request text: its terminating zero must fit in the payload.
constexpr std::size_t QRO_MAX_PAYLOAD_TEXT = QRO_PAYLOAD_SIZE - 1;
constexpr uint32_t QRO_REPLY_PAYLOAD_LENGTH = 8;

#pragma pack(push, 1)
struct _QRO_MESSAGE_HEADER {
    uint8_t headerSize;
    uint8_t reserved[2];
    uint16_t messageCode;
    uint32_t payloadLength;
};

struct _QRO_MESSAGE_PACKET {
    _QRO_MESSAGE_HEADER header;
    int32_t clientPID;
    uint8_t reserved[4];
    char payload[QRO_PAYLOAD_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(_QRO_MESSAGE_HEADER) == QRO_HEADER_SIZE, "header is bytes 0 to 8");
static_assert(sizeof(_QRO_MESSAGE_PACKET) == QRO_PACKET_SIZE, "a packet is one atomic pipe write");
static_assert(offsetof(_QRO_MESSAGE_PACKET, payload) == 17, "payload starts at byte 17");

// Creates a FIFO at the path (mode 0600: only this user may talk to the
// peer). False when it cannot be made, also when the path exists.
bool qroCreatePipe(const char* path);
// Opens the FIFO read-only (blocking until a writer has it open) and reads
// one packet. False when the open or the read fails.
bool qroReadPipe(const char* path, _QRO_MESSAGE_PACKET* packet);
// Opens the FIFO write-only (blocking until a reader has it open) and writes
// the whole packet in one write. False when the open or the write fails.
bool qroWritePipe(const char* path, _QRO_MESSAGE_PACKET* packet);
// Writes one packet to a FIFO that a peer may never open or may leave:
// opens without blocking and without following a link, refuses anything
// but a FIFO, and gives up once `patience` has passed. A peer that went
// away gives EPIPE, not a signal, when the caller blocks SIGPIPE.
bool qroWritePipeBounded(const char* path, const _QRO_MESSAGE_PACKET* packet,
                         std::chrono::milliseconds patience);
// The same with a patience of its own for a full FIFO (after the open);
// why, when given, gets the reason of a failure.
bool qroWritePipeBounded(const char* path, const _QRO_MESSAGE_PACKET* packet, std::chrono::milliseconds openPatience,
                         std::chrono::milliseconds fullPatience, std::string* why);

// The class of a test event id: 1 own test event, 2 host, 3 Ethernet,
// 4 Fibre Channel, 5 storage, 6 NVMe, -1 unknown.
int getEventType(int id);

// Request packet: zero-filled, header set, text copied (at most
// QRO_MAX_PAYLOAD_TEXT bytes; longer text is refused with false).
bool qroBuildRequest(_QRO_MESSAGE_PACKET* packet, uint16_t messageCode, int32_t clientPID,
                     const char* text, std::size_t length);
// Reply packet: zero-filled, header set, status at byte 17.
void qroBuildReply(_QRO_MESSAGE_PACKET* packet, uint64_t status);
// Status of a reply packet.
uint64_t qroReplyStatus(const _QRO_MESSAGE_PACKET* packet);
// Length of the request text: up to the first zero, never past the packet.
std::size_t qroPayloadTextLength(const _QRO_MESSAGE_PACKET* packet);
// Host path of the reply FIFO of a client ("/var/run/trvqrocli<pid>") into
// buf (QRO_CLIENT_PIPE_PATH_SIZE bytes); not yet resolved through qroHost.
void qroClientPipeName(char* buf, std::size_t size, int clientPID);
