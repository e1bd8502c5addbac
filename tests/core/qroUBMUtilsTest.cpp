// Predefined fields of an IPMI FRU Product Info Area, with malformed and
// short images that must be refused without reading past the image.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/qroUBMUtils.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An image with the product area at offset 8 holding the given fields.
Bytes image(const std::vector<std::string>& fields, unsigned char areaUnits = 0,
            unsigned char language = 25) {
    // Checksum bytes in the header and area stay zero, so the cases that expect a field also rely
    // on the extractor not verifying them.
    Bytes out = {1, 0, 0, 0, 1, 0, 0, 0};  // header: version 1, product area at 1*8
    Bytes area = {1, 0, language};
    for (const std::string& f : fields) {
        // The low six bits carry the length, so a field must stay under 64 characters. "Maker"
        // gives 0xC5, an empty string 0xC0, and a one-character field 0xC1, the same byte as the
        // end marker.
        area.push_back(static_cast<unsigned char>(0xC0 | f.size()));
        area.insert(area.end(), f.begin(), f.end());
    }
    area.push_back(0xC1);  // end marker
    while (area.size() % 8 != 0)
        area.push_back(0);
    // Set after padding because the length counts units of 8 bytes: FIELDS takes 42 bytes with the
    // end marker, is padded to 48 and gives 6. A nonzero areaUnits overrides this to make the area
    // lie about its size.
    area[1] = areaUnits ? areaUnits : static_cast<unsigned char>(area.size() / 8);
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

const std::vector<std::string> FIELDS = {"Maker", "Backplane", "PN-123", "A1", "SN42", "", "f.bin"};

// The bytes live in a buffer of exactly the given size, so a read past it
// trips the address sanitizer.
bool extract(const Bytes& bytes, unsigned long size, unsigned long index, std::string& value) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size ? size : 1]);
    // The smaller of the two sizes bounds the copy, so a short size cuts the image without
    // overrunning the buffer.
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(size, bytes.size())),
              exact.get());
    return qroUBMUtils::extractFRUDataFromIPMIProductInfoArea(exact.get(), size, index, value);
}

struct Case {
    const char* name;
    Bytes bytes;
    long size;  // -1: the whole image
    unsigned long index;
    bool found;
    // Compared only when found is true; a refused case must leave the caller's string as it was.
    std::string value;
};

} // namespace

TEST(qroUBMUtilsTest, ProductAreaFields) {
    Bytes badHeader = image(FIELDS);
    badHeader[0] = 2;
    Bytes noArea = image(FIELDS);
    noArea[4] = 0;
    Bytes badAreaVersion = image(FIELDS);
    badAreaVersion[8] = 0;
    Bytes longField = image(FIELDS);
    longField[8 + 3] = 0xC0 | 63;  // first field claims 63 bytes

    // The cut sizes follow from the layout of FIELDS: the area starts at 8, the first length byte
    // is at 11, "Maker" fills 12 to 16 and the next length byte is at 17. So 14 cuts into "Maker",
    // and 17 keeps field 1 whole but drops the length of field 2. In the last case 0xC1 reads as a
    // one-byte field whose data is the first padding zero.
    const Case cases[] = {
        {"manufacturer", image(FIELDS), -1, 1, true, "Maker"},
        {"product", image(FIELDS), -1, 2, true, "Backplane"},
        {"serial", image(FIELDS), -1, 5, true, "SN42"},
        {"empty asset tag", image(FIELDS), -1, 6, true, ""},
        {"file id", image(FIELDS), -1, 7, true, "f.bin"},
        {"empty second field", image({"Maker", "", "PN"}), -1, 2, true, ""},
        {"field zero", image(FIELDS), -1, 0, false, ""},
        {"custom field", image(FIELDS), -1, 8, false, ""},
        {"header version", badHeader, -1, 1, false, ""},
        {"no product area", noArea, -1, 1, false, ""},
        {"area version", badAreaVersion, -1, 1, false, ""},
        {"language 0", image(FIELDS, 0, 0), -1, 1, false, ""},
        {"image shorter than header", image(FIELDS), 4, 1, false, ""},
        {"image ends in area header", image(FIELDS), 10, 1, false, ""},
        {"image ends in field data", image(FIELDS), 14, 1, false, ""},
        {"image ends before length byte", image(FIELDS), 17, 2, false, ""},
        {"field runs past area size", image(FIELDS, 1), -1, 2, false, ""},
        {"field length past image", longField, -1, 1, false, ""},
        {"end marker counts as field", image({"AB", "C"}), -1, 3, true, std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so a value from an earlier success cannot hide a write on refusal.
        std::string value = "untouched";
        unsigned long size = c.size < 0 ? c.bytes.size() : static_cast<unsigned long>(c.size);
        EXPECT_EQ(c.found, extract(c.bytes, size, c.index, value));
        EXPECT_EQ(c.found ? c.value : std::string("untouched"), value);
    }
}

TEST(qroUBMUtilsTest, NullImageIsRefused) {
    std::string value = "untouched";
    // The size and index are plausible, so the null pointer is the reason left to refuse.
    EXPECT_FALSE(qroUBMUtils::extractFRUDataFromIPMIProductInfoArea(nullptr, 64, 1, value));
    EXPECT_EQ("untouched", value);
}

TEST(qroUBMUtilsTest, OperationStateIsPassedThrough) {
    // 0x80 and 255 would come back negative if the state passed through a signed char.
    for (int state : {0, 3, 4, 5, 0x80, 255})
        EXPECT_EQ(state, qroUBMUtils::mapUBMControllerOperationState(static_cast<unsigned char>(state)));
}
