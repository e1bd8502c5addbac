/*
 * Finds one predefined field in the Product Info Area of an IPMI FRU image and passes a UBM state
 * byte through. The extraction checks the index and the pointer, then findProductAreaField follows
 * the common header to the area and steps over its fields, each a length byte followed by data.
 * Lengths come from the image itself, so they are checked against both the image and the area
 * before any field data is read.
 */
#include "core/qroUBMUtils.h"

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "UBMUTIL";

// Layout of an IPMI FRU image.
const unsigned long COMMON_HEADER_SIZE = 5;     // up to the product-area offset byte
const unsigned long PRODUCT_AREA_OFFSET_BYTE = 4;
const unsigned long AREA_HEADER_SIZE = 3;       // version, length, language
const unsigned long FIRST_FIELD_OFFSET = 3;
const unsigned long MULTIPLE = 8;               // offsets and lengths count 8-byte units
const unsigned char FORMAT_VERSION = 1;
const unsigned char LANGUAGE_ENGLISH = 25;
// The low six bits of a field's first byte are its length: 0xC5 gives 5.
const unsigned char FIELD_LENGTH_MASK = 0x3F;
const unsigned long LAST_PREDEFINED_FIELD = 7;  // FRU file id
const unsigned char LAST_DEFINED_STATE = 4;

// A macro rather than a function, so that __LINE__ is the line of the call.
#define UBM_DEBUG(...) qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, __VA_ARGS__)
#define UBM_WARNING(...) qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, __VA_ARGS__)

// Walks the Product Info Area; true with value set when field infoIndex is there.
bool findProductAreaField(const unsigned char* data, unsigned long size, unsigned long infoIndex,
                          std::string& value) {
    if (size < COMMON_HEADER_SIZE || data[0] != FORMAT_VERSION ||
        data[PRODUCT_AREA_OFFSET_BYTE] == 0)
        return false;
    // An offset byte of 2 puts the area at byte 16; 0 was ruled out above, as it means there is no
    // area.
    const unsigned long piaAddr = data[PRODUCT_AREA_OFFSET_BYTE] * MULTIPLE;
    UBM_DEBUG("Product Info Area present in the IPMI FRU Common Header @ offset %zu",
              static_cast<size_t>(piaAddr));

    // The size test comes first, so that the three header bytes are inside the image when they are
    // read.
    if (size < piaAddr + AREA_HEADER_SIZE || data[piaAddr] != FORMAT_VERSION ||
        data[piaAddr + 2] != LANGUAGE_ENGLISH)
        return false;
    const unsigned long piaSize = data[piaAddr + 1] * MULTIPLE;
    UBM_DEBUG("Ready to walk Product Info Area. (Size=%zu)", static_cast<size_t>(piaSize));

    unsigned long offset = FIRST_FIELD_OFFSET;
    for (unsigned long field = 1; field <= LAST_PREDEFINED_FIELD; ++field) {
        // Checks the length byte alone; the data can be checked only once that byte has been read.
        if (piaAddr + offset >= size || offset > piaSize) {
            UBM_DEBUG("Insufficient data bytes for length of field #%zu. (Total size=[%zu], "
                      "piaAddr=[%zu], piaSize=[%zu], offset=[%zu])",
                      static_cast<size_t>(field), static_cast<size_t>(size),
                      static_cast<size_t>(piaAddr), static_cast<size_t>(piaSize),
                      static_cast<size_t>(offset));
            return false;
        }
        const unsigned long length = data[piaAddr + offset] & FIELD_LENGTH_MASK;
        const unsigned long start = piaAddr + offset + 1;
        // With piaAddr 8, offset 3 and length 5, the data starts at 12, so the image needs at
        // least 17 bytes and the area at least 9.
        if (start + length > size || offset + 1 + length > piaSize) {
            UBM_DEBUG("Insufficient data bytes for field #%zu. (Total size=[%zu], piaAddr=[%zu], "
                      "piaSize=[%zu], offset=[%zu], fieldLength=[%zu])",
                      static_cast<size_t>(field), static_cast<size_t>(size),
                      static_cast<size_t>(piaAddr), static_cast<size_t>(piaSize),
                      static_cast<size_t>(offset + 1), static_cast<size_t>(length));
            return false;
        }
        UBM_DEBUG("Reached PIA field #%zu @ offset %zu of size %zu.", static_cast<size_t>(field),
                  static_cast<size_t>(start), static_cast<size_t>(length));
        if (field == infoIndex) {
            // Copied by length, since the field has no terminator. Zero bytes inside it are kept,
            // although the debug line stops at the first. A field of length 0 counts as found and
            // gives an empty value.
            value.assign(reinterpret_cast<const char*>(data + start), length);
            UBM_DEBUG("Found field #%zu in Product Info Area: [%s]", static_cast<size_t>(field),
                      value.c_str());
            return true;
        }
        // Steps over the length byte and the data: offset 3 with length 5 moves on to 9.
        offset += 1 + length;
    }
    return false;
}

} // namespace

bool qroUBMUtils::extractFRUDataFromIPMIProductInfoArea(unsigned char* ipmiFRUData,
                                                        unsigned long ipmiFRUDataSize,
                                                        unsigned long infoIndex,
                                                        std::string& value) {
    UBM_DEBUG("ipmiFRUData=%p; ipmiFRUDataSize=%zu; infoIndex=%zu",
              static_cast<void*>(ipmiFRUData), static_cast<size_t>(ipmiFRUDataSize),
              static_cast<size_t>(infoIndex));
    // Only the upper bound is tested here; index 0 matches no field in the walk and ends in the
    // not-found warning.
    if (infoIndex > LAST_PREDEFINED_FIELD) {
        UBM_WARNING("Extracting custom field #%zu from PIA not supported.",
                    static_cast<size_t>(infoIndex));
        return false;
    }
    if (ipmiFRUData != nullptr &&
        findProductAreaField(ipmiFRUData, ipmiFRUDataSize, infoIndex, value))
        return true;
    UBM_WARNING("Pre-defined field #%zu not found in PIA.", static_cast<size_t>(infoIndex));
    return false;
}

int qroUBMUtils::mapUBMControllerOperationState(unsigned char state) {
    // States 0 to 4 pass without a line; 5 to 255 are logged and still returned as they are.
    if (state > LAST_DEFINED_STATE)
        UBM_DEBUG("Mapping reserved or vendor-specific UBM operational state: [0x%02hhx]", state);
    return state;
}
