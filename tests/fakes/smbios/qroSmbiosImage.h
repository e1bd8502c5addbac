#pragma once
// Builds SMBIOS images as the host's SMBIOS device holds them: the 32-bit
// entry point followed by the structure table. Records of types 1, 9 and 41
// are built from their fields; any other record (or a damaged one) can be
// added raw. Used by tests and by the qro_smbios_image tool.

#include <cstdint>
#include <string>
#include <vector>

class qroSmbiosImage {
public:
    // Formatted area (without the 4-byte header) and strings of one record.
    struct Record {
        uint8_t type = 0;
        std::vector<uint8_t> body;
        std::vector<std::string> strings;
        int lengthOverride = -1;  // length byte to write instead of the real one
    };

    struct SystemInfo {
        std::string manufacturer = "TRV";
        std::string productName = "Quorvane Test Server";
        std::string version = "1.0";
        std::string serialNumber = "SN0001";
        uint8_t uuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        uint8_t wakeUpType = 6;
        std::string skuNumber = "SKU1";
        std::string family;
        int length = 27;  // 8 (SMBIOS 2.0), 25 (2.1) or 27 (2.4 and later)
    };

    // Adds a type-1 record.
    qroSmbiosImage& systemInfo(const SystemInfo& info);
    // Adds a type-9 record; address "%04x:%02x:%02x.%x". length 17 is the
    // SMBIOS 2.6 form, 13 the older one without the address.
    qroSmbiosImage& slot(const std::string& designation, const std::string& pciAddress, int length = 17,
                         uint16_t slotId = 0);
    // Adds a type-41 record.
    qroSmbiosImage& onboardDevice(const std::string& designation, const std::string& pciAddress,
                                  uint8_t deviceType = 5, uint8_t instance = 1);
    qroSmbiosImage& raw(const Record& record);

    // Structure table: the records, then an end-of-table record (type 127)
    // unless endOfTable is false.
    std::vector<uint8_t> table() const;
    // Entry point (anchor at anchorOffset, which may be any number) plus the
    // table. tableLengthOverride >= 0 replaces the declared table length.
    std::vector<uint8_t> image() const;

    qroSmbiosImage& endOfTable(bool on) { endOfTable_ = on; return *this; }
    qroSmbiosImage& anchorOffset(size_t offset) { anchorOffset_ = offset; return *this; }
    qroSmbiosImage& tableLengthOverride(int length) { tableLengthOverride_ = length; return *this; }

    // Writes image() to a file, making missing parent folders; false on failure.
    bool write(const std::string& file) const;

    // Parses "%04x:%02x:%02x.%x" into segment, bus and the device/function
    // byte (device << 3 | function); false when it is not that form.
    static bool parseAddress(const std::string& pciAddress, uint16_t& segment, uint8_t& bus, uint8_t& devFunc);

private:
    std::vector<Record> records_;
    bool endOfTable_ = true;
    size_t anchorOffset_ = 0;
    int tableLengthOverride_ = -1;
};
