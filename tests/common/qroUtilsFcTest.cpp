/*
 * Covers the way from an adapter name to its PCI address and from a node name to its adapter.
 * initFcInfoMap fills fcGeoIDMap from the PCI listing, and initFcNameMap then fills fcNameMap from
 * the SAN listing, keeping only adapters that the first map knows, so the two must run in that
 * order. The lookups answer from these maps alone. Both maps are static and outlive a test, which
 * is why the fixture empties them before each one.
 */
#include "common/qroUtils.h"

#include "common/qroHost.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs the maps against the fake host commands, with this test's canned
// listings in <root>/data ahead of the sample ones.
class qroUtilsFcTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroUtils::fcGeoIDMap.clear();
        qroUtils::fcNameMap.clear();
        root.mkdirs("/opt/diruze/tmp");
        std::string bin = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/bin";
        ASSERT_EQ(0, symlink(bin.c_str(), root.path("/bin").c_str()));
        qroHost::setRoot(root.dir());  // puts the fake commands on PATH
    }
    // Call this before initFcInfoMap, and sanList before initFcNameMap: a listing is read while
    // its map is filled, so a later change does not reach the lookups.
    void pciList(const std::string& text) { root.write("/data/localcli_hardware_pci_list.txt", text); }
    void sanList(const std::string& text) { root.write("/data/localcli_storage_san_fc_list.txt", text); }

    qroTempHostRoot root;
};

}  // namespace

TEST_F(qroUtilsFcTest, SampleHostAdaptersFoundByNodeName) {
    qroUtils::initFcInfoMap();
    qroUtils::initFcNameMap();
    EXPECT_EQ("0000:3b:00.0", qroUtils::getFcPciStr("vmhba2"));
    EXPECT_EQ("0000:3b:00.1", qroUtils::getFcPciStr("vmhba3"));
    EXPECT_EQ("0000:5e:00.0", qroUtils::getFcPciStr("vmnic0"));  // every named device is kept
    // The pair holds the address first and the device name second.
    EXPECT_EQ(std::make_pair(std::string("0000:3b:00.0"), std::string("vmhba2")),
              qroUtils::getFcGeoIDPciStr("vmhba2"));
    EXPECT_EQ("vmhba2", qroUtils::getFcOsDevicename("20:00:00:24:ff:7a:1b:2c"));
    EXPECT_EQ("vmhba3", qroUtils::getFcOsDevicename("20:00:00:24:ff:7a:1b:2d"));
    // Differs from the node name of vmhba2 in the first byte only, so the whole text has to agree.
    EXPECT_EQ("NotAvailable", qroUtils::getFcOsDevicename("21:00:00:24:ff:7a:1b:2c"));
    EXPECT_EQ(3u, qroUtils::getFcGeoIDInfo("vmhba2").size());
    // The work files are gone again.
    EXPECT_FALSE(root.exists("/opt/diruze/tmp/fc_topology.txt"));
    EXPECT_FALSE(root.exists("/opt/diruze/tmp/fc_name.txt"));
    std::string log = root.read("/var/log/commands.log");
    // One command for each map, in the order of the two calls; the lookups in between ran none.
    EXPECT_EQ("localcli hardware pci list\nlocalcli storage san fc list\n", log);
}

TEST_F(qroUtilsFcTest, LeftoverWorkFilesAreNotRead) {
    // Both leftovers are well formed, so reading either would bring up vmhba99 or the node name
    // ending in 99.
    root.write("/opt/diruze/tmp/fc_topology.txt", "   Address: 0000:99:00.0\n   VMkernel Name: vmhba99\n");
    root.write("/opt/diruze/tmp/fc_name.txt", "   Adapter: vmhba2\n   Node Name: 20:00:00:00:00:00:00:99\n");
    qroUtils::initFcInfoMap();
    qroUtils::initFcNameMap();
    EXPECT_FALSE(qroUtils::OsNameInHardwarePciList("vmhba99"));
    EXPECT_EQ("NotAvailable", qroUtils::getFcOsDevicename("20:00:00:00:00:00:00:99"));
    EXPECT_EQ("vmhba2", qroUtils::getFcOsDevicename("20:00:00:24:ff:7a:1b:2c"));
}

TEST_F(qroUtilsFcTest, PciListingEdgeCases) {
    // An address is held until a name line completes it. In the first case 0000:00:00.0 meets an
    // empty name and is replaced by 0000:3b:00.0, which is then stored for vmhba2. If the listing
    // opens with a name line, nothing is stored at all, not even the good pair for vmhba3 further
    // down.
    const struct {
        const char* what;
        std::string listing;
        std::map<std::string, std::string> expected;  // OS name -> address
    } cases[] = {
        {"a device without a name: the next address replaces its own",
         "   Address: 0000:00:00.0\n   VMkernel Name: \n   Address: 0000:3b:00.0\n   VMkernel Name: vmhba2\n",
         {{"vmhba2", "0000:3b:00.0"}}},
        {"the same name twice: the later address remains",
         "   Address: 0000:3b:00.0\n   VMkernel Name: vmhba2\n   Address: 0000:3c:00.0\n   VMkernel Name: vmhba2\n",
         {{"vmhba2", "0000:3c:00.0"}}},
        {"first line without an address: nothing stored",
         "   VMkernel Name: vmhba2\n   Address: 0000:3b:00.0\n   VMkernel Name: vmhba3\n",
         {}},
        {"a line longer than any read buffer",
         "   Address: 0000:3b:00.0\n   VMkernel Name: vmhba2" + std::string(5000, 'x') + "\n",
         {{"vmhba2" + std::string(5000, 'x'), "0000:3b:00.0"}}},
        {"an address line without a value", "   Address: \n   VMkernel Name: vmhba2\n", {}},
        {"no matching line at all: the filter fails", "   Bus: 0x3b\n", {}},
        {"empty listing", "", {}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that no entry can come from the one before.
        qroUtils::fcGeoIDMap.clear();
        pciList(c.listing);
        qroUtils::initFcInfoMap();
        std::map<std::string, std::string> found;
        for (const auto& entry : qroUtils::fcGeoIDMap) {
            // The name is kept twice, as the key and as the second half of the value, and the two
            // must agree.
            EXPECT_EQ(entry.first, entry.second.second) << c.what;
            found[entry.first] = entry.second.first;
        }
        EXPECT_EQ(c.expected, found) << c.what;
        EXPECT_FALSE(root.exists("/opt/diruze/tmp/fc_topology.txt")) << c.what;
    }
}

TEST_F(qroUtilsFcTest, PciListingIsReadUpToTheOutputCap) {
    std::string block = "   Address: 0000:5e:00.0\n   VMkernel Name: vmnic0\n";
    std::string listing;
    listing.reserve(qroHost::kMaxCommandOutput + 2 * block.size());
    // Stops at the first size above the cap, so the entry for vmhba99 added next lies wholly
    // beyond it. The repeated blocks all name vmnic0 and share a single map entry. Unlike the
    // saved hardware list, which is refused when too large, this output is used up to the cap.
    while (listing.size() <= qroHost::kMaxCommandOutput)
        listing += block;
    pciList(listing + "   Address: 0000:99:00.0\n   VMkernel Name: vmhba99\n");
    qroUtils::initFcInfoMap();
    EXPECT_EQ("0000:5e:00.0", qroUtils::getFcPciStr("vmnic0"));
    EXPECT_FALSE(qroUtils::OsNameInHardwarePciList("vmhba99")) << "beyond the cap";
    EXPECT_FALSE(root.exists("/opt/diruze/tmp/fc_topology.txt"));
}

TEST_F(qroUtilsFcTest, SanListingKeepsOnlyKnownAdapters) {
    // Filled by hand in place of initFcInfoMap, so the result depends on the SAN listing alone.
    // vmhba7 is unknown here, and its node name must not be carried over to vmhba2, which follows
    // it.
    qroUtils::fcGeoIDMap["vmhba2"] = {"0000:3b:00.0", "vmhba2"};
    qroUtils::fcGeoIDMap["vmhba3"] = {"0000:3b:00.1", "vmhba3"};
    sanList("   Adapter: vmhba7\n   Node Name: 20:00:00:00:00:00:00:07\n"
            "   Adapter: vmhba2\n   Node Name: 20:00:00:00:00:00:00:02\n"
            "   Adapter: vmhba3\n   Node Name: 20:00:00:00:00:00:00:03\n");
    qroUtils::initFcNameMap();
    std::map<std::string, std::string> expected = {{"20:00:00:00:00:00:00:02", "vmhba2"},
                                                   {"20:00:00:00:00:00:00:03", "vmhba3"}};
    EXPECT_EQ(expected, qroUtils::fcNameMap);
}

TEST_F(qroUtilsFcTest, HostWithoutFcAdapters) {
    // The PCI map is still filled from the sample listing, so the empty name map is due to this
    // text alone.
    sanList("   Something else: 1\n");
    qroUtils::initFcInfoMap();
    qroUtils::initFcNameMap();
    EXPECT_TRUE(qroUtils::fcNameMap.empty());
    EXPECT_EQ("NotAvailable", qroUtils::getFcOsDevicename("20:00:00:24:ff:7a:1b:2c"));
    EXPECT_FALSE(root.exists("/opt/diruze/tmp/fc_name.txt"));
}

TEST_F(qroUtilsFcTest, LookupsOnEmptyMaps) {
    // Neither map has been filled, and a lookup does not fill it: the answer is NotAvailable,
    // false or an empty result, depending on the return type.
    EXPECT_EQ(std::make_pair(std::string("NotAvailable"), std::string("NotAvailable")),
              qroUtils::getFcGeoIDPciStr("vmhba2"));
    EXPECT_EQ("NotAvailable", qroUtils::getFcPciStr("vmhba2"));
    EXPECT_FALSE(qroUtils::OsNameInHardwarePciList("vmhba2"));
    EXPECT_FALSE(qroUtils::OsNameInHardwarePciList(""));
    EXPECT_EQ("NotAvailable", qroUtils::getFcOsDevicename(""));
    EXPECT_TRUE(qroUtils::getFcGeoIDInfo("vmhba2").empty());
}
