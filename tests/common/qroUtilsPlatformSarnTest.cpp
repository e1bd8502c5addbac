// Platform identity and GeoID map on a Sarn server (one platform per process).

#include "common/qroUtils.h"
#include "common/smbios.h"

#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

namespace {

// Builds one SMBIOS image with awkward designations: spare words, no blank, no text, and a slot
// and an on-board device that share one address.
class SarnPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        qroSmbiosImage::SystemInfo info;
        info.manufacturer = "TRV";
        info.family = "1590PID03020101";
        qroSmbiosImage image;
        image.systemInfo(info)
            .slot("SLOT1 r001i05s01", "0000:3b:00.0")
            .slot("SLOT2 r001i05s02 spare words", "0000:5e:00.0")
            .slot("NOBLANK", "0000:86:00.0")
            .slot("", "0000:87:00.0")
            .slot("SLOT9 r001i05s09", "0000:af:00.0")
            .onboardDevice("LOM r001i05s00-port0", "0000:af:00.0")
            .onboardDevice("ONBOARDDEVICE", "0000:1a:00.1")
            .onboardDevice("SATA r01i5s0", "0000:00:17.0");
        ASSERT_TRUE(image.write(root.path(SMBIOS_DEVICE_PATH)));
        qroUtils::geoIDMap.clear();
        qroUtils::initializeSMBIOS();
        // The family must be read before initGeoIDMap, which gives the SMBIOS table back once the
        // map is built; a first read after that would find no family to choose the platform by.
        ASSERT_EQ(qroUtils::getPlatformFamily(), "1590PID03020101");
        qroUtils::initGeoIDMap();
    }
    void TearDown() override { SmBiosDeinit(); }

    qroTempHostRoot root;
};

TEST_F(SarnPlatform, MapHoldsTheTextAfterTheFirstBlank) {
    const std::pair<const char*, const char*> cases[] = {
        {"0000:3b:00.0", "r001i05s01"},
        {"0000:5e:00.0", "r001i05s02 spare words"},  // a slot keeps the whole rest
        {"0000:86:00.0", "NOBLANK"},
        {"0000:87:00.0", "Undefined"},               // no designation string
        {"0000:af:00.0", "r001i05s00"},              // on-board: at most 10 characters, and wins
        {"0000:1a:00.1", "ONBOARDDEV"},
        {"0000:00:17.0", "r01i5s0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // "LOM r001i05s00-port0" loses "LOM " and is then cut to 10 characters, r001i05s00, which
        // also replaces the slot's r001i05s09. Text without a blank is taken from its start, so
        // ONBOARDDEVICE gives ONBOARDDEV.
        EXPECT_EQ(qroUtils::getGeoIDStr(c.first), c.second);
    }
    EXPECT_EQ(qroUtils::getSystemManufacturer(), "TRV");
}

TEST_F(SarnPlatform, GeoIDSplitsIntoRackUPositionAndSlot) {
    using Parts = std::vector<std::string>;
    const std::pair<const char*, Parts> cases[] = {
        {"0000:3b:00.0", Parts{"001", "05", "01"}},
        {"0000:af:00.0", Parts{"001", "05", "00"}},
        {"0000:5e:00.0", Parts{}},
        {"0000:87:00.0", Parts{}},
        {"0000:00:17.0", Parts{}},
        {"0000:99:00.0", Parts{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The whole text must fit, with three, two and two digits: r001i05s02 no longer splits
        // once spare words follow it, and r01i5s0 has too few digits. The list is then empty, not
        // partly filled.
        EXPECT_EQ(qroUtils::getGeoIDInfo(c.first), c.second);
    }
}

} // namespace
