// The Ethernet manager: the interface list and link poll commands, builds
// that compare with the build before and raise events, the JSON list the
// aggregator gets, the first-push protocol, test events, and the loop's
// 10-second grid on a clock the test turns.

#include <gtest/gtest.h>

#include <syslog.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <memory>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "adapters/nic/NICLoopClock.h"
#include "adapters/nic/NICPhysicalAdapter.h"
#include "adapters/nic/NICResourceManager.h"
#include "common/platformCheck.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroSystemInterfaceFactory.h"
#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "physloc/qroPhysLocFactory.h"
#include "qroFifoTrap.h"
#include "qroLogCapture.h"
#include "qroManualClock.h"
#include "qroNicTestHost.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

namespace {

using nictest::RedirectingRunner;

// The double is created on first use, registered in qroPhysLocFactory::pllInterface and never
// deleted, so the stored pointer stays valid until the process ends. Later calls return the same
// object, so SetUp replaces its maps for each test instead of registering a new one.
nictest::LocationDouble& locations() {
    static nictest::LocationDouble* location = [] {
        auto* d = new nictest::LocationDouble();
        qroPhysLocFactory::pllInterface.store(d);
        return d;
    }();
    return *location;
}

// The saved PCI list of the X710 pair at 0000:5e:00.0 and .1, and what the
// records of that pair read from it.
std::string x710PairListing() {
    return nictest::hardwareBlock("0000:5e:00.0", "0x8086", "0x1572", "0x8086", "0x0007") +
           nictest::hardwareBlock("0000:5e:00.1", "0x8086", "0x1572", "0x8086", "0x0007");
}

// Both functions share the same four PCI ids, so the same texts are expected for each record. The
// maker equals the value SetUp puts into platformCheck::cardManufacturer(). An empty list of
// records would pass, so callers assert the count first.
void expectX710PairFilled(const std::vector<Json::Value>& records) {
    for (const Json::Value& record : records) {
        EXPECT_EQ("Intel(R) Ethernet Converged Network Adapter X710 2-port 10GbE SFP+ LOM",
                  record["Model"].asString());
        EXPECT_EQ("SIN-0202-0001", record["PartNumber"].asString());
        EXPECT_EQ("TRV", record["Manufacturer"].asString());
    }
}

// A loop clock the test sets; it fails while failures is above 0. With
// passSecond set, the next read is answered and the clock then goes on one
// second, as when what follows that read takes the time past it.
class TestClock : public NICLoopClock {
public:
    // Construction installs the object as the loop clock and destruction takes it out again. Any
    // thread that reads the loop clock must therefore have ended before the object goes, which
    // NICLoopTest::TearDown sees to.
    TestClock() { NICLoopClock::set(this); }
    ~TestClock() override { NICLoopClock::set(nullptr); }
    // Every call counts in reads, failing ones included. A failing call leaves now untouched, sets
    // errno and returns -1, as clock_gettime would.
    int read(timespec& now) override {
        ++reads;
        // Each failing read uses up one failure: with failures at 3, three reads return -1 and the
        // fourth gives the time.
        if (failures.load() > 0) {
            --failures;
            errno = EINVAL;
            return -1;
        }
        now.tv_sec = seconds.load();
        now.tv_nsec = 0;
        // now is filled before the second is added, so this read still gets the old time. With
        // seconds at 1000000 it answers 1000000 and the next read answers 1000001. The exchange
        // clears the flag, so one request moves the clock once.
        if (passSecond.exchange(false))
            ++seconds;
        return 0;
    }
    // The fields are atomic because the test thread sets them while the loop thread is reading the
    // clock.
    std::atomic<time_t> seconds{1000000};
    std::atomic<int> failures{0};
    std::atomic<int> reads{0};
    std::atomic<bool> passSecond{false};
};

// Builds one row of the interface list. Split into fields, index 0 is the interface, 1 the PCI
// address, 3 the admin status, 4 the link status, 7 the MAC address and 9 the description, whose
// own spaces belong to it. Only the first four values vary between tests.
std::string line(const std::string& intf, const std::string& address, const std::string& admin,
                 const std::string& link) {
    return intf + "  " + address + "  i40en  " + admin + "  " + link +
           "  10000  Full  3c:fd:fe:a1:b2:c0  1500  Intel(R) Ethernet Controller X710 for 10GbE SFP+\n";
}

class NICResourceManagerTest : public ::testing::Test {
protected:
    // The manager keeps its records, flags and refresh time in static members, which outlive each
    // test's object. They are reset here, or a test would compare its first build with records
    // left by the test before and raise events it does not expect.
    void SetUp() override {
        qroClock::setScale(0.001);
        root.mkdirs("/opt/diruze/tmp");
        // The settings are written before initConfigSettings() is called, so every test starts
        // with a global refresh interval of 30 seconds. The loop tests count on it unless they
        // call configure().
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"CacheRefreshInSeconds\": {\"Global\": 30}, \"LoggingLevel\": \"Info\"}");
        qroConfig::getInstance()->initConfigSettings();
        locations().locations = {{"0000:5e:00.0", "0102030405060708"}, {"0000:5e:00.1", "0102030405060709"}};
        locations().placements = {{"0000:5e:00.0", 2}, {"0000:5e:00.1", 2}};
        // Both functions sit at one location code. It shows up again at the end of each record's
        // description, as in "PCI 0000:5e:00.1 r001u05p0i00".
        qroUtils::geoIDMap = {{"0000:5e:00.0", "r001u05p0i00"}, {"0000:5e:00.1", "r001u05p0i00"}};
        qroUtils::platformFamily = "1590PID02020001";
        qroUtils::systemInformationCached.store(true);
        platformCheck::cardManufacturer() = "TRV";
        root.write(nictest::HW_LIST, x710PairListing());
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        // A build asks for the details of each interface it lists, so both interfaces get a good
        // answer up front. Tests about firmware failures replace these answers.
        for (const char* intf : {"vmnic0", "vmnic1"})
            runner.writes(nictest::detailsCommand(root, intf), "   Firmware Version: 8.50 0x8000b6c5 1.3082.0\n");
        // These tables are static as well. Emptied, they make the build take its device names from
        // the PCI list saved by this test and not from one read earlier.
        NICPhysicalAdapter::vendorDevice.clear();
        NICPhysicalAdapter::subVendorDevice.clear();
        NICResourceManager::_NICInfo.clear();
        NICResourceManager::_prevNICInfo.clear();
        NICResourceManager::stopNIC = false;
        NICResourceManager::refreshCache = true;
        NICResourceManager::checkNICState = false;
        NICResourceManager::lastRefreshTime = 0;
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        // Starts as false so that a test can tell whether a build or an event asked for a push.
        qroJsonAggregator::pushInventory = false;
    }
    void TearDown() override {
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::geoIDMap.clear();
    }

    // The host lists these lines after the header.
    void hostLists(const std::string& lines, int status = 0) {
        // The build's listing goes through a work file and the link poll reads the command's
        // output directly, so they are two commands with separate answers. Both get the same rows
        // here; a test that wants the poll to differ from the last build sets the poll's answer
        // afterwards.
        runner.writes(nictest::listCommand(root), nictest::LIST_HEAD + lines, status);
        runner.on(nictest::pollCommand(), nictest::LIST_HEAD + lines, status);
    }
    // Returns all events sent since the fixture was made, parsed, not just the new ones. Tests
    // that run several cases in one body therefore take the count first and compare with that.
    std::vector<Json::Value> events() const {
        std::vector<Json::Value> out;
        for (const std::string& text : sentPayloads(rmc, "MPEventGen"))
            out.push_back(parseDocument(text));
        return out;
    }
    std::vector<Json::Value> inventory() {
        std::vector<Json::Value> records;
        // A result of 0 means no build was under way; during a build the answer is 1, as
        // PreviousListWhileABuildRuns shows. EXPECT is used because a gtest ASSERT can't be used
        // in a function that returns a value.
        EXPECT_EQ(0, manager.getInventoryJsonObject(records));
        return records;
    }
    // Waits (up to half a minute) until the runner has run command count times.
    bool waitFor(const std::string& command, size_t count) {
        for (int i = 0; i < 30000; ++i) {
            if (runner.count(command) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits (up to half a minute) until count events have been sent.
    bool waitForEvents(size_t count) const {
        for (int i = 0; i < 30000; ++i) {
            if (events().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Members are destroyed in reverse order, so manager goes first, while the host root, the
    // command runner and the fake RMC still exist. All of them are constructed before SetUp runs,
    // so the manager's constructor sees neither the settings nor the reset static members.
    qroTempHostRoot root;
    RedirectingRunner runner;
    qroFakeRmc rmc;
    NICResourceManager manager;
};

// ---- the interface list ----

TEST_F(NICResourceManagerTest, InterfaceListRowsAndItsWorkFile) {
    // What a crashed run left behind must not be read as this run's output.
    root.write(nictest::LIST_FILE, std::string(nictest::LIST_HEAD) + line("vmnic7", "0000:01:00.0", "Up", "Up"));
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Down"));
    // The row already in the vector must be gone afterwards: the call replaces the content and
    // does not append to it.
    std::vector<std::vector<std::string>> rows = {{"left over"}};
    ASSERT_EQ(0, manager.getInterfaceDetails(rows));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("vmnic0", rows[0][0]);
    EXPECT_EQ("Down", rows[1][4]);
    EXPECT_EQ("Intel(R) Ethernet Controller X710 for 10GbE SFP+", rows[1][9]);
    // One listing costs exactly one command, and its work file is removed once it has been read.
    EXPECT_EQ(std::vector<std::string>{nictest::listCommand(root)}, runner.commands());
    EXPECT_FALSE(root.exists(nictest::LIST_FILE));
}

// A FIFO in the list file's place once the command has run is refused
// without blocking the build: a failed listing.
TEST_F(NICResourceManagerTest, AFifoInTheListFilesPlaceIsAFailedListing) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    root.mkdirs("/opt/diruze/tmp");
    qroFifoTrap fifo(root.path(nictest::LIST_FILE));
    // The FIFO is put back while the listing command is being run, so it stands in the work file's
    // place when the manager comes to read the result. Making it only before the call would not
    // do, as the work file is cleared or rewritten on the way.
    runner.during = [&](const std::string& command) {
        if (command == nictest::listCommand(root))
            fifo.remake();
    };
    qroLogCapture log(root);
    std::vector<std::vector<std::string>> rows;
    int result = 0;
    EXPECT_TRUE(fifo.returnsPromptly([&] { result = manager.getInterfaceDetails(rows); }));
    // The callback holds a reference to fifo, a local of this test, while runner lives on in the
    // fixture. It is cleared before fifo goes out of scope.
    runner.during = nullptr;
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(rows.empty());
    const auto said = log.find("NIC_RM", "Error occurred in gathering network interface information.");
    ASSERT_EQ(1u, said.size()) << log.dump();
    EXPECT_NE(std::string::npos, said[0].text.find("is not a regular file")) << said[0].text;
}

// A listing is taken whole or not at all. In the "short row" case the first row is good, yet the
// second, with three fields, makes the whole call fail. The work file is removed on each of these
// failures too.
TEST_F(NICResourceManagerTest, InterfaceListFailures) {
    qroLogCapture log(root);
    struct Case {
        const char* name;
        std::string text;
        int status;
    } cases[] = {
        {"command fails", nictest::LIST_HEAD, 1},
        {"no header", "vmnic0\n--\n" + line("vmnic0", "0000:5e:00.0", "Up", "Up"), 0},
        {"short row", nictest::LIST_HEAD + line("vmnic0", "0000:5e:00.0", "Up", "Up") + "vmnic1 0000:5e:00.1 Up\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.writes(nictest::listCommand(root), c.text, c.status);
        std::vector<std::vector<std::string>> rows;
        log.clear();
        EXPECT_EQ(-1, manager.getInterfaceDetails(rows));
        EXPECT_FALSE(root.exists(nictest::LIST_FILE));
        // Only the failing command has its log text checked; for the two malformed listings the
        // result and the removed work file are what counts.
        if (c.status != 0) {
            const auto said = log.find("NIC_RM", "Error occurred in gathering network interface information.");
            ASSERT_EQ(1u, said.size()) << log.dump();
            EXPECT_EQ(LOG_ERR, said[0].priority);
            EXPECT_NE(std::string::npos, said[0].text.find("(localcli network nic list: exit status 1)"))
                << said[0].text;
        }
    }
}

// ---- the link poll ----

TEST_F(NICResourceManagerTest, LinkPollComparesLinkStatusOfKnownInterfaces) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Down"));
    // This build sets the link states that every poll below is compared with: vmnic0 up and vmnic1
    // down. After clear() the command list holds only what the poll itself runs.
    manager.cacheBuild();
    runner.clear();
    EXPECT_FALSE(manager.checkLinkState());
    EXPECT_EQ(std::vector<std::string>{nictest::pollCommand()}, runner.commands());

    // A poll does not store what it saw, so each case is measured against the same build. That is
    // why "missing interface not compared", with vmnic0 up, reports no change although earlier
    // cases showed it down. The letter case matters here, while the events of a build ignore it
    // (see the NoChange case of NICChangeEvents).
    struct Case {
        const char* name;
        std::string lines;  // after the two header lines
        bool change;
    } cases[] = {
        {"link down", line("vmnic0", "0000:5e:00.0", "Up", "Down") + line("vmnic1", "0000:5e:00.1", "Up", "Down"),
         true},
        {"letter case counts", line("vmnic0", "0000:5e:00.0", "Up", "up"), true},
        {"unknown interface ignored", line("vmnic9", "0000:5e:00.2", "Up", "Down"), false},
        {"missing interface not compared", line("vmnic0", "0000:5e:00.0", "Up", "Up"), false},
        {"lines without a fifth field ignored", "vmnic0 0000:5e:00.0 i40en Up\n\n", false},
        {"a repeated name counts once",
         line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic0", "0000:5e:00.0", "Up", "Down"), false},
        {"none", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.on(nictest::pollCommand(), nictest::LIST_HEAD + c.lines);
        EXPECT_EQ(c.change, manager.checkLinkState());
    }
}

// The first output would be a change, up to down, if the exit status were ignored. With status 1
// it must not count, or a failing command would set off a rebuild.
TEST_F(NICResourceManagerTest, FailedPollIsNoChangeAndAWarningWithItsStatusOncePerBuild) {
    qroLogCapture log(root);
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    manager.cacheBuild();
    for (const std::string& output : {nictest::LIST_HEAD + line("vmnic0", "0000:5e:00.0", "Up", "Down"),
                                      std::string()}) {
        SCOPED_TRACE(output.empty() ? "prints nothing" : "still prints");
        log.clear();
        runner.on(nictest::pollCommand(), output, 1);
        EXPECT_FALSE(manager.checkLinkState()) << "a failed list is no change";
        // The second failing poll logs the same message at debug level, which keeps a lasting
        // failure from filling the log with a warning at every poll.
        EXPECT_FALSE(manager.checkLinkState());
        const auto said = log.find("NIC_RM", "Error occurred in checking link state information");
        ASSERT_EQ(2u, said.size()) << log.dump();
        EXPECT_EQ(LOG_WARNING, said[0].priority);
        EXPECT_NE(std::string::npos, said[0].text.find("localcli network nic list: exit status 1")) << said[0].text;
        EXPECT_EQ(LOG_DEBUG, said[1].priority) << "said once between two builds";
        // A finished build allows the warning again, so the next output in the loop also starts
        // with a warning. The build itself succeeds, since only the poll's answer was replaced and
        // not the listing's.
        manager.cacheBuild();
    }
}

// ---- builds, the JSON list and events ----

TEST_F(NICResourceManagerTest, JsonListOfABuild) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Down"));
    manager.cacheBuild();
    std::vector<Json::Value> records = inventory();
    ASSERT_EQ(2u, records.size());
    // The whole record is compared, so a member added to or dropped from the JSON fails the test,
    // not only a changed value. The serial number is present but empty.
    Json::Value expected;
    expected["Model"] = "Intel(R) Ethernet Converged Network Adapter X710 2-port 10GbE SFP+ LOM";
    expected["SerialNumber"] = "";
    expected["PartNumber"] = "SIN-0202-0001";
    expected["FirmwareVersion"] = "8.50 0x8000b6c5 1.3082.0";
    expected["MACAddress"] = "3c:fd:fe:a1:b2:c0";
    expected["SpeedMbps"] = 10000;
    expected["Manufacturer"] = "TRV";
    expected["Oem"]["DeviceName"] = "vmnic1";
    expected["Oem"]["Description"] = "PCI 0000:5e:00.1 r001u05p0i00";
    expected["Oem"]["PhysicalLocation"] = "0102030405060709";
    // The port is administratively up without a link: that gives the state "Linkdown" while the
    // health stays "OK".
    expected["Status"]["State"] = "Linkdown";
    expected["Status"]["Health"] = "OK";
    EXPECT_EQ(expected, records[1]);
    EXPECT_TRUE(records[1]["SpeedMbps"].isInt());
    EXPECT_EQ("Online", records[0]["Status"]["State"].asString());
    EXPECT_TRUE(events().empty()) << "the first build raises nothing, even for a link that is down";
}

TEST_F(NICResourceManagerTest, PreviousListWhileABuildRuns) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    manager.cacheBuild();
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up"));
    int answer = -1;
    std::vector<Json::Value> during;
    // The query is made from inside the runner's callback, while cacheBuild() is still working. It
    // must return at once with the earlier list of one record and the answer 1, and not show a
    // half-filled list or wait for the build.
    runner.during = [&](const std::string&) { answer = manager.getInventoryJsonObject(during); };
    manager.cacheBuild();
    runner.during = nullptr;
    EXPECT_EQ(1, answer);
    EXPECT_EQ(1u, during.size());
    EXPECT_EQ(2u, inventory().size());
}

// Holds the admin and link status of vmnic1 in two successive builds and the event expected from
// the second. vmnic0 stays up in both, so an event must come from vmnic1.
struct ChangeCase {
    const char* name;
    const char* admin1;
    const char* link1;
    const char* admin2;
    const char* link2;
    int eventId;  // 0: none
    bool service;
    const char* info;
};

// gtest calls this to name the parameter in its output; without it the struct would be printed as
// raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class NICChangeEvents : public NICResourceManagerTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(NICChangeEvents, SecondBuildRaisesWhatTheRuleNames) {
    const ChangeCase& c = GetParam();
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", c.admin1, c.link1));
    manager.cacheBuild();
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", c.admin2, c.link2));
    manager.cacheBuild();
    std::vector<Json::Value> sent = events();
    if (c.eventId == 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(1u, sent.size());
    const Json::Value& event = sent[0];
    EXPECT_EQ(c.eventId, event["ID"].asInt());
    EXPECT_EQ("QRO", event["Source"].asString());
    EXPECT_EQ("0102030405060709", event["PhysicalLocation"].asString());
    const Json::Value& data = event["VariableData"];
    EXPECT_EQ("EthernetDevice", data["Type"].asString());
    EXPECT_EQ(c.info, data["EventInfo"].asString());
    EXPECT_EQ("vmnic1", data["Data"]["Oem"]["DeviceName"].asString());
    // The record in an event is the inventory record without its Status member; the event's ID
    // tells what happened.
    EXPECT_FALSE(data["Data"].isMember("Status"));
    EXPECT_EQ("SIN-0202-0001", data["Data"]["PartNumber"].asString());
    EXPECT_FALSE(qroJsonAggregator::pushInventory) << "events ask for no push";
}

const char* const LINK_LOST = "The connectivity between the Ethernet port and the switch has been lost.";
const char* const NIC_ERRORS =
    "Errors detected on NIC, use 'ip' command for status. Refer to syslog for further details.";

// In these cases an event comes only when the admin status is up in both builds and the link
// status really changed. Up to Down gives 1384 and back gives 1390; Up to Unknown gives 678 and
// back gives 680. Taking the port down or up administratively raises nothing, whatever the link
// does. In NoChange, "UP" and "down" equal "Up" and "Down", as letter case is ignored here.
INSTANTIATE_TEST_SUITE_P(
    Rule, NICChangeEvents,
    ::testing::Values(ChangeCase{"LinkLost", "Up", "Up", "Up", "Down", 1384, true, LINK_LOST},
                      ChangeCase{"LinkBack", "Up", "Down", "Up", "Up", 1390, false, ""},
                      ChangeCase{"LinkUnknown", "Up", "Up", "Up", "Unknown", 678, true, NIC_ERRORS},
                      ChangeCase{"BackFromUnknown", "Up", "Unknown", "Up", "Up", 680, false, ""},
                      ChangeCase{"AdminDownBoth", "Up", "Up", "Down", "Down", 0, false, ""},
                      ChangeCase{"BackFromOfflineOK", "Down", "Down", "Up", "Up", 0, false, ""},
                      ChangeCase{"AdminDownLinkUp", "Up", "Up", "Down", "Up", 0, false, ""},
                      ChangeCase{"LinkDownToAdminDown", "Up", "Down", "Down", "Down", 0, false, ""},
                      ChangeCase{"NoChange", "Up", "Down", "UP", "down", 0, false, ""}));

// An event needs a record of the same interface in both builds. vmnic1 appears with its link down
// and vmnic0 disappears, and neither has anything to be compared with. The JSON list still follows
// the second build.
TEST_F(NICResourceManagerTest, NewAndVanishedInterfacesRaiseNothing) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    manager.cacheBuild();
    hostLists(line("vmnic1", "0000:5e:00.1", "Up", "Down"));
    manager.cacheBuild();
    EXPECT_TRUE(events().empty());
    std::vector<Json::Value> records = inventory();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("vmnic1", records[0]["Oem"]["DeviceName"].asString());
}

// If the bad build in the middle emptied the records, vmnic0 would look like a new interface in
// the third build and its lost link would raise nothing. Keeping the last good records lets the
// third build compare up with down and send 1384.
TEST_F(NICResourceManagerTest, ChangeAcrossAFailedOrEmptyBuildIsStillReported) {
    for (int status : {1, 0}) {
        SCOPED_TRACE(status ? "failed list" : "empty list");
        // The records are static, so a new manager object alone would still see those of the pass
        // before. Cleared, the first build of each pass has nothing to compare with.
        NICResourceManager::_NICInfo.clear();
        NICResourceManager::_prevNICInfo.clear();
        NICResourceManager fresh;
        hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
        fresh.cacheBuild();
        const size_t before = events().size();
        // With no rows the host prints just the header: once with exit status 1, once with 0. Both
        // count as a build without a result.
        hostLists("", status);
        fresh.cacheBuild();
        std::vector<Json::Value> records;
        EXPECT_EQ(0, fresh.getInventoryJsonObject(records));
        EXPECT_EQ(1u, records.size()) << "the list of the last good build stays";
        EXPECT_EQ(1u, NICResourceManager::_NICInfo.size()) << "and so do its records";
        EXPECT_EQ(before, events().size()) << "a failed build reports nothing";
        hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Down"));
        fresh.cacheBuild();
        std::vector<Json::Value> sent = events();
        ASSERT_EQ(before + 1, sent.size());
        EXPECT_EQ(1384, sent.back()["ID"].asInt());
    }
}

// The interface name becomes part of the shell command that asks for its details, where a
// semicolon would end that command and start another. Such a row is dropped before any command is
// made from it, and the good row beside it is kept.
TEST_F(NICResourceManagerTest, RowsUnfitForACommandLineAreLeftOut) {
    hostLists(line("vmnic0;id", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up"));
    manager.cacheBuild();
    std::vector<Json::Value> records = inventory();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("vmnic1", records[0]["Oem"]["DeviceName"].asString());
    for (const std::string& command : runner.commands())
        EXPECT_EQ(std::string::npos, command.find("vmnic0;id")) << command;
}

// Two of the three rows are repeats, but the warning comes once per interface and build. The first
// row is up and the others are down, so a build or poll that took a later row would show
// "Linkdown" or a change.
TEST_F(NICResourceManagerTest, RepeatedInterfaceNameKeepsItsFirstRowWithAWarningPerBuild) {
    qroLogCapture log(root);
    const std::string lists = line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic0", "0000:5e:00.1", "Up", "Down") +
                              line("vmnic0", "0000:5e:00.1", "Up", "Down");
    hostLists(lists);
    for (int build = 1; build <= 3; ++build) {
        SCOPED_TRACE(build);
        log.clear();
        manager.cacheBuild();
        std::vector<Json::Value> records = inventory();
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("Online", records[0]["Status"]["State"].asString());
        EXPECT_EQ("PCI 0000:5e:00.0 r001u05p0i00", records[0]["Oem"]["Description"].asString());
        const auto said = log.find("NIC_RM", "Interface vmnic0 is listed more than once");
        ASSERT_EQ(1u, said.size()) << log.dump();
        EXPECT_EQ(LOG_WARNING, said[0].priority);
        EXPECT_FALSE(manager.checkLinkState()) << "the poll also takes the first row";
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(3u, runner.count(nictest::detailsCommand(root, "vmnic0"))) << "one discovery per build";
}

// A details command that fails or lacks the version line doesn't end the build. The record is
// still filled, with the version from the earlier records if there is one, otherwise with an empty
// one.
TEST_F(NICResourceManagerTest, FailedFirmwareQueryIsSaidAndKeepsTheLastKnownVersion) {
    const struct {
        const char* name;
        std::string details;
        int status;
        const char* said;
    } cases[] = {
        {"fails", "", 3, "failed (exit status 3)"},
        {"answers without the line", "   Driver: i40en\n", 0, "failed (exit status 0, no \"Firmware Version\" line)"},
        {"answers nothing", "", 0, "failed (exit status 0, no \"Firmware Version\" line)"},
    };
    qroLogCapture log(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the versions known from the case before would still be there, and vmnic1
        // would no longer be an interface whose version was never known. The good answers are then
        // set again, as the last case replaced them.
        NICResourceManager::_NICInfo.clear();
        for (const char* intf : {"vmnic0", "vmnic1"})
            runner.writes(nictest::detailsCommand(root, intf), "   Firmware Version: 8.50 0x8000b6c5 1.3082.0\n");
        // Only vmnic0 is listed in the good build, so it alone has a known version when the
        // queries begin to fail.
        hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
        manager.cacheBuild();
        runner.writes(nictest::detailsCommand(root, "vmnic0"), c.details, c.status);
        runner.writes(nictest::detailsCommand(root, "vmnic1"), c.details, c.status);
        hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up"));
        // The second pass shows that a version carried over once is carried over again, and that
        // the warning returns with each build.
        for (int build = 0; build < 2; ++build) {
            log.clear();
            manager.cacheBuild();
            std::vector<Json::Value> records = inventory();
            ASSERT_EQ(2u, records.size());
            EXPECT_EQ("8.50 0x8000b6c5 1.3082.0", records[0]["FirmwareVersion"].asString()) << "last known";
            EXPECT_EQ("", records[1]["FirmwareVersion"].asString()) << "never known";
            EXPECT_EQ("Online", records[1]["Status"]["State"].asString()) << "the rest of the record is filled";
            for (const char* intf : {"vmnic0", "vmnic1"}) {
                const auto said =
                    log.find("NIC_CTRL", std::string("localcli network nic get -n ") + intf + " " + c.said);
                ASSERT_EQ(1u, said.size()) << "once per interface and build" << log.dump();
                EXPECT_EQ(LOG_WARNING, said[0].priority);
            }
        }
    }
}

// Unlike a command that exits with an error, one that is killed or can't be started ends the
// build, as does a stop request. Nothing of the unfinished build may be taken over, so the records
// and the list stay those of the first build and no event is sent.
TEST_F(NICResourceManagerTest, BuildEndsAtAStopOrAKilledCommandKeepingTheLastRecords) {
    const std::string both = line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up");
    const std::string changed =
        line("vmnic0", "0000:5e:00.0", "Up", "Down") + line("vmnic1", "0000:5e:00.1", "Up", "Down");
    const struct {
        const char* name;
        std::function<void(RedirectingRunner&, const std::string&)> fault;
    } cases[] = {
        {"stop requested", [](RedirectingRunner& r, const std::string& vmnic0) {
             r.opening = [vmnic0](const std::string& command) {
                 if (command == vmnic0)
                     NICResourceManager::stopNIC = true;
             };
         }},
        {"command killed", [](RedirectingRunner& r, const std::string& vmnic0) { r.kills(vmnic0); }},
        {"command refused", [](RedirectingRunner& r, const std::string& vmnic0) { r.failOpen(vmnic0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own runner, so its command counts start at 0 and the fault set for one
        // case does not reach the next.
        RedirectingRunner own;
        own.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        own.writes(nictest::listCommand(root), nictest::LIST_HEAD + both);
        for (const char* intf : {"vmnic0", "vmnic1"})
            own.writes(nictest::detailsCommand(root, intf), "   Firmware Version: 8.50 0x8000b6c5 1.3082.0\n");
        NICResourceManager::_NICInfo.clear();
        NICResourceManager::stopNIC = false;
        NICResourceManager fresh;
        fresh.cacheBuild();
        // Both links are now down. Had the second build taken over even a part of this, a state
        // would read "Linkdown" or an event would have been sent.
        own.writes(nictest::listCommand(root), nictest::LIST_HEAD + changed);
        c.fault(own, nictest::detailsCommand(root, "vmnic0"));
        const size_t before = events().size();
        fresh.cacheBuild();
        own.opening = nullptr;
        // The one run belongs to the first build. The second ended at vmnic0 and never got to
        // vmnic1.
        EXPECT_EQ(1u, own.count(nictest::detailsCommand(root, "vmnic1"))) << "no command after the first build's";
        std::vector<Json::Value> records;
        fresh.getInventoryJsonObject(records);
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ("Online", records[1]["Status"]["State"].asString()) << "the last records stay";
        EXPECT_EQ(before, events().size());
        // The flag is static, and left on it would end later builds too.
        NICResourceManager::stopNIC = false;
    }
}

TEST_F(NICResourceManagerTest, BuildReadsTheSavedPciListOnce) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up"));
    // The list goes while the build runs; what it read at its start stays.
    runner.opening = [this](const std::string& command) {
        if (command == nictest::detailsCommand(root, "vmnic0"))
            unlink(root.path(nictest::HW_LIST).c_str());
    };
    manager.cacheBuild();
    runner.opening = nullptr;
    std::vector<Json::Value> records = inventory();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(records[0]["Model"], records[1]["Model"]);
    EXPECT_EQ("SIN-0202-0001", records[1]["PartNumber"].asString());
}

// The three listings are the failed one at the start, the failed one of the first build and the
// good one of the second build. The third build finds a saved list and runs none.
TEST_F(NICResourceManagerTest, ABuildSavesTheHardwarePciListAgainWhileItIsMissing) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up"));
    runner.on("localcli hardware pci list", "", 1);
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    ASSERT_EQ(-1, os->populateHardwarePCIDetails()) << "the start's listing fails";
    manager.cacheBuild();
    std::vector<Json::Value> records = inventory();
    ASSERT_EQ(2u, records.size());
    // Interfaces are still reported when the hardware list is lacking; just the values taken from
    // that list stay empty.
    EXPECT_EQ("", records[1]["PartNumber"].asString());

    runner.on("localcli hardware pci list", x710PairListing());
    manager.cacheBuild();
    records = inventory();
    ASSERT_EQ(2u, records.size());
    expectX710PairFilled(records);
    manager.cacheBuild();
    EXPECT_EQ(3u, runner.count("localcli hardware pci list")) << "listed again only while missing";
    os->UnInitialize();
}

// A start whose listing answered 0 without any function, or a saved list
// that lost its functions since, is a list missing: the next build lists
// again and fills model, part number and maker.
TEST_F(NICResourceManagerTest, ABuildListsAgainWhenTheSavedListHoldsNoFunction) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up") + line("vmnic1", "0000:5e:00.1", "Up", "Up"));
    const std::string listing = x710PairListing();
    // savedAfter has three meanings: empty leaves the saved list as the start made it, a single
    // space stands for an empty file, and anything else is written as it is.
    struct Case {
        const char* name;
        std::string startAnswer;  // what the start's listing printed, exit status 0
        std::string savedAfter;   // what the saved list holds by the first build (when the start saved one)
    };
    const Case cases[] = {
        {"empty listing", "", ""},
        {"NUL-filled listing", std::string(2048, '\0'), ""},
        {"random listing", "\x13\x37 zz9\n\xfe\xfe Vendor ID: 0x8086\n", ""},
        {"saved list emptied", listing, " "},
        {"saved list NUL-filled", listing, std::string(listing.size(), '\0')},
    };
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NICPhysicalAdapter::vendorDevice.clear();  // as a fresh daemon
        NICPhysicalAdapter::subVendorDevice.clear();
        NICResourceManager::_NICInfo.clear();
        NICResourceManager::_prevNICInfo.clear();
        runner.on("localcli hardware pci list", c.startAnswer);
        os->populateHardwarePCIDetails();
        if (!c.savedAfter.empty())
            root.write(nictest::HW_LIST, c.savedAfter == " " ? "" : c.savedAfter);
        // The listing of the next build again answers 0 without any text. So this build must try,
        // which the count shows, and must leave the part number empty, while the following one
        // gets the real listing and fills it.
        runner.on("localcli hardware pci list", "", 0);
        const size_t before = runner.count("localcli hardware pci list");
        manager.cacheBuild();
        std::vector<Json::Value> records = inventory();
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ("", records[1]["PartNumber"].asString());
        EXPECT_EQ(before + 1, runner.count("localcli hardware pci list")) << "listed again at the build";

        runner.on("localcli hardware pci list", listing);
        manager.cacheBuild();
        records = inventory();
        ASSERT_EQ(2u, records.size());
        expectX710PairFilled(records);
        manager.cacheBuild();
        EXPECT_EQ(before + 2, runner.count("localcli hardware pci list")) << "not listed again once saved";
        os->UnInitialize();
    }
}

// ---- readiness, push requests, queries ----

TEST_F(NICResourceManagerTest, FirstPushProtocol) {
    // The argument tells which query this is. Query 7 just gets "not ready"; query 8, the last
    // one, also sets pushPending, so that the next build asks for a push itself. That build clears
    // the flag, and so a later build asks for none.
    EXPECT_FALSE(manager.isInventoryReady(7));
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(manager.pushPending.load());
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    manager.cacheBuild();
    EXPECT_TRUE(qroJsonAggregator::pushInventory) << "the build after the last query asks for a push";
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_TRUE(manager.isInventoryReady(8));
    qroJsonAggregator::pushInventory = false;
    manager.cacheBuild();
    EXPECT_FALSE(qroJsonAggregator::pushInventory);
}

TEST_F(NICResourceManagerTest, IsRunningOnceAnInterfaceIsKnown) {
    EXPECT_FALSE(manager.isRunning());
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
}

TEST_F(NICResourceManagerTest, HealthOfAnInterfaceAndItsUpdate) {
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Down"));
    // The build, the update and the final list all go through the single instance, because the
    // health calls are static and take no manager. The updated state shows in the JSON list
    // without another build.
    NICResourceManager::getInstance()->cacheBuild();
    EXPECT_EQ((std::vector<std::string>{"Linkdown", "OK"}), NICResourceManager::getHealthOfIntf("vmnic0"));
    EXPECT_TRUE(NICResourceManager::getHealthOfIntf("vmnic9").empty());
    NICResourceManager::updateStateAndHealth("vmnic0", "Online", "OK");
    EXPECT_EQ((std::vector<std::string>{"Online", "OK"}), NICResourceManager::getHealthOfIntf("vmnic0"));
    std::vector<Json::Value> records;
    NICResourceManager::getInstance()->getInventoryJsonObject(records);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Online", records[0]["Status"]["State"].asString());
}

// A test event uses a fixed record and not the host's interfaces, while its ID and location are
// those of the caller. Its source is "QRO-CLI", where events of a build have "QRO". Only the
// description depends on the platform family, and it is empty for a family that is not known.
TEST_F(NICResourceManagerTest, TestEventCarriesTheCannedRecord) {
    for (const char* platform : {"1590PID02020001", "1590PID03020101", "1590PIDOTHER"}) {
        SCOPED_TRACE(platform);
        qroUtils::platformFamily = platform;
        size_t before = events().size();
        NICResourceManager().generateTestEvent(680, "0123456789ABCDEF");
        std::vector<Json::Value> sent = events();
        ASSERT_EQ(before + 1, sent.size());
        const Json::Value& event = sent.back();
        EXPECT_EQ(680, event["ID"].asInt());
        EXPECT_EQ("QRO-CLI", event["Source"].asString());
        EXPECT_EQ("0123456789ABCDEF", event["PhysicalLocation"].asString());
        const Json::Value& data = event["VariableData"];
        EXPECT_EQ("Injected Event", data["EventInfo"].asString());
        EXPECT_EQ("EthernetDevice", data["Type"].asString());
        EXPECT_EQ("TRV Ethernet 1Gb 2-port 118Q Adapter", data["Data"]["Model"].asString());
        EXPECT_EQ(1000, data["Data"]["SpeedMbps"].asInt());
        EXPECT_EQ("/sys/class/net/eth0", data["Data"]["Oem"]["DeviceName"].asString());
        const std::string description = data["Data"]["Oem"]["Description"].asString();
        if (std::string(platform) == "1590PID02020001")
            EXPECT_EQ("PCI 0000:c3:00.0 r001u01p0i00", description);
        else if (std::string(platform) == "1590PID03020101")
            EXPECT_EQ("PCI 0000:c3:00.0 r001i01s00", description);
        else
            EXPECT_EQ("", description);
    }
    EXPECT_TRUE(NICResourceManager::_NICInfo.empty()) << "no inventory touched";
}

// ID 0 gives the text of an injected event. The two events that report a recovery, 680 and 1390,
// have no text, which matches the empty info in the ChangeCase table.
TEST_F(NICResourceManagerTest, DescriptionsOfTheEvents) {
    EXPECT_EQ(LINK_LOST, manager.getDescription(1384));
    EXPECT_EQ(NIC_ERRORS, manager.getDescription(678));
    EXPECT_EQ("Injected Event", manager.getDescription(0));
    EXPECT_EQ("", manager.getDescription(680));
    EXPECT_EQ("", manager.getDescription(1390));
    // A record without a device name yields a null value, so there is no data that an event could
    // carry.
    PhyAdapterInventory nameless;
    EXPECT_TRUE(manager.getVariableData(nameless, 1384).isNull());
}

// ---- the loop ----

// The loop's waits end when the test moves the hand clock; the loop clock
// moves with it.
class NICLoopTest : public NICResourceManagerTest {
protected:
    // The base goes first, as it resets the static members and sets up the host that the listing
    // is added to.
    void SetUp() override {
        NICResourceManagerTest::SetUp();
        hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    }
    // Must be called before start(), so that the loop's first cycle already runs with the new
    // interval.
    void configure(int intervalSeconds) {
        root.write("/opt/diruze/vital/qro.conf", "{\"CacheRefreshInSeconds\": {\"Global\": " +
                                                     std::to_string(intervalSeconds) +
                                                     "}, \"LoggingLevel\": \"Info\"}");
        qroConfig::getInstance()->initConfigSettings();
    }
    // Runs the loop until it has come to its first wait.
    void start() {
        // The loop runs in the singleton's init(), on its own thread, and returns only after a
        // stop. Waiting for the first wait makes sure the first build is over before the test
        // counts commands or changes the host's answers.
        ended = false;
        thread = std::thread([this] {
            NICResourceManager::getInstance()->init();
            ended = true;
        });
        ASSERT_TRUE(waits.settle(0)) << "the loop never came to its first wait";
    }
    // Ends the pending wait seconds later and lets the loop finish its turn.
    void step(int seconds = 10) {
        // The order matters. The count is taken before the wait is ended, or the loop could be in
        // its next wait already and settle() would look for one more. The clock is moved before
        // advance() wakes the loop, or the loop could still read the old second.
        const uint64_t entered = waits.waits();
        clock.seconds += seconds;
        waits.advance(std::chrono::seconds(seconds));
        ASSERT_TRUE(waits.settle(entered)) << "the loop did not come back to its wait";
    }
    // The stop is requested first and then joined, so ended is certain to be set when this
    // returns.
    void stop() {
        NICResourceManager::getInstance()->stopResourceManagerJob();
        thread.join();
    }
    // A failed ASSERT leaves a test early with the loop still running. Destroying a joinable
    // std::thread would end the whole process, and the loop must not outlive the clocks and the
    // host it works with.
    void TearDown() override {
        if (thread.joinable())
            stop();
        NICResourceManagerTest::TearDown();
    }
    // Each build runs the listing command once, so its count is the number of builds; the poll has
    // its own command. The runner is new for each test, so both counts start at 0.
    size_t builds() const { return runner.count(nictest::listCommand(root)); }
    size_t polls() const { return runner.count(nictest::pollCommand()); }

    qroManualClock waits;
    TestClock clock;
    std::thread thread;
    std::atomic<bool> ended{false};
};

struct LoopCase {
    const char* name;
    int interval;
    bool buildsRunPastTheirSecond;
    int steps;
    std::vector<int> buildSteps;  // steps (from 1) after which a build ran
    std::vector<int> pollSteps;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class NICLoopGridTest : public NICLoopTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(NICLoopGridTest, BuildsAtOnceThenAtMostOnePollAtTheFirstWaitAfterEachBuild) {
    const LoopCase& c = GetParam();
    configure(c.interval);
    // Once the listing command has run, the next clock read still gets the current second and the
    // clock then moves on. The build thus records a refresh time that is one second old by the
    // loop's next look at the clock.
    if (c.buildsRunPastTheirSecond)
        runner.during = [this](const std::string& command) {
            if (command == nictest::listCommand(root))
                clock.passSecond = true;  // the build's refresh time is the next read
        };
    start();
    ASSERT_EQ(1u, builds()) << "the first build runs at once";
    ASSERT_EQ(0u, polls());
    std::vector<int> buildSteps, pollSteps;
    for (int i = 1; i <= c.steps; ++i) {
        // Each step stands for 10 seconds and one turn of the loop. Comparing the counts before
        // and after it tells in which step a build or a poll ran.
        const size_t b = builds(), p = polls();
        step();
        // An ASSERT that fails inside step() only leaves step(), so the test has to check for it
        // and stop here.
        if (HasFatalFailure())
            return;
        if (builds() > b)
            buildSteps.push_back(i);
        if (polls() > p)
            pollSteps.push_back(i);
        ASSERT_LE(builds() - b, 1u);
        ASSERT_LE(polls() - p, 1u);
    }
    EXPECT_EQ(c.buildSteps, buildSteps);
    EXPECT_EQ(c.pollSteps, pollSteps);
    stop();
    EXPECT_TRUE(ended);
}

// With an interval of 30 the first build is at 0 seconds, a poll follows at step 1 (10 seconds)
// and the next build at step 3 (30 seconds); step 2 does nothing. With 60 the build comes at step
// 6 and its poll at step 7. With 10 a build is due at every step, which leaves no room for a poll.
INSTANTIATE_TEST_SUITE_P(
    Intervals, NICLoopGridTest,
    ::testing::Values(LoopCase{"BuildsEndInTheirSecond", 30, false, 9, {3, 6, 9}, {1, 4, 7}},
                      LoopCase{"BuildsRunPastTheirSecondHaveNoPoll", 30, true, 9, {3, 6, 9}, {}},
                      LoopCase{"Minute", 60, false, 8, {6}, {1, 7}},
                      LoopCase{"MinuteBuildsRunPastTheirSecondHaveNoPoll", 60, true, 8, {6}, {}},
                      LoopCase{"TenSecondsNoPoll", 10, false, 3, {1, 2, 3}, {}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST_F(NICLoopTest, BuildThatAnEventCarriedPastItsSecondHasNoPoll) {
    start();
    step();
    ASSERT_EQ(1u, polls());
    // The event's delivery carries the build past the second it ended in.
    auto sink = rmc.model.sink;
    // The lambda is stored in a std::function and so must be copyable, which an atomic is not. The
    // shared pointer also lets all copies share one flag.
    auto first = std::make_shared<std::atomic<bool>>(true);
    // The event is passed on before the clock moves, so it is recorded as usual. The compared
    // prefix has 15 characters, its last space included, and the exchange lets only the first
    // event shift the time.
    rmc.model.sink = [this, sink, first](const std::string& text) {
        sink(text);
        if (text.compare(0, 15, "CMD MPEventGen ") == 0 && first->exchange(false))
            clock.seconds += 1;
    };
    // The poll of this cycle has already run at 10 seconds, so the lost link is only found by the
    // build at 30 seconds.
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Down"));
    step();
    step();  // 30 seconds after the first build: the next one
    ASSERT_EQ(2u, builds());
    ASSERT_EQ(1u, events().size());
    // The link is back at once. A poll at 40 or 50 seconds would see that and rebuild, so the
    // unchanged counts of polls, builds and events all prove that none ran.
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Up"));
    step();
    step();
    EXPECT_EQ(1u, polls()) << "no poll in the cycle of the build its event carried past its second";
    EXPECT_EQ(2u, builds());
    EXPECT_EQ(1u, events().size()) << "the link back up waits for the next build";
    step();
    ASSERT_EQ(3u, builds()) << "the next build keeps to the grid";
    ASSERT_EQ(2u, events().size()) << "that build found the link back";
    step();
    EXPECT_EQ(2u, polls()) << "a build that ends in its second gets its poll";
    stop();
    std::vector<Json::Value> sent = events();
    EXPECT_EQ(1384, sent[0]["ID"].asInt());
    EXPECT_EQ(1390, sent[1]["ID"].asInt());
}

// The poll at 10 seconds sees the link down and the loop builds in the same turn. That build gets
// its own poll at 20 seconds. At 30 seconds there is neither, because the interval now counts from
// the build at 10.
TEST_F(NICLoopTest, PollThatFindsAChangeRebuildsAndRaisesTheEventAndItsBuildGetsAPoll) {
    start();
    hostLists(line("vmnic0", "0000:5e:00.0", "Up", "Down"));
    step();
    EXPECT_EQ(1u, polls());
    EXPECT_EQ(2u, builds()) << "the poll's change rebuilt at once";
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(1384, sent[0]["ID"].asInt());
    step();
    EXPECT_EQ(2u, polls()) << "the poll of the poll's build";
    step();
    EXPECT_EQ(2u, polls());
    EXPECT_EQ(2u, builds());
    stop();
}

// A failing clock must neither end the loop nor keep the first build from running. How many turns
// the failures take is left open: up to six steps are tried, so a loop that never polls fails the
// test instead of hanging it.
TEST_F(NICLoopTest, ClockFailureWaitsAndTriesAgain) {
    clock.failures = 3;
    start();
    ASSERT_EQ(1u, builds());
    for (int i = 0; i < 6 && polls() == 0; ++i)
        step();
    EXPECT_EQ(1u, polls()) << "the loop went on once the clock came back";
    EXPECT_FALSE(ended);
    stop();
}

TEST_F(NICLoopTest, StopEndsAWaitAtOnce) {
    start();
    // Nobody moves the hand clock here, so the stop alone can end the wait. The limit is measured
    // in real time.
    auto begun = std::chrono::steady_clock::now();
    stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_TRUE(ended);
}

// The last refresh is 2 seconds old, far below the interval of 30, so the cycle must end without
// running a command. startInventory() is called directly on the test's thread, with no loop
// started.
TEST_F(NICLoopTest, RecentlyRefreshedSkipsTheCycle) {
    NICResourceManager::lastRefreshTime = clock.seconds.load() - 2;
    NICResourceManager::getInstance()->startInventory();
    EXPECT_TRUE(runner.commands().empty());
}

} // namespace
