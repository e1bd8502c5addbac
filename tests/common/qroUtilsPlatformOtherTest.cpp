// Platform identity and GeoID map on a platform no location table serves,
// and on a host without SMBIOS (one case per process: the identity is read
// once, so each test runs in its own child process).

#include "common/qroUtils.h"
#include "common/smbios.h"

#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs body in a child, so the once-per-process identity starts unread.
template <typename Body>
void inFreshProcess(Body body) {
    EXPECT_EXIT(
        {
            body();
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(qroUtilsOtherPlatform, GeoIDsAreFoundButNotSplit) {
    inFreshProcess([] {
        qroTempHostRoot root;
        qroSmbiosImage::SystemInfo info;
        info.family = "1590PID02020002";  // one digit off the Brio id
        qroSmbiosImage image;
        image.systemInfo(info).slot("PCIe Slot 1 r001u05p0i01", "0000:3b:00.0");
        ASSERT_TRUE(image.write(root.path(SMBIOS_DEVICE_PATH)));
        qroUtils::initializeSMBIOS();
        qroUtils::initGeoIDMap();
        EXPECT_EQ(qroUtils::getPlatformFamily(), "1590PID02020002");
        EXPECT_EQ(qroUtils::getGeoIDStr("0000:3b:00.0"), "r001u05p0i01");
        EXPECT_TRUE(qroUtils::getGeoIDInfo("0000:3b:00.0").empty());
        EXPECT_TRUE(qroUtils::getGeoIDInfo("0000:3b:00.0").empty());  // and again: nothing was compiled
    });
}

TEST(qroUtilsOtherPlatform, NoSmbiosDeviceLeavesEverythingEmpty) {
    inFreshProcess([] {
        qroTempHostRoot root;
        qroUtils::initializeSMBIOS();
        EXPECT_FALSE(qroUtils::smbiosVmwareInit);
        EXPECT_EQ(qroUtils::getPlatformFamily(), "");
        EXPECT_EQ(qroUtils::getSystemManufacturer(), "");
        qroUtils::initGeoIDMap();
        EXPECT_TRUE(qroUtils::geoIDMap.empty());
        EXPECT_EQ(qroUtils::getGeoIDStr("0000:3b:00.0"), "NotAvailable");
        EXPECT_TRUE(qroUtils::getGeoIDInfo("0000:3b:00.0").empty());
        // A device that appears later changes nothing: the identity was read.
        qroSmbiosImage::SystemInfo info;
        info.family = "1590PID02020001";
        ASSERT_TRUE(qroSmbiosImage().systemInfo(info).write(root.path(SMBIOS_DEVICE_PATH)));
        qroUtils::initializeSMBIOS();
        EXPECT_EQ(qroUtils::getPlatformFamily(), "");
        SmBiosDeinit();
    });
}

TEST(qroUtilsOtherPlatform, IdentityReadAfterTheTableIsReleasedIsEmpty) {
    inFreshProcess([] {
        qroTempHostRoot root;
        qroSmbiosImage::SystemInfo info;
        info.family = "1590PID02020001";
        ASSERT_TRUE(qroSmbiosImage().systemInfo(info).write(root.path(SMBIOS_DEVICE_PATH)));
        qroUtils::initializeSMBIOS();
        SmBiosDeinit();
        EXPECT_EQ(qroUtils::getPlatformFamily(), "");
    });
}

} // namespace
