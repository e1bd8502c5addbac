/*
 * Builds small sysfs trees under a temporary host root and checks what the readers make of them.
 * Each test writes directories and attribute files, then calls a reader with a SCSI address or a
 * PCI path that it turns into a path in that tree. Missing entries matter as much as present ones,
 * because the readers signal failure differently: null for strings, 0 for sizes and all ones for
 * the device type.
 */
#include "storage/scsi/qroScsiSysfs.h"

#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using std::optional;
using std::string;

const string kDevice = "/sys/class/scsi_device/2:0:0:0/device";

// Copies before freeing, and keeps null apart from an empty string so that tests can tell a
// missing attribute from a blank one.
optional<string> take(char* text) {
    if (!text)
        return std::nullopt;
    string s(text);
    free(text);
    return s;
}

TEST(ScsiSysfsTest, ScsiGenericNodeIsTheFirstSgEntry) {
    qroTempHostRoot root;
    EXPECT_EQ(take(get_ScsiGeneric("2:0:0:0")), std::nullopt);  // no directory
    root.mkdirs(kDevice + "/scsi_generic/other");
    EXPECT_EQ(take(get_ScsiGeneric("2:0:0:0")), std::nullopt);
    root.mkdirs(kDevice + "/scsi_generic/sg3");
    root.mkdirs(kDevice + "/scsi_generic/sg12");
    // Names are compared as text, not by number: "sg12" comes before "sg3" because '1' sorts
    // before '3'. "other" would sort first of all but does not start with sg.
    EXPECT_EQ(take(get_ScsiGeneric("2:0:0:0")), "sg12");  // alphabetical
    root.mkdirs("/sys/class/scsi_device/3:0:0:0/device/scsi_generic/scsi_generic:sg5");
    EXPECT_EQ(take(get_ScsiGeneric("3:0:0:0")), "scsi_generic:sg5");
}

TEST(ScsiSysfsTest, BlockSizeOfTheFirstBlockEntry) {
    qroTempHostRoot root;
    EXPECT_EQ(get_BlockSize("2:0:0:0"), 0u);
    // Each file holds a different number, so the result shows which entry was picked.
    root.write(kDevice + "/block/sdb/size", "1953525168\n");
    root.write(kDevice + "/block/sdc/size", "7\n");
    root.write(kDevice + "/block/zz/size", "9\n");
    EXPECT_EQ(get_BlockSize("2:0:0:0"), 1953525168u);

    // Older layout: block:sdX, or one level deeper.
    root.write("/sys/class/scsi_device/3:0:0:0/device/block/block:sdd/size", "64\n");
    EXPECT_EQ(get_BlockSize("3:0:0:0"), 64u);
    root.write("/sys/class/scsi_device/4:0:0:0/device/block/block/sde/size", "128\n");
    EXPECT_EQ(get_BlockSize("4:0:0:0"), 128u);
    root.mkdirs("/sys/class/scsi_device/5:0:0:0/device/block/other");
    EXPECT_EQ(get_BlockSize("5:0:0:0"), 0u);
}

TEST(ScsiSysfsTest, UnreadableSizeIsUnknownNotAllOnes) {
    qroTempHostRoot root;
    root.mkdirs(kDevice + "/block/sdb");  // no size attribute
    EXPECT_EQ(get_BlockSize("2:0:0:0"), 0u);
    root.write(kDevice + "/block/sdb/size", "junk\n");
    EXPECT_EQ(get_BlockSize("2:0:0:0"), 0u);
    // A count whose byte size would wrap is no disk's.
    root.write(kDevice + "/block/sdb/size", "18446744073709551615\n");
    EXPECT_EQ(get_BlockSize("2:0:0:0"), 0u);
    // This is 2^55 - 1, the largest count whose size in 512-byte sectors still fits in 64 bits;
    // one more would wrap to zero.
    root.write(kDevice + "/block/sdb/size", "36028797018963967\n");
    EXPECT_EQ(get_BlockSize("2:0:0:0"), 36028797018963967u);
}

TEST(ScsiSysfsTest, PciBlockSizeNamesOneFileEitherWay) {
    qroTempHostRoot root;
    // The path may come with or without the leading "../"; both forms lead to this same file.
    root.write("/sys/devices/../a/size", "42\n");
    EXPECT_EQ(get_PciBlockSize("../a"), 42u);
    EXPECT_EQ(get_PciBlockSize("a"), 42u);
    EXPECT_EQ(get_PciBlockSize("b"), 0u);
}

TEST(ScsiSysfsTest, AttributeReaders) {
    qroTempHostRoot root;
    // Type 0 is a valid answer, direct access, so a missing file has to give another value.
    EXPECT_EQ(get_DiskType("2:0:0:0"), 0xFFFFFFFFu);
    EXPECT_FALSE(is_direct_access_block_device("2:0:0:0"));
    EXPECT_EQ(take(get_DiskModel("2:0:0:0")), std::nullopt);

    root.write(kDevice + "/type", "0\n");
    // Only the first line counts, without its newline. Padding inside the line is kept, as the
    // vendor "ATA     " shows.
    root.write(kDevice + "/model", "ST4000NM0035-1V4\nsecond line\n");
    root.write(kDevice + "/rev", "TN05\n");
    root.write(kDevice + "/vendor", "ATA     \n");
    root.write(kDevice + "/state", "running\n");
    EXPECT_EQ(get_DiskType("2:0:0:0"), 0u);
    EXPECT_TRUE(is_direct_access_block_device("2:0:0:0"));
    EXPECT_EQ(take(get_DiskModel("2:0:0:0")), "ST4000NM0035-1V4");
    EXPECT_EQ(take(get_sas_DiskRev("2:0:0:0")), "TN05");
    EXPECT_EQ(take(get_DiskVendor("2:0:0:0")), "ATA     ");
    EXPECT_EQ(take(get_DiskState("2:0:0:0")), "running");

    root.write(kDevice + "/type", "5\n");
    EXPECT_EQ(get_DiskType("2:0:0:0"), 5u);
    EXPECT_FALSE(is_direct_access_block_device("2:0:0:0"));
}

} // namespace
