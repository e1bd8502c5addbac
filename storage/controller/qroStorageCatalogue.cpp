/*
 * Looks up controllers and drives by linear scans of the constant tables, and holds the text and
 * number helpers around them. The scans take the first row that fits, so table order decides
 * between overlapping rows. Model names are returned as pointers into the table, part numbers as
 * string copies.
 */
#include "storage/controller/qroStorageCatalogue.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/qroUtils.h"

namespace {

bool isPosixSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

const char* getStorageControllerModel(unsigned long pciId, unsigned long subsysId,
                                      unsigned char familyMask, unsigned char* family) {
    // Cleared before the scan so that a miss cannot leave the caller's earlier flags behind.
    if (family)
        *family = 0;
    for (uint64_t i = 0; i < MAX_STORAGE_HBA_LIST; ++i) {
        const _QRO_STORAGE_HBA_ENTRY& row = gStorageHbaList[i];
        // Mask 6 accepts rows flagged 2 or 4 and skips a row flagged 1.
        if (familyMask != 0 && (row.familyFlags & familyMask) == 0)
            continue;
        if ((row.pciId == 0 || row.pciId == pciId) && (row.subsysId == 0 || row.subsysId == subsysId)) {
            if (family)
                *family = row.familyFlags;
            return row.modelName;
        }
    }
    return nullptr;
}

std::string getHBAPartNumber(uint32_t pciId, uint32_t subsysId, char* partNumber) {
    for (uint64_t i = 0; i < MAX_STORAGE_HBA_LIST; ++i) {
        const _QRO_STORAGE_HBA_ENTRY& row = gStorageHbaList[i];
        if (row.pciId == pciId && row.subsysId == subsysId) {
            if (partNumber)
                std::strcpy(partNumber, row.partNumber);
            return row.partNumber;
        }
    }
    return std::string();
}

std::string getDiskPartNumber(char* model, char* partNumber) {
    if (model == nullptr)
        return std::string();
    const char* trimmed = trim_surrounding_whitespace(model);
    // Some rows have an empty model column, which a blank model would otherwise match.
    if (*trimmed == '\0')
        return std::string();

    const _QRO_STORAGE_DRIVE_ENTRY* match = nullptr;
    for (uint64_t i = 0; i < MAX_STORAGE_DRIVE_LIST && match == nullptr; ++i) {
        const _QRO_STORAGE_DRIVE_ENTRY& row = gStorageDriveList[i];
        if (std::strcmp(trimmed, row.modelNumber) == 0 || std::strcmp(trimmed, row.altModelNumber) == 0)
            match = &row;
    }
    if (match == nullptr)
        return std::string();

    const std::string platform = qroUtils::getPlatformFamily();
    const char* column = nullptr;
    if (platform == "1590PID02020001")
        column = match->partNumber0202;
    else if (platform == "1590PID03020102" || platform == "1590PID03020101")
        column = match->partNumber0302;
    else
        return std::string();

    // Both part-number columns are 33 bytes wide, so one size bounds either: at most 32 characters
    // plus the terminator are copied.
    if (partNumber)
        std::memcpy(partNumber, column, strnlen(column, sizeof match->partNumber0202 - 1) + 1);
    return column;
}

void getControllerVendorID(uint32_t pciId, std::string& vendorId) {
    // Sixteen bits need at most four hex digits, so eight bytes suffice; 0x12340abc gives "abc".
    char text[8];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(pciId & 0xFFFF));
    vendorId = text;
}

const char* strstr_pcilocation(const char* path) {
    if (path == nullptr)
        return nullptr;
    for (const char* slash = std::strchr(path, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/')) {
        // The length test comes first so that index 5 lies inside the text. In
        // /sys/devices/pci0000:00/0000:00:1f.2 the component pci0000:00 fails on its p, and the
        // result points at the slash before 0000:00:1f.2.
        if (std::strlen(slash) > 5 && isHexDigit(slash[1]) && isHexDigit(slash[2]) && isHexDigit(slash[3]) &&
            isHexDigit(slash[4]) && slash[5] == ':')
            return slash;
    }
    return nullptr;
}

char* strstr_pcilocation(char* path) {
    return const_cast<char*>(strstr_pcilocation(static_cast<const char*>(path)));
}

char* trim_surrounding_whitespace(char* text) {
    if (text == nullptr || *text == '\0')
        return text;
    // Trailing space goes first, so an all-blank text becomes empty and the leading scan stops at
    // once on its terminator.
    for (size_t end = std::strlen(text); end > 0 && isPosixSpace(text[end - 1]); --end)
        text[end - 1] = '\0';
    while (isPosixSpace(*text))
        ++text;
    return text;
}

int get_ata_string(char* destination, const unsigned char* identify, unsigned long firstWord,
                   unsigned long wordCount) {
    // Word 10, for example, is read from byte 21 and then byte 20.
    for (unsigned long word = firstWord; word < firstWord + wordCount; ++word) {
        // Little-endian words, first character in the high byte.
        *destination++ = static_cast<char>(identify[2 * word + 1]);
        *destination++ = static_cast<char>(identify[2 * word]);
    }
    return 0;
}

long compute_gcd(long a, long b) {
    // For 48 and 18 the pairs run (18, 12), (12, 6), (6, 0), giving 6.
    while (b != 0) {
        const long r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int string_to_int(const char* text, int& value) {
    if (text == nullptr)
        return -6;
    // strtol leaves errno alone on success, so an old ERANGE would look like a failure of this
    // call.
    errno = 0;
    char* end = nullptr;
    const long converted = std::strtol(text, &end, 0);
    if (errno == EINVAL)
        return -3;
    if (errno == ERANGE) {
        if (converted == LONG_MIN)
            return -1;
        if (converted == LONG_MAX)
            return -2;
    }
    // Held back until the text is checked, so that left-over characters win: with a 64-bit long,
    // 3000000000 gives -5 but 3000000000x gives -7.
    int range = 0;
    if (converted < INT_MIN)
        range = -4;
    else if (converted > INT_MAX)
        range = -5;
    if (*text == '\0')
        return -6;
    if (*end != '\0')
        return -7;
    if (range != 0)
        return range;
    value = static_cast<int>(converted);
    return 0;
}
