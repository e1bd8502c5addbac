// Platform identity and GeoID map on a Brio server (one platform per process:
// the platform id is read once).

#include "common/qroHost.h"
#include "common/qroUtils.h"
#include "common/smbios.h"

#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

class BrioPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        qroSmbiosImage::SystemInfo info;
        info.manufacturer = "TRV";
        info.family = "1590PID02020001";
        qroSmbiosImage image;
        image.systemInfo(info)
            .slot("PCIe Slot 1 r001u05p0i01 x16", "0000:3b:00.0")
            .slot("PCIe Slot 2", "0000:5e:00.0")
            .slot("", "0000:86:00.0")
            .slot("Slotr001u05p0i02", "0000:87:00.0")
            .slot("Unused A r001u05p0i05", "")
            .slot("Unused B r001u05p0i06", "")
            .slot("PCIe Slot 4 r001u05p1i04", "0000:af:00.0")
            .onboardDevice("Onboard SAS r001u05p1i00", "0000:af:00.0")
            .onboardDevice("Onboard LAN r001u05p0i00", "0000:1a:00.3");
        ASSERT_TRUE(image.write(root.path(SMBIOS_DEVICE_PATH)));
        qroUtils::geoIDMap.clear();
        qroUtils::initializeSMBIOS();
        ASSERT_TRUE(qroUtils::smbiosVmwareInit);
        ASSERT_EQ(qroUtils::getPlatformFamily(), "1590PID02020001");
        qroUtils::initGeoIDMap();
    }
    void TearDown() override { SmBiosDeinit(); }

    qroTempHostRoot root;
};

TEST_F(BrioPlatform, IdentityComesFromTheSystemRecord) {
    EXPECT_EQ(qroUtils::getPlatformFamily(), "1590PID02020001");
    EXPECT_EQ(qroUtils().getSystemManufacturer(), "TRV");
}

TEST_F(BrioPlatform, MapHoldsTheGeoIDFoundInEachDesignation) {
    const std::pair<const char*, const char*> cases[] = {
        {"0000:3b:00.0", "r001u05p0i01"},  // GeoID between other words
        {"0000:5e:00.0", ""},              // designation without a GeoID
        {"0000:86:00.0", ""},              // no designation string
        {"0000:87:00.0", ""},              // GeoID glued to a word
        {"ffff:ff:1f.7", "r001u05p0i06"},  // unknown addresses: the last one stays
        {"0000:af:00.0", "r001u05p1i00"},  // on-board device wins over its slot
        {"0000:1a:00.3", "r001u05p0i00"},
        {"0000:3B:00.0", "NotAvailable"},  // lookups are exact
        {"0:3b:0.0", "NotAvailable"},
        {"0000:3b:00.1", "NotAvailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(qroUtils::getGeoIDStr(c.first), c.second);
    }
}

TEST_F(BrioPlatform, GeoIDSplitsIntoRackUPositionSocketAndSlot) {
    using Parts = std::vector<std::string>;
    const std::pair<const char*, Parts> cases[] = {
        {"0000:3b:00.0", Parts{"001", "05", "0", "01"}},
        {"0000:af:00.0", Parts{"001", "05", "1", "00"}},
        {"0000:5e:00.0", Parts{}},  // empty GeoID does not match
        {"0000:86:00.0", Parts{}},
        {"0000:99:00.0", Parts{}},  // no GeoID at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(qroUtils::getGeoIDInfo(c.first), c.second);
    }
    // The pattern is chosen by the platform once and kept for the process.
    EXPECT_TRUE(qroUtils::geoIDSplitRegexCompiled.load());
    EXPECT_EQ(qroUtils::geoIDSplitExpression, "^r([0-9]{3})u([0-9]{2})p([0-9])i([0-9]{2})$");
    EXPECT_EQ(qroUtils::geoIDSplitExpressionDimm, "");
}

TEST_F(BrioPlatform, TableIsReleasedOnceTheMapIsBuilt) {
    void* records = nullptr;
    EXPECT_EQ(getSmbiosRecordsByType(9, &records, nullptr), -1);
    EXPECT_EQ(records, nullptr);
}

// The sample host's SMBIOS names only functions its PCI list holds.
TEST(qroUtilsGeoID, SampleHostMatchesItsPciList) {
    // A copy of the sample's table, so nothing is written into the tree.
    qroTempHostRoot scratch;
    const std::string sample = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample";
    std::ifstream image(sample + "/vmfs/devices/char/mem/smbios", std::ios::binary);
    scratch.write("/vmfs/devices/char/mem/smbios", std::string(std::istreambuf_iterator<char>(image), {}));
    qroUtils::geoIDMap.clear();
    qroUtils::initializeSMBIOS();
    qroUtils::initGeoIDMap();
    EXPECT_EQ(qroUtils::getPlatformFamily(), "1590PID02020001");
    EXPECT_EQ(qroUtils::getGeoIDInfo("0000:18:00.0"), (std::vector<std::string>{"001", "05", "0", "03"}));
    EXPECT_EQ(qroUtils::getGeoIDStr("0000:5e:00.1"), "r001u05p0i00");

    std::ifstream list(sample + "/data/localcli_hardware_pci_list.txt");
    ASSERT_TRUE(list.good());
    std::set<std::string> headers;
    for (std::string line; std::getline(list, line);)
        headers.insert(line);
    ASSERT_GT(qroUtils::geoIDMap.size(), 1u);
    for (const auto& entry : qroUtils::geoIDMap) {
        if (entry.first != "ffff:ff:1f.7") {
            EXPECT_EQ(headers.count(entry.first), 1u) << entry.first;
        }
    }
}

TEST(qroUtilsGeoID, DesignationSearch) {
    const std::pair<const char*, const char*> cases[] = {
        {"PCIe Slot 1 r001u05p0i01", "r001u05p0i01"},
        {"r123u45p6i78", "r123u45p6i78"},
        {"(r001u05p0i01)", "r001u05p0i01"},
        {"r001u05p0i01x", ""},
        {"r01u05p0i01", ""},
        {"r001i05s01", ""},  // the Sarn form is not searched for
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(qroUtils::getGeoIDFromDesignation(c.first), c.second);
    }
}

} // namespace
