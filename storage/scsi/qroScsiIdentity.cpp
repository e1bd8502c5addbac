/*
 * Reads who and what a drive is: vendor, product, revision, serial number, medium, speed,
 * transport and size. Most functions send one command on an open descriptor, check how many bytes
 * arrived and decode fixed offsets; three others take the same inquiry data or VPD pages from
 * sysfs by device name, with no command. get_identify_info supplies the copy that the inq_parse
 * functions cut fields from. Text results are heap copies ending in a zero byte, which the caller
 * frees.
 */
#include "storage/scsi/qroScsiIdentity.h"

#include "common/qroHost.h"
#include "common/sysfs.h"
#include "storage/scsi/qroScsiCommand.h"
#include "storage/scsi/qroScsiInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qroScsiInfo;

namespace {

const char* const kInquiryFailed = "IOCTL for standard inquiry failed. (%d, %d)";
const char* const kInquiryCommandFailed = "Standard inquiry command failed.";
const char* const kIdentifyFailed = "IOCTL for ATA IDENTIFY DEVICE failed. (%d, %d)";
const char* const kIdentifyCommandFailed = "ATA IDENTIFY DEVICE command failed.";

// The allocation length in command byte 4, 0xFC = 252, must agree with the transfer length and the
// caller's reply array. The other INQUIRY tables repeat this.
const qroScsiCommand kIdentifyInfo = {
    "get_identify_info", {0x12, 0x00, 0x00, 0x00, 0xFC, 0x00}, 6, 252, SCSI_TIMEOUT_MS, kInquiryFailed, kInquiryCommandFailed};
const qroScsiCommand kInquirySerial = {
    "get_unit_sn_from_device_inquiry", {0x12, 0x00, 0x00, 0x00, 0xFC, 0x00}, 6, 252, SCSI_TIMEOUT_MS,
    kInquiryFailed, kInquiryCommandFailed};
const qroScsiCommand kVpd80 = {"get_unit_sn_from_device_vpd_pg80", {0x12, 0x01, 0x80, 0x00, 0xFC, 0x00}, 6,
                               252, SCSI_TIMEOUT_MS, "IOCTL for VPD page 80 inquiry failed. (%d, %d)",
                               "VPD page 80 inquiry command failed."};
const qroScsiCommand kSsd = {"is_unit_ssd", {0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00}, 6, 252, SCSI_TIMEOUT_MS,
                             "IOCTL to fetch VPD page(B1h) failed. (%d, %d)", "Inquiry command for VPD page(B1h) failed."};
const qroScsiCommand kRotation = {"get_scsi_disk_medium_rotation_rate", {0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00}, 6,
                                  252, SCSI_TIMEOUT_MS, "IOCTL to fetch VPD page 0xB1 failed. (%d, %d)",
                                  "VPD page 0xB1 inquiry command failed."};
// Bytes 7 and 8 hold the allocation length 0x1000 = 4096. Block descriptors are not disabled, so
// the page follows one in the reply, and get_unit_speed counts its offset accordingly.
const qroScsiCommand kSpeed = {"get_unit_speed", {0x5A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00},
                               10, 4096, SCSI_TIMEOUT_MS, "IOCTL for MODE SENSE 10 failed. (%d, %d)",
                               "MODE SENSE 10 command failed."};
// The 0x08 in byte 1 disables block descriptors, which puts the page right behind the 4-byte mode
// header; get_scsi_transport_protocol relies on that.
const qroScsiCommand kProtocol = {"get_scsi_transport_protocol", {0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00}, 6, 255,
                                  SCSI_TIMEOUT_MS, "IOCTL for protocol-specific port page failed. (%d, %d)",
                                  "MODE SENSE command for protocol-specific port page failed."};
// Command bytes not listed are zero by aggregate initialisation.
const qroScsiCommand kCapacity10 = {"get_disk_capacity", {0x25}, 10, 4096, SCSI_TIMEOUT_MS,
                                    "IOCTL for READ CAPACITY failed. (%d, %d)", "READ CAPACITY command failed."};
const qroScsiCommand kCapacity16 = {
    "get_disk_capacity", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}, 16, 4096,
    SCSI_TIMEOUT_MS, "IOCTL for READ CAPACITY 16 failed. (%d, %d)", "READ CAPACITY 16 command failed."};
const qroScsiCommand kSataRev = {"get_sata_DiskRev", {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC},
                                 16, ATA_SECTOR, SCSI_TIMEOUT_MS, kIdentifyFailed, kIdentifyCommandFailed};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Each byte is widened to 32 bits before shifting, so a leading byte of 0x80 or more does not run
// into the sign bit of an int.
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

char* copyText(const void* bytes, size_t length) {
    // The extra zeroed byte ends the text. A length of 0 gives an empty string, so NULL means that
    // the allocation failed.
    char* text = static_cast<char*>(calloc(1, length + 1));
    if (text && length)
        memcpy(text, bytes, length);
    return text;
}

// The standard inquiry data is its 5-byte header and ADDITIONAL LENGTH
// bytes behind it: 36 bytes at the least, the revision in bytes 32 to 35.
size_t inquiryLength(const std::uint8_t* data) { return data[4] + 5u; }

// An inquiry field [begin, begin + length) trimmed, within the data the
// buffer holds.
char* inquiryField(const char* inquiry, int begin, int length) {
    if (!inquiry)
        return nullptr;
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(inquiry);
    // The bound comes from the data's own byte 4, so the buffer must hold at least that many
    // bytes, as the copy from get_identify_info does.
    int held = static_cast<int>(inquiryLength(data));
    int end = length > 0 ? begin + length : begin;
    // A field may be cut short or lie wholly outside the data. With byte 4 equal to 31, 36 bytes
    // are held and the revision at 32 to 35 just fits; with less data, end can fall below begin
    // and the result is an empty string.
    if (end > held)
        end = held;
    // Leading spaces go first, then trailing spaces and zero bytes, so "ATA" padded with spaces to
    // eight characters comes back as "ATA".
    while (begin < end && data[begin] == ' ')
        ++begin;
    while (end > begin && (data[end - 1] == ' ' || data[end - 1] == 0))
        --end;
    return copyText(data + begin, end > begin ? end - begin : 0);
}

// Raw bytes of a sysfs attribute (SCSI device name in its path), or NULL.
std::uint8_t* sysfsBytes(const char* format, const char* name, size_t* length) {
    char path[256];
    // The format must contain exactly one %s for the name. The returned block belongs to the
    // caller, which releases it with free.
    snprintf(path, sizeof path, format, name);
    *length = 0;
    return static_cast<std::uint8_t*>(get_sysfs_buf(qroHost::path(path).c_str(), length));
}

} // namespace

char* get_identify_info(int fd) {
    std::uint8_t reply[252];
    size_t n = 0;
    if (qroScsiRequest(kIdentifyInfo, reply).run(fd, &n) != 0)
        return nullptr;
    // Byte 4, which inquiryLength reads, must have arrived before it can be used.
    if (n < 5) {
        qroScsiDebug(__LINE__, "IOCTL for standard inquiry returned %zu bytes. (Min expected: 5)", n);
        return nullptr;
    }
    size_t length = inquiryLength(reply);
    // Refusing incomplete data here is what lets the parsers trust byte 4. As at most 252 bytes
    // arrive, an ADDITIONAL LENGTH above 247 ends in NULL.
    if (n < length) {
        qroScsiDebug(__LINE__, "IOCTL for standard inquiry returned %zu bytes. (Min expected: %zu)", n, length);
        return nullptr;
    }
    return copyText(reply, length);
}

char* inq_parse_vendor(const char* inquiry) { return inquiryField(inquiry, 8, 8); }

char* inq_parse_prodID(const char* inquiry) { return inquiryField(inquiry, 16, 16); }

char* inq_parse_rev(const char* inquiry, int length) { return inquiryField(inquiry, 32, length); }

// The low five bits are the peripheral device type; the upper three are the qualifier and are
// masked off. NULL gives 0, the same as a direct-access disk.
int inq_parse_type(const char* inquiry) { return inquiry ? inquiry[0] & 0x1F : 0; }

char* get_unit_sn_from_device_inquiry(int fd) {
    std::uint8_t reply[252];
    size_t n = 0;
    qroScsiRequest request(kInquirySerial, reply);
    if (request.run(fd, &n) != 0)
        return nullptr;
    if (n < 5) {
        qroScsiDebug(__LINE__, "IOCTL for standard inquiry returned %zu bytes. (Min expected: 5)", n);
        return nullptr;
    }
    // The field takes bytes 36 to 55, so the drive must announce enough data: 52 additional bytes
    // make 57 in total. A shorter inquiry simply has no serial number here and ends without a log
    // line.
    if (request.header().status != SCSI_STATUS_SUCCESS || reply[4] < 52)
        return nullptr;
    if (n < 56) {
        qroScsiDebug(__LINE__, "IOCTL for standard inquiry returned %zu bytes. (Min expected: %zu)", n,
                     static_cast<size_t>(56));
        return nullptr;
    }
    // All 20 bytes are copied as they stand; padding is not trimmed.
    return copyText(reply + 36, 20);
}

char* get_unit_sn_from_device_vpd_pg80(int fd) {
    std::uint8_t reply[252];
    size_t n = 0;
    if (qroScsiRequest(kVpd80, reply).run(fd, &n) != 0)
        return nullptr;
    if (n < 4) {
        qroScsiDebug(__LINE__, "IOCTL for VPD page 80 inquiry returned %zu bytes. (Min expected: 4)", n);
        return nullptr;
    }
    // The reply must name the page asked for; otherwise its bytes would be taken for a serial
    // number.
    if (reply[1] != VPD_PAGE_UNIT_SERIAL_NUMBER)
        return nullptr;
    size_t length = be16(reply + 2);
    // The page is its 4-byte header and length bytes behind it.
    if (n < length + 4) {
        qroScsiDebug(__LINE__, "IOCTL for VPD page 80 inquiry returned %zu bytes. (Min expected: %zu)", n,
                     length + 4);
        return nullptr;
    }
    // Serial numbers can be padded on the left. With length 8 and three leading spaces, five
    // characters are copied; an all-space field becomes an empty string.
    size_t skipped = 0;
    while (skipped < length && reply[4 + skipped] == ' ')
        ++skipped;
    // Sized for the untrimmed length plus a terminator, so whatever is skipped only leaves more
    // zero bytes at the end.
    char* serial = static_cast<char*>(calloc(1, length + 1));
    if (serial)
        memcpy(serial, reply + 4 + skipped, length - skipped);
    return serial;
}

char* get_unit_sn_from_sysfs_vpd_pg80(const char* name) {
    size_t n = 0;
    std::uint8_t* page = sysfsBytes("/sys/class/scsi_device/%s/device/vpd_pg80", name, &n);
    if (!page) {
        qroScsiDebug(__LINE__, "Unable to retrieve sysfs VPD page 80.");
        return nullptr;
    }
    char* serial = nullptr;
    // At least one byte behind the 4-byte header is required, which also keeps n - 4 below from
    // wrapping around.
    if (n >= 5 && page[1] == VPD_PAGE_UNIT_SERIAL_NUMBER) {
        size_t length = be16(page + 2);
        // The page's own length is limited to what was read: a claimed 20 bytes in a 16-byte file
        // gives 12.
        if (length > n - 4)
            length = n - 4;
        // n - 3 is the n - 4 bytes behind the header plus the terminator. Unlike the reading from
        // the device, leading spaces are kept.
        serial = static_cast<char*>(calloc(1, n - 3));
        if (serial)
            memcpy(serial, page + 4, length);
    } else {
        qroScsiDebug(__LINE__, "Unable to extract disk serial number from sysfs VPD page 80. (%zd, %u)",
                     static_cast<ssize_t>(n), n > 4 ? page[4] : 0u);
    }
    free(page);
    return serial;
}

char* get_unit_sn_from_sysfs_inquiry(const char* name) {
    size_t n = 0;
    std::uint8_t* data = sysfsBytes("/sys/class/scsi_device/%s/device/inquiry", name, &n);
    if (!data) {
        qroScsiDebug(__LINE__, "Unable to retrieve sysfs inquiry.");
        return nullptr;
    }
    char* serial = nullptr;
    // The same limits as for the inquiry read from the device: byte 55 must be present and byte 4
    // must be at least 52.
    if (n > 55 && data[4] > 51)
        serial = copyText(data + 36, 20);
    else
        qroScsiDebug(__LINE__, "Unable to extract disk serial number from sysfs inquiry. (%zd, %u)",
                     static_cast<ssize_t>(n), n > 4 ? data[4] : 0u);
    free(data);
    return serial;
}

char* get_durableName_from_block_vpd_pg83(const char* name) {
    char path[256];
    snprintf(path, sizeof path, "/sys/block/%s/device/vpd_pg83", name);
    size_t n = 0;
    std::uint8_t* page = static_cast<std::uint8_t*>(get_sysfs_buf(qroHost::path(path).c_str(), &n));
    // 16 bytes as two hex digits each, plus the terminator. It is allocated before the page is
    // judged, so a missing or unsuitable page gives an empty string, and NULL only means no
    // memory.
    char* durable = static_cast<char*>(calloc(1, 33));
    if (durable && page && n >= 24 && page[1] == VPD_PAGE_DEVICE_IDENTIFICATION) {
        // The identifier starts at byte 8, behind the 4-byte page header and the 4-byte descriptor
        // header, hence the 24 bytes required. Each step writes two digits and a zero byte that
        // the next step overwrites: 0x60, 0x0A gives "600A".
        for (int i = 0; i < 16; ++i)
            snprintf(durable + 2 * i, 3, "%02X", page[8 + i]);
    }
    free(page);
    return durable;
}

int is_unit_ssd(int fd) {
    std::uint8_t reply[252];
    size_t n = 0;
    qroScsiRequest request(kSsd, reply);
    // A request that cannot be issued gives the not-expected code here, whereas
    // get_scsi_disk_medium_rotation_rate passes on the code from send for the same page.
    if (request.send(fd) != 0)
        return SCSI_RESULT_NOT_EXPECTED;
    // Logged between send and complete, so the bytes appear even if the command failed; send has
    // zeroed the ones that did not arrive.
    qroScsiDebug(__LINE__, "SSD Response: %02x %02x %02x %02x %02x %02x", reply[0], reply[1], reply[2], reply[3],
                 reply[4], reply[5]);
    int code = request.complete(&n);
    if (code != 0)
        return code;
    if (n < 6) {
        qroScsiDebug(__LINE__, "IOCTL for VPD page(B1h) returned %zu bytes. (Min expected: 6)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    if (request.header().status != SCSI_STATUS_SUCCESS)
        return 0;
    // A rotation rate of 0001h marks a non-rotating medium. A disk at 7200 rpm sends 1C 20 and
    // gives 0.
    return reply[4] == 0 && reply[5] == 1 ? 1 : 0;
}

int get_scsi_disk_medium_rotation_rate(int fd) {
    std::uint8_t reply[252];
    size_t n = 0;
    qroScsiRequest request(kRotation, reply);
    int code = request.send(fd);
    if (code != 0)
        return code;
    qroScsiDebug(__LINE__, "DMRR Response: %02x %02x %02x %02x %02x %02x", reply[0], reply[1], reply[2], reply[3],
                 reply[4], reply[5]);
    if ((code = request.complete(&n)) != 0)
        return code;
    if (n < 6) {
        qroScsiDebug(__LINE__, "IOCTL for VPD page 0xB1 returned %zu bytes. (Min expected: 6)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // A page length above 1 shows that both rate bytes, 4 and 5, belong to the page. The rate is
    // returned as sent, so 1C 20 is 7200 and a solid state drive gives 1.
    if (reply[1] == VPD_PAGE_BLOCK_DEVICE_CHARACTERISTICS && be16(reply + 2) > 1)
        return be16(reply + 4);
    return SCSI_RESULT_NOT_EXPECTED;
}

int get_unit_speed(int fd) {
    std::uint8_t reply[4096];
    size_t n = 0;
    qroScsiRequest request(kSpeed, reply);
    int code = request.send(fd);
    if (code != 0)
        return code;
    qroScsiDebug(__LINE__, "Speed Response: %02x %02x", reply[37], reply[38]);
    if ((code = request.complete(&n)) != 0)
        return code;
    // The speed occupies bytes 36 and 37: 16 bytes precede the page and the field is at its offset
    // 20. 3A 98 there means 15000.
    if (n < 38) {
        qroScsiDebug(__LINE__, "IOCTL for MODE SENSE 10 returned %zu bytes. (Min expected: 38)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // Mode parameter header (8) and one block descriptor (8) precede the page.
    return be16(reply + 36);
}

int get_scsi_transport_protocol(int fd) {
    std::uint8_t reply[255];
    size_t n = 0;
    qroScsiRequest request(kProtocol, reply);
    int code = request.send(fd);
    if (code != 0)
        return code;
    qroScsiDebug(__LINE__, "PSPP Response: %02x %02x %02x %02x %02x %02x %02x", reply[0], reply[1], reply[2],
                 reply[3], reply[4], reply[5], reply[6]);
    if ((code = request.complete(&n)) != 0)
        return code;
    if (n < 7) {
        qroScsiDebug(__LINE__, "IOCTL for protocol-specific port page returned %zu bytes. (Min expected: 7)", n);
        return SCSI_RESULT_TOO_SHORT;
    }
    // Bit 7 of the page code byte is a flag and not part of the code, so 0x99 counts as page 19h.
    // A page length of 0 would mean that byte 6 holds no protocol.
    if ((reply[4] & 0x7F) == MODE_PAGE_PROTOCOL_SPECIFIC_PORT && reply[5] != 0)
        return reply[6] & 0x0F;
    return SCSI_RESULT_NOT_EXPECTED;
}

std::uint64_t get_disk_capacity(int fd) {
    std::uint8_t reply[4096];
    size_t n = 0;
    if (qroScsiRequest(kCapacity10, reply).run(fd, &n) != 0)
        return 0;
    if (n < 4) {
        qroScsiDebug(__LINE__, "IOCTL for READ CAPACITY returned %zu bytes. (Min expected: 4)", n);
        return 0;
    }
    std::uint32_t last = be32(reply);
    // The 10-byte command has a 32-bit field and reports FFFFFFFFh when the address does not fit.
    // Any other value is final, so the 16-byte command is sent just for large drives.
    if (last != 0xFFFFFFFFu)
        return last;
    // Too large for READ CAPACITY (10).
    if (qroScsiRequest(kCapacity16, reply).run(fd, &n) != 0)
        return 0;
    // The 64-bit address fills bytes 0 to 7. Both reply and n are reused, as send clears the reply
    // and complete sets the count again.
    if (n < 8) {
        qroScsiDebug(__LINE__, "IOCTL for READ CAPACITY 16 returned %zu bytes. (Min expected: 8)", n);
        return 0;
    }
    // The upper half must be widened before it is shifted by 32: 00 00 00 01 followed by 00 00 00
    // 00 gives 4294967296.
    return static_cast<std::uint64_t>(be32(reply)) << 32 | be32(reply + 4);
}

std::uint32_t get_defect_data_size(int fd, int list) {
    // Built on each call because the list selection goes into command byte 2, where bit 3 is set
    // in addition to whatever the caller passes.
    const qroScsiCommand command = {"get_defect_data_size",
                                    {0x37, 0x00, static_cast<std::uint8_t>(list | 0x08), 0, 0, 0, 0, 0x10, 0x00, 0},
                                    10,
                                    4096,
                                    SCSI_TIMEOUT_MS,
                                    "IOCTL for READ DEFECT DATA failed. (%d, %d)",
                                    "READ DEFECT DATA command failed."};
    std::uint8_t reply[4096];
    size_t n = 0;
    if (qroScsiRequest(command, reply).run(fd, &n) != 0)
        return 0;
    // Only the 4-byte header is needed: the number of entries is worked out from its length field
    // and the entries themselves are not read.
    if (n < 4) {
        qroScsiDebug(__LINE__, "IOCTL for READ DEFECT DATA returned %zu bytes. (Min expected: 4)", n);
        return 0;
    }
    std::uint32_t length = be16(reply + 2);
    // The format is taken from the reply because a drive may answer in another one than requested.
    // It fixes the entry size: a length of 80 bytes means 10 entries of 8 bytes or 20 of 4. An
    // unlisted format counts as 0.
    switch (reply[1] & 0x07) {
    case 4:  // bytes from index
    case 5:  // physical sector
        return length / 8;
    case 0:  // short block
    case 6:
        return length / 4;
    default:
        return 0;
    }
}

// length works both ways: on entry it is the size of buffer and becomes the transfer length, and
// after the completion check it is the number of bytes received. If the request cannot be issued,
// it keeps its entry value.
int get_ata_identify_device_info(int fd, char* buffer, size_t* length) {
    const qroScsiCommand command = {"get_ata_identify_device_info",
                                    {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC},
                                    16,
                                    static_cast<std::uint32_t>(*length),
                                    SCSI_TIMEOUT_MS,
                                    kIdentifyFailed, kIdentifyCommandFailed};
    memset(buffer, 0, *length);
    return qroScsiRequest(command, buffer).run(fd, length);
}

char* get_sata_DiskRev(int fd) {
    std::uint8_t reply[ATA_SECTOR];
    size_t n = 0;
    if (qroScsiRequest(kSataRev, reply).run(fd, &n) != 0)
        return nullptr;
    // Words 23 to 26, each word's bytes swapped: the last byte read is 53.
    if (n < 54) {
        qroScsiDebug(__LINE__, "IOCTL for ATA IDENTIFY DEVICE returned %zu bytes. (Min expected: 54)", n);
        return nullptr;
    }
    char* revision = static_cast<char*>(calloc(1, 9));
    if (revision) {
        for (int i = 0; i < 8; i += 2) {
            // ATA strings store the first character of each pair in the word's high byte, which
            // arrives second. A revision starting with "AB" has B in byte 46 and A in byte 47. The
            // ninth, zeroed byte ends the text, and padding is kept.
            revision[i] = static_cast<char>(reply[47 + i]);
            revision[i + 1] = static_cast<char>(reply[46 + i]);
        }
    }
    return revision;
}
