// The host PCI listing read once and looked up by address: which block an
// address names, which line a field is, and the saved list's own reading.

#include "common/qroHardwarePciList.h"

#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <syslog.h>

namespace {

const char* const HW_LIST = "/opt/diruze/tmp/qro_hwlist.txt";

std::string block(const std::string& address, const std::string& fields) {
    return address + "\n   Address: " + address + "\n" + fields + "\n";
}

TEST(qroHardwarePciList, FieldsOfTheBlockTheAddressHeads) {
    qroTempHostRoot root;
    qroLogCapture log(root);
    const qroHardwarePciList list(
        block("0000:00:00.0", "   Vendor ID: 0x8086\n   Dependent Device: PCI 0000:3b:00.1\n") +
        // The empty line after this block is missing: the next header ends it.
        "0000:3b:00.0\n   Vendor ID: 0x1077\n   SubVendor ID:\n" +
        block("0000:3b:00.1", "   Vendor ID: 0x1077\n\tDevice ID: 0x2262  (rev 1)\n   SubVendor ID: 0x1590\n") +
        block("0000:3b:00.1", "   Vendor ID: 0xdead\n   Device ID: 0xbeef\n   SubDevice ID: 0xbeef\n") +
        "   stray line\n0000:5e:00.0 \t\r\n   Vendor ID: 0x14e4");
    const struct {
        const char* address;
        const char* field;
        const char* value;
    } cases[] = {
        {"0000:3b:00.1", "Vendor ID", "0x1077"},
        {"0000:3B:00.1", "Device ID", "0x2262"},      // any letter case; first word only
        {"0000:3b:00.1", "SubDevice ID", ""},         // not in the first block: a later one does not count
        {"0000:3b:00.0", "Vendor ID", "0x1077"},
        {"0000:3b:00.0", "Device ID", ""},            // not read on into the next block
        {"0000:3b:00.0", "SubVendor ID", ""},         // field without a value
        {"0000:00:00.0", "Vendor ID", "0x8086"},
        {"0000:5e:00.0", "Vendor ID", "0x14e4"},      // blanks after the header; no newline at the end
        {"0000:3b:0010", "Vendor ID", ""},            // '.' is no wildcard
        {"0000:86:00.0", "Vendor ID", ""},            // not listed
        {"NotAvailable", "Vendor ID", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, list.field(c.address, c.field)) << c.address << " " << c.field;
    EXPECT_EQ(std::make_tuple(std::string("0x1077"), std::string("0x2262")), list.idPair("0000:3b:00.1", false));
    EXPECT_EQ(std::make_tuple(std::string("0x1590"), std::string("")), list.idPair("0000:3b:00.1", true));
    EXPECT_TRUE(log.has(LOG_WARNING, "QRO_UTILS", "Hardware PCI list holds 0000:3b:00.1 more than once"))
        << log.dump();
}

TEST(qroHardwarePciList, IdsMustBeShapedLikeIds) {
    const qroHardwarePciList list(block("0000:3b:00.0", "   Vendor ID: 0x10\n   Device ID: 0x2261abc\n"
                                                         "   SubVendor ID: 1077\n   SubDevice ID: 0x02-b\n"));
    EXPECT_EQ(std::make_tuple(std::string(""), std::string("0x2261")), list.idPair("0000:3b:00.0", false));
    EXPECT_EQ(std::make_tuple(std::string(""), std::string("")), list.idPair("0000:3b:00.0", true));
}

TEST(qroHardwarePciList, SavedListIsReadFromTheInstallationDirectory) {
    qroTempHostRoot root;
    EXPECT_EQ("", qroHardwarePciList::saved().field("0000:3b:00.0", "Vendor ID")) << "no list saved";
    root.write(HW_LIST, block("0000:3b:00.0", "   Vendor ID: 0x1077\n"));
    const qroHardwarePciList list = qroHardwarePciList::saved();
    unlink(root.path(HW_LIST).c_str());
    EXPECT_EQ("0x1077", list.field("0000:3b:00.0", "Vendor ID")) << "the listing is the one read";
}

} // namespace
