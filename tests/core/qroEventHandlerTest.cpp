// Events become one-line documents sent as "MPEventGen"; before the first
// inventory push only the boot and daemon events get through, and every
// delivery has ended when generateEvent returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroSyslog.h"
#include "common/qroUtils.h"
#include "core/qroEventHandler.h"
#include "core/qroJsonAggregator.h"
#include "qroFakeCommandRunner.h"
#include "qroSentDocuments.h"
#include "qroTempHostRoot.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

namespace {

// Turns events into JSON text, sends them to an in-process RMC and compares both ends. A test
// builds a qroEvent, then either inspects the text from createEventJsonString or calls
// generateEvent or sendEventToRMC and reads back what the RMC recorded. Whether an event passes
// depends on the process-wide flag firstInventoryPushComplete, which the fixture clears before and
// after each test. The command below is the key under which the fake runner finds its canned
// version reply, so it must match the command the event code runs.
const char* const VERSION_COMMAND = "localcli system version get | grep -i Version:";

class EventHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Waits shrink to a thousandth, so one second becomes 1 ms.
        qroClock::setScale(0.001);
        runner.on(VERSION_COMMAND, "   Version: 7.0.3\n");
        // The flag is static and outlives a test; a true left behind would let late events
        // through.
        qroJsonAggregator::firstInventoryPushComplete.store(false);
    }
    void TearDown() override {
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        // A test's sink writes into a vector on that test's stack, so it must be gone before
        // anything logs again.
        qroSyslog::setSink(nullptr);
    }

    std::vector<std::string> sentEvents() const { return sentPayloads(rmc, "MPEventGen"); }
    static Json::Value parse(const std::string& text) { return parseDocument(text); }

    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
};

TEST_F(EventHandlerTest, StartEventDocumentHoldsExactlyTheHostKeysInOrder) {
    // The location is a placeholder and no data is passed, so neither gets a key; "QRO" and "PN-1"
    // do not get one either.
    qroEvent event(434, "NotApplicable", "QRO", false, "2026-01-02 03:04:05", "PN-1", "qroExecutive");
    std::string text = qroEventHandler::createEventJsonString(event);

    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Looks for a blank after a key's colon. The quote in the pattern keeps values such as the
    // time out of the match.
    EXPECT_EQ(text.find("\": "), std::string::npos) << "no blanks between tokens";
    EXPECT_EQ(text.find(", "), std::string::npos) << "no blanks between tokens";
    Json::Value doc = parse(text);
    std::string address = qroUtils::getPrimaryIPAddress();
    // The parsed object returns its keys sorted by name, whatever their order in the text. This
    // list is sorted too, so it serves both the exact key check and the order check on the raw
    // text.
    std::vector<std::string> keys = {"EventTime", "HostName", "ID", "IPv4Addresses",
                                     "OSType", "OSVersion", "Source"};
    // Without a primary address the key is expected to be missing; index 3 is IPv4Addresses.
    if (address.empty())
        keys.erase(keys.begin() + 3);
    EXPECT_EQ(doc.getMemberNames(), keys);
    size_t last = 0;
    for (const std::string& key : keys) {
        // The closing quote and colon make this match a key and not a value. Each search starts at
        // the front, so a key that moved ahead of its predecessor gives a smaller position and
        // fails the comparison with last.
        size_t at = text.find("\"" + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, last) << key << " out of order";
        last = at;
    }
    EXPECT_EQ(doc["ID"].asInt(), 434);
    EXPECT_EQ(doc["EventTime"].asString(), "2026-01-02 03:04:05");
    EXPECT_EQ(doc["Source"].asString(), "qroExecutive");
    EXPECT_EQ(doc["OSType"].asInt(), 104);
    EXPECT_EQ(doc["OSVersion"].asString(), "7.0.3");
    EXPECT_EQ(doc["HostName"].asString(), qroUtils::readHostName());
    if (!address.empty()) {
        EXPECT_EQ(doc["IPv4Addresses"][0]["Address"].asString(), address);
    }
}

// One location string, which is both the input and, where written is true, the expected value.
struct LocationCase {
    const char* phyLoc;
    bool written;
};

// Shown in test names instead of the record's bytes.
void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.phyLoc; }

class EventLocationTest : public EventHandlerTest,
                          public ::testing::WithParamInterface<LocationCase> {};

TEST_P(EventLocationTest, PlaceholderLocationsAreLeftOut) {
    qroEvent event(356, GetParam().phyLoc, "QRO", false, "t", "", "s");
    Json::Value doc = parse(qroEventHandler::createEventJsonString(event));
    EXPECT_EQ(doc.isMember("PhysicalLocation"), GetParam().written);
    if (GetParam().written) {
        EXPECT_EQ(doc["PhysicalLocation"].asString(), GetParam().phyLoc);
    }
}

// The match is exact: "Not Applicable" is left out while "not applicable" is written, and sixteen
// F characters count as an ordinary location.
INSTANTIATE_TEST_SUITE_P(Locations, EventLocationTest,
                         ::testing::Values(LocationCase{"", false},
                                           LocationCase{"NotAvailable", false},
                                           LocationCase{"Not Available", false},
                                           LocationCase{"NotApplicable", false},
                                           LocationCase{"Not Applicable", false},
                                           LocationCase{"not applicable", true},
                                           LocationCase{"FFFFFFFFFFFFFFFF", true},
                                           LocationCase{"0001020300000000", true}));

TEST_F(EventHandlerTest, VariableDataIsWrittenUnlessNull) {
    // This constructor takes no data, which leaves the value null and the key out.
    qroEvent none(356, "FFFFFFFFFFFFFFFF", "QRO", false, "t", "", "s");
    EXPECT_FALSE(parse(qroEventHandler::createEventJsonString(none)).isMember("VariableData"));

    // An empty object is not null, so it must appear as {}. This constructor takes no location
    // either, hence the missing PhysicalLocation below.
    qroEvent empty(356, "QRO", false, "t", Json::Value(Json::objectValue), "s");
    std::string text = qroEventHandler::createEventJsonString(empty);
    EXPECT_NE(text.find("\"VariableData\":{}"), std::string::npos) << text;
    EXPECT_FALSE(parse(text).isMember("PhysicalLocation"));

    Json::Value data;
    // Assigning a member turns the null value into an object, and the nested Data object comes
    // into being the same way. The comparison below covers the whole tree.
    data["Type"] = "Drive";
    data["Data"]["State"] = "Failed";
    qroEvent full(356, "0001020300000000", "QRO", true, "t", "PN", data, "s");
    EXPECT_EQ(parse(qroEventHandler::createEventJsonString(full))["VariableData"], data);
}

struct FilterCase {
    int eventID;
    // True if the event is delivered while firstInventoryPushComplete is still false.
    bool passesEarly;
};

// Shown in test names instead of the record's bytes.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.eventID; }

class EventFilterTest : public EventHandlerTest,
                        public ::testing::WithParamInterface<FilterCase> {};

// Raises the same event twice, before and after the flag is set, and counts what the RMC holds in
// total.
TEST_P(EventFilterTest, OnlyEarlyEventsPassBeforeTheFirstPush) {
    std::vector<std::string> logged;
    qroSyslog::setSink([&](int, const std::string& text) { logged.push_back(text); });
    // At INFO a log line about a dropped event would reach the sink; a stricter level could hide
    // it.
    CPlusPlusLogging::Logger::getInstance()->updateLogLevel(CPlusPlusLogging::LOG_LEVEL_INFO);
    const int id = GetParam().eventID;

    // Delivery is synchronous: the RMC has the event when the call returns.
    qroEventHandler().generateEvent(qroEvent(id, "FFFFFFFFFFFFFFFF", "QRO", false, "t", "", "s"));
    std::vector<std::string> sent = sentEvents();
    // Asserted, not just expected, because sent[0] is read next.
    ASSERT_EQ(sent.size(), GetParam().passesEarly ? 1u : 0u);
    if (GetParam().passesEarly) {
        EXPECT_EQ(parse(sent[0])["ID"].asInt(), id);
    } else {
        // The message is built only when the check fails, and then logged[0] exists.
        EXPECT_TRUE(logged.empty()) << "a dropped event leaves no log line: " << logged[0];
    }

    qroJsonAggregator::firstInventoryPushComplete.store(true);
    qroEventHandler().generateEvent(qroEvent(id, "FFFFFFFFFFFFFFFF", "QRO", false, "t", "", "s"));
    sent = sentEvents();
    // The RMC keeps the first delivery, so an early event now counts two. A late one counts one,
    // which shows that the dropped event was not queued for later.
    ASSERT_EQ(sent.size(), GetParam().passesEarly ? 2u : 1u);
    EXPECT_EQ(parse(sent.back())["ID"].asInt(), id);
    // The logger is shared by the process, so INFO must not stay on for later tests.
    CPlusPlusLogging::Logger::getInstance()->updateLogLevel(CPlusPlusLogging::LOG_LEVEL_WARNING);
}

// 1443 and 1444 mark an edge: the first passes early, its neighbour does not.
INSTANTIATE_TEST_SUITE_P(
    EventIds, EventFilterTest,
    ::testing::Values(FilterCase{356, true}, FilterCase{359, true}, FilterCase{360, true},
                      FilterCase{434, true}, FilterCase{435, true}, FilterCase{1337, true},
                      FilterCase{1338, true}, FilterCase{1441, true}, FilterCase{1443, true},
                      FilterCase{397, false}, FilterCase{708, false}, FilterCase{1444, false},
                      FilterCase{0, false}));

TEST_F(EventHandlerTest, SendReportsTheRmcAnswer) {
    EXPECT_EQ(qroEventHandler::sendEventToRMC("{\"ID\":1}"), 0);
    // Replies are keyed by request number. The first short document took request 1, so this
    // refuses the second send, which returns 1 and leaves no recorded payload.
    rmc.model.control.statusAt[2] = 5;  // command not supported
    EXPECT_EQ(qroEventHandler::sendEventToRMC("{\"ID\":2}"), 1);
    EXPECT_EQ(sentEvents(), std::vector<std::string>{"{\"ID\":1}"});
}

TEST_F(EventHandlerTest, ConcurrentEventsReachTheRmcWhole) {
    // None of the IDs 1000 to 1053 used here passes early, so without the flag nothing would be
    // sent.
    qroJsonAggregator::firstInventoryPushComplete.store(true);
    const int threads = 6, perThread = 4;
    Json::Value data;
    data["Data"]["Description"] = std::string(300, 'x');  // several packets each
    std::vector<std::thread> raisers;
    for (int t = 0; t < threads; ++t)
        raisers.emplace_back([&, t] {
            for (int n = 0; n < perThread; ++n)
                qroEventHandler().generateEvent(
                    qroEvent(1000 + t * 10 + n, "FFFFFFFFFFFFFFFF", "QRO", false, "t", "", data, "s"));
        });
    // Delivery ends inside generateEvent, so after the joins all 24 events have arrived.
    for (std::thread& raiser : raisers)
        raiser.join();

    EXPECT_TRUE(rmc.lines("ERROR").empty()) << rmc.lines("ERROR")[0];
    std::vector<std::string> sent = sentEvents();
    ASSERT_EQ(sent.size(), static_cast<size_t>(threads * perThread));
    std::vector<int> ids;
    for (const std::string& text : sent)
        ids.push_back(parse(text)["ID"].asInt());
    // Threads finish in no fixed order, so only the sorted IDs can be compared. Index 4, for
    // example, is t = 1, n = 0 and must be 1010.
    std::sort(ids.begin(), ids.end());
    for (int t = 0, i = 0; t < threads; ++t)
        for (int n = 0; n < perThread; ++n, ++i)
            EXPECT_EQ(ids[i], 1000 + t * 10 + n);
}

} // namespace
