/*
 * Reads temperature, wear, power-on time and error state from SAS and SATA drives. Fixed commands
 * are described by constant tables and run through qroScsiRequest into a stack buffer; each reader
 * then checks the received count before it picks out bytes. SAS pages hold big-endian numbers and
 * SATA logs little-endian ones. Device Statistics pages go through get_sata_log, whose heap copy
 * the callers here parse and free, while the sas_parse and sata_parse functions work on copies
 * their caller still owns.
 */
#include "storage/scsi/qroScsiHealth.h"

#include "common/qroLogLine.h"
#include "storage/scsi/qroScsiCommand.h"
#include "storage/scsi/qroScsiInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qroScsiInfo;

namespace {

// Used as a format string by qroScsiRequest::send, which supplies the result and errno; the two
// readers of this page share it.
const char* const kLogSense6F = "IOCTL for LOG SENSE(6Fh) failed. (%d, %d)";
const char* const kLogSense6FCommand = "LOG SENSE(6Fh) command failed.";
const char* const kSmartErrorLog = "IOCTL to read SMART error log failed. (%d, %d)";

// 6Fh is page 2Fh with page control 01b, cumulative values, in the top two bits (0x40 | 0x2F).
// Command bytes 7 and 8 hold the allocation length, 0x0062 = 98, which has to agree with the
// transfer length and with the reader's reply array. The other LOG SENSE tables follow the same
// pattern.
const qroScsiCommand kUnitTemp = {"get_unit_temp", {0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0x00, 0x62, 0}, 10, 98,
                                  SCSI_TIMEOUT_MS, kLogSense6F, kLogSense6FCommand};
const qroScsiCommand kSasHealth = {"get_sas_health", {0x4D, 0x00, 0x6F, 0, 0, 0, 0, 0x00, 0x62, 0}, 10, 98,
                                   SCSI_TIMEOUT_MS, kLogSense6F, kLogSense6FCommand};
const qroScsiCommand kSasTemp = {"get_sas_temp", {0x4D, 0x00, 0x4D, 0, 0, 0, 0, 0x00, 0x10, 0}, 10, 16,
                                 SCSI_TIMEOUT_MS, "IOCTL for LOG SENSE(4Dh) failed. (%d, %d)",
                                 "LOG SENSE(4Dh) command failed."};
const qroScsiCommand kSasWear = {"get_sas_ssd_wear", {0x4D, 0x00, 0x51, 0, 0, 0, 0, 0x00, 0x10, 0}, 10, 16,
                                 SCSI_TIMEOUT_MS, "IOCTL for LOG SENSE(51h) failed. (%d, %d)",
                                 "LOG SENSE(51h) command failed."};
const qroScsiCommand kSasPowerOn = {"get_sas_pwron", {0x4D, 0x00, 0x55, 0, 0, 0, 0, 0x00, 0x20, 0}, 10, 32,
                                    SCSI_TIMEOUT_MS, "IOCTL for LOG SENSE(55h) failed. (%d, %d)",
                                    "LOG SENSE(55h) command failed."};
const qroScsiCommand kSmart = {"is_unit_smart", {0x1A, 0x08, 0x1C, 0x00, 0xFF, 0x00}, 6, 252, SCSI_TIMEOUT_MS,
                               "IOCTL for MODE SENSE failed. (%d, %d)", "MODE SENSE command failed."};
// ATA PASS-THROUGH (16): byte 6 asks for one block, matching the ATA_SECTOR transfer length, and
// byte 8 carries the log address, here 03h.
const qroScsiCommand kSataHealth = {"get_sata_health",
                                    {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0x03, 0, 0, 0, 0, 0, 0x2F, 0},
                                    16,
                                    ATA_SECTOR,
                                    SCSI_SHORT_TIMEOUT_MS,
                                    kSmartErrorLog,
                                    "Read SMART error log (address 03h) command failed."};
const qroScsiCommand kSataD0 = {"get_sata_log_vpd_pgD0",
                                {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0xD0, 0, 0, 0, 0, 0, 0x2F, 0},
                                16,
                                ATA_SECTOR,
                                SCSI_SHORT_TIMEOUT_MS,
                                kSmartErrorLog,
                                "Read SMART error log (address D0h) command failed."};
const qroScsiCommand kSctStatus = {"get_sata_sct_stat",
                                   {0x85, 0x08, 0x0E, 0, 0xD5, 0, 0x01, 0, 0x0E, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0},
                                   16,
                                   ATA_SECTOR,
                                   SCSI_TIMEOUT_MS,
                                   "IOCTL for READ SMART LOG failed. (%d, %d)",
                                   "READ SMART LOG command failed."};

// Plain char may be signed, so a page byte of 0x80 or more would turn negative in the length and
// value arithmetic without this view.
const std::uint8_t* bytes(const char* page) { return reinterpret_cast<const std::uint8_t*>(page); }

// Runs a command whose "Response" line comes between the request and the
// completion check: 0 with the bytes received, or the failure code.
template <typename Response>
int runLogged(const qroScsiCommand& command, int fd, void* reply, size_t* received, Response response) {
    qroScsiRequest request(command, reply);
    int code = request.send(fd);
    if (code != 0)
        return code;
    // Runs before the completion check so that the reply is logged even for a command that then
    // fails. send has zeroed the buffer, so bytes the drive did not return show as 00.
    response();
    return request.complete(received);
}

// A statistic of a Device Statistics page: supported or valid, on the
// page it belongs to.
int sataStatistic(const char* page, size_t length, size_t needed, size_t flags, size_t value, int* out) {
    // A statistic is eight bytes with its value first and its flags in the last one; the top two
    // flag bits are supported and valid, and either is accepted. A page whose first two bytes are
    // zero is treated as unsupported. The null and length tests come first because the rest reads
    // the page. The value is signed: 0xF6 becomes -10.
    const std::uint8_t* p = bytes(page);
    if (!p || length < needed || p[2] != ATA_STATS_TEMPERATURE || (p[0] == 0 && p[1] == 0) ||
        !(p[flags] & 0xC0))
        return 0;
    *out = static_cast<std::int8_t>(p[value]);
    return 1;
}

} // namespace

int get_unit_temp(int fd) {
    std::uint8_t reply[98];
    size_t n = 0;
    int code = qroScsiRequest(kUnitTemp, reply).run(fd, &n);
    if (code != 0)
        return code;
    // Byte 10 is the last one used, so 11 bytes must have arrived.
    if (n < 11) {
        qroScsiDebug(__LINE__, "IOCTL for LOG SENSE(6Fh) returned %zu bytes. (Min expected: 11)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // 0xFF stands for no reading and is turned into the not-expected code; otherwise a byte of
    // 0x23 comes back as 35 degrees.
    return reply[0] == LOG_PAGE_INFORMATIONAL_EXCEPTIONS && reply[10] != 0xFF ? reply[10]
                                                                              : SCSI_RESULT_NOT_EXPECTED;
}

int get_sas_health(int fd) {
    std::uint8_t reply[98];
    size_t n = 0;
    int code = runLogged(kSasHealth, fd, reply, &n, [&] {
        qroScsiDebug(__LINE__, "SAS Health Response: %02x %02x %02x", reply[0], reply[8], reply[9]);
    });
    if (code != 0)
        return code;
    if (n < 10) {
        qroScsiDebug(__LINE__, "IOCTL for LOG SENSE(6Fh) returned %zu bytes. (Min expected: 10)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // The first parameter's data begins at byte 8, behind a 4-byte page header and a 4-byte
    // parameter header. ASC 0x5D with ASCQ 0x10 gives 93 * 256 + 16 = 23824.
    return reply[0] == LOG_PAGE_INFORMATIONAL_EXCEPTIONS ? reply[8] * 256 + reply[9] : SCSI_RESULT_NOT_EXPECTED;
}

char* get_sas_temp(int fd) {
    std::uint8_t reply[16];
    size_t n = 0;
    if (qroScsiRequest(kSasTemp, reply).run(fd, &n) != 0)
        return nullptr;
    if (n < 4) {
        qroScsiDebug(__LINE__, "IOCTL for LOG SENSE(4Dh) returned %zu bytes. (Min expected: 4)", n);
        return nullptr;
    }
    // Byte 3 is the low byte of the page length, which excludes the 4-byte header. Two 6-byte
    // parameters make 12, so 16 bytes in total, just what the reply holds; a longer page fails the
    // next test and yields NULL.
    size_t length = reply[3] + 4u;
    if (n < length) {
        qroScsiDebug(__LINE__, "IOCTL for LOG SENSE(4Dh) returned %zu bytes. (Min expected: %zu)", n, length);
        return nullptr;
    }
    // Only the page itself is copied. Its size is not returned separately, so the parsers recover
    // it from byte 3.
    char* page = static_cast<char*>(malloc(length));
    if (page)
        memcpy(page, reply, length);
    return page;
}

int sas_parse_current(const char* page) {
    const std::uint8_t* p = bytes(page);
    // The length test keeps byte 9 inside the copy made by get_sas_temp, which is p[3] + 4 bytes
    // long.
    if (!p || p[3] + 4u < 10)
        return 0;
    // The first parameter must have code 0000h; its temperature is the last of its six bytes (4 to
    // 9), read as signed.
    return p[4] == 0 && p[5] == 0 ? static_cast<std::int8_t>(p[9]) : 0;
}

int sas_parse_mcot(const char* page) {
    const std::uint8_t* p = bytes(page);
    if (!p || p[3] + 4u < 16)
        return 0;
    // The second parameter starts at byte 10, right behind the first, and must have code 0001h;
    // its value is in byte 15, hence the 16 bytes required above.
    return p[10] == 0 && p[11] == 1 ? static_cast<std::int8_t>(p[15]) : 0;
}

int get_sas_ssd_wear(int fd) {
    std::uint8_t reply[16];
    size_t n = 0;
    int code = runLogged(kSasWear, fd, reply, &n, [&] {
        qroScsiDebug(__LINE__, "Wear Response: %02x %02x %02x", reply[0], reply[3], reply[11]);
    });
    if (code != 0)
        return code;
    if (n < 12) {
        qroScsiDebug(__LINE__, "IOCTL for LOG SENSE(51h) returned %zu bytes. (Min expected: 12)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // Byte 3 equal to 8 means the page holds a single 8-byte parameter, whose last byte, 11, is
    // the percentage. Anything else gives 255, which stays non-negative and so is not mistaken for
    // an error code.
    return reply[0] == LOG_PAGE_SOLID_STATE_MEDIA && reply[3] == 8 ? reply[11] : 255;
}

int get_sas_pwron(int fd) {
    std::uint8_t reply[32];
    size_t n = 0;
    int code = qroScsiRequest(kSasPowerOn, reply).run(fd, &n);
    if (code != 0)
        return code;
    if (n < 12) {
        qroScsiDebug(__LINE__, "IOCTL for LOG SENSE(55h) returned %zu bytes. (Min expected: 12)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    if (reply[0] != LOG_PAGE_BACKGROUND_SCAN)
        return SCSI_RESULT_NOT_EXPECTED;
    // Big-endian minutes in bytes 8 to 11. Each byte is widened before the shift because a top
    // byte of 0x80 or more would not fit a signed int.
    std::uint32_t minutes = static_cast<std::uint32_t>(reply[8]) << 24 | static_cast<std::uint32_t>(reply[9]) << 16 |
                            static_cast<std::uint32_t>(reply[10]) << 8 | reply[11];
    // The remainder is dropped: 00 00 EA 60 is 60000 minutes, thus 1000 hours. Even the largest
    // 32-bit count fits an int after the division.
    return static_cast<int>(minutes / 60);
}

int is_unit_smart(int fd) {
    std::uint8_t reply[252];
    size_t n = 0;
    int code = runLogged(kSmart, fd, reply, &n, [&] {
        qroScsiDebug(__LINE__, "Smart Response: %02x %02x %02x %02x", reply[0], reply[1], reply[2], reply[3]);
    });
    // A request that could not be issued is reported as not expected instead of with its own code;
    // the other failure codes pass through unchanged.
    if (code == SCSI_RESULT_IOCTL_FAILED)
        return SCSI_RESULT_NOT_EXPECTED;
    if (code != 0)
        return code;
    if (n < 4) {
        qroScsiDebug(__LINE__, "IOCTL for MODE SENSE returned %zu bytes. (Min expected: 4)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    size_t length = static_cast<size_t>(reply[2] << 8 | reply[3]);
    if (length > 100)
        return 0;
    if (n < length + 4) {
        qroScsiDebug(__LINE__, "IOCTL for MODE SENSE returned %zu bytes. (Min expected: %zu)", n, length + 4);
        return SCSI_RESULT_TOO_SHORT;
    }
    for (size_t i = 4; i < length + 4; ++i) {
        if (reply[i] == 0x11)
            return 1;
    }
    return 0;
}

int get_sata_log(int fd, int page, char** buffer, size_t* length) {
    *buffer = nullptr;
    *length = 0;
    // These texts are local because they contain the page number. The command points to them and
    // the request refers to the command, so the three must stay alive until complete() returns.
    char label[100];
    char requestFailed[100];
    char commandFailed[100];
    snprintf(label, sizeof label, "%s(%d)", "get_sata_log", page);
    // The doubled percent signs survive as %d, because the result is itself the format that send
    // fills in. Page 5 gives "ATA DEV STAT LOG(5) failed. (%d, %d)".
    snprintf(requestFailed, sizeof requestFailed, "IOCTL for ATA DEV STAT LOG(%d) failed. (%%d, %%d)", page);
    snprintf(commandFailed, sizeof commandFailed, "ATA DEV STAT LOG(%d) command failed.", page);
    const qroScsiCommand command = {
        label,
        {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, ATA_LOG_DEVICE_STATISTICS, 0, static_cast<std::uint8_t>(page), 0, 0, 0,
         0x2F, 0},
        16,
        ATA_SECTOR,
        SCSI_TIMEOUT_MS,
        requestFailed,
        commandFailed};
    std::uint8_t reply[ATA_SECTOR];
    size_t n = 0;
    qroScsiRequest request(command, reply);
    int code = request.send(fd);
    if (code != 0)
        return code;
    // The length is stored before the code is tested, so after a failure it may be non-zero while
    // the buffer is still NULL; callers must go by the return code.
    code = request.complete(&n);
    *length = n;
    if (code != 0)
        return code;
    if (n == 0) {
        qroScsiDebug(__LINE__, "IOCTL for ATA DEV STAT LOG(%d) returned no data.", page);
        return SCSI_RESULT_TOO_SHORT;
    }
    // Only a warning: the page is still returned with code 0, and sataStatistic later rejects it
    // by the same two zero bytes.
    if (n >= 2 && reply[0] == 0 && reply[1] == 0)
        qrolog::line(qrolog::Level::Warning, "SCSI_INFO", __LINE__,
                     "The requested page %02x is not supported by Device Statistics Log(04h)", page);
    char* copy = static_cast<char*>(malloc(n));
    if (!copy)
        return SCSI_RESULT_NO_MEMORY;
    memcpy(copy, reply, n);
    *buffer = copy;
    return 0;
}

int get_sata_statlog(int fd, char** buffer, size_t* length) {
    return get_sata_log(fd, ATA_STATS_GENERAL, buffer, length);
}

int get_sata_ssdlog(int fd, char*& buffer, size_t& length) {
    return get_sata_log(fd, ATA_STATS_SOLID_STATE, &buffer, &length);
}

int get_sata_temp(int fd, char** buffer, size_t* length) {
    return get_sata_log(fd, ATA_STATS_TEMPERATURE, buffer, length);
}

// The statistic at bytes 8 to 15: value in 8, flags in 15, so 16 bytes are needed.
int sata_parse_current(const char* page, size_t length, int* out) {
    return sataStatistic(page, length, 16, 15, 8, out);
}

// The statistic at bytes 88 to 95, checked the same way; a page shorter than 96 bytes gives 0.
int sata_parse_mcot(const char* page, size_t length, int* out) {
    return sataStatistic(page, length, 96, 95, 88, out);
}

int get_sata_ssd_wear(int fd) {
    char* page = nullptr;
    size_t length = 0;
    int code = get_sata_ssdlog(fd, page, length);
    if (code != 0)
        return code;
    // Byte 8 is the low byte of the page's first statistic. A page too short to hold it counts as
    // 0.
    int wear = length > 8 ? bytes(page)[8] : 0;
    free(page);
    return wear;
}

int get_sata_pwron(int fd, int* hours) {
    *hours = -1;
    char* page = nullptr;
    size_t length = 0;
    int code = get_sata_statlog(fd, &page, &length);
    if (code != 0)
        return code;
    // A page of fewer than 20 bytes still returns 0 but leaves hours at -1, so callers need to
    // look at both.
    if (length > 19) {
        const std::uint8_t* p = bytes(page);
        // Little-endian count in bytes 16 to 19: 10 27 00 00 reads as 0x2710 = 10000 hours.
        std::uint32_t value = static_cast<std::uint32_t>(p[19]) << 24 | static_cast<std::uint32_t>(p[18]) << 16 |
                              static_cast<std::uint32_t>(p[17]) << 8 | p[16];
        *hours = static_cast<int>(value);
    }
    free(page);
    return 0;
}

int get_sata_health(int fd) {
    std::uint8_t reply[ATA_SECTOR];
    size_t n = 0;
    int code = runLogged(kSataHealth, fd, reply, &n, [&] {
        qroScsiDebug(__LINE__, "SATA Health Response(log address 03h): %02x %02x %02x %02x", reply[0], reply[1],
                     reply[2], reply[3]);
    });
    if (code != 0)
        return code;
    if (n < 4) {
        qroScsiDebug(__LINE__, "IOCTL for SMART error log (address 03h) returned %zu bytes. (Min expected: 4)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // Byte 0 must carry version 01h. The index is little-endian, so bytes 2 and 3 of 05 01 give
    // 0x0105 = 261.
    return reply[0] == 0x01 ? reply[3] << 8 | reply[2] : SCSI_RESULT_NOT_EXPECTED;
}

int get_sata_log_vpd_pgD0(int fd, char* buffer, size_t* length) {
    std::uint8_t reply[ATA_SECTOR];
    size_t n = 0;
    int code = runLogged(kSataD0, fd, reply, &n, [&] {
        qroScsiDebug(__LINE__, "SATA Health Response(log address D0h): %02x %02x %02x %02x", reply[0], reply[1],
                     reply[2], reply[3]);
    });
    if (code != 0)
        return code;
    // The log is recognised by byte 1 of the reply. On this and the earlier failures the caller's
    // buffer and length stay as they were.
    if (n < 2 || reply[1] != ATA_LOG_VENDOR_D0)
        return SCSI_RESULT_NOT_EXPECTED;
    // Never more than the caller's buffer holds.
    size_t copied = n < *length ? n : *length;
    memcpy(buffer, reply, copied);
    *length = copied;
    return 0;
}

char* get_sata_sct_stat(int fd) {
    std::uint8_t reply[ATA_SECTOR];
    size_t n = 0;
    if (qroScsiRequest(kSctStatus, reply).run(fd, &n) != 0)
        return nullptr;
    // A partial sector is refused, so a non-NULL result can be read over its full 512 bytes
    // without a separate length.
    if (n < ATA_SECTOR) {
        qroScsiDebug(__LINE__, "IOCTL for READ SMART LOG returned %zu bytes. (Min expected: 512)", n);
        return nullptr;
    }
    char* copy = static_cast<char*>(malloc(ATA_SECTOR));
    if (copy)
        memcpy(copy, reply, ATA_SECTOR);
    return copy;
}
