// Adapter discovery: a row of the interface list becomes a record; the
// status, state/health and event rules; firmware, speed, model and part
// number; the id caches and what may go into a command line.

#include <gtest/gtest.h>

#include <syslog.h>

#include <map>
#include <string>
#include <vector>

#include "adapters/nic/NICPhysicalAdapter.h"
#include "common/platformCheck.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"
#include "qroLogCapture.h"
#include "qroNicTestHost.h"

namespace {

using nictest::RedirectingRunner;

// Checks adapter discovery without real hardware: a scripted runner answers the commands, files
// under a temporary root hold the hardware list and details, and a location double answers for
// addresses. The rule tests need just an adapter and tables, while the fixture tests pass a list
// row through discovery and read the resulting record. The double is created on the first call,
// stored in the factory's static pointer and kept for the whole process. Because that double, the
// platform data and the id caches are shared between tests, SetUp puts them back to known values
// each time.
nictest::LocationDouble& locations() {
    static nictest::LocationDouble* location = [] {
        auto* d = new nictest::LocationDouble();
        qroPhysLocFactory::pllInterface.store(d);
        return d;
    }();
    return *location;
}

// Builds the ten fields in the order the list parser delivers them. Only name, address, admin
// status, link status and speed vary; the rest is fixed so that the record checks can name exact
// values.
std::vector<std::string> row(const std::string& intf, const std::string& address, const std::string& admin,
                             const std::string& link, const std::string& speed = "10000") {
    return {intf, address, "i40en", admin, link, speed, "Full", "3c:fd:fe:a1:b2:c0", "1500", "Intel X710"};
}

// Two addresses are prepared: 0000:5e:00.0 plays the on-board port and 0000:86:00.0 the add-in
// card. Tests that need another address or other ids add them on top.
class NICPhysicalAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        locations().locations = {{"0000:5e:00.0", "0102030405060708"}, {"0000:86:00.0", "1112131415161718"}};
        locations().placements = {{"0000:5e:00.0", 2}, {"0000:86:00.0", 3}};
        // The list of asked addresses would otherwise carry over from an earlier test and spoil
        // the check that nothing was asked.
        locations().asked.clear();
        qroUtils::geoIDMap = {{"0000:5e:00.0", "r001u05p0i00"}, {"0000:86:00.0", "r001u05p0i05"}};
        setPlatform("1590PID02020001");
        platformCheck::cardManufacturer() = "TRV";
        // The id caches are static and outlive the adapter. Without clearing them, ids from one
        // test would hide the hardware list written by the next.
        NICPhysicalAdapter::vendorDevice.clear();
        NICPhysicalAdapter::subVendorDevice.clear();
        root.mkdirs("/opt/diruze/tmp");
        ids("0000:5e:00.0", "0x8086", "0x1572", "0x8086", "0x0007");
        ids("0000:86:00.0", "0x14e4", "0x16d7", "0x14e4", "0x4140");
        // vmnic0 and vmnic5 get a firmware line so that their discovery ends with 0. Other names
        // have no scripted details unless a test adds them.
        for (const char* intf : {"vmnic0", "vmnic5"})
            details(intf, "   Firmware Version: 1.0\n");
    }
    void TearDown() override { qroUtils::geoIDMap.clear(); }

    static void setPlatform(const char* family) {
        qroUtils::platformFamily = family;
        qroUtils::systemInformationCached.store(true);
    }
    // The saved hardware list gives these ids for the address.
    void ids(const std::string& address, const std::string& vendor, const std::string& device,
             const std::string& subVendor, const std::string& subDevice) {
        // Blocks are kept by address, so a second call for the same address replaces its ids, and
        // the file is then written anew from all blocks. This lets a test change one adapter
        // halfway through.
        blocks[address] = nictest::hardwareBlock(address, vendor, device, subVendor, subDevice);
        std::string list;
        for (const auto& block : blocks)
            list += block.second;
        root.write(nictest::HW_LIST, list);
    }
    void details(const std::string& intf, const std::string& text) {
        // The text appears when the adapter runs exactly this command, not at the time of this
        // call.
        runner.writes(nictest::detailsCommand(root, intf), text);
    }

    qroTempHostRoot root;
    RedirectingRunner runner;
    NICPhysicalAdapter adapter;
    std::map<std::string, std::string> blocks;
};

// ---- rules ----

struct StatusCase {
    const char* admin;
    const char* link;
    int condition;
    const char* state;
    const char* health;
};

// Letter case does not matter, but the whole word does: "Upx" with link "Down" gives 5 like an
// admin status of "Down", not 4. With admin "Up", an empty or "N/A" link still counts as online.
TEST(NICStatusRule, AdminAndLinkGiveStateAndHealth) {
    const StatusCase cases[] = {
        {"Up", "Up", 1, "Online", "OK"},          {"up", "UP", 1, "Online", "OK"},
        {"Up", "N/A", 1, "Online", "OK"},         {"Up", "", 1, "Online", "OK"},
        {"Up", "Down", 4, "Linkdown", "OK"},      {"UP", "down", 4, "Linkdown", "OK"},
        {"Up", "Unknown", 3, "Offline", "Critical"}, {"up", "UNKNOWN", 3, "Offline", "Critical"},
        {"Down", "Down", 5, "Offline", "OK"},     {"", "down", 5, "Offline", "OK"},
        {"Down", "Up", 6, "Other", "Unknown"},    {"Down", "Unknown", 6, "Other", "Unknown"},
        {"Testing", "Up", 6, "Other", "Unknown"}, {"Upx", "Down", 5, "Offline", "OK"},
    };
    NICPhysicalAdapter adapter;
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(std::string(c.admin) + "/" + c.link);
        // The link status comes first here, the reverse of the order in the table. Both are
        // strings, so a swap would still compile.
        int condition = adapter.get_adapter_status(c.link, c.admin);
        EXPECT_EQ(c.condition, condition);
        QRO_RESOURCE_STATE state;
        QRO_RESOURCE_HEALTH health;
        adapter.setNICStateHealthValues(condition, state, health);
        EXPECT_STREQ(c.state, qroResourceStateMap[state]);
        EXPECT_STREQ(c.health, qroResourceHealthMap[health]);
    }
}

// The index in the table is the condition. Values 1 and 2 both mean online, as 2 is the return
// from a lost link, and the values at both ends, 0 and 7, fall to Other/Unknown.
TEST(NICStatusRule, EveryConditionValue) {
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Other", "Unknown"},  {"Online", "OK"}, {"Online", "OK"}, {"Offline", "Critical"},
        {"Linkdown", "OK"},    {"Offline", "OK"}, {"Other", "Unknown"}, {"Other", "Unknown"}};
    NICPhysicalAdapter adapter;
    for (int condition = 0; condition < static_cast<int>(expected.size()); ++condition) {
        QRO_RESOURCE_STATE state;
        QRO_RESOURCE_HEALTH health;
        adapter.setNICStateHealthValues(condition, state, health);
        EXPECT_STREQ(expected[condition].first, qroResourceStateMap[state]) << condition;
        EXPECT_STREQ(expected[condition].second, qroResourceHealthMap[health]) << condition;
    }
}

// A condition of -1 means that the change is not reported; it goes with event 0 and no service
// flag.
struct ChangeCase {
    const char* prevState;
    const char* prevHealth;
    const char* state;
    const char* health;
    int condition;
    int eventId;
    bool service;
};

// Follows a change through both steps: old and new state give a condition, and the condition gives
// the event. Linkdown/OK to Online/OK, for example, gives 2 and then 1390 without service, while a
// return from Offline/Critical gives 1 and then 680. Health counts too: Offline/OK to Online/OK
// gives nothing.
TEST(NICChangeRule, ChangeGivesConditionAndEvent) {
    const ChangeCase cases[] = {
        {"Online", "OK", "Linkdown", "OK", 4, 1384, true},
        {"Offline", "Critical", "Linkdown", "OK", 4, 1384, true},  // the first line wins
        {"Online", "OK", "Offline", "Critical", 3, 678, true},
        {"Linkdown", "OK", "Offline", "Critical", 3, 678, true},
        {"Linkdown", "OK", "Online", "OK", 2, 1390, false},
        {"Offline", "Critical", "Online", "OK", 1, 680, false},
        {"Offline", "OK", "Online", "OK", -1, 0, false},
        {"Online", "OK", "Offline", "OK", -1, 0, false},
        {"Online", "OK", "Other", "Unknown", -1, 0, false},
        {"Other", "Unknown", "Online", "OK", -1, 0, false},
        {"linkdown", "OK", "Online", "OK", -1, 0, false},  // names compare exactly
        {"Online", "OK", "LinkDown", "OK", -1, 0, false},
    };
    NICPhysicalAdapter adapter;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.prevState) + "/" + c.prevHealth + " -> " + c.state + "/" + c.health);
        // 99 is no valid result, so a rule that forgets to write -1 for an unreported change is
        // caught.
        int condition = 99;
        // The new state and health go before the previous ones, opposite to the order of the
        // table's columns.
        adapter.fetchNICAdapterCondition(c.state, c.health, c.prevState, c.prevHealth, "vmnic0", condition);
        EXPECT_EQ(c.condition, condition);
        int eventId = 99;
        // Starts as the opposite of the expected flag, so the check fails if the flag is left
        // unset.
        bool service = !c.service;
        adapter.setEventAttributes(condition, eventId, service);
        EXPECT_EQ(c.eventId, eventId);
        EXPECT_EQ(c.service, service);
    }
}

// ---- model table and part numbers ----

TEST_F(NICPhysicalAdapterTest, ModelAndPartNumberByExactIdsAndPlatform) {
    // The preset text shows whether the call wrote to the string; further down, a miss has to
    // leave it as it is.
    std::string model = "as before";
    adapter.getNICModel("0x8086", "0x1572", "0x8086", "0x0007", model);
    EXPECT_EQ("Intel(R) Ethernet Converged Network Adapter X710 2-port 10GbE SFP+ LOM", model);
    EXPECT_EQ("SIN-0202-0001", adapter.getPartNumValue("0x8086", "0x1572", "0x8086", "0x0007"));
    setPlatform("1590PID03020101");
    EXPECT_EQ("SIN-0302-0001", adapter.getPartNumValue("0x8086", "0x1572", "0x8086", "0x0007"));
    setPlatform("1590PID03020102");
    // Ids match by value and not by spelling: without the prefix they are still read as
    // hexadecimal, and "7" equals "0x0007".
    EXPECT_EQ("SIN-0302-0001", adapter.getPartNumValue("8086", "1572", "8086", "7"));
    setPlatform("1590PID99999999");
    EXPECT_EQ("", adapter.getPartNumValue("0x8086", "0x1572", "0x8086", "0x0007"));

    // The key is all four ids: one that differs, or is missing, finds nothing.
    setPlatform("1590PID02020001");
    // The fourth row holds the right numbers in the wrong places, and the last has an id that is
    // no number. A miss shows in two ways: the model string stays untouched, while the part number
    // comes back empty.
    for (auto ids : std::vector<std::vector<std::string>>{{"0x8086", "0x1572", "0x8086", "0x0008"},
                                                          {"0x8086", "0x1572", "0x8086", ""},
                                                          {"0x8086", "0x1572", "", "0x0007"},
                                                          {"0x8086", "0x8086", "0x1572", "0x0007"},
                                                          {"", "", "", ""},
                                                          {"zz", "0x1572", "0x8086", "0x0007"}}) {
        std::string untouched = "as before";
        adapter.getNICModel(ids[0], ids[1], ids[2], ids[3], untouched);
        EXPECT_EQ("as before", untouched) << ids[0] << " " << ids[1] << " " << ids[2] << " " << ids[3];
        EXPECT_EQ("", adapter.getPartNumValue(ids[0], ids[1], ids[2], ids[3]));
    }
    // One model under two keys, the second with subsystem device 0.
    std::string first, second;
    adapter.getNICModel("0x14e4", "0x16d7", "0x14e4", "0x4140", first);
    adapter.getNICModel("0x14e4", "0x16d7", "0x14e4", "0x0000", second);
    // Two misses would also leave two equal, empty strings, so the first must be shown to hold a
    // model.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

// ---- firmware ----

TEST_F(NICPhysicalAdapterTest, FirmwareFromTheFirstMatchingLine) {
    // The result tells a found line from a missing one, whatever its value. A line that ends at
    // its colon counts as found with an empty version, and the second line with 2.0 is not
    // consulted; a line without a colon leaves the old text and gives the unknown result.
    const int known = NICPhysicalAdapter::DISCOVERED, unknown = NICPhysicalAdapter::FIRMWARE_UNKNOWN;
    struct Case {
        const char* name;
        std::string details;
        std::string firmware;  // "as before" when it stays
        int result;
        const char* warning;   // what the warning says, or nullptr for none
    } cases[] = {
        {"one", "   Driver: i40en\n   Firmware Version: 8.50 0x8000b6c5 1.3082.0\n   Version: 1.1\n",
         "8.50 0x8000b6c5 1.3082.0", known, nullptr},
        {"several", "   Firmware Version: 1.0\n   Firmware Version: 2.0\n", "1.0", known, nullptr},
        {"none", "   Driver: i40en\n", "as before", unknown, "(exit status 0, no \"Firmware Version\" line)"},
        {"nothing at all", "", "as before", unknown, "(exit status 0, no \"Firmware Version\" line)"},
        {"no colon", "   Firmware Version 8.50\n", "as before", unknown,
         "(exit status 0, no value after \"Firmware Version\")"},
        {"ends at its colon", "   Firmware Version:\n   Firmware Version: 2.0\n", "", known, nullptr},
        {"no newline at the end", "   Firmware Version: 3.1", "3.1", known, nullptr},
    };
    qroLogCapture log(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands and log entries of the previous case must go, because the checks below expect
        // exactly two commands and at most one warning.
        runner.clear();
        log.clear();
        details("vmnic0", c.details);
        std::string firmware = "as before";
        EXPECT_EQ(c.result, adapter.getFWVersion("vmnic0", firmware));
        EXPECT_EQ(c.firmware, firmware);
        const auto said = log.find("NIC_CTRL", "localcli network nic get -n vmnic0 failed");
        if (c.warning == nullptr) {
            EXPECT_TRUE(said.empty()) << log.dump();
        } else {
            ASSERT_EQ(1u, said.size()) << log.dump();
            EXPECT_EQ(LOG_WARNING, said[0].priority);
            EXPECT_NE(std::string::npos, said[0].text.find(c.warning)) << said[0].text;
        }
        // The details command has to run before the grep, since the grep reads the file that the
        // first one fills.
        EXPECT_EQ((std::vector<std::string>{nictest::detailsCommand(root, "vmnic0"), nictest::grepCommand(root)}),
                  runner.commands());
        EXPECT_FALSE(root.exists(nictest::DETAILS_FILE)) << "work file left behind";
    }
}

// With the details command unable to start there is no file to search, so the run stops after one
// recorded command and the caller's text stays.
TEST_F(NICPhysicalAdapterTest, FirmwareCommandThatCannotStart) {
    runner.failOpen("localcli network nic get");
    std::string firmware = "as before";
    adapter.getFWVersion("vmnic0", firmware);
    EXPECT_EQ("as before", firmware);
    EXPECT_EQ(1u, runner.commands().size()) << "no grep after a failed start";
}

// No details are scripted for vmnic7, so the planted file would be the sole source of a version.
// The text stays "as before" only if the old file is out of the way before the grep.
TEST_F(NICPhysicalAdapterTest, StaleDetailsAreNeverRead) {
    // A crashed run left its details; this run's command writes none.
    root.write(nictest::DETAILS_FILE, "   Firmware Version: stale\n");
    std::string firmware = "as before";
    adapter.getFWVersion("vmnic7", firmware);
    EXPECT_EQ("as before", firmware);
    EXPECT_FALSE(root.exists(nictest::DETAILS_FILE));
}

// ---- discovery ----

TEST_F(NICPhysicalAdapterTest, OnBoardPortRecord) {
    // Replaces the plain 1.0 from SetUp, to show that a version with blanks in it arrives whole.
    details("vmnic0", "   Firmware Version: 8.50 0x8000b6c5 1.3082.0\n");
    PhyAdapterInventory record;
    ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic0", "0000:5e:00.0", "Up", "Up")));
    EXPECT_EQ("vmnic0", record.getIntfName());
    EXPECT_EQ("vmnic0", record.getDeviceName());
    EXPECT_EQ(10000, record.getSpeed());
    EXPECT_EQ("3c:fd:fe:a1:b2:c0", record.getMACAddress());
    // The description is "PCI ", the address, a blank and the GeoID from the map.
    EXPECT_EQ("PCI 0000:5e:00.0 r001u05p0i00", record.getPCIDescription());
    EXPECT_EQ("8.50 0x8000b6c5 1.3082.0", record.getFirmVersion());
    EXPECT_EQ("Online", record.getState());
    EXPECT_EQ("OK", record.getHealth());
    EXPECT_EQ("0102030405060708", record.getPhyLocation());
    EXPECT_EQ("Intel(R) Ethernet Converged Network Adapter X710 2-port 10GbE SFP+ LOM", record.getNICModel());
    EXPECT_EQ("SIN-0202-0001", record.getPartNumber());
    EXPECT_EQ("", record.getSerialNumber());
    EXPECT_EQ("TRV", record.getManufacturer());  // on board: the system's maker
    // This is the word from the list row as it stands, whereas the state above is derived from
    // admin and link status together.
    EXPECT_EQ("Up", record.getLinkStatus());
    EXPECT_FALSE(root.exists(nictest::DETAILS_FILE));
}

// The missing firmware shows in the return value but does not end the discovery: manufacturer,
// location and state are still filled. The name comes from the subsystem vendor 0x14e4 and not
// from the system's maker.
TEST_F(NICPhysicalAdapterTest, AddInCardManufacturerFromItsSubsystemVendor) {
    PhyAdapterInventory record;
    // Its details hold no firmware line.
    ASSERT_EQ(NICPhysicalAdapter::FIRMWARE_UNKNOWN,
              adapter.discoverPhyAdapterInventory(record, row("vmnic2", "0000:86:00.0", "Up", "Down")));
    EXPECT_EQ("Broadcom Inc. and subsidiaries", record.getManufacturer());
    EXPECT_EQ("1112131415161718", record.getPhyLocation());
    EXPECT_EQ("Linkdown", record.getState());
    EXPECT_EQ("", record.getFirmVersion());
}

// The address is well formed and has ids but no entry in the GeoID map. The location then keeps
// its all-F default and the description ends in the blank that would precede the GeoID.
TEST_F(NICPhysicalAdapterTest, AddressWithoutGeoIDKeepsNoLocation) {
    ids("0000:af:00.1", "0x8086", "0x1572", "0x8086", "0x0007");
    PhyAdapterInventory record;
    ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic5", "0000:af:00.1", "Up", "Up")));
    EXPECT_EQ("FFFFFFFFFFFFFFFF", record.getPhyLocation());
    EXPECT_EQ("PCI 0000:af:00.1 ", record.getPCIDescription());
    EXPECT_TRUE(locations().asked.empty()) << "the location interface is not asked without a GeoID";
    EXPECT_FALSE(record.getNICModel().empty()) << "the rest of the record is filled";
}

// Three rounds over one address. First the vendor is empty and is cached that way, so no model is
// found; then the list has it and the model appears; last the list changes to 0x1563 and 0x0001,
// which must have no effect because the cached ids are complete.
TEST_F(NICPhysicalAdapterTest, IdsNotFoundGiveNoModelAndArePickedUpLater) {
    ids("0000:5e:00.0", "", "0x1572", "0x8086", "0x0007");
    PhyAdapterInventory record;
    ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic0", "0000:5e:00.0", "Up", "Up")));
    EXPECT_EQ("", record.getNICModel());
    EXPECT_EQ("", record.getPartNumber());
    EXPECT_EQ(std::make_pair(std::string(), std::string("0x1572")), NICPhysicalAdapter::vendorDevice["0000:5e:00.0"]);

    // An empty id is asked again; once both are known they are not.
    ids("0000:5e:00.0", "0x8086", "0x1572", "0x8086", "0x0007");
    ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic0", "0000:5e:00.0", "Up", "Up")));
    const std::string model = "Intel(R) Ethernet Converged Network Adapter X710 2-port 10GbE SFP+ LOM";
    EXPECT_EQ(model, record.getNICModel());
    ids("0000:5e:00.0", "0x8086", "0x1563", "0x8086", "0x0001");
    ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic0", "0000:5e:00.0", "Up", "Up")));
    EXPECT_EQ(model, record.getNICModel()) << "known ids come from the cache";
}

// Reading stops at the first character that is no digit, so "25000Mb" gives 25000. Text without a
// number and negative values give 0, and a number too large for an int ends at 2147483647.
TEST_F(NICPhysicalAdapterTest, SpeedReadAsANumberFlooredAtZero) {
    const std::pair<const char*, int> cases[] = {
        {"1000", 1000}, {"25000Mb", 25000}, {" 40", 40}, {"+7", 7}, {"N/A", 0}, {"-1", 0},
        {"-", 0},       {"0", 0},           {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        PhyAdapterInventory record;
        // A preset of -5 proves that 0 is really written for "N/A" and the like, and not just left
        // from the default.
        record.setSpeed(-5);
        ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic0", "0000:5e:00.0", "Up", "Up", c.first)));
        EXPECT_EQ(c.second, record.getSpeed()) << c.first;
    }
}

// Names go into a command line, so one with blanks or shell characters, an empty one or one of 33
// characters is refused with -1 before a command runs or the record is touched. 32 characters are
// still accepted.
TEST_F(NICPhysicalAdapterTest, InterfaceNameUnfitForACommandLineSkipsTheRow) {
    const char* names[] = {"vmnic0;reboot", "vmnic0 x", "$(id)", "", "a23456789012345678901234567890123"};
    for (const char* name : names) {
        PhyAdapterInventory record;
        EXPECT_EQ(-1, adapter.discoverPhyAdapterInventory(record, row(name, "0000:5e:00.0", "Up", "Up"))) << name;
        EXPECT_EQ("", record.getIntfName());
    }
    EXPECT_TRUE(runner.commands().empty());
    std::string firmware = "as before";
    // The firmware query is called directly here: it has to refuse a bad name itself and not rely
    // on discovery having checked it.
    adapter.getFWVersion("x`id`", firmware);
    EXPECT_TRUE(runner.commands().empty());
    EXPECT_TRUE(NICPhysicalAdapter::isValidInterfaceName("a2345678901234567890123456789012"));
    EXPECT_TRUE(NICPhysicalAdapter::isValidInterfaceName("vusb0.1_a-b"));
}

// Unlike a bad name, a bad address does not lose the row: the result is 0 and the firmware is read
// by interface name. What depends on the address stays empty or at its default. "0000:5e:00.8" is
// malformed because a PCI function goes from 0 to 7.
TEST_F(NICPhysicalAdapterTest, MalformedAddressIsLookedUpNowhere) {
    details("vmnic9", "   Firmware Version: 1.0\n");
    for (const char* address : {"0000:5e:00.0'; reboot; '", "N/A", "0000:5e:00.8"}) {
        // Drops the recorded commands but keeps the scripted details, which is why 1.0 is still
        // expected in each round.
        runner.clear();
        PhyAdapterInventory record;
        ASSERT_EQ(0, adapter.discoverPhyAdapterInventory(record, row("vmnic9", address, "Up", "Up"))) << address;
        EXPECT_EQ("FFFFFFFFFFFFFFFF", record.getPhyLocation());
        EXPECT_EQ(std::string("PCI ") + address + " ", record.getPCIDescription());
        EXPECT_EQ("", record.getManufacturer());
        EXPECT_EQ("", record.getNICModel());
        EXPECT_EQ("1.0", record.getFirmVersion());
        EXPECT_EQ((std::vector<std::string>{nictest::detailsCommand(root, "vmnic9"), nictest::grepCommand(root)}),
                  runner.commands());
    }
    // A malformed address must not leave even an empty entry in the cache.
    EXPECT_TRUE(NICPhysicalAdapter::vendorDevice.empty());
}

// Equality looks at the interface name alone: records with different state and MAC address are
// equal until the name changes. Code that looks for changes therefore has to compare the states
// itself.
TEST(PhyAdapterInventoryTest, SameInterfaceNameIsTheSameRecord) {
    PhyAdapterInventory a, b;
    a.setIntfName("vmnic0");
    a.setState("Online");
    b.setIntfName("vmnic0");
    b.setState("Linkdown");
    b.setMACAddress("x");
    EXPECT_TRUE(a == b);
    b.setIntfName("vmnic1");
    EXPECT_FALSE(a == b);
    EXPECT_EQ(0, PhyAdapterInventory().getSpeed());
}

// Called directly, this method asks the location interface even when the map has no GeoID; the
// check that avoids the question belongs to discovery.
TEST(NICPhysicalAdapterOem, LocationAskedEvenWithoutGeoID) {
    // Also puts the double in place when this test runs alone, as there is no fixture here to do
    // it.
    locations().asked.clear();
    NICPhysicalAdapter adapter;
    auto oem = adapter.getOemValues("0000:99:00.0");
    EXPECT_EQ("FFFFFFFFFFFFFFFF", oem.first);
    EXPECT_EQ("PCI 0000:99:00.0 ", oem.second);
    EXPECT_EQ(1u, locations().asked.size());
}

} // namespace
