/*
 * Checks how a manufacturer name is found for a PCI device from its placement, a subvendor id and
 * the host's hardware list. The placement answer picks the path: unknown changes nothing, on-board
 * takes the system manufacturer from a fake SMBIOS image, and add-in looks the id up in the vendor
 * table. An add-in card without an id first gets one from its own block of the list. Each test
 * sets up a placement double where it needs one, calls fetchManufacturer with an id and a name
 * that it may change, and compares both.
 */
#include "common/PCIeManufacturerResolver.h"

#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"

#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

// Answers every placement question with one code and records the addresses.
class PlacementDouble : public qroPhysLocInterface {
public:
    // The answer steers the resolver: 2 stands for a device on the board and 3 for an add-in card.
    explicit PlacementDouble(int answer) : answer_(answer) {}
    bool Initialize() override { return true; }
    void UnInitialize() override {}
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string) override { return unknown; }
    std::string getPhysLocForNetworkAdapter(std::string) override { return unknown; }
    std::string getPhysLocForChassisDriveSlot(std::string, int) override { return unknown; }
    std::string getPhysLocForExternalDrive(std::string) override { return unknown; }
    std::string getPhysLocForChassisStorageBackplane(std::string, int) override { return unknown; }
    int checkPCIDevicesLocatedInSameChassis(std::string, std::string) override { return -3; }
    int checkIfPCICardIsOnBoard(std::string pciAddress) override {
        // Recorded as received, so a test can see that the question was asked once and with the
        // unchanged address.
        asked.push_back(pciAddress);
        return answer_;
    }
    int getChassisLocationForIOSlot(std::string, std::string&) override { return -4; }
    std::string getPhysLocLibraryName() override { return "placement double"; }

    std::vector<std::string> asked;

private:
    const char* const unknown = "FFFFFFFFFFFFFFFF";
    int answer_;
};

// A host path; tests write the list through the root, so a test that doesn't write it has no list.
const char* const listPath = "/opt/diruze/tmp/qro_hwlist.txt";

// Blocks as the host lists them; 0000:d8:00.0 names 0000:86:00.0 in a field
// and 0000:3b:00.1 is a neighbour, neither may lend its id.
const char* const hardwareList =
    "0000:3b:00.0\n"
    "   Address: 0000:3b:00.0\n"
    "   Vendor ID: 0x1000\n"
    "   Device ID: 0x10e2\n"
    "   SubVendor ID: 0x1000\n"
    "   SubDevice ID: 0x4010\n"
    "\n"
    "0000:3b:00.1\n"
    "   Address: 0000:3b:00.1\n"
    "   SubVendor ID: 0x8086\n"
    "\n"
    "0000:5e:00.0\n"
    "   Address: 0000:5e:00.0\n"
    "   SubVendor ID: 0X10DF\n"
    "\n"
    "0000:86:00.0\n"
    "   Address: 0000:86:00.0\n"
    "   SubVendor ID: 0x10\n"
    "\n"
    "0000:87:00.0\n"
    "   Address: 0000:87:00.0\n"
    "   Vendor ID: 0x8086\n"
    "\n"
    "0000:d8:00.0\n"
    "   Address: 0000:d8:00.0\n"
    "   Parent Device: 0000:86:00.0\n"
    "   SubVendor ID: 0x15b3\n"
    "\n";

// Takes the expected name from the table itself, so the tests don't depend on its wording. An id
// that isn't a key gives an empty string, the same result the resolver must give for it.
std::string vendor(const char* id) {
    auto it = qroPCIVendorsMap.find(id);
    return it == qroPCIVendorsMap.end() ? std::string() : std::string(it->second);
}

class ResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manufacturer in this image is the name the on-board test expects back.
        qroSmbiosImage::SystemInfo info;
        info.manufacturer = "TRV";
        info.family = "1590PID02020001";
        ASSERT_TRUE(qroSmbiosImage().systemInfo(info).write(root.path("/vmfs/devices/char/mem/smbios")));
        // Both ids must have a name in the table. Otherwise the add-in tests would compare empty
        // with empty and prove nothing.
        ASSERT_FALSE(vendor("1000").empty());
        ASSERT_FALSE(vendor("10df").empty());
    }
    // The factory is given a bare pointer to a double that is a local of the test body, so it has
    // to be cleared before another test asks for a placement.
    void TearDown() override { qroPhysLocFactory::pllInterface.store(nullptr); }
    void place(PlacementDouble* placement) { qroPhysLocFactory::pllInterface.store(placement); }

    qroTempHostRoot root;
    PCIeManufacturerResolver resolver;
};

TEST_F(ResolverTest, UnknownPlacementLeavesBothTextsAlone) {
    // The interim location interface cannot tell any placement.
    qroFakeCommandRunner runner;
    // Tried with a given id and then with an empty one, as an empty id is what starts the list
    // search for add-in cards. With no known placement neither may happen.
    std::string id = "1000", maker = "kept";
    resolver.fetchManufacturer("0000:3b:00.0", id, maker);
    EXPECT_EQ(id, "1000");
    EXPECT_EQ(maker, "kept");
    id.clear();
    resolver.fetchManufacturer("0000:3b:00.0", id, maker);
    EXPECT_EQ(id, "");
    EXPECT_EQ(maker, "kept");
    EXPECT_TRUE(runner.commands().empty());
}

TEST_F(ResolverTest, OnBoardDeviceIsMadeByTheSystemsManufacturer) {
    PlacementDouble onBoard(2);
    place(&onBoard);
    qroFakeCommandRunner runner;
    // The id has no part in the on-board path: the old name is replaced by the system's
    // manufacturer and "abcd" comes back unchanged.
    std::string id = "abcd", maker = "stale";
    resolver.fetchManufacturer("0000:1a:00.0", id, maker);
    EXPECT_EQ(maker, "TRV");
    EXPECT_EQ(id, "abcd");
    EXPECT_EQ(onBoard.asked, std::vector<std::string>{"0000:1a:00.0"});
    EXPECT_TRUE(runner.commands().empty());
}

TEST_F(ResolverTest, AddInCardWithAGivenIdIsNamedFromTheVendorTable) {
    PlacementDouble addIn(3);
    place(&addIn);
    qroFakeCommandRunner runner;
    // The look-up accepts an optional 0x in either case and four hex digits in either case, so
    // "0x10Df" finds the entry 10df. A trailing blank or a short id finds none, and the name then
    // becomes empty instead of keeping its stale text.
    const std::pair<const char*, std::string> cases[] = {
        {"1000", vendor("1000")},
        {"0x1000", vendor("1000")},
        {"0X1000", vendor("1000")},
        {"10DF", vendor("10df")},
        {"0x10Df", vendor("10df")},
        {"1000 ", ""},  // not a vendor id
        {"0x10", ""},
        {"zzzz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string id = c.first, maker = "stale";
        resolver.fetchManufacturer("0000:3b:00.0", id, maker);
        EXPECT_EQ(maker, c.second);
        EXPECT_EQ(id, c.first);  // the caller's id is not rewritten
    }
    EXPECT_TRUE(runner.commands().empty());
}

TEST_F(ResolverTest, AddInCardWithoutAnIdReadsItsOwnBlockOfTheHardwareList) {
    root.write(listPath, hardwareList);
    PlacementDouble addIn(3);
    place(&addIn);
    struct Case {
        const char* address;
        const char* id;
        std::string maker;
    };
    // An id found in the list is returned without its prefix and in lower case, so 0X10DF becomes
    // 10df. The short 0x10 comes back whole and has no name. The block with only a vendor ID shows
    // that this field doesn't replace the subvendor ID; without an id the name is left as it was.
    const Case cases[] = {
        {"0000:3b:00.0", "1000", vendor("1000")},
        {"0000:3B:00.0", "1000", vendor("1000")},  // same address in upper case
        {"0000:5e:00.0", "10df", vendor("10df")},
        {"0000:86:00.0", "0x10", ""},              // an id of another length stays as listed
        {"0000:87:00.0", "", "kept"},              // block without the id
        {"0000:99:00.0", "", "kept"},              // address not listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string id, maker = "kept";
        resolver.fetchManufacturer(c.address, id, maker);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(maker, c.maker);
    }
}

TEST_F(ResolverTest, AddressThatIsNotAPciAddressRunsNoCommand) {
    // The list is present and holds the 3b device, so an empty result comes from the address being
    // refused.
    root.write(listPath, hardwareList);
    PlacementDouble addIn(3);
    place(&addIn);
    qroFakeCommandRunner runner;
    // Near misses of the form domain:bus:device.function: a function of 8 where 7 is the highest,
    // a missing domain, extra characters at the end. The whole text has to match, not just its
    // beginning.
    for (const char* address : {"0000:3b:00.8", "3b:00.0", "0000:3b:00.0/", "0000:3b:00.0' ; touch /tmp/x ; '",
                                "0000:3b:00.0:", "", "NotAvailable"}) {
        SCOPED_TRACE(address);
        std::string id, maker = "kept";
        resolver.fetchManufacturer(address, id, maker);
        EXPECT_EQ(id, "");
        EXPECT_EQ(maker, "kept");
    }
    EXPECT_TRUE(runner.commands().empty());
}

TEST_F(ResolverTest, MissingOrSpecialHardwareListFindsNothingAndRunsNoCommand) {
    PlacementDouble addIn(3);
    place(&addIn);
    qroFakeCommandRunner runner;
    // Both variables are used again for the second call, which works because the first must leave
    // them untouched.
    std::string id, maker = "kept";
    resolver.fetchManufacturer("0000:3b:00.0", id, maker);
    EXPECT_EQ(id, "");
    EXPECT_EQ(maker, "kept");

    // A FIFO in the list's place is refused without blocking.
    root.mkdirs("/opt/diruze/tmp");
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a plain open
    // would hang the test.
    ASSERT_EQ(mkfifo(root.path(listPath).c_str(), 0600), 0);
    resolver.fetchManufacturer("0000:3b:00.0", id, maker);
    EXPECT_EQ(id, "");
    EXPECT_EQ(maker, "kept");
    EXPECT_TRUE(runner.commands().empty());
}

TEST_F(ResolverTest, AgreesWithTheIdLookUpOnEveryBlock) {
    // Same address twice, a header with trailing blanks, an empty id.
    root.write(listPath,
               "0000:3b:00.0  \n   SubVendor ID: 0x1000\n   SubDevice ID: 0x4010\n\n"
               "0000:3b:00.0\n   SubVendor ID: 0x10df\n   SubDevice ID: 0x0001\n\n"
               "0000:5e:00.0\n   SubVendor ID:\n   SubDevice ID: 0x0002\n\n");
    PlacementDouble addIn(3);
    place(&addIn);
    // When an address is listed twice the first block wins, so the result is 1000 and not 10df. A
    // subvendor line without a value counts as no id.
    const std::pair<const char*, const char*> cases[] = {{"0000:3b:00.0", "1000"}, {"0000:5e:00.0", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string id, maker = "kept";
        resolver.fetchManufacturer(c.first, id, maker);
        EXPECT_EQ(id, c.second);
        std::string listed = std::get<0>(qroUtils::get_subvendor_subdevice(c.first));
        // The other look-up keeps the prefix, so two characters are cut before comparing: 0x1000
        // becomes 1000. The empty case is handled apart because substr(2) on an empty string
        // throws.
        EXPECT_EQ(listed.empty() ? "" : listed.substr(2), id);
    }
}

} // namespace
