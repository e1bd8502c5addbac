/*
 * Checks the control requests that the CSMI calls build, and what the calls return when they fail.
 * A temporary host root supplies the device node, and a fake records each request, so the tests
 * can decode the captured bytes and compare them with fixed codes, lengths and controller numbers.
 */
#include "storage/scsi/qroCsmi.h"

#include "qroFakeSgIo.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <string>

namespace {

// Reads four bytes, lowest first: 14 00 00 00 in hex gives 20. The top byte is cast before its
// shift so that a value of 0x80 or more does not run into the sign bit of an int.
std::uint32_t u32(const qroBytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The count includes the dot entries and the descriptor opendir itself holds, so only the
// difference between two counts means anything.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Each test binary runs its own process: the base numbers start unset here.
TEST(CsmiTest, RequestsCarryTheirHeaderAndDataAndCountFromTheFirstController) {
    qroTempHostRoot root;
    root.write("/dev/csmi0", "");
    const std::string node = root.path("/dev/csmi0");
    qroFakeSgIo sg;
    // Captures 28 bytes of each argument: 20 ahead of the data and the first 8 of the data.
    sg.captureControl(28);

    // Each function keeps its own base, the first number it is given. The configuration call gets
    // 4 and then 6, sent as 0 and 2; the other three are called once each, so 6, 9 and 3 all go
    // out as 0.
    void* config = SasGetHbaConfig(4, node.c_str());
    ASSERT_NE(config, nullptr);
    free(config);
    free(SasGetHbaConfig(6, node.c_str()));
    free(SasGetScsiAddress(6, node.c_str(), "5000c500a1b2c3d4"));
    free(SasGetHbaConnector(9, node.c_str()));
    free(SasGetLocation(3, node.c_str(), 0x101, 2, 3, 4));

    auto seen = sg.controls();
    ASSERT_EQ(seen.size(), 5u);
    struct Expect {
        unsigned long code;
        std::uint32_t controller;
        std::uint32_t length;
    } expect[] = {{0xCC770002UL, 0, 180}, {0xCC770002UL, 2, 180}, {0xCC770021UL, 0, 20},
                  {0xCC770024UL, 0, 1152}, {0xCC770025UL, 0, 24488}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].request, expect[i].code) << i;
        EXPECT_EQ(u32(seen[i].argument, 0), expect[i].controller) << i;
        EXPECT_EQ(u32(seen[i].argument, 4), expect[i].length) << i;
        EXPECT_EQ(u32(seen[i].argument, 8), 0u) << i;
        EXPECT_EQ(u32(seen[i].argument, 12), 60u) << i;
        EXPECT_EQ(seen[i].argument[16] | seen[i].argument[17] << 8, 0) << i;
    }
    EXPECT_EQ(qroBytes(seen[2].argument.begin() + 20, seen[2].argument.end()),
              (qroBytes{0x50, 0x00, 0xc5, 0x00, 0xa1, 0xb2, 0xc3, 0xd4}));
    // 0x101 arrives as its low byte, 0x01.
    EXPECT_EQ(qroBytes(seen[4].argument.begin() + 20, seen[4].argument.end()),
              (qroBytes{0x01, 2, 3, 4, 0, 0, 0x60, 0}));
}

TEST(CsmiTest, FailuresGiveNullAndLeaveNoDescriptorOpen) {
    qroTempHostRoot root;
    root.write("/dev/csmi0", "");
    const std::string node = root.path("/dev/csmi0");
    qroFakeSgIo sg;
    int before = openDescriptors();
    EXPECT_EQ(SasGetHbaConfig(1, root.path("/dev/none").c_str()), nullptr);
    // The missing node fails before a request is made. Here the node exists and the request fails,
    // so the call has a descriptor to close on its way out.
    sg.controlResult(-1, ENOTTY);
    EXPECT_EQ(SasGetHbaConnector(1, node.c_str()), nullptr);
    EXPECT_EQ(SasGetLocation(1, node.c_str(), 0, 0, 0, 0), nullptr);
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
