// Catalogue look-ups (hits and misses), the text helpers and the shape of
// the tables.

#include "storage/controller/qroStorageCatalogue.h"

#include "common/qroUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace {

// Ids carry the device in the high 16 bits and the vendor in the low 16, so 0x005D1000 is device
// 005D of vendor 1000. An exact subsystem match wins, and an unknown one such as 0x12341000 falls
// back to the chip's any-subsystem row. The mask filters by family bit, and the mask 0 rows still
// hit, so 0 means no filter here.
TEST(StorageCatalogue, ControllerModelLookups) {
    const struct {
        unsigned long pciId, subsysId;
        unsigned char mask;
        const char* model;  // null: a miss
        unsigned char family;
    } cases[] = {
        {0x005D1000, 0x93631000, 0xFF, "Broadcom / LSI MegaRAID SAS 9361-4i Controller", 2},
        {0x005D1000, 0x9A631000, 0xFF, "Broadcom / LSI MegaRAID SAS 9361-4i Controller (JBOD mode)", 2},
        {0x005D1000, 0x12341000, 0xFF, "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]", 2},
        {0x005D1000, 0, 0xFF, "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]", 2},
        {0x10E21000, 0x40101000, 2, "Broadcom / LSI MegaRAID 9560-8i Tri-Mode Internal RAID", 2},
        {0x10E21000, 0x40001000, 0, "Broadcom / LSI MegaRAID 9560-16i Tri-Mode Internal RAID", 2},
        {0x10E21000, 0x11111000, 2, "Broadcom / LSI MegaRAID 12GSAS/PCIe Secure SAS39xx", 2},
        {0x10E21000, 0x40101000, 4, nullptr, 0},
        {0x28268086, 0x12345678, 2, nullptr, 0},
        {0x28268086, 0x12345678, 1, "Intel C600/X79 series chipset SATA RAID Controller", 1},
        {0x28268086, 0, 0, "Intel C600/X79 series chipset SATA RAID Controller", 1},
        {0x028F9005, 0x14509005, 0xFF, "Adaptec SmartRAID Ultra 3258p-32i (/e) Tri-Mode Internal RAID", 4},
        {0x028F9005, 0x00009006, 4, "Adaptec Smart Storage PQI 12G SAS/PCIe 3 Controller", 4},
        {0x028F9005, 0x08049005, 3, nullptr, 0},
        {0x12345678, 0, 0xFF, nullptr, 0},
        {0, 0, 0xFF, nullptr, 0},
        // 64-bit arguments: an id above 32 bits matches only a 0 in a row.
        {0x1005D1000UL, 0x93631000, 0xFF, nullptr, 0},
        {0x005D1000, 0x193631000UL, 0xFF, "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]", 2},
    };
    for (const auto& c : cases) {
        // 0x55 is no row's family value, so a miss has to store 0 and a hit has to store the row's
        // own family for the check below to pass.
        unsigned char family = 0x55;
        const char* model = getStorageControllerModel(c.pciId, c.subsysId, c.mask, &family);
        const std::string where = std::to_string(c.pciId) + "/" + std::to_string(c.subsysId) + "/" +
                                  std::to_string(c.mask);
        if (c.model == nullptr)
            EXPECT_EQ(nullptr, model) << where;
        else
            EXPECT_STREQ(c.model, model) << where;
        EXPECT_EQ(c.family, family) << where;
        // The family out-pointer is optional.
        EXPECT_EQ(model, getStorageControllerModel(c.pciId, c.subsysId, c.mask, nullptr)) << where;
    }
}

// Subsystem 0 is compared literally here: it hits the row whose subsystem id is 0, while
// 0x12341000 misses although the model look-up finds that same row for it.
TEST(StorageCatalogue, HbaPartNumbersMatchExactlyOnly) {
    // The expected number is read from the table, so a changed part number does not break the
    // test. It must not be empty, or its hit could not be told from a miss by the returned text.
    const std::string part9361 = gStorageHbaList[1].partNumber;
    ASSERT_FALSE(part9361.empty());
    const struct {
        uint32_t pciId, subsysId;
        bool hit;
        std::string part;
    } cases[] = {
        {0x005D1000, 0x93631000, true, part9361},
        {0x005D1000, 0x9A631000, true, part9361},  // the JBOD row shares it
        {0x10E21000, 0x40101000, true, gStorageHbaList[4].partNumber},
        {0x005D1000, 0, true, ""},                 // the any-subsystem row's empty number
        {0x005D1000, 0x12341000, false, ""},       // no wildcard here
        {0x28268086, 0x12345678, false, ""},
        {0, 0, false, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        // The terminator keeps the string comparison inside the array even if nothing is copied
        // into it.
        out[sizeof out - 1] = '\0';
        EXPECT_EQ(c.part, getHBAPartNumber(c.pciId, c.subsysId, out)) << std::hex << c.pciId << " " << c.subsysId;
        // The returned text is empty both for a miss and for a hit on a row without a number. The
        // buffer tells them apart: the hit writes an empty string over the first x, and the miss
        // leaves the x.
        if (c.hit)
            EXPECT_STREQ(c.part.c_str(), out);
        else
            EXPECT_EQ('x', out[0]) << "a miss leaves the buffer untouched";
        EXPECT_EQ(c.part, getHBAPartNumber(c.pciId, c.subsysId, nullptr));
    }
}

// The platform family is a static shared by the whole test program, so the fixture puts the old
// value back after each case. Without that, later tests would see the last platform set here.
class DiskPartNumber : public ::testing::Test {
protected:
    void SetUp() override {
        qroUtils::getPlatformFamily();  // read (and cached) once; the cases replace it
        // Taken after the call above, so that the value put back in TearDown is the one really
        // read and not the state before the first read.
        saved = qroUtils::platformFamily;
    }
    void TearDown() override { qroUtils::platformFamily = saved; }

    // A row whose two part numbers differ and which has both model texts.
    static const _QRO_STORAGE_DRIVE_ENTRY& rowWithDistinctParts() {
        for (uint64_t i = 0; i < MAX_STORAGE_DRIVE_LIST; ++i) {
            const _QRO_STORAGE_DRIVE_ENTRY& row = gStorageDriveList[i];
            // Both part numbers must differ, or a look-up that took the wrong column would still
            // pass. Most rows carry the same number twice, which is why a fitting row is searched
            // for and not fixed by index.
            if (row.modelNumber[0] && row.altModelNumber[0] && row.partNumber0302[0] &&
                std::strcmp(row.partNumber0302, row.partNumber0202) != 0)
                return row;
        }
        // ADD_FAILURE does not leave the function, so a valid row still has to be returned for the
        // reference.
        ADD_FAILURE() << "no such row";
        return gStorageDriveList[0];
    }

    std::string saved;
};

// The platform code picks the column: 1590PID02020001 takes the 0202 number, 1590PID03020101 and
// 1590PID03020102 take the 0302 number, and another code gives nothing even for a known model. The
// main and the alternative model text both lead to the same row.
TEST_F(DiskPartNumber, ModelAndPlatformChooseTheColumn) {
    const _QRO_STORAGE_DRIVE_ENTRY& row = rowWithDistinctParts();
    const std::string model = row.modelNumber, alt = row.altModelNumber;
    // Holds the model in lower case after the loop, to show that letters must match exactly. The
    // cast to unsigned char is needed because tolower is undefined for negative char values.
    std::string upper = model;
    for (char& c : upper)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        std::string platform;
        std::string model;
        std::string expected;  // empty: nothing copied out
    } cases[] = {
        {"1590PID02020001", model, row.partNumber0202},
        {"1590PID03020101", model, row.partNumber0302},
        {"1590PID03020102", model, row.partNumber0302},
        {"1590PID02020001", alt, row.partNumber0202},
        {"1590PID03020101", alt, row.partNumber0302},
        {"1590PID02020001", model + "  \t\n", row.partNumber0202},
        {"1590PID02020001", "  " + model, row.partNumber0202},
        {"1590PID02020001", upper, ""},          // case-sensitive
        {"1590PID02020001", model + "X", ""},    // whole text only
        {"1590PID02020001", "NOSUCHMODEL", ""},
        {"1590PID02020001", "   ", ""},
        {"1590PID02020001", "", ""},
        {"1590PID02020002", model, ""},          // neither family
        {"", model, ""},
    };
    for (const auto& c : cases) {
        qroUtils::platformFamily = c.platform;
        // The look-up trims the text in place, so it gets a writable copy, and the copy is filled
        // again before the second call so that both calls see the same untrimmed model.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.model.c_str());
        char out[40];
        // The preset text separates a miss, which copies nothing, from a hit that copies an empty
        // string.
        std::strcpy(out, "untouched");
        EXPECT_EQ(c.expected, getDiskPartNumber(buffer, out)) << "'" << c.model << "' on " << c.platform;
        EXPECT_STREQ(c.expected.empty() ? "untouched" : c.expected.c_str(), out) << c.model;
        std::snprintf(buffer, sizeof buffer, "%s", c.model.c_str());
        EXPECT_EQ(c.expected, getDiskPartNumber(buffer, nullptr)) << c.model;
    }
}

// A model that is found but has no 0302 number still counts as a hit. The return value is empty as
// for a miss, so the proof is that the output changes from its preset text to an empty string.
TEST_F(DiskPartNumber, EmptyColumnIsCopiedAsEmptyText) {
    const _QRO_STORAGE_DRIVE_ENTRY* row = nullptr;
    // The search stops at the first fitting row. The model must be present as well, because it is
    // the key used for the look-up below.
    for (uint64_t i = 0; i < MAX_STORAGE_DRIVE_LIST && row == nullptr; ++i)
        if (gStorageDriveList[i].modelNumber[0] && gStorageDriveList[i].partNumber0302[0] == '\0')
            row = &gStorageDriveList[i];
    ASSERT_NE(nullptr, row);
    qroUtils::platformFamily = "1590PID03020101";
    // Room for a model of 40 characters and its terminator. The table text is const, and the
    // look-up needs a buffer it may write to.
    char model[41];
    std::strcpy(model, row->modelNumber);
    char out[40];
    std::strcpy(out, "untouched");
    EXPECT_EQ("", getDiskPartNumber(model, out));
    EXPECT_STREQ("", out);
}

TEST_F(DiskPartNumber, TrimsTheCallersBufferAndSurvivesNull) {
    qroUtils::platformFamily = "1590PID02020001";
    char model[64];
    // Only trailing white space is added: cutting it leaves the model at the start of the buffer,
    // where the comparison below looks.
    std::snprintf(model, sizeof model, "%s \r\n", gStorageDriveList[0].modelNumber);
    getDiskPartNumber(model, nullptr);
    EXPECT_STREQ(gStorageDriveList[0].modelNumber, model);
    EXPECT_EQ("", getDiskPartNumber(nullptr, nullptr));
}

// The vendor is the low half of the id, printed without leading zeros or a prefix: 0x00000E11
// gives e11, and 0xFFFF0000 gives a single 0 because the device half is ignored.
TEST(StorageCatalogue, ControllerVendorIdIsBareLowerCaseHex) {
    const struct {
        uint32_t pciId;
        const char* expected;
    } cases[] = {
        {0x10E21000, "1000"}, {0x00000E11, "e11"}, {0x28268086, "8086"}, {0x028F9005, "9005"},
        {0xFFFF0000, "0"},    {0x0000ABCD, "abcd"},
    };
    for (const auto& c : cases) {
        // The earlier content shows that the result replaces the string and is not appended to it.
        std::string out = "previous";
        getControllerVendorID(c.pciId, out);
        EXPECT_EQ(c.expected, out) << std::hex << c.pciId;
    }
}

// The match is a slash, four hex digits of either case and a colon, and nothing has to follow the
// colon. In the first path pci0000:00 is passed over because a p follows its slash. The first
// match wins, so a path with two addresses is returned from 0000:3a on, with 0000:3b behind it.
TEST(StorageCatalogue, PciLocationComponentOfAPath) {
    const struct {
        const char* path;
        const char* expected;  // null: none
    } cases[] = {
        {"../../devices/pci0000:00/0000:00:17.0/ata1/host0", "/0000:00:17.0/ata1/host0"},
        {"/sys/devices/pci0000:3a/0000:3a:00.0/0000:3b:00.0/host2", "/0000:3a:00.0/0000:3b:00.0/host2"},
        {"/ABcd:01", "/ABcd:01"},
        {"/0000:", "/0000:"},
        {"/000:", nullptr},
        {"../devices/pci0000:00/virtual/host0", nullptr},
        {"/000g:00:17.0", nullptr},
        {"0000:00:17.0", nullptr},  // no slash before it
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        const char* found = strstr_pcilocation(path.c_str());
        if (c.expected == nullptr) {
            EXPECT_EQ(nullptr, found) << c.path;
        } else {
            // Fatal, because the comparison after it would read through a null pointer.
            ASSERT_NE(nullptr, found) << c.path;
            EXPECT_STREQ(c.expected, found);
            EXPECT_TRUE(found >= path.c_str() && found < path.c_str() + path.size()) << "points into the text";
        }
        // The writable form finds the same place in the caller's buffer.
        char* (*writable)(char*) = &strstr_pcilocation;
        // data() and c_str() return the same address, so equal pointers mean the same position.
        // The typed function pointer above selects the overload that takes a writable text.
        EXPECT_EQ(found, writable(path.data())) << c.path;
    }
    // A bare nullptr would fit both overloads, so the casts choose one each.
    EXPECT_EQ(nullptr, strstr_pcilocation(static_cast<const char*>(nullptr)));
    EXPECT_EQ(nullptr, strstr_pcilocation(static_cast<char*>(nullptr)));
}

// Leading white space is skipped by returning a later pointer, not by moving the text: for the
// padded abc the result starts 3 characters into the buffer. A text of blanks alone gives an empty
// string at offset 0, not at its end.
TEST(StorageCatalogue, TrimSurroundingWhitespace) {
    const struct {
        const char* text;
        const char* result;
        size_t offset;  // of the result in the buffer
    } cases[] = {
        {"   ", "", 0},           {"", "", 0},         {"abc", "abc", 0},   {" \t abc \r\n\v\f", "abc", 3},
        {"a b", "a b", 0},        {"\nx", "x", 1},     {"x\t", "x", 0},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.text);
        const char* result = trim_surrounding_whitespace(buffer);
        EXPECT_STREQ(c.result, result) << "'" << c.text << "'";
        EXPECT_EQ(buffer + c.offset, result) << "'" << c.text << "'";
    }
    EXPECT_EQ(nullptr, trim_surrounding_whitespace(nullptr));
}

// ATA texts hold two characters per 16-bit word with the second one first. Word 10 begins at byte
// 20, so S1 is stored as 1 at byte 20 and S at byte 21, and reading the ten words has to swap each
// pair back.
TEST(StorageCatalogue, AtaStringsSwapEachWord) {
    unsigned char identify[512] = {};
    const char serial[] = "S1ERIAL NUMBER 12345";  // 20 characters in words 10..19
    for (size_t i = 0; i < 20; i += 2) {
        identify[20 + i] = static_cast<unsigned char>(serial[i + 1]);
        identify[20 + i + 1] = static_cast<unsigned char>(serial[i]);
    }
    char out[48] = {};
    EXPECT_EQ(0, get_ata_string(out, identify, 10, 10));
    EXPECT_STREQ(serial, out);

    // A count of zero words succeeds and writes nothing, not even a terminator at the front.
    char untouched[4] = {'a', 'b', 'c', '\0'};
    EXPECT_EQ(0, get_ata_string(untouched, identify, 10, 0));
    EXPECT_STREQ("abc", untouched);
}

// Zero leaves the other number as the result, and two zeros give 0, so a caller that divides by
// the result must rule that pair out. The order of the arguments does not matter: 600 and 10 give
// 10 either way round.
TEST(StorageCatalogue, GreatestCommonDivisor) {
    const struct {
        long a, b, gcd;
    } cases[] = {{600, 10, 10}, {25, 10, 5}, {7, 0, 7}, {0, 10, 10}, {3600, 10, 10}, {15, 10, 5},
                 {10, 600, 10}, {17, 5, 1}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.gcd, compute_gcd(c.a, c.b)) << c.a << ", " << c.b;
}

// The prefix chooses the base, so 010 is octal 8 and 08 is malformed. Leading blanks are accepted
// but trailing ones are not. Codes: -7 malformed, -6 null or empty, -5 and -4 above and below the
// int range, -2 and -1 above and below the range of long. Telling -5 from -2 needs a long wider
// than int.
TEST(StorageCatalogue, StringToInt) {
    const struct {
        const char* text;
        int result;
        int value;  // when result is 0
    } cases[] = {
        {"-1", 0, -1},
        {"0x1F", 0, 31},
        {"0X1f", 0, 31},
        {"010", 0, 8},
        {"  42", 0, 42},
        {"+7", 0, 7},
        {"2147483647", 0, INT_MAX},
        {"-2147483648", 0, INT_MIN},
        {"12 ", -7, 0},
        {"abc", -7, 0},
        {" ", -7, 0},
        {"", -6, 0},
        {"2147483648", -5, 0},
        {"-2147483649", -4, 0},
        {"99999999999999999999", -2, 0},
        {"-99999999999999999999", -1, 0},
        {"08", -7, 0},  // not an octal digit
    };
    for (const auto& c : cases) {
        // 12345 is no case's expected value, so finding it afterwards proves that a failed
        // conversion left the output alone.
        int value = 12345;
        EXPECT_EQ(c.result, string_to_int(c.text, value)) << "'" << c.text << "'";
        EXPECT_EQ(c.result == 0 ? c.value : 12345, value) << "'" << c.text << "'";
    }
    int value = 5;
    EXPECT_EQ(-6, string_to_int(nullptr, value));
    EXPECT_EQ(5, value);
}

TEST(StorageCatalogue, TablesHaveTheirShape) {
    EXPECT_EQ(13u, MAX_STORAGE_HBA_LIST);
    EXPECT_EQ(103u, MAX_STORAGE_DRIVE_LIST);

    std::set<uint32_t> anySubsystemChips;
    size_t withPart = 0;
    for (uint64_t i = 0; i < MAX_STORAGE_HBA_LIST; ++i) {
        const _QRO_STORAGE_HBA_ENTRY& row = gStorageHbaList[i];
        EXPECT_NE(0u, row.pciId) << i;
        // Each row has exactly one family bit, since the look-up mask picks families bit by bit.
        EXPECT_TRUE(row.familyFlags == 1 || row.familyFlags == 2 || row.familyFlags == 4) << i;
        // An empty part number and an any-subsystem row go together, in both directions.
        EXPECT_EQ(row.subsysId == 0, row.partNumber[0] == '\0') << i;
        withPart += row.partNumber[0] != '\0';
        // Specific rows stand before the chip's any-subsystem row.
        EXPECT_EQ(0u, anySubsystemChips.count(row.pciId)) << i;
        // Entered after the check above, so a second any-subsystem row for the same chip fails
        // too, as does a specific row that comes too late.
        if (row.subsysId == 0)
            anySubsystemChips.insert(row.pciId);
    }
    // Nine rows with a number leave 13 - 9 = 4 any-subsystem rows, by the equivalence checked in
    // the loop.
    EXPECT_EQ(9u, withPart);
    EXPECT_STREQ(gStorageHbaList[1].partNumber, gStorageHbaList[2].partNumber);

    size_t noModel = 0, noAlt = 0, no0302 = 0, equalParts = 0;
    std::set<std::string> models;
    for (uint64_t i = 0; i < MAX_STORAGE_DRIVE_LIST; ++i) {
        const _QRO_STORAGE_DRIVE_ENTRY& row = gStorageDriveList[i];
        noModel += row.modelNumber[0] == '\0';
        noAlt += row.altModelNumber[0] == '\0';
        no0302 += row.partNumber0302[0] == '\0';
        equalParts += std::strcmp(row.partNumber0302, row.partNumber0202) == 0;
        // The 0202 number is present in each row, while the 0302 number may be empty.
        EXPECT_NE('\0', row.partNumber0202[0]) << i;
        EXPECT_TRUE(row.modelNumber[0] || row.altModelNumber[0]) << i;
        for (const char* text : {row.modelNumber, row.altModelNumber}) {
            if (!*text)
                continue;
            // Both model columns go into one set, so a text may not appear twice even across
            // columns. Otherwise one model could stand for two rows and two part numbers.
            EXPECT_TRUE(models.insert(text).second) << "model " << text << " twice";
            char copy[41];
            std::strcpy(copy, text);
            // The look-up trims the caller's text and then compares it whole, so a table entry
            // with blanks around it could not be found.
            EXPECT_STREQ(text, trim_surrounding_whitespace(copy)) << "no surrounding white space";
        }
    }
    EXPECT_EQ(4u, noModel);
    EXPECT_EQ(47u, noAlt);
    EXPECT_EQ(17u, no0302);
    // Equal pairs are never empty, because the 0202 number is always there. That leaves 103 - 71 -
    // 17 = 15 rows with two different numbers, where the platform changes the answer.
    EXPECT_EQ(71u, equalParts);

    // These lists are used by position, so the checks pin chosen indexes: an entry inserted or
    // removed before one of them would shift it.
    EXPECT_STREQ("/device/../device", sysfs_attr[0]);
    EXPECT_STREQ("/board_tracer", sysfs_attr[4]);
    EXPECT_STREQ("/state", sysfs_attr[9]);
    EXPECT_STREQ("/proc_name", sysfs_attr[10]);
    EXPECT_STREQ("/firmware_revision", sysfs_attr[11]);
    EXPECT_STREQ("/device/../../device", sysfs_attr[15]);
    // The index is the SCSI protocol identifier itself, so 6 must be SAS, and 15 has the text 0xf.
    EXPECT_STREQ("Fibre Channel", SCSI_Protocol_Identifiers[0]);
    EXPECT_STREQ("SAS", SCSI_Protocol_Identifiers[6]);
    EXPECT_STREQ("ATA", SCSI_Protocol_Identifiers[8]);
    EXPECT_STREQ("0xf", SCSI_Protocol_Identifiers[15]);
}

}  // namespace
