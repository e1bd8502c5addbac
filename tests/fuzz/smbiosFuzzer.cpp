// Feeds arbitrary device data to the SMBIOS reader and walks it for every
// decoded record type.

#include "common/qroSyslog.h"
#include "common/smbios.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        qroSyslog::setSink([](int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (SmBiosInitFromData(data, size) != 0)
        return 0;
    for (unsigned type : {1u, 9u, 41u}) {
        void* records = nullptr;
        unsigned count = 0;
        if (getSmbiosRecordsByType(type, &records, &count) == 0) {
            // Touch every decoded text so a missing terminator shows.
            const unsigned char* bytes = static_cast<const unsigned char*>(records);
            size_t width = type == 1 ? sizeof(DmiSystemInfo) : type == 9 ? sizeof(DmiSystemSlot)
                                                                           : sizeof(DmiOnboardDevicesEx);
            volatile size_t sum = 0;
            for (size_t i = 0; i < count * width; ++i)
                sum = sum + bytes[i];
            if (type == 1)
                for (unsigned i = 0; i < count; ++i)
                    sum = sum + strlen(static_cast<DmiSystemInfo*>(records)[i].family);
        }
        free(records);
    }
    SmBiosDeinit();
    return 0;
}
