// SMBIOS reader.
//
// Layout of the SMBIOS device "/vmfs/devices/char/mem/smbios" as this module
// reads it: the SMBIOS 32-bit entry point structure ("_SM_" anchor at an
// offset that is a multiple of 4, normally 0) directly followed by the
// structure table. Of the entry point only the anchor, its length byte
// (offset 5; the table starts that many bytes after the anchor) and the
// structure table length (16 bits little-endian at offset 0x16) are used.
// Records are laid out as SMBIOS defines them: type, length of the formatted
// area, handle, the rest of the formatted area, then a string set closed by
// an extra NUL.
//
// The table comes from outside the system, so every walk stays inside the
// bytes actually read, a record whose formatted area or string set runs past
// them ends the walk, and decoders read only inside a record's formatted area.

#include "common/smbios.h"

#include "common/qroHost.h"
#include "common/qroPosixIo.h"
#include "common/qroSyslog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

pthread_mutex_t smbiosMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

int smbiosInitialized = 0;
uint8_t* smbiosBuffer = nullptr;
uint8_t* smbiosTable = nullptr;
int smbiosTableLength = 0;
// Bytes of smbiosBuffer that hold data read from the device.
size_t smbiosDataLength = 0;
// One log line per loaded table about a corrupt record, not one per walk.
bool corruptionReported = false;

const char* const undefinedText = "Undefined";

const size_t entryPointMinLength = 0x18;  // up to the table length field

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Byte of the formatted area, 0 when the record is too short to hold it.
uint8_t fieldByte(const uint8_t* record, int offset) {
    return offset < record[1] ? record[offset] : 0;
}
uint16_t fieldWord(const uint8_t* record, int offset) {
    return offset + 1 < record[1] ? le16(record + offset) : 0;
}

// Copies a string into a fixed text field, cut to fit.
void copyText(char* field, size_t size, const char* text) {
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

// Text of the string whose number is stored at offset of the formatted area.
const char* stringAt(uint8_t* record, int offset) {
    return _toString(record, record[1], fieldByte(record, offset));
}

// Clears entry index of array and fills the header every record has (type,
// formatted-area length, handle); the entry to decode the rest into.
template <typename Entry>
Entry* startEntry(Entry* array, const uint8_t* record, int index) {
    Entry* entry = &array[index];
    memset(entry, 0, sizeof *entry);
    entry->recordType = record[0];
    entry->recordLength = record[1];
    entry->handle = le16(record + 2);
    return entry;
}

void releaseBuffer() {
    free(smbiosBuffer);
    smbiosBuffer = nullptr;
    smbiosTable = nullptr;
    smbiosTableLength = 0;
    smbiosDataLength = 0;
}

// Finds the entry point in the first `got` bytes of smbiosBuffer and sets the
// table; 0 on success.
int locateTable(size_t got) {
    for (size_t off = 0; off + 4 <= got; off += 4) {
        if (memcmp(smbiosBuffer + off, "_SM_", 4) != 0)
            continue;
        if (off + entryPointMinLength > got)
            return -1;  // entry point cut off by the end of the data
        size_t tableOffset = off + smbiosBuffer[off + 5];
        size_t declared = le16(smbiosBuffer + off + 0x16);
        size_t available = tableOffset < got ? got - tableOffset : 0;
        smbiosTable = smbiosBuffer + (tableOffset < got ? tableOffset : got);
        smbiosTableLength = static_cast<int>(declared < available ? declared : available);
        smbiosDataLength = got;
        return 0;
    }
    return -1;
}

int finishLoad(size_t got) {
    if (got < 1 || locateTable(got) != 0) {
        releaseBuffer();
        errno = EINVAL;
        return -1;
    }
    // Keep just the bytes read, so a stray read past them is caught by the
    // memory checkers instead of seeing stale heap.
    if (got < SMBIOS_BUFFER_SIZE) {
        size_t tableOffset = static_cast<size_t>(smbiosTable - smbiosBuffer);
        if (uint8_t* shrunk = static_cast<uint8_t*>(realloc(smbiosBuffer, got))) {
            smbiosBuffer = shrunk;
            smbiosTable = shrunk + tableOffset;
        }
    }
    pthread_mutex_init(&smbiosMutex, nullptr);
    corruptionReported = false;
    smbiosInitialized = 1;
    return 0;
}

// Length of the record at pos (formatted area, string set and its closing
// NUL), or 0 when the record does not lie wholly inside [pos, end).
size_t recordSpan(const uint8_t* pos, const uint8_t* end) {
    if (end - pos < 4 || pos[1] < 4 || pos[1] > end - pos)
        return 0;
    for (const uint8_t* p = pos + pos[1]; p + 1 < end; ++p)
        if (p[0] == 0 && p[1] == 0)
            return static_cast<size_t>(p + 2 - pos);
    return 0;
}

void reportCorruption(const uint8_t* pos) {
    if (corruptionReported)
        return;
    corruptionReported = true;
    char text[160];
    snprintf(text, sizeof text, "SMBIOS table is damaged at offset %ld; the records from there on are ignored",
             static_cast<long>(pos - smbiosTable));
    qroSyslog::write(LOG_WARNING, text);
}

// Calls visit(record) for every record of the type, in table order; returns
// how many there were.
template <typename Visit>
int walkTable(unsigned int type, Visit visit) {
    const uint8_t* end = smbiosTable + smbiosTableLength;
    int n = 0;
    for (uint8_t* pos = smbiosTable; pos < end;) {
        size_t span = recordSpan(pos, end);
        if (span == 0) {
            reportCorruption(pos);
            break;
        }
        if (pos[0] == type)
            visit(pos, n++);
        pos += span;
    }
    return n;
}

struct MutexGuard {
    explicit MutexGuard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~MutexGuard() { pthread_mutex_unlock(m_); }
    pthread_mutex_t* m_;
};

} // namespace

extern "C" {

int SmBiosInit(void) {
    if (smbiosInitialized == 1)
        return 0;
    // The host gives a character device or an image file; anything else (a
    // FIFO would block start-up) is no SMBIOS.
    int fd = qroPosixIo::openInputFile(qroHost::path(SMBIOS_DEVICE_PATH), true);
    if (fd < 0)
        return -1;
    smbiosBuffer = static_cast<uint8_t*>(malloc(SMBIOS_BUFFER_SIZE));
    if (!smbiosBuffer) {
        close(fd);
        return -1;
    }
    ssize_t got = qroPosixIo::readRetry(fd, smbiosBuffer, SMBIOS_BUFFER_SIZE);
    close(fd);
    return finishLoad(got > 0 ? static_cast<size_t>(got) : 0);
}

int SmBiosInitFromData(const void* data, size_t size) {
    if (smbiosInitialized == 1)
        return 0;
    smbiosBuffer = static_cast<uint8_t*>(malloc(SMBIOS_BUFFER_SIZE));
    if (!smbiosBuffer)
        return -1;
    size_t got = size < SMBIOS_BUFFER_SIZE ? size : SMBIOS_BUFFER_SIZE;
    if (got)
        memcpy(smbiosBuffer, data, got);
    return finishLoad(got);
}

void SmBiosDeinit(void) {
    if (smbiosInitialized != 1)
        return;
    releaseBuffer();
    smbiosInitialized = 0;
    pthread_mutex_destroy(&smbiosMutex);
}

int getSmbiosRecordsByType(unsigned int type, void** records, unsigned int* count) {
    if (!records)
        return -1;
    *records = nullptr;
    if (count)
        *count = 0;
    if (smbiosInitialized != 1)
        return -1;
    MutexGuard guard(&smbiosMutex);
    if (!smbiosTable || smbiosTableLength <= 0)
        return -1;
    int n = walkTable(type, [](uint8_t*, int) {});
    if (n == 0)
        return -1;
    int rc = allocMemForRecords(static_cast<int>(type), records, n);
    if (rc != 0)
        return rc;
    if (count)
        *count = static_cast<unsigned int>(n);
    void* array = *records;
    walkTable(type, [type, array](uint8_t* record, int index) {
        switch (type) {
        case SMBIOS_TYPE_SYSTEM_INFO:
            DmiSystemInfo_decode(static_cast<DmiSystemInfo*>(array), record, index);
            break;
        case SMBIOS_TYPE_SYSTEM_SLOT:
            DmiSystemSlot_Decode(static_cast<DmiSystemSlot*>(array), record, index);
            break;
        case SMBIOS_TYPE_ONBOARD_DEVICES_EX:
            DmiOnboardDevicesEx_decode(static_cast<DmiOnboardDevicesEx*>(array), record, index);
            break;
        }
    });
    return 0;
}

int allocMemForRecords(int type, void** records, int count) {
    if (!records || count <= 0)
        return -1;
    size_t size;
    const char* failure;
    switch (type) {
    case SMBIOS_TYPE_SYSTEM_SLOT:
        size = sizeof(DmiSystemSlot);
        failure = "Malloc failed for SystemSlots table with pSlotTbl : 0x%x ";
        break;
    case SMBIOS_TYPE_ONBOARD_DEVICES_EX:
        size = sizeof(DmiOnboardDevicesEx);
        failure = "Malloc failed for Onboard Devices Extended Info table with pDevice : 0x%x";
        break;
    case SMBIOS_TYPE_SYSTEM_INFO:
        size = sizeof(DmiSystemInfo);
        failure = "Malloc failed for SystemInfo table with SystemInfo : 0x%x ";
        break;
    default:
        return -1;
    }
    void* array = calloc(static_cast<size_t>(count), size);
    if (!array) {
        char text[128];
        snprintf(text, sizeof text, failure, 0);
        qroSyslog::write(LOG_WARNING, text);
        return -1;
    }
    *records = array;
    return 0;
}

const char* _toString(uint8_t* record, int length, int index) {
    index &= 0xFF;
    if (!record || index == 0)
        return undefinedText;
    char* s = reinterpret_cast<char*>(record + length);
    for (int i = 1; i < index; ++i) {
        if (*s == '\0')
            return undefinedText;
        s += strlen(s) + 1;
    }
    if (*s == '\0')
        return undefinedText;
    for (char* c = s; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
            *c = '.';
    return s;
}

int DmiSystemInfo_decode(DmiSystemInfo* array, uint8_t* record, int index) {
    if (!array || !record)
        return -1;
    DmiSystemInfo* info = startEntry(array, record, index);
    int length = record[1];
    if (length >= 8) {
        copyText(info->manufacturer, sizeof info->manufacturer, stringAt(record, 0x04));
        copyText(info->productName, sizeof info->productName, stringAt(record, 0x05));
        copyText(info->version, sizeof info->version, stringAt(record, 0x06));
        copyText(info->serialNumber, sizeof info->serialNumber, stringAt(record, 0x07));
    }
    if (length >= 25) {
        const uint8_t* u = record + 0x08;
        uint16_t mid = le16(u + 6);
        bool bigEndian = mid != 0 && (mid & 0x11D0) != 0x11D0 && (mid & 0xD011) == 0xD011;
        snprintf(info->uuid, sizeof info->uuid, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                 bigEndian ? be32(u) : le32(u), bigEndian ? be16(u + 4) : le16(u + 4),
                 bigEndian ? be16(u + 6) : le16(u + 6), u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
        info->wakeUpType = record[0x18];
        if (length >= 27) {
            copyText(info->skuNumber, sizeof info->skuNumber, stringAt(record, 0x19));
            copyText(info->family, sizeof info->family, stringAt(record, 0x1A));
        } else {
            copyText(info->skuNumber, sizeof info->skuNumber, ".");
        }
    }
    return 0;
}

int DmiSystemSlot_Decode(DmiSystemSlot* array, uint8_t* record, int index) {
    if (!array || !record)
        return -1;
    DmiSystemSlot* slot = startEntry(array, record, index);
    copyText(slot->designation, sizeof slot->designation, stringAt(record, 0x04));
    slot->type = fieldByte(record, 0x05);
    slot->busDataWidth = fieldByte(record, 0x06);
    slot->currentUsage = fieldByte(record, 0x07);
    slot->length = fieldByte(record, 0x08);
    slot->id = fieldWord(record, 0x09);
    slot->characteristics1 = fieldByte(record, 0x0B);
    slot->characteristics2 = fieldByte(record, 0x0C);
    if (record[1] >= 14) {
        slot->segmentGroupNum = fieldWord(record, 0x0D);
        slot->busNum = fieldByte(record, 0x0F);
        slot->devFuncNum = fieldByte(record, 0x10);
    }
    return 0;
}

int DmiOnboardDevicesEx_decode(DmiOnboardDevicesEx* array, uint8_t* record, int index) {
    if (!array || !record)
        return -1;
    DmiOnboardDevicesEx* dev = startEntry(array, record, index);
    copyText(dev->designation, sizeof dev->designation, stringAt(record, 0x04));
    dev->deviceType = fieldByte(record, 0x05) & 0x7F;
    dev->deviceTypeInstance = fieldByte(record, 0x06);
    dev->segmentGroupNum = fieldWord(record, 0x07);
    dev->busNum = fieldByte(record, 0x09);
    dev->devFuncNum = fieldByte(record, 0x0A);
    return 0;
}

void DmiSystemSlot_Print(const DmiSystemSlot* array, int count) {
    if (!array)
        return;
    for (int i = 1; i <= count; ++i) {
        const DmiSystemSlot& s = array[i - 1];
        printf("System Slot record #%d  (Type %d)\n", i, 9);
        printf("   Handle              : 0x%04X\n", s.handle);
        printf("   Length              : %u\n", s.recordLength);
        printf("   designation         : %s\n", s.designation);
        printf("   type                : %u\n", s.type);
        printf("   busDataWidth        : %u\n", s.busDataWidth);
        printf("   currentUsage        : %u\n", s.currentUsage);
        printf("   length              : %u\n", s.length);
        printf("   id                  : %u\n", s.id);
        printf("   characteristics1    : 0x%x\n", s.characteristics1);
        printf("   characteristics2    : 0x%x\n", s.characteristics2);
        printf("   segmentGroupNum     : 0x%x\n", s.segmentGroupNum);
        printf("   busNum              : 0x%x\n", s.busNum);
        printf("   devFuncNum          : 0x%x\n", s.devFuncNum);
        printf("\n");
    }
}

} // extern "C"
