// Feeds arbitrary 64-bit locations to the location plug-in's decoder and
// text renderer, and arbitrary request records to its encoder. Built once per platform family, with the plug-in source
// compiled in. The text goes into a heap buffer of exactly the 64 bytes the
// interface fixes, so any write past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugins/physloc/physloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(physloc_t)) return 0;
    physloc_t value;
    memcpy(&value, data, sizeof(value));
    int format = size > sizeof(value) ? (int8_t)data[sizeof(value)] : 0;

    physloc_data_t record;
    physloc_rtn_t decoded = physloc_decode(value, &record);
    if (decoded > PHYSLOC_INVALID_VRM) abort();

    char* buffer = static_cast<char*>(malloc(PHYSLOC_STRING_SIZE));
    const int formats[] = {format, 0, 1, 2, 3};
    for (int f : formats) {
        physloc_rtn_t rc = physloc_get_string(f, value, buffer);
        if (rc > PHYSLOC_INVALID_VRM) abort();
        if (f < 0 || f > 3) {
            if (rc != PHYSLOC_NOT_IMPLEMENTED) abort();
            continue;
        }
        // Every value that decodes renders, except the 0x8D values of the
        // 0202 tables, whose type the io renderer has no case for.
        bool backplane0202 = PHYSLOC_FAMILY == 202 && (value & 0xFF) == 0x8D;
        if (decoded == PHYSLOC_SUCCESS && rc != (backplane0202 ? PHYSLOC_NOT_IMPLEMENTED : PHYSLOC_SUCCESS)) abort();
        if (decoded != PHYSLOC_SUCCESS && rc != PHYSLOC_INVALID_PHYSLOC) abort();
        if (rc == PHYSLOC_SUCCESS && !memchr(buffer, '\0', PHYSLOC_STRING_SIZE)) abort();
    }
    free(buffer);

    // The same bytes as a request record: encoding must answer with a known
    // code and, when it succeeds, a value that renders or is refused cleanly.
    if (size >= sizeof(physloc_data_t)) {
        physloc_data_t request;
        memcpy(&request, data, sizeof(request));
        physloc_t encoded = 0;
        physloc_rtn_t rc = physloc_encode(&request, &encoded);
        if (rc > PHYSLOC_INVALID_VRM) abort();
        if (rc == PHYSLOC_SUCCESS) {
            char* text = static_cast<char*>(malloc(PHYSLOC_STRING_SIZE));
            if (physloc_get_string(0, encoded, text) == PHYSLOC_SUCCESS && !memchr(text, '\0', PHYSLOC_STRING_SIZE))
                abort();
            free(text);
        }
        if (physloc_encode(nullptr, &encoded) == PHYSLOC_SUCCESS || physloc_encode(&request, nullptr) == PHYSLOC_SUCCESS)
            abort();
    }
    return 0;
}
