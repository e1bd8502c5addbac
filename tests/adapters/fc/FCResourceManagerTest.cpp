// The Fibre Channel manager over the stand-in vendor library: the tables,
// reading an adapter into its record and inventory object, the event rule,
// the JSON lists a build leaves, readiness and push requests, test events.

#include <chrono>
#include <thread>

#include "common/qroHost.h"
#include "common/qroSystemInterfaceFactory.h"
#include "fcManagerFixture.h"

namespace {

// Checks two mappings in sequence, from the HBA port state to the resource state and from that to
// the health. HBA state 6, for example, becomes linkdown, which is critical. The numbers outside 2
// to 8 tried here, as well as 1, give unknown for both.
TEST(FcTables, PortStateToStateAndHealth) {
    struct Row {
        int hbaState;
        QRO_RESOURCE_STATE state;
        QRO_RESOURCE_HEALTH health;
    } rows[] = {
        {2, QRO_STATE_ONLINE, QRO_HEALTH_OK},
        {3, QRO_STATE_OFFLINE, QRO_HEALTH_WARNING},
        {4, QRO_STATE_BYPASSED, QRO_HEALTH_WARNING},
        {5, QRO_STATE_DIAGNOSTIC_MODE, QRO_HEALTH_WARNING},
        {6, QRO_STATE_LINKDOWN, QRO_HEALTH_CRITICAL},
        {7, QRO_STATE_ERROR, QRO_HEALTH_CRITICAL},
        {8, QRO_STATE_LOOPBACK, QRO_HEALTH_WARNING},
        {1, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
        {0, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
        {9, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
        {-1, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FCResourceManager::getState(row.hbaState), row.state) << row.hbaState;
        EXPECT_EQ(FCResourceManager::getHealth(row.state), row.health) << row.hbaState;
    }
    // Every other state has no health of its own.
    for (int state : {2, 3, 4, 5, 6, 7, 9, 11, 16, 17, 23, 24, 30})
        EXPECT_EQ(FCResourceManager::getHealth(static_cast<QRO_RESOURCE_STATE>(state)),
                  QRO_HEALTH_UNKNOWN)
            << state;
}

// The bytes are printed in array order, each as two lower-case hex digits, so 0x01 keeps its
// leading zero and 0xab stays "ab".
TEST(FcTables, WorldWideNameText) {
    const uint8_t wwn[8] = {0x50, 0x01, 0x43, 0x80, 0x12, 0x34, 0xab, 0xcd};
    EXPECT_EQ(FCResourceManager::WWNtoString(wwn), "50:01:43:80:12:34:ab:cd");
}

// A part number needs the platform family and all four ids to match. The same ids give SB202-Q32D
// on 1590PID02020001 and SB302-Q32D on 1590PID03020101, and a pair known on one platform may be
// missing on another. The 0x prefix and the letter case do not matter, so "029B" equals "0x029b".
// One differing or empty id gives an empty text, not a near match.
TEST(FcTables, PartNumberByExactIdsAndPlatform) {
    struct Row {
        const char* platform;
        const char* ids[4];
        const char* part;
    } rows[] = {
        {"1590PID02020001", {"0x1077", "0x2261", "0x1077", "0x029b"}, "SB202-Q32D"},
        {"1590PID03020101", {"0x1077", "0x2261", "0x1077", "0x029b"}, "SB302-Q32D"},
        {"1590PID03020102", {"0x1077", "0x2261", "0x1077", "0x029b"}, "SB302-Q32D"},
        {"1590PID09990001", {"0x1077", "0x2261", "0x1077", "0x029b"}, ""},
        {"", {"0x1077", "0x2261", "0x1077", "0x029b"}, ""},
        {"1590PID02020001", {"1077", "2261", "1077", "029B"}, "SB202-Q32D"},
        {"1590PID02020001", {"0x1077", "0x2261", "0x1077", "0x029c"}, "SB202-Q32S"},
        {"1590PID02020001", {"0x1077", "0x2261", "0x1077", "0x029d"}, ""},
        {"1590PID02020001", {"0x1077", "0x2261", "0x10df", "0x029b"}, ""},
        {"1590PID02020001", {"0x10df", "0xf400", "0x1077", "0x0e30"}, "SB202-E32D"},
        {"1590PID02020001", {"0x10df", "0xe300", "0x1077", "0x0e20"}, ""},
        {"1590PID03020101", {"0x10df", "0xe300", "0x1077", "0x0e20"}, "SB302-E08D"},
        {"1590PID02020001", {"", "", "", ""}, ""},
        {"1590PID02020001", {"0x1077", "0x2261", "", "0x029b"}, ""},
    };
    // The platform family and the cached flag are static and outlive this test, so both are put
    // back at the end. The loop uses EXPECT rather than ASSERT, so a failing row cannot skip that.
    std::string saved = qroUtils::platformFamily;
    bool cached = qroUtils::systemInformationCached.load();
    // Marks the system information as already collected, so that the family assigned for each row
    // is the one the lookup uses.
    qroUtils::systemInformationCached.store(true);
    FCResourceManager manager;
    for (const Row& row : rows) {
        qroUtils::platformFamily = row.platform;
        EXPECT_EQ(manager.getFcaHostCntlrPartNumber(row.ids[0], row.ids[1], row.ids[2], row.ids[3]),
                  row.part)
            << row.platform << " " << row.ids[0] << " " << row.ids[1] << " " << row.ids[2] << " "
            << row.ids[3];
    }
    qroUtils::platformFamily = saved;
    qroUtils::systemInformationCached.store(cached);
}

// Follows two adapters of the vendor library through one cacheBuild into the JSON list. The first
// is online and has every text checked; the second is down and shows that address, state and
// health belong to the single adapter, not to the card.
TEST_F(FcManagerTest, BuildReadsEachAdapterIntoItsInventoryObject) {
    useFixture(fcSampleFixture("online", "linkdown"));
    FCResourceManager manager;
    manager.cacheBuild();
    int result = -1;
    std::vector<Json::Value> records = list(manager, &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(records.size(), 2u);

    const Json::Value& first = records[0];
    EXPECT_EQ(first["Model"].asString(), "QLE2742 Dual Port 32Gb Fibre Channel to PCIe Adapter")
        << "the model description, not the short model";
    EXPECT_EQ(first["SerialNumber"].asString(), "RFD2234M2c");
    EXPECT_EQ(first["PartNumber"].asString(), "SB202-Q32D");
    EXPECT_EQ(first["FirmwareVersion"].asString(), "8.08.231");
    EXPECT_EQ(first["RomVersion"].asString(), "3.39");
    EXPECT_EQ(first["WWPN"].asString(), FC_PORT_2);
    EXPECT_EQ(first["WWNN"].asString(), FC_NODE_2);
    EXPECT_EQ(first["Manufacturer"].asString(), "QLogic Corp.");
    EXPECT_EQ(first["Oem"]["Description"].asString(), "PCI 0000:3b:00.0 r001u05p0i02");
    std::string location = first["Oem"]["PhysicalLocation"].asString();
    // A location is 16 hex digits. All F is the value for an unknown place and would pass the
    // length and digit checks, so it is excluded on its own.
    EXPECT_EQ(location.size(), 16u);
    EXPECT_NE(location, "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(location.find_first_not_of("0123456789ABCDEF"), std::string::npos) << location;
    EXPECT_EQ(first["Status"]["State"].asString(), "Online");
    EXPECT_EQ(first["Status"]["Health"].asString(), "OK");
    // Eight texts plus Oem and Status make ten members; a member added to the record has to be
    // counted here.
    EXPECT_EQ(first.size(), 10u);

    EXPECT_EQ(records[1]["Oem"]["Description"].asString(), "PCI 0000:3b:00.1 r001u05p0i02");
    EXPECT_EQ(records[1]["Status"]["State"].asString(), "Linkdown");
    EXPECT_EQ(records[1]["Status"]["Health"].asString(), "Critical");
    EXPECT_TRUE(manager.cacheReady.load());
    EXPECT_TRUE(events().empty()) << "the first build has nothing to compare with";
}

// Two grades of missing knowledge. The first adapter is found by its node name, but its PCI
// address has no GeoID, so only the end of the description is lost. The stranger's node name is in
// none of the host's maps, so it has no address, location or part number at all.
TEST_F(FcManagerTest, WhatTheHostDoesNotKnowStaysUnknown) {
    qroUtils::geoIDMap.erase("0000:3b:00.0");
    useFixture(fcAdapter("a", FC_NODE_2, {{FC_PORT_2, "online"}}) +
               fcAdapter("stranger", "20:00:00:00:c9:00:00:01", {{FC_PORT_3, "online"}}));
    FCResourceManager manager;
    manager.cacheBuild();
    std::vector<Json::Value> records = list(manager);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["Oem"]["Description"].asString(), "PCI 0000:3b:00.0 ")
        << "no GeoID: the description ends in a blank";
    EXPECT_EQ(records[0]["Oem"]["PhysicalLocation"].asString().size(), 16u);
    EXPECT_EQ(records[1]["Oem"]["Description"].asString(), "");
    EXPECT_EQ(records[1]["Oem"]["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(records[1]["PartNumber"].asString(), "");

    // The adapter's ids are still known; only the platform changes, which is enough to lose the
    // part number at the next build.
    qroUtils::platformFamily = "1590PID09990001";
    manager.cacheBuild();
    EXPECT_EQ(list(manager)[0]["PartNumber"].asString(), "") << "unknown platform: no part number";
}

TEST_F(FcManagerTest, TheLastReadablePortDecides) {
    const char* p0 = "21:00:00:24:ff:00:00:01";
    const char* p1 = "21:00:00:24:ff:00:00:02";
    // Four adapters walk the same rule. With both ports readable the second one wins; with port 1
    // failing, port 0 is the last that answered; with no port readable the defaults stay; and the
    // fourth claims 4000000000 ports while having one.
    useFixture(fcAdapter("both", FC_NODE_2, {{p0, "online"}, {p1, "linkdown"}}) +
               fcAdapter("first", FC_NODE_3, {{p0, "online"}, {p1, "linkdown"}}, "  fail port1\n") +
               fcAdapter("none", "20:00:00:24:ff:7a:1b:2e", {{p0, "online"}},
                         "  fail port0\n") +
               fcAdapter("many", "20:00:00:24:ff:7a:1b:2f", {{p0, "offline"}}, "  ports 4000000000\n"));
    FCResourceManager manager;
    manager.cacheBuild();
    std::vector<Json::Value> records = list(manager);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["WWPN"].asString(), p1);
    EXPECT_EQ(records[0]["Status"]["State"].asString(), "Linkdown");
    EXPECT_EQ(records[1]["WWPN"].asString(), p0);
    EXPECT_EQ(records[1]["Status"]["State"].asString(), "Online");
    EXPECT_EQ(records[2]["WWPN"].asString(), "Not Available");
    EXPECT_EQ(records[2]["Status"]["State"].asString(), "Unknown");
    EXPECT_EQ(records[2]["Status"]["Health"].asString(), "Unknown");
    // Port 0 is the only real port here. The walk stops at a fixed limit instead of making four
    // thousand million failing calls, and what port 0 gave is kept.
    EXPECT_EQ(records[3]["Status"]["State"].asString(), "Offline")
        << "a port count beyond reason is not walked to its end";
}

TEST_F(FcManagerTest, PortsBeyondTheRealOnesAreOneWarningAndACountPerBuild) {
    // Each adapter has one real port but reports 64, so ports 1 to 63 fail at each pass. Of these
    // 63 failures the first is logged as a warning and the other 62 are only counted.
    const std::string extra = "  ports 64\n";
    useFixture(fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, "online"}}, extra) +
               fcAdapter("qlnativefc-vmhba3", FC_NODE_3, {{FC_PORT_3, "linkdown"}}, extra));
    FCResourceManager manager;
    FcLogCapture log(host.root);
    for (int build = 1; build <= 2; ++build) {
        SCOPED_TRACE(build);
        manager.cacheBuild();
        // The port check walks the same failing ports as the build. The exact counts below
        // therefore also show that the check adds no warnings of its own.
        EXPECT_FALSE(manager.waitOnPortState()) << "the real port gives the state";
        std::vector<Json::Value> records = list(manager);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0]["Status"]["State"].asString(), "Online");
        EXPECT_EQ(records[1]["Status"]["State"].asString(), "Linkdown");
        for (const char* name : {"qlnativefc-vmhba2", "qlnativefc-vmhba3"}) {
            const std::string adapter = std::string("Adapter [") + name + "]: ";
            // This text matches a warning about any port of the adapter, so a count equal to the
            // build number proves that no second port was named. The next check then pins the
            // named one to port 1.
            EXPECT_EQ(log.matching(adapter + "HBA_GetAdapterPortAttributes of port").size(),
                      static_cast<size_t>(build))
                << "the first failed port once per build";
            EXPECT_EQ(log.matching(adapter + "HBA_GetAdapterPortAttributes of port 1 failed").size(),
                      static_cast<size_t>(build));
            EXPECT_EQ(log.matching(std::string("62 more warnings of this pass about ports of adapter [") +
                                   name + "] that could not be read were left out")
                          .size(),
                      static_cast<size_t>(build))
                << "the others counted";
        }
    }
}

TEST_F(FcManagerTest, APortCountPastTheWalkedOnesIsSaidOncePerBuild) {
    // The library reports 1000 ports although only port 0 exists, so the walk is cut to the first
    // 64.
    useFixture(fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, "online"}}, "  ports 1000\n"));
    FCResourceManager manager;
    FcLogCapture log(host.root);
    for (int build = 1; build <= 2; ++build) {
        SCOPED_TRACE(build);
        // One build and three checks each meet the oversized count. After the second round the log
        // must hold two lines, not eight.
        manager.cacheBuild();
        for (int check = 0; check < 3; ++check)
            EXPECT_FALSE(manager.waitOnPortState());
        EXPECT_EQ(log.matching("Adapter [qlnativefc-vmhba2] reports 1000 ports; reading the first 64.").size(),
                  static_cast<size_t>(build))
            << "once per build, not at every port check";
    }
}

TEST_F(FcManagerTest, AdaptersThatFailKeepDefaultsOrGetNoRecord) {
    // 300 characters overfill the 256-byte description field, so the library's text arrives
    // without a terminating zero.
    std::string longText(300, 'd');
    useFixture(fcAdapter("closed", FC_NODE_2, {{FC_PORT_2, "online"}}, "  fail open\n") +
               fcAdapter("mute", FC_NODE_3, {{FC_PORT_3, "online"}}, "  fail attributes\n") +
               fcAdapter("long", FC_NODE_2, {{FC_PORT_2, "online"}}, "  description " + longText + "\n"));
    FCResourceManager manager;
    manager.cacheBuild();
    std::vector<Json::Value> records = list(manager);
    // The closed adapter is skipped, which makes "mute" record 0 and "long" record 1. An adapter
    // that opens but does not give its attributes still gets a record. It keeps the defaults, and
    // its state is Unknown although its port is online.
    ASSERT_EQ(records.size(), 2u) << "the adapter that cannot be opened gets no record";
    for (const char* key : {"Model", "SerialNumber", "PartNumber", "FirmwareVersion", "RomVersion",
                            "WWPN", "WWNN", "Manufacturer"})
        EXPECT_EQ(records[0][key].asString(), "Not Available") << key;
    EXPECT_EQ(records[0]["Oem"]["Description"].asString(), "");
    EXPECT_EQ(records[0]["Oem"]["PhysicalLocation"].asString(), "Not Available");
    EXPECT_EQ(records[0]["Status"]["State"].asString(), "Unknown");
    EXPECT_EQ(records[1]["Model"].asString(), std::string(256, 'd'))
        << "an unterminated vendor text is read within its field";
}

TEST_F(FcManagerTest, LongAdapterNamesAreKeptWithinTheRecordAndOpenedWhole) {
    std::string name(200, 'q');
    useFixture(fcAdapter(name, FC_NODE_2, {{FC_PORT_2, "online"}}));
    // This test calls the adapter functions directly, without cacheBuild, so it has to load the
    // library itself.
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    FCResourceManager manager;
    qroFCDeviceInfo record;
    EXPECT_EQ(record.count, 0u);
    ASSERT_TRUE(manager.openAdapter(record));
    // The record holds 127 of the 200 characters. As the open has succeeded all the same, the name
    // given to the library cannot be this shortened copy; passing the copy would fail for long
    // names.
    EXPECT_EQ(std::string(record.adapterName), name.substr(0, 127));
    EXPECT_NE(record.hbaHandle, 0u);
    EXPECT_EQ(manager.getFcHbaData(record), 0);
    EXPECT_EQ(record.getqroFCWWNN(), FC_NODE_2);
    manager.closeAdapter(record.hbaHandle);

    // The library holds one adapter, at index 0, so index 1 is the first that must be refused.
    record.adapterIndex = 1;
    EXPECT_FALSE(manager.openAdapter(record)) << "no such adapter index";
}

struct EventCase {
    const char* before;
    const char* after;
    int id;  // 0: none
    bool serviceEvent;
    const char* eventInfo;
};

// GoogleTest finds this by argument lookup and uses it to show a failing row as "online ->
// linkdown" instead of raw bytes.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.before << " -> " << c.after; }

const char* const LINK_DOWN_TEXT =
    "Fibre channel device port has changed to a state of link down. Check the FC cabling to this port.";
const char* const OFFLINE_TEXT =
    "The Fibre Channel device port has gone offline. Refer to /var/log/messages for further details.";
const char* const FAILED_TEXT =
    "The Fibre Channel device port has failed. Refer to /var/log/messages for further details.";

// The new state picks the event: linkdown or unknown gives 386, offline 385 and error 388. A
// return to online depends on the old state: 1391 after linkdown, 384 after offline or error.
// Diagnostics, loopback, bypassed and an unchanged state raise nothing. In these rows only 386 and
// 388 ask for service, and the two recovery events carry an empty text.
const EventCase EVENT_CASES[] = {
    {"online", "linkdown", 386, true, LINK_DOWN_TEXT},
    {"linkdown", "online", 1391, false, ""},
    {"online", "offline", 385, false, OFFLINE_TEXT},
    {"offline", "online", 384, false, ""},
    {"online", "error", 388, true, FAILED_TEXT},
    {"offline", "error", 388, true, FAILED_TEXT},
    {"error", "linkdown", 386, true, LINK_DOWN_TEXT},
    {"online", "unknown", 386, true, LINK_DOWN_TEXT},
    {"error", "online", 384, false, ""},
    {"online", "diagnostics", 0, false, ""},
    {"online", "loopback", 0, false, ""},
    {"online", "bypassed", 0, false, ""},
    {"online", "online", 0, false, ""},
    {"linkdown", "linkdown", 0, false, ""},
};

class FcEventRuleTest : public FcManagerTest, public ::testing::WithParamInterface<EventCase> {};

// The first build sets the state to compare with and the second finds the change. Only the second
// adapter changes; the first stays online in both, so a single event with the second adapter's
// node name shows that each adapter is judged by its own states.
TEST_P(FcEventRuleTest, StateChangeRaisesTheRulesEvent) {
    const EventCase& c = GetParam();
    useFixture(fcSampleFixture("online", c.before));
    FCResourceManager manager;
    manager.cacheBuild();
    useFixture(fcSampleFixture("online", c.after));
    manager.cacheBuild();

    std::vector<Json::Value> sent = events();
    if (c.id == 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    const Json::Value& event = sent[0];
    EXPECT_EQ(event["ID"].asInt(), c.id);
    EXPECT_EQ(event["Source"].asString(), "QRO");
    const Json::Value& data = event["VariableData"];
    EXPECT_EQ(data["Type"].asString(), "FibreChannelDevice");
    EXPECT_EQ(data["EventInfo"].asString(), c.eventInfo);
    EXPECT_EQ(data["Data"]["WWNN"].asString(), FC_NODE_3);
    // The event carries the adapter's record without its Status member, and the location inside
    // the record is repeated at the top of the event.
    EXPECT_FALSE(data["Data"].isMember("Status"));
    EXPECT_EQ(event["PhysicalLocation"].asString(), data["Data"]["Oem"]["PhysicalLocation"].asString());
    EXPECT_FALSE(qroJsonAggregator::pushInventory) << "an event asks for no push";

    // The service flag goes with the event, not into its document.
    int id = 0;
    bool serviceEvent = false;
    // Asks the rule again with the states the two builds left behind: getFCInventory holds the
    // latest build, getPreviousFCInventory the one before, and index 1 is the adapter that
    // changed.
    manager.fetchFCEventInfo(
        static_cast<QRO_RESOURCE_STATE>(manager.getFCInventory()[1].getqroFCStatus().getFCDeviceState()),
        static_cast<QRO_RESOURCE_STATE>(
            manager.getPreviousFCInventory()[1].getqroFCStatus().getFCDeviceState()),
        id, serviceEvent);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(serviceEvent, c.serviceEvent);
}

INSTANTIATE_TEST_SUITE_P(Transitions, FcEventRuleTest, ::testing::ValuesIn(EVENT_CASES));

// The two adapters differ in both adapter name and node name, so b cannot be matched with a's old
// record. Without an earlier state there is no change to report, even though b's port is down from
// the start.
TEST_F(FcManagerTest, NewOrVanishedAdaptersRaiseNothing) {
    useFixture(fcAdapter("a", FC_NODE_2, {{FC_PORT_2, "online"}}));
    FCResourceManager manager;
    manager.cacheBuild();
    useFixture(fcAdapter("b", FC_NODE_3, {{FC_PORT_3, "linkdown"}}));  // a gone, b new
    manager.cacheBuild();
    EXPECT_TRUE(events().empty());
}

TEST_F(FcManagerTest, WithoutListFileNothingIsReadyYetRunning) {
    FCResourceManager manager;
    // Query number 8 without a finished build leaves a push owed. Neither of the two builds that
    // follow can load the libraries, so the push must still be owed at the end. The list is then
    // empty with result 0, the same answer as for a host at rest.
    manager.isInventoryReady(8);
    manager.cacheBuild();
    manager.cacheBuild();
    int result = -1;
    EXPECT_TRUE(list(manager, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(manager.cacheReady.load()) << "a build that cannot load the libraries is no build";
    EXPECT_TRUE(manager.pushPending.load());
    EXPECT_TRUE(manager.isRunning()) << "no adapter counted";
    EXPECT_FALSE(manager.waitOnPortState());
}

TEST_F(FcManagerTest, VanishedAdaptersLeaveTheLastListAndNoneCountsAsBuilt) {
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    manager.cacheBuild();
    // With an empty fixture the libraries load but report no adapter. Unlike a failed load, this
    // counts as a completed build, as the second manager below shows.
    useFixture("");
    manager.isInventoryReady(8);  // already ready: no push owed
    EXPECT_FALSE(manager.pushPending.load());
    manager.cacheBuild();
    EXPECT_EQ(list(manager).size(), 2u) << "the list of the last build that had records";
    EXPECT_TRUE(manager.isRunning());

    // A new manager has no earlier list to fall back on. Its build without adapters sets
    // cacheReady but leaves the owed push standing, so no inventory push is requested for an empty
    // list.
    FCResourceManager empty;
    empty.isInventoryReady(8);
    empty.cacheBuild();
    EXPECT_TRUE(empty.cacheReady.load());
    EXPECT_TRUE(empty.pushPending.load()) << "a build without adapters does not look at it";
    EXPECT_FALSE(qroJsonAggregator::pushInventory);
}

TEST_F(FcManagerTest, OnlyTheNinthQueryOwesAPushAndTheNextBuildPaysIt) {
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    // Iterations 0 to 7 only answer "not ready". The ninth query, iteration 8, also answers that,
    // but it records the owed push that the next build with records turns into pushInventory.
    for (int iteration = 0; iteration < 8; ++iteration)
        EXPECT_FALSE(manager.isInventoryReady(iteration));
    EXPECT_FALSE(manager.pushPending.load());
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(manager.pushPending.load());
    manager.cacheBuild();
    EXPECT_TRUE(qroJsonAggregator::pushInventory);
    EXPECT_FALSE(manager.pushPending.load());
    // The flag is static and nothing else in this test clears it. Resetting it by hand shows that
    // the second build does not ask again once the debt is paid.
    qroJsonAggregator::pushInventory = false;
    manager.cacheBuild();
    EXPECT_FALSE(qroJsonAggregator::pushInventory);
    EXPECT_TRUE(manager.isInventoryReady(8));
}

TEST_F(FcManagerTest, PreviousListIsServedWhileABuildRuns) {
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    manager.cacheBuild();
    // Both the new state and the delay belong to the second build: it runs long enough for the
    // reader to catch it, and its result differs from the list served meanwhile.
    useFixture(fcSampleFixture("offline", "offline", "delay 300\n"));
    std::thread build([&] { manager.cacheBuild(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int result = 0;
    std::vector<Json::Value> seen;
    // Result 1 marks a list served while a build runs and 0 one served at rest. The loop therefore
    // polls until it has caught the build in progress, and the deadline ends it if that never
    // happens.
    while (result != 1 && std::chrono::steady_clock::now() < deadline)
        seen = list(manager, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["Status"]["State"].asString(), "Online") << "the list as the build found it";
    // While the build runs, the live inventory is empty although the served list still has two
    // records, so readers need the list and not the inventory.
    EXPECT_TRUE(manager.getFCInventory().empty());
    build.join();
    std::vector<Json::Value> after = list(manager, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after[0]["Status"]["State"].asString(), "Offline");
}

TEST_F(FcManagerTest, PortCheckReportsAChangeWithoutRecordingIt) {
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    // Before any build there is neither a loaded library nor a recorded state, and the check
    // answers "no change" rather than starting a build.
    EXPECT_FALSE(manager.waitOnPortState()) << "libraries not loaded yet";
    manager.cacheBuild();
    EXPECT_FALSE(manager.waitOnPortState());
    useFixture(fcSampleFixture("online", "offline"));
    // The check compares with the state the last build recorded. Asking twice gives the same
    // answer, and only the following build records offline and raises the one event counted at the
    // end.
    EXPECT_TRUE(manager.waitOnPortState());
    EXPECT_TRUE(manager.waitOnPortState()) << "the check records nothing; the build does";
    manager.cacheBuild();
    EXPECT_FALSE(manager.waitOnPortState());
    EXPECT_EQ(events().size(), 1u);
}

// The sample's vmhba3 adapter with one port state and further fixture lines.
std::string fcSecond(const std::vector<FcPort>& ports, const std::string& extra = "") {
    // The first adapter stays online and readable in every fixture made here, so in the tests that
    // use it record 1 and the events belong to vmhba3.
    return fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, "online"}}) +
           fcAdapter("qlnativefc-vmhba3", FC_NODE_3, ports, extra);
}

// Each case makes a different call fail on an adapter that was read well before. The port states
// in the fixture do not change, so any event or changed record could come only from mistaking a
// failed call for a new state.
TEST_F(FcManagerTest, AFailedCallKeepsTheLastKnownStateAndRaisesNothing) {
    const char* p0 = "21:00:00:24:ff:7a:1b:30";
    struct Case {
        const char* what;
        std::vector<FcPort> ports;  // vmhba3's, before and after
        const char* fail;
        const char* call;  // named in the warning
    } cases[] = {
        {"its only port", {{FC_PORT_3, "online"}}, "  fail port0\n", "HBA_GetAdapterPortAttributes of port 0"},
        {"its every port", {{p0, "linkdown"}, {FC_PORT_3, "online"}}, "  fail port0\n  fail port1\n",
         "HBA_GetAdapterPortAttributes of port 0"},
        {"its adapter attributes", {{FC_PORT_3, "online"}}, "  fail attributes\n",
         "HBA_GetAdapterAttributes"},
        {"its open", {{FC_PORT_3, "online"}}, "  fail open\n", "HBA_OpenAdapter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useFixture(fcSecond(c.ports));
        FCResourceManager manager;
        manager.cacheBuild();
        std::vector<Json::Value> before = list(manager);
        ASSERT_EQ(before.size(), 2u);

        useFixture(fcSecond(c.ports, c.fail));
        FcLogCapture log(host.root);
        manager.cacheBuild();
        // The check runs into the same failing call as the build before it. It must neither report
        // a change nor add to the single warning counted below.
        EXPECT_FALSE(manager.waitOnPortState()) << "a failed call is no change";
        EXPECT_TRUE(events().empty());
        std::vector<Json::Value> after = list(manager);
        ASSERT_EQ(after.size(), 2u);
        // Compares the whole JSON record, so the texts, location and names have to survive the
        // failed build along with the state.
        EXPECT_EQ(after[1], before[1]) << "the last known record stands";
        std::vector<std::string> warnings =
            log.matching("Adapter [qlnativefc-vmhba3]: " + std::string(c.call) + " failed");
        EXPECT_EQ(warnings.size(), 1u) << "once per adapter, call and build";

        // The calls work again with the old port states. Had the failed build stored Unknown, this
        // step would look like a change from Unknown back to the known state and could raise an
        // event.
        useFixture(fcSecond(c.ports));
        EXPECT_FALSE(manager.waitOnPortState());
        manager.cacheBuild();
        EXPECT_TRUE(events().empty()) << "nor does the recovery";
    }
}

// Every port online at the first build; then the port `change` goes link
// down. The port `fail` (-1: none) fails its attributes call from the build
// `failFrom` on. The last port that can be read gives the state.
struct FailingPortCase {
    int ports;
    int fail;
    int failFrom;
    int change;
    int id;             // the event of the second build, 0: none
    const char* state;  // vmhba3's state after it
};

void PrintTo(const FailingPortCase& c, std::ostream* out) {
    *out << c.ports << " ports, fail " << c.fail << " from build " << c.failFrom << ", change "
         << c.change;
}

// Two rows traced. {2, 1, 2, 0}: the first build takes online from port 1; in the second that port
// fails, port 0 is the last readable and is down, so 386 follows. {2, 1, 1, 1}: port 1 fails from
// the start, so its going down is never seen and port 0 keeps the adapter online. A change on port
// 0 counts only when port 1 cannot be read.
const FailingPortCase FAILING_PORT_CASES[] = {
    {1, -1, 1, 0, 386, "Linkdown"},
    {1, 0, 1, 0, 0, "Unknown"},  // never read
    {1, 0, 2, 0, 0, "Online"},   // none readable now: the last known state stands
    {2, -1, 1, 0, 0, "Online"},
    {2, -1, 1, 1, 386, "Linkdown"},
    {2, 0, 1, 0, 0, "Online"},
    {2, 0, 1, 1, 386, "Linkdown"},
    {2, 1, 1, 0, 386, "Linkdown"},
    {2, 1, 1, 1, 0, "Online"},  // port 0 was the last readable all along
    {2, 0, 2, 0, 0, "Online"},
    {2, 0, 2, 1, 386, "Linkdown"},
    {2, 1, 2, 0, 386, "Linkdown"},
    {2, 1, 2, 1, 0, "Online"},
};

class FcFailingPortTest : public FcManagerTest, public ::testing::WithParamInterface<FailingPortCase> {
protected:
    // Builds the library's contents for one build number. With fail 1 and failFrom 2, build 1 gets
    // no fail line and build 2 gets "  fail port1". The failure depends only on the build number
    // and the link state only on changed, so the two can be combined freely.
    std::string fixture(int build, bool changed) {
        const FailingPortCase& c = GetParam();
        std::vector<FcPort> ports;
        for (int p = 0; p < c.ports; ++p)
            ports.push_back({p == 0 ? "21:00:00:24:ff:7a:1b:30" : FC_PORT_3,
                             changed && p == c.change ? "linkdown" : "online"});
        std::string fail;
        if (c.fail >= 0 && build >= c.failFrom)
            fail = "  fail port" + std::to_string(c.fail) + "\n";
        return fcSecond(ports, fail);
    }
};

TEST_P(FcFailingPortTest, TheLastReadablePortGivesTheEvent) {
    const FailingPortCase& c = GetParam();
    // The first build's last readable port, whose state an event needs.
    int firstLast = c.fail == c.ports - 1 && c.failFrom == 1 ? c.ports - 2 : c.ports - 1;
    useFixture(fixture(1, false));
    FCResourceManager manager;
    manager.cacheBuild();
    ASSERT_EQ(list(manager).size(), 2u);
    // firstLast is below 0 only when a single port fails from the first build on: 1 - 2 = -1.
    // Nothing was ever read then, so the state is Unknown.
    EXPECT_EQ(list(manager)[1]["Status"]["State"].asString(), firstLast < 0 ? "Unknown" : "Online");

    useFixture(fixture(2, true));
    // The check has to use the same last-readable-port rule as the build. If the two differed, the
    // loop would either rebuild for nothing or miss a change until the next regular build.
    EXPECT_EQ(manager.waitOnPortState(), c.id != 0) << "the check sees what the build will";
    manager.cacheBuild();
    std::vector<Json::Value> records = list(manager);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["Status"]["State"].asString(), c.state);
    std::vector<Json::Value> sent = events();
    if (c.id == 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ID"].asInt(), c.id);
    EXPECT_EQ(sent[0]["VariableData"]["Data"]["WWNN"].asString(), FC_NODE_3);

    // The ports return to online while a failing port goes on failing, as the build number stays
    // 2. The recovery event therefore has to come from the port that gave the link down.
    useFixture(fixture(2, false));
    manager.cacheBuild();
    sent = events();
    ASSERT_EQ(sent.size(), 2u) << "nor does the adapter freeze after it";
    EXPECT_EQ(sent[1]["ID"].asInt(), 1391);
}

INSTANTIATE_TEST_SUITE_P(PortsFailures, FcFailingPortTest, ::testing::ValuesIn(FAILING_PORT_CASES));

// Matches records by adapter name first. With the node name alone, vmhba2's link down could be
// compared with twin's online record at each build and raise 386 again and again, or be charged to
// the wrong adapter. The port name in the event shows which adapter it is about.
TEST_F(FcManagerTest, AnAdapterIsComparedWithItsOwnRecordWhenAnotherReportsItsNodeName) {
    auto fixture = [](const char* state2) {
        return fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, state2}}) +
               fcAdapter("twin", FC_NODE_2, {{FC_PORT_3, "online"}});
    };
    useFixture(fixture("online"));
    FCResourceManager manager;
    FcLogCapture log(host.root);
    manager.cacheBuild();
    useFixture(fixture("linkdown"));
    manager.cacheBuild();
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), 1u) << "one change, one event";
    EXPECT_EQ(sent[0]["ID"].asInt(), 386);
    EXPECT_EQ(sent[0]["VariableData"]["Data"]["WWPN"].asString(), FC_PORT_2);

    // Two more builds on an unchanged host: a record matched with its twin's would show up here as
    // a further event.
    manager.cacheBuild();
    manager.cacheBuild();
    EXPECT_EQ(events().size(), 1u) << "nothing changed since";
    useFixture(fixture("online"));
    manager.cacheBuild();
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["ID"].asInt(), 1391);
    EXPECT_EQ(sent[1]["VariableData"]["Data"]["WWPN"].asString(), FC_PORT_2);
    // Five builds have met the shared node name by now, and the log may mention it only once.
    EXPECT_EQ(log.matching("Adapters [qlnativefc-vmhba2] and [twin] report the same node name " +
                           std::string(FC_NODE_2))
                  .size(),
              1u)
        << "said once";
}

TEST_F(FcManagerTest, ARenamedAdapterIsComparedByItsNodeName) {
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    manager.cacheBuild();
    // The adapter changes its name and its link state between the same two builds. No earlier
    // record has the new name, so only the node name can lead to the online state that the link
    // down is compared with.
    useFixture(fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, "online"}}) +
               fcAdapter("renamed-vmhba3", FC_NODE_3, {{FC_PORT_3, "linkdown"}}));
    manager.cacheBuild();
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), 1u) << "the renamed adapter's change";
    EXPECT_EQ(sent[0]["ID"].asInt(), 386);
    EXPECT_EQ(sent[0]["VariableData"]["Data"]["WWNN"].asString(), FC_NODE_3);
    manager.cacheBuild();
    EXPECT_EQ(events().size(), 1u) << "from then on by its new name";
    useFixture(fcAdapter("qlnativefc-vmhba2", FC_NODE_2, {{FC_PORT_2, "online"}}) +
               fcAdapter("renamed-vmhba3", FC_NODE_3, {{FC_PORT_3, "online"}}));
    manager.cacheBuild();
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["ID"].asInt(), 1391);
}

// Three builds: the first cannot read the port and stores Unknown, the second reads online, the
// third reads linkdown. The step from Unknown to online is silent because Unknown came from a
// failed call. The second build's online is a real reading, so the third step raises 386.
TEST_F(FcManagerTest, AStateNoCallGaveIsNotComparedWith) {
    useFixture(fcSecond({{FC_PORT_3, "linkdown"}}, "  fail port0\n"));
    FCResourceManager manager;
    manager.cacheBuild();
    ASSERT_EQ(list(manager).size(), 2u);
    EXPECT_EQ(list(manager)[1]["Status"]["State"].asString(), "Unknown") << "nothing earlier to keep";
    useFixture(fcSecond({{FC_PORT_3, "online"}}));
    manager.cacheBuild();
    EXPECT_TRUE(events().empty()) << "Unknown was no reading of the port";
    useFixture(fcSecond({{FC_PORT_3, "linkdown"}}));
    manager.cacheBuild();
    ASSERT_EQ(events().size(), 1u) << "a real change still raises its event";
    EXPECT_EQ(events()[0]["ID"].asInt(), 386);
}

TEST_F(FcManagerTest, ABuildReadsTheHostMapsAgainWhileAnAdapterIsMissingFromThem) {
    // These maps are static and tie node names to places on the host. Emptying them makes both
    // adapters unknown, so the build has to ask the host for its listings.
    qroUtils::fcGeoIDMap.clear();
    qroUtils::fcNameMap.clear();
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    manager.cacheBuild();  // the host's listings fail (the fixture's localcli exits 1)
    std::vector<Json::Value> records = list(manager);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["Oem"]["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");

    const std::string data = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/data/";
    // From here on the fake localcli notes the arguments of each call in a log file and prints the
    // sample listing for two commands. The first build ran against the older script, so its calls
    // are not in this log.
    host.root.write("/bin/localcli", "#!/bin/sh\necho \"$*\" >> " + host.root.path("/localcli.log") +
                                         "\ncase \"$*\" in\n"
                                         "'hardware pci list') cat " + data + "localcli_hardware_pci_list.txt ;;\n"
                                         "'storage san fc list') cat " + data + "localcli_storage_san_fc_list.txt ;;\n"
                                         "*) exit 1 ;;\nesac\n");
    qroHost::setRoot(host.root.dir());  // puts its bin first on PATH
    manager.cacheBuild();
    records = list(manager);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["Oem"]["Description"].asString(), "PCI 0000:3b:00.0 r001u05p0i02");
    EXPECT_EQ(records[0]["PartNumber"].asString(), "SB202-Q32D");
    EXPECT_NE(records[0]["Oem"]["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(records[1]["Oem"]["Description"].asString(), "PCI 0000:3b:00.1 r001u05p0i02");

    // All adapters are in the maps now, so neither the check nor a further build may run the
    // listings again. The log below has to hold just the two calls of the build before.
    manager.waitOnPortState();
    manager.cacheBuild();
    EXPECT_EQ(host.root.read("/localcli.log"), "hardware pci list\nstorage san fc list\n")
        << "once per build while incomplete, and only then";
    // Descriptions, locations and part numbers were filled in between the builds, but only a
    // changed port state raises an event.
    EXPECT_TRUE(events().empty());
}

// Separates two reasons for an adapter missing from the maps. If the listing was good and lacks
// the name, reading it again is pointless until a new name appears; if the listing failed, each
// build tries again. The number of readings goes 1, 1, 2, 2, 4, 5 through the test.
TEST_F(FcManagerTest, AGoodListingThatLacksANameIsNotRunAgainForIt) {
    qroUtils::fcGeoIDMap.clear();
    qroUtils::fcNameMap.clear();
    const std::string data = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/data/";
    // The call is logged before the script decides between success and failure, so failed readings
    // are counted as well.
    auto localcli = [&](bool good) {
        host.root.write("/bin/localcli", "#!/bin/sh\necho \"$*\" >> " + host.root.path("/localcli.log") +
                                             (good ? "\ncase \"$*\" in\n"
                                                     "'hardware pci list') cat " + data +
                                                         "localcli_hardware_pci_list.txt ;;\n"
                                                         "'storage san fc list') cat " + data +
                                                         "localcli_storage_san_fc_list.txt ;;\n"
                                                         "*) exit 1 ;;\nesac\n"
                                                   : "\nexit 1\n"));
    };
    // Each reading of the host runs "storage san fc list" once, so counting that line counts the
    // readings. Before the first call there is no log file, which counts as zero.
    auto readings = [&] {
        std::string log = host.root.exists("/localcli.log") ? host.root.read("/localcli.log") : "";
        size_t count = 0;
        for (size_t at = log.find("storage san fc list"); at != std::string::npos;
             at = log.find("storage san fc list", at + 1))
            ++count;
        return count;
    };
    localcli(true);
    qroHost::setRoot(host.root.dir());  // puts its bin first on PATH
    // Neither node name is in the sample listing, so a reading can never resolve them. They differ
    // only in when they first appear.
    const std::string stray = fcAdapter("stray", "20:00:00:24:ff:00:00:99", {{FC_PORT_3, "online"}});
    const std::string newcomer = fcAdapter("newcomer", "20:00:00:24:ff:00:00:98", {{FC_PORT_3, "online"}});
    useFixture(fcSampleFixture("online", "online") + stray);
    FCResourceManager manager;
    manager.cacheBuild();
    ASSERT_EQ(list(manager).size(), 3u);
    EXPECT_EQ(list(manager)[0]["Oem"]["Description"].asString(), "PCI 0000:3b:00.0 r001u05p0i02");
    EXPECT_EQ(readings(), 1u);
    manager.cacheBuild();
    manager.waitOnPortState();
    manager.cacheBuild();
    EXPECT_EQ(readings(), 1u) << "the listing was good and lacks the stray adapter";

    useFixture(fcSampleFixture("online", "online") + stray + newcomer);
    manager.cacheBuild();
    EXPECT_EQ(readings(), 2u) << "an adapter that no reading was asked for";
    manager.cacheBuild();
    EXPECT_EQ(readings(), 2u);

    // A third unknown adapter forces a new reading, and this one fails. A failed reading settles
    // nothing, so both builds try, taking the count from 2 to 4.
    localcli(false);
    useFixture(fcSampleFixture("online", "online") + stray + newcomer +
               fcAdapter("third", "20:00:00:24:ff:00:00:97", {{FC_PORT_3, "online"}}));
    manager.cacheBuild();
    manager.cacheBuild();
    EXPECT_EQ(readings(), 4u) << "once per build while the last reading failed";
    // The first of these builds gets a good listing and makes the fifth reading. The second makes
    // none, although three adapters are still missing from the maps.
    localcli(true);
    manager.cacheBuild();
    manager.cacheBuild();
    EXPECT_EQ(readings(), 5u) << "until one is good";
    EXPECT_TRUE(events().empty());
}

TEST_F(FcManagerTest, ABuildSavesTheHardwarePciListAgainWhileItIsMissing) {
    qroHost::setRoot(host.root.dir());  // puts its bin first on PATH; its localcli fails
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    ASSERT_EQ(os->populateHardwarePCIDetails(), -1) << "the start's listing fails";
    useFixture(fcSampleFixture("online", "online"));
    FCResourceManager manager;
    manager.cacheBuild();
    ASSERT_EQ(list(manager).size(), 2u);
    // Part number and maker both depend on the saved PCI listing. Without it the adapters still
    // get records, only with these texts missing.
    EXPECT_EQ(list(manager)[0]["PartNumber"].asString(), "");
    EXPECT_NE(list(manager)[0]["Manufacturer"].asString(), "QLogic Corp.");

    const std::string data = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/data/";
    // Only the PCI listing works now and the storage listing still fails. That is enough, because
    // the maps from node name to PCI address are already filled here.
    host.root.write("/bin/localcli", "#!/bin/sh\ncase \"$*\" in\n"
                                     "'hardware pci list') cat " + data + "localcli_hardware_pci_list.txt ;;\n"
                                     "*) exit 1 ;;\nesac\n");
    manager.cacheBuild();
    std::vector<Json::Value> records = list(manager);
    ASSERT_EQ(records.size(), 2u);
    for (const Json::Value& record : records) {
        EXPECT_EQ(record["PartNumber"].asString(), "SB202-Q32D");
        EXPECT_EQ(record["Manufacturer"].asString(), "QLogic Corp.");
    }
    EXPECT_TRUE(events().empty());
    os->UnInitialize();
}

// A start's listing that answered 0 with no function's block leaves part
// numbers and makers to the next build, which lists again.
TEST_F(FcManagerTest, ABuildListsAgainWhenTheStartsListingHeldNoFunction) {
    qroHost::setRoot(host.root.dir());  // puts its bin first on PATH
    const std::string data = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/data/";
    // Takes a shell command and makes it the fake's answer to the PCI listing, so that a case can
    // choose both the output and the exit status. Other commands fail.
    auto localcliPrints = [&](const std::string& pciList) {
        host.root.write("/bin/localcli", "#!/bin/sh\ncase \"$*\" in\n"
                                         "'hardware pci list') " + pciList + " ;;\n"
                                         "*) exit 1 ;;\nesac\n");
    };
    // Three answers that end with status 0 yet describe no PCI function: no output, 4096 zero
    // bytes, and a garbled line. The last holds a Vendor ID field but no function it could belong
    // to, so a field alone must not make the listing count as good.
    const std::pair<const char*, std::string> answers[] = {
        {"empty", "exit 0"},
        {"NUL-filled", "head -c 4096 /dev/zero"},
        {"random", "printf 'x\\001\\377 Vendor ID: 0x1077\\n\\n'"},
    };
    qroOSInterface* os = qroSystemInterfaceFactory::getSystemInterface();
    useFixture(fcSampleFixture("online", "online"));
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.first);
        localcliPrints(answer.second);
        ASSERT_EQ(os->populateHardwarePCIDetails(), -1) << "a listing without a function failed";
        FCResourceManager manager;
        manager.cacheBuild();
        ASSERT_EQ(list(manager).size(), 2u);
        EXPECT_EQ(list(manager)[0]["PartNumber"].asString(), "");

        localcliPrints("cat " + data + "localcli_hardware_pci_list.txt");
        manager.cacheBuild();
        std::vector<Json::Value> records = list(manager);
        ASSERT_EQ(records.size(), 2u);
        for (const Json::Value& record : records) {
            EXPECT_EQ(record["PartNumber"].asString(), "SB202-Q32D");
            EXPECT_EQ(record["Manufacturer"].asString(), "QLogic Corp.");
        }
        // The interface comes from the factory and outlives each manager, so it is reset before
        // the next answer is tried.
        os->UnInitialize();
    }
    EXPECT_TRUE(events().empty());
}

// The library counts one adapter, but it cannot be opened, so the inventory stays empty. That
// mismatch makes isRunning retry and finally answer false; a host that counts no adapters at all
// is reported as running.
TEST_F(FcManagerTest, IsRunningTriesThreeTimesAndWaitsAfterEachFailure) {
    useFixture(fcAdapter("closed", FC_NODE_2, {{FC_PORT_2, "online"}}, "  fail open\n"));
    FCResourceManager manager;
    manager.cacheBuild();  // one adapter counted, none listed
    // Set after the build, so that only the waits of isRunning are shortened: 3 seconds times 0.05
    // is 0.15.
    qroClock::setScale(0.05);  // each 3-second wait lasts 150 ms
    FcLogCapture log(host.root);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(manager.isRunning());
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> warnings = log.matching("_cacheBuildInProgress = 0,FCInventory.size() =0");
    ASSERT_EQ(warnings.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(warnings[i].find("retryCount = " + std::to_string(i)), std::string::npos) << warnings[i];
    // Three waits of 0.15 seconds make at least 0.45. Waiting only between the tries would give
    // 0.30 and fail. There is no upper limit, so a slow machine does not break the test.
    EXPECT_GE(waited, 3 * 0.15) << "a wait after the last failure too";
}

// A test event needs no build and no library: its data is a fixed record into which the caller's
// location is put. The source "QRO-CLI" tells it apart from a real event, which says "QRO".
TEST_F(FcManagerTest, TestEventCarriesTheCannedRecord) {
    FCResourceManager manager;
    for (int id : {385, 386, 388})
        manager.generateTestEvent(id, "0001020300000000");
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), 3u);
    const Json::Value& event = sent[0];
    EXPECT_EQ(event["ID"].asInt(), 385);
    EXPECT_EQ(event["Source"].asString(), "QRO-CLI");
    EXPECT_EQ(event["PhysicalLocation"].asString(), "0001020300000000");
    const Json::Value& data = event["VariableData"];
    // The text is the same for each id tried, not the one the event rule would give; the last
    // event, 388, is checked for that too.
    EXPECT_EQ(data["EventInfo"].asString(), "Injected Event");
    EXPECT_EQ(data["Type"].asString(), "FibreChannelDevice");
    EXPECT_EQ(data["Data"]["Model"].asString(), "TRV Fibre Channel 8Gb Dual-Port Adapter");
    EXPECT_EQ(data["Data"]["WWNN"].asString(), "21:03:5c:9d:4e:86:f2:1b");
    EXPECT_EQ(data["Data"]["Manufacturer"].asString(), "Not Available");
    EXPECT_EQ(data["Data"]["Oem"]["Description"].asString(), "");
    // The location passed in appears both at the top of the event and inside the record, just as
    // in a real event.
    EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"].asString(), "0001020300000000");
    EXPECT_EQ(sent[2]["VariableData"]["EventInfo"].asString(), "Injected Event");
    EXPECT_TRUE(list(manager).empty()) << "a test event touches no inventory";
}

} // namespace
