/*
 * Sends CSMI SAS requests to a device node and hands back the raw driver buffer. The four public
 * functions differ in control code, sizes and request data; issue() does the shared work of
 * opening the node, filling the header, letting the fill callback write behind it and making the
 * control call. A returned buffer still starts with the 20-byte header, so the reply data begins
 * at offset 20. The base numbers are the state kept between calls, one for each function.
 */
#include "storage/scsi/qroCsmi.h"

#include "storage/scsi/qroSgIo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kHeaderSize = 20;
constexpr std::uint32_t kTimeoutSeconds = 60;

struct CsmiRequest {
    unsigned long code;
    // Covers header and data together: the location request needs exactly 20 + 24488 = 24508
    // bytes, while the others fit well within 16384.
    std::uint32_t bufferSize;
    std::uint32_t dataLength;
};

constexpr CsmiRequest kGetHbaConfig = {0xCC770002UL, 16384, 180};
constexpr CsmiRequest kGetScsiAddress = {0xCC770021UL, 16384, 20};
constexpr CsmiRequest kGetHbaConnector = {0xCC770024UL, 16384, 1152};
constexpr CsmiRequest kGetLocation = {0xCC770025UL, 24508, 24488};

// Base controller number of each function; unset until its first call.
constexpr std::int64_t kUnset = -1;
std::atomic<std::int64_t> baseHbaConfig{kUnset};
std::atomic<std::int64_t> baseScsiAddress{kUnset};
std::atomic<std::int64_t> baseHbaConnector{kUnset};
std::atomic<std::int64_t> baseLocation{kUnset};

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The request procedure every CSMI function shares; fill sets the request
// data behind the header.
template <typename Fill>
void* issue(const CsmiRequest& request, std::atomic<std::int64_t>& base, std::uint32_t controller,
            const char* path, Fill fill) {
    std::int64_t unset = kUnset;
    // Only the first call swaps its number in, even if the open below then fails; an unsigned
    // controller number can never equal the unset value -1. With 2 as the first number,
    // controllers 2 and 5 go out as 0 and 3.
    base.compare_exchange_strong(unset, controller);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Zeroed because header bytes not set below, and request data the callback leaves alone, go to
    // the driver as they are.
    std::uint8_t* buffer = static_cast<std::uint8_t*>(calloc(1, request.bufferSize));
    if (!buffer) {
        ::close(fd);
        return nullptr;
    }
    putU32(buffer, controller - static_cast<std::uint32_t>(base.load()));
    putU32(buffer + 4, request.dataLength);
    putU32(buffer + 12, kTimeoutSeconds);
    fill(buffer + kHeaderSize);
    if (qroSgIo::control(fd, request.code, buffer) < 0) {
        free(buffer);
        ::close(fd);
        return nullptr;
    }
    ::close(fd);
    return buffer;
}

} // namespace

void* SasGetHbaConfig(std::uint32_t controller, const char* path) {
    return issue(kGetHbaConfig, baseHbaConfig, controller, path, [](std::uint8_t*) {});
}

void* SasGetScsiAddress(std::uint32_t controller, const char* path, const char* sasAddress) {
    return issue(kGetScsiAddress, baseScsiAddress, controller, path, [sasAddress](std::uint8_t* data) {
        unsigned char* a = data;
        // Two hex digits make one byte, so "5000" gives 0x50, 0x00. A NULL or short string leaves
        // the remaining bytes zero.
        if (sasAddress)
            sscanf(sasAddress, "%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx", &a[0], &a[1], &a[2], &a[3], &a[4],
                   &a[5], &a[6], &a[7]);
    });
}

void* SasGetHbaConnector(std::uint32_t controller, const char* path) {
    return issue(kGetHbaConnector, baseHbaConnector, controller, path, [](std::uint8_t*) {});
}

void* SasGetLocation(std::uint32_t controller, const char* path, int hostIndex, int pathId, int targetId,
                     int lun) {
    return issue(kGetLocation, baseLocation, controller, path, [=](std::uint8_t* data) {
        data[0] = static_cast<std::uint8_t>(hostIndex);
        data[1] = static_cast<std::uint8_t>(pathId);
        data[2] = static_cast<std::uint8_t>(targetId);
        data[3] = static_cast<std::uint8_t>(lun);
        data[6] = 0x60;  // length of one location identifier
    });
}
