#pragma once
// SMBIOS reader: loads the host's SMBIOS structure table and decodes the
// system (type 1), slot (type 9) and on-board device (type 41) records into
// fixed-layout arrays. Plain functions with unmangled names; 0 is success,
// -1 failure. Record arrays are heap blocks the caller releases with free().

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's device that holds the SMBIOS data (see smbios.cpp for its layout).
#define SMBIOS_DEVICE_PATH "/vmfs/devices/char/mem/smbios"
// Most bytes read from the device.
#define SMBIOS_BUFFER_SIZE 65536

#define SMBIOS_TYPE_SYSTEM_INFO 1
#define SMBIOS_TYPE_SYSTEM_SLOT 9
#define SMBIOS_TYPE_ONBOARD_DEVICES_EX 41
#define SMBIOS_TYPE_END_OF_TABLE 127

typedef struct DmiSystemInfo {
    uint8_t recordType;
    uint8_t recordLength;
    uint16_t handle;
    char manufacturer[64];
    char productName[128];
    char version[128];
    char serialNumber[128];
    char uuid[255];
    uint8_t wakeUpType;
    char skuNumber[128];
    char family[64];
} DmiSystemInfo;

typedef struct DmiSystemSlot {
    uint8_t recordType;
    uint8_t recordLength;
    uint16_t handle;
    char designation[128];
    uint8_t type;
    uint8_t busDataWidth;
    uint8_t currentUsage;
    uint8_t length;
    uint16_t id;
    uint8_t characteristics1;
    uint8_t characteristics2;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t devFuncNum;
} DmiSystemSlot;

typedef struct DmiOnboardDevicesEx {
    uint8_t recordType;
    uint8_t recordLength;
    uint16_t handle;
    char designation[128];
    uint8_t deviceType;
    uint8_t deviceTypeInstance;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t devFuncNum;
} DmiOnboardDevicesEx;

// Serialises every walk of the loaded table.
extern pthread_mutex_t smbiosMutex;

// Loads the table from the device; 0 also when it is already loaded.
int SmBiosInit(void);
// Loads a copy of data (at most SMBIOS_BUFFER_SIZE bytes) as if it had been
// read from the device; for tools and fuzzing. Same results as SmBiosInit.
int SmBiosInitFromData(const void* data, size_t size);
// Releases the loaded table; nothing when none is loaded.
void SmBiosDeinit(void);

// Decodes every record of the type (1, 9 or 41) in table order into a new
// array; count may be null. -1 when nothing is loaded or no record matches.
int getSmbiosRecordsByType(unsigned int type, void** records, unsigned int* count);

// Steps of getSmbiosRecordsByType.
int allocMemForRecords(int type, void** records, int count);
// The decoders read only the record's formatted area (its length byte) and a
// string set that the table walk has found terminated inside the data.
int DmiSystemInfo_decode(DmiSystemInfo* array, uint8_t* record, int index);
int DmiSystemSlot_Decode(DmiSystemSlot* array, uint8_t* record, int index);
int DmiOnboardDevicesEx_decode(DmiOnboardDevicesEx* array, uint8_t* record, int index);
// String number index (low 8 bits) of a record whose formatted area is length
// bytes long; "Undefined" when there is none. Replaces bytes outside
// 0x20-0x7E of the found string by '.' in place.
const char* _toString(uint8_t* record, int length, int index);

void DmiSystemSlot_Print(const DmiSystemSlot* array, int count);

#ifdef __cplusplus
}
#endif
