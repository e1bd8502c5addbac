/*
 * Builds SMBIOS data in memory for tests. The chained calls each append one record, with its
 * formatted bytes and its strings kept apart; table() then lays the records out in the order added
 * and gives them handles, image() puts padding and an entry point in front, and write() saves that
 * to a file. Lengths passed in count the 4-byte record header, which a record's body leaves out,
 * hence the 4 added or taken off throughout.
 */
#include "qroSmbiosImage.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace {

void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// Number of a string in the record's set (1-based), 0 for an empty one.
uint8_t addString(qroSmbiosImage::Record& r, const std::string& s) {
    // An empty string must not be stored: its lone zero byte after the previous string's
    // terminator would read as the end of the set.
    if (s.empty())
        return 0;
    r.strings.push_back(s);
    return static_cast<uint8_t>(r.strings.size());
}

} // namespace

// Takes only the full 12-character form, such as 0000:3b:00.0, and leaves the outputs alone on
// failure. The extra %c catches trailing text: 000:3b:00.0x also has 12 characters, but yields
// five fields, not four. Device 0x1f, function 3 packs to 0xFB.
bool qroSmbiosImage::parseAddress(const std::string& a, uint16_t& segment, uint8_t& bus, uint8_t& devFunc) {
    unsigned seg, b, dev, fn;
    char tail;
    if (a.size() != 12 || sscanf(a.c_str(), "%4x:%2x:%2x.%1x%c", &seg, &b, &dev, &fn, &tail) != 4 || dev > 0x1F ||
        fn > 7)
        return false;
    segment = static_cast<uint16_t>(seg);
    bus = static_cast<uint8_t>(b);
    devFunc = static_cast<uint8_t>(dev << 3 | fn);
    return true;
}

qroSmbiosImage& qroSmbiosImage::systemInfo(const SystemInfo& info) {
    Record r;
    r.type = 1;
    std::vector<uint8_t>& b = r.body;
    b.push_back(addString(r, info.manufacturer));
    b.push_back(addString(r, info.productName));
    b.push_back(addString(r, info.version));
    b.push_back(addString(r, info.serialNumber));
    if (info.length >= 25) {
        b.insert(b.end(), info.uuid, info.uuid + 16);
        b.push_back(info.wakeUpType);
    }
    if (info.length >= 27) {
        b.push_back(addString(r, info.skuNumber));
        b.push_back(addString(r, info.family));
    }
    // Pads or cuts the body to the asked length. At 27 the fields fit exactly (4 + 16 + 1 + 2
    // bytes plus the header); at 20, 12 zeros follow the four string numbers.
    while (static_cast<int>(b.size()) + 4 < info.length)
        b.push_back(0);
    b.resize(info.length > 4 ? info.length - 4 : 0);
    records_.push_back(r);
    return *this;
}

qroSmbiosImage& qroSmbiosImage::slot(const std::string& designation, const std::string& pciAddress, int length,
                                     uint16_t slotId) {
    uint16_t segment = 0xFFFF;
    uint8_t bus = 0xFF, devFunc = 0xFF;  // SMBIOS: all ones when unknown
    // The result can be ignored because a failed parse keeps the all-ones values.
    parseAddress(pciAddress, segment, bus, devFunc);
    Record r;
    r.type = 9;
    std::vector<uint8_t>& b = r.body;
    b.push_back(addString(r, designation));
    b.push_back(0xB6);  // PCI Express Gen 3
    b.push_back(0x0D);  // x16
    b.push_back(0x04);  // in use
    b.push_back(0x04);  // long
    put16(b, slotId);
    b.push_back(0x0C);
    b.push_back(0x01);
    put16(b, segment);
    b.push_back(bus);
    b.push_back(devFunc);
    // The fields above make 17 bytes with the header. A length of 13 therefore drops segment, bus
    // and devFunc, while a larger one adds zeros.
    while (static_cast<int>(b.size()) + 4 < length)
        b.push_back(0);
    b.resize(length > 4 ? length - 4 : 0);
    records_.push_back(r);
    return *this;
}

qroSmbiosImage& qroSmbiosImage::onboardDevice(const std::string& designation, const std::string& pciAddress,
                                              uint8_t deviceType, uint8_t instance) {
    uint16_t segment = 0xFFFF;
    uint8_t bus = 0xFF, devFunc = 0xFF;
    parseAddress(pciAddress, segment, bus, devFunc);
    Record r;
    r.type = 41;
    std::vector<uint8_t>& b = r.body;
    b.push_back(addString(r, designation));
    b.push_back(static_cast<uint8_t>(0x80 | deviceType));  // enabled
    b.push_back(instance);
    put16(b, segment);
    b.push_back(bus);
    b.push_back(devFunc);
    records_.push_back(r);
    return *this;
}

qroSmbiosImage& qroSmbiosImage::raw(const Record& record) {
    records_.push_back(record);
    return *this;
}

std::vector<uint8_t> qroSmbiosImage::table() const {
    std::vector<uint8_t> t;
    uint16_t handle = 0x0100;
    auto emit = [&](const Record& r) {
        t.push_back(r.type);
        // An override changes only this byte; the whole body is still written, so a record can
        // misstate its own length.
        t.push_back(static_cast<uint8_t>(r.lengthOverride >= 0 ? r.lengthOverride : r.body.size() + 4));
        put16(t, handle++);
        t.insert(t.end(), r.body.begin(), r.body.end());
        for (const std::string& s : r.strings)
            t.insert(t.end(), s.c_str(), s.c_str() + s.size() + 1);
        // The set ends with two zeros even without strings, so one more is needed here. The end
        // record is thus 6 bytes: 4 of header and 2 zeros.
        if (r.strings.empty())
            t.push_back(0);
        t.push_back(0);
    };
    for (const Record& r : records_)
        emit(r);
    if (endOfTable_)
        emit(Record{127, {}, {}, -1});
    return t;
}

std::vector<uint8_t> qroSmbiosImage::image() const {
    std::vector<uint8_t> t = table();
    std::vector<uint8_t> img(anchorOffset_, 0);
    const uint8_t entryLength = 0x1F;
    std::vector<uint8_t> ep(entryLength, 0);
    ep[0] = '_'; ep[1] = 'S'; ep[2] = 'M'; ep[3] = '_';
    ep[5] = entryLength;
    ep[6] = 2; ep[7] = 8;  // SMBIOS 2.8
    ep[0x10] = '_'; ep[0x11] = 'D'; ep[0x12] = 'M'; ep[0x13] = 'I'; ep[0x14] = '_';
    uint16_t length = static_cast<uint16_t>(tableLengthOverride_ >= 0 ? tableLengthOverride_ : t.size());
    ep[0x16] = static_cast<uint8_t>(length & 0xFF);
    ep[0x17] = static_cast<uint8_t>(length >> 8);
    uint16_t count = 0;
    // Counts by walking the finished bytes as a reader would: skip the stated length, then look
    // for the double zero. For a lone end record, p starts at 4, finds the zeros, and pos moves to
    // 6 with a count of 1. A length override thus shifts where the search starts.
    for (size_t pos = 0; pos + 1 < t.size(); ++count) {
        size_t p = pos + t[pos + 1];
        while (p + 1 < t.size() && !(t[p] == 0 && t[p + 1] == 0))
            ++p;
        pos = p + 2;
    }
    ep[0x1C] = static_cast<uint8_t>(count & 0xFF);
    ep[0x1D] = static_cast<uint8_t>(count >> 8);
    // Checksums, so the image reads as a well-formed entry point anywhere.
    uint8_t sum = 0;
    // The inner checksum comes first, since the outer one at byte 4 also covers byte 0x15. Each
    // makes its range add up to 0 modulo 256: a sum of 0xF0 stores 0x10.
    for (size_t i = 0x10; i < entryLength; ++i)
        sum = static_cast<uint8_t>(sum + ep[i]);
    ep[0x15] = static_cast<uint8_t>(-sum);
    sum = 0;
    for (size_t i = 0; i < entryLength; ++i)
        sum = static_cast<uint8_t>(sum + ep[i]);
    ep[4] = static_cast<uint8_t>(-sum);
    img.insert(img.end(), ep.begin(), ep.end());
    img.insert(img.end(), t.begin(), t.end());
    return img;
}

bool qroSmbiosImage::write(const std::string& file) const {
    // Make the missing parent folders, as the device lives deep in a host root.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), 0755);
    std::vector<uint8_t> img = image();
    // Results of mkdir are ignored, as existing folders fail too; a folder that is really missing
    // makes this open fail, and the function returns false.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    return static_cast<bool>(out);
}
