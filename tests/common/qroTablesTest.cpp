/*
 * Pins constant lookup tables against values written out here: version texts, module, state and
 * health names, PCI vendors and the loading rules of a RAID card. The expectations are literals
 * and not derived from the tables, so a changed entry that is checked here fails until its
 * expectation is changed too. The tests only read the tables and share no state, so they can run
 * in any order.
 */
#include "common/qroTables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

TEST(qroTables, VersionTexts) {
    EXPECT_STREQ("3.5.1.2", qroVersion);
    EXPECT_EQ(std::string("Version-") + qroVersion, qroVersionLabel);
}

TEST(qroTables, ModuleNamesOfKinds) {
    // Kinds are given as plain numbers, which holds the values of the enumeration in place along
    // with the names. They form two groups, 0 to 7 and 100 to 106; 8, 99 and 107 are the
    // neighbours just outside, and -1 lies below both.
    const struct {
        int kind;
        const char* name;  // nullptr: not a kind
    } cases[] = {
        {0, "FibreChannelDevices"}, {1, "HostOSInfo"},         {2, "StorageControllers"},
        {3, "EthernetDevices"},     {4, "NVMeControllers"},    {5, "GPUDevices"},
        {6, "InfiniBandDevices"},   {7, "TrustedPlatformModule"}, {100, "ProcessorTelemetry"},
        {101, "MemoryTelemetry"},   {102, "NetworkTelemetry"}, {103, "StorageTelemetry"},
        {104, "FileServiceTelemetry"}, {105, "NumastatTelemetry"}, {106, "NvdimmTelemetry"},
        {8, nullptr},               {99, nullptr},             {107, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        auto found = qroModuleNameMap.find(static_cast<MODULE_NAME>(c.kind));
        if (c.name == nullptr) {
            EXPECT_EQ(qroModuleNameMap.end(), found) << c.kind;
        } else {
            // Has to stop the test on failure, because the next line reads through the iterator
            // and the end iterator must not be dereferenced.
            ASSERT_NE(qroModuleNameMap.end(), found) << c.kind;
            EXPECT_EQ(c.name, found->second) << c.kind;
        }
    }
}

TEST(qroTables, StateAndHealthNamesByValue) {
    EXPECT_STREQ("Unknown", qroResourceStateMap[QRO_STATE_UNKNOWN]);
    EXPECT_STREQ("Diagnostic mode", qroResourceStateMap[QRO_STATE_DIAGNOSTIC_MODE]);
    EXPECT_STREQ("Linkdown", qroResourceStateMap[QRO_STATE_LINKDOWN]);
    EXPECT_STREQ("Offline", qroResourceStateMap[QRO_STATE_OFFLINE]);
    EXPECT_STREQ("Online", qroResourceStateMap[QRO_STATE_ONLINE]);
    EXPECT_STREQ("Other", qroResourceStateMap[QRO_STATE_OTHER]);
    EXPECT_STREQ("Partially degraded", qroResourceStateMap[QRO_STATE_PARTIALLY_DEGRADED]);
    EXPECT_STREQ("Unconfigured bad", qroResourceStateMap[QRO_STATE_UNCONFIGURED_BAD]);
    // Fixes the number as well as the name. A state inserted ahead of this one in an enumeration
    // that counts up by itself would move it away from 24.
    EXPECT_EQ(24, QRO_STATE_UNCONFIGURED_BAD);

    EXPECT_STREQ("Unknown", qroResourceHealthMap[QRO_HEALTH_UNKNOWN]);
    EXPECT_STREQ("Critical", qroResourceHealthMap[QRO_HEALTH_CRITICAL]);
    EXPECT_STREQ("OK", qroResourceHealthMap[QRO_HEALTH_OK]);
    EXPECT_STREQ("Warning", qroResourceHealthMap[QRO_HEALTH_WARNING]);
    // Both enumerations take one byte; a wider underlying type would change the layout of a
    // structure that holds one.
    EXPECT_EQ(1u, sizeof(QRO_RESOURCE_STATE));
    EXPECT_EQ(1u, sizeof(QRO_RESOURCE_HEALTH));
}

TEST(qroTables, VendorKeysAreFourLowerCaseHexDigits) {
    for (const auto& row : qroPCIVendorsMap) {
        ASSERT_EQ(4u, row.first.size()) << row.first;
        for (char c : row.first) {
            // The cast is needed because isdigit is undefined for negative values other than EOF,
            // which a plain char can hold. Letters are checked by range, so upper case fails.
            ASSERT_TRUE(isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << row.first;
        }
        EXPECT_FALSE(row.second.empty()) << row.first;
    }
}

TEST(qroTables, VendorLookupIsByExactKey) {
    const struct {
        const char* key;
        // The refused keys are near misses of 10de: upper case, a 0x prefix, a trailing blank. An
        // id has to be brought to bare lower-case form before it is looked up.
        bool found;
    } cases[] = {
        {"10de", true}, {"1000", true}, {"8086", true}, {"0001", true}, {"fffe", true},
        {"10DE", false}, {"0x10de", false}, {"ffff", false}, {"10de ", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.found, qroPCIVendorsMap.count(c.key) == 1) << '"' << c.key << '"';
    }
    EXPECT_EQ("NVIDIA Corporation", qroPCIVendorsMap.at("10de"));
    // Keys sort as text, which for four lower-case hex digits is also numeric order. These rows
    // are therefore the lowest and highest vendor ids, and a table cut short at either end fails
    // here.
    EXPECT_EQ("0001", qroPCIVendorsMap.begin()->first);
    EXPECT_EQ("fffe", std::prev(qroPCIVendorsMap.end())->first);
}

TEST(qroTables, VendorNamesKeepTheListsRemarks) {
    // Names are copied as written, bracketed remarks and quotes included.
    EXPECT_EQ("SafeNet (wrong ID)", qroPCIVendorsMap.at("0001"));
    EXPECT_EQ("Science and Research Centre of Computer Technology (JSC \"NICEVT\")",
              qroPCIVendorsMap.at("1c63"));
}

TEST(qroTables, RulebookRulesAndSubRulesInOrder) {
    struct Sub {
        uint32_t subsystem;
        const char* slot;
        int box;
    };
    // Rules are compared by position, so reordering them fails even if their contents stay the
    // same.
    const struct {
        const char* name;
        std::vector<Sub> subs;
    } expected[] = {
        {"Orlan 280 MegaRAID 9560 8SFF Low-Cost", {{0x40101000, "03", 1}}},
        {"Orlan 280 MegaRAID 9560 8SFF Half-Width", {{0x40001000, "03", 1}}},
        {"Orlan 280 MegaRAID 9560 8SFF Full-Width", {{0x40001000, "03", 1}, {0x40001000, "08", 1}}},
        {"Orlan 280 MegaRAID 9560 10SFF Mixed-Width",
         {{0x40001000, "03", 1}, {0x40101000, "08", 2}}},
        {"Orlan 280 MegaRAID 9560 10SFF Full-Width",
         {{0x40001000, "03", 1}, {0x40001000, "08", 1}, {0x40101000, "05", 2}}},
    };
    // Equal sizes are a precondition of the loop, which uses one index for both lists. The check
    // on the sub-rules below serves the inner loop in the same way.
    ASSERT_EQ(std::size(expected), BRIO_MEGARAID_9560_IO_LOADING_RULEBOOK.size());
    for (size_t r = 0; r < std::size(expected); ++r) {
        const auto& rule = BRIO_MEGARAID_9560_IO_LOADING_RULEBOOK[r];
        EXPECT_EQ(expected[r].name, rule.name);
        ASSERT_EQ(expected[r].subs.size(), rule.subRules.size()) << rule.name;
        for (size_t s = 0; s < rule.subRules.size(); ++s) {
            const auto& sub = rule.subRules[s];
            // The PCI id and the zero bay offset are the same for every sub-rule, so they are
            // checked here and left out of the expected table.
            EXPECT_EQ(0x10E21000u, sub.pciId);
            EXPECT_EQ(expected[r].subs[s].subsystem, sub.subsystemId) << rule.name << " #" << s;
            EXPECT_EQ(expected[r].subs[s].slot, sub.pcieSlot) << rule.name << " #" << s;
            EXPECT_EQ(expected[r].subs[s].box, sub.storageEnclosureBoxNumber) << rule.name << " #" << s;
            EXPECT_EQ(0, sub.driveBayOffset);
        }
    }
}
