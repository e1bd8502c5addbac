// The aggregator asks the enabled managers up to nine times whether their
// inventory is ready, pushes "HostDataCollection" as "WriteInventory" after
// the ninth query whatever the answers, and then pushes on request; push
// requests before the first push only mark a push as wanted.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroSyslog.h"
#include "core/qroEventHandler.h"
#include "core/qroFactory.h"
#include "core/qroJsonAggregator.h"
#include "qroFakeCommandRunner.h"
#include "qroSentDocuments.h"
#include "qroFakeResourceManager.h"
#include "qroTempHostRoot.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"
#include "qroWait.h"

namespace {

// Runs the singleton aggregator against five fake managers and an in-process RMC, then reads back
// the documents the RMC received. Some tests call the readiness check or createInventoryJsonString
// on their own thread. Others call sendInventory(false) to start the aggregator's thread, ask for
// pushes with sendInventory(true) and poll for the result. The fixture swaps the fakes into the
// factory and resets the static flags, which outlive each test; the thread has to stop before the
// fakes are taken out again.
const int KINDS = 5;

// The Id is the mark by which a test recognises a record in the sent document.
Json::Value record(const std::string& id) {
    Json::Value r;
    r["Id"] = id;
    return r;
}

class AggregatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(0.001);
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        configure("[\"All\"]");
        for (int kind = 0; kind < KINDS; ++kind) {
            fakes.push_back(std::make_unique<qroFakeResourceManager>(std::to_string(kind)));
            // The replaced manager is kept so that TearDown can put it back.
            previous.push_back(qroFactory::replaceInstance(kind, fakes.back().get()));
        }
        // These flags belong to the process. A firstInventoryPushComplete left at true, for
        // example, would make an early sendInventory(true) push instead of only marking the wish.
        qroJsonAggregator::stopAggr = false;
        qroJsonAggregator::pushInventory = true;
        qroJsonAggregator::firstInventoryPushComplete.store(false);
    }
    void TearDown() override {
        // Comes first because a running aggregator thread may still be asking the fakes, which are
        // freed with the fixture. Tests that never started the thread pass through here as well.
        aggregator->stopqroJsonAggregator();
        for (int kind = 0; kind < KINDS; ++kind)
            qroFactory::replaceInstance(kind, previous[kind]);
        qroJsonAggregator::stopAggr = false;
        qroJsonAggregator::pushInventory = true;
        qroJsonAggregator::firstInventoryPushComplete.store(false);
    }

    // At the fixture's scale the defaults are 10 ms between queries and 86.4 s between pushes
    // (1440 minutes), which keeps periodic pushes out of tests that count them.
    void configure(const std::string& enable, int queryInterval = 10, int pushMinutes = 1440) {
        root.write("/opt/diruze/vital/qro.conf",
                   "{\"EnableResources\": " + enable +
                       ", \"InventoryQueryIntervalInSeconds\": " + std::to_string(queryInterval) +
                       ", \"PushInventoryFrequencyInMinutes\": " + std::to_string(pushMinutes) + "}");
        // The settings object is shared and has to read the file again before the new values
        // count.
        qroConfig::getInstance()->initConfigSettings();
    }

    std::vector<std::string> pushes() const { return sentPayloads(rmc, "WriteInventory"); }
    static Json::Value parse(const std::string& text) { return parseDocument(text); }

    // Polls once a millisecond and gives up after qroPatience, so a push that never comes fails
    // the test instead of hanging it.
    static bool waitFor(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + qroPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // What one push logs with a logger to the system log at "Info", debug
    // lines on or off.
    std::string loggedPush(bool debug) {
        // A separate file, so the fixture's own configuration stays as it is.
        root.write("/etc/log-qro.conf",
                   std::string("{\"QROLogLocation\": \"syslog\", \"DebugLogLocation\": \"syslog\", "
                               "\"LoggingLevel\": \"Info\", \"EnableDebugLog\": ") +
                       (debug ? "true" : "false") + "}");
        qroConfig config(root.path("/etc/log-qro.conf"));
        CPlusPlusLogging::Logger logger(config);
        CPlusPlusLogging::Logger* saved = CPlusPlusLogging::Logger::m_Instance;
        // The local logger stands in for the process's logger only during the push. It dies when
        // this function returns, so the pointer must be restored before that.
        CPlusPlusLogging::Logger::m_Instance = &logger;
        std::string logged;
        // Collects the lines in a local string, so the sink has to be removed before the function
        // returns.
        qroSyslog::setSink([&logged](int, const std::string& text) { logged += text + "\n"; });

        aggregator->createInventoryJsonString();

        qroSyslog::setSink(nullptr);
        CPlusPlusLogging::Logger::m_Instance = saved;
        return logged;
    }

    bool checkReadiness() {
        // The check runs with cmutex held, the same mutex under which a test reads pushInventory
        // while the thread runs.
        pthread_mutex_lock(&qroJsonAggregator::cmutex);
        bool ready = aggregator->checkIfInventoryReady();
        pthread_mutex_unlock(&qroJsonAggregator::cmutex);
        return ready;
    }

    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
    qroJsonAggregator* aggregator = qroJsonAggregator::getInstance();
    // Owns the fakes; the factory holds plain pointers to them between SetUp and TearDown.
    std::vector<std::unique_ptr<qroFakeResourceManager>> fakes;
    std::vector<qroResourceManager*> previous;
};

TEST_F(AggregatorTest, ReadinessStopsAtTheFirstQueryWhereAllAreReady) {
    // Kind 2 turns ready at query 3, so rounds 0, 1 and 2 fail and the fourth succeeds. The other
    // managers are asked in each round too, although they were ready at query 0.
    fakes[2]->readyFrom(3);
    EXPECT_TRUE(checkReadiness());
    for (int kind = 0; kind < KINDS; ++kind)
        EXPECT_EQ(fakes[kind]->queries(), (std::vector<int>{0, 1, 2, 3})) << "kind " << kind;
}

TEST_F(AggregatorTest, ReadinessGivesUpAfterNineQueriesAndTheLateManagerPushesItself) {
    // Never ready, so the check uses up queries 0 to 8 and still answers true: one late manager
    // must not block the first push.
    fakes[3]->readyFrom(-1);
    EXPECT_TRUE(checkReadiness());
    EXPECT_EQ(fakes[3]->queries(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The mark makes the late manager ask for a push itself when its cache is built; a manager
    // that was ready in time does not carry it.
    EXPECT_TRUE(fakes[3]->pushPending.load());
    EXPECT_FALSE(fakes[0]->pushPending.load());
}

TEST_F(AggregatorTest, DisabledKindsAreNotAsked) {
    configure("[\"HostOSInfo\", \"NVMeControllers\"]");
    EXPECT_TRUE(checkReadiness());
    // The enabled kinds 1 and 4 are ready at query 0 and so are asked once; the others must not be
    // asked at all.
    for (int kind = 0; kind < KINDS; ++kind)
        EXPECT_EQ(fakes[kind]->queries().size(), kind == 1 || kind == 4 ? 1u : 0u) << kind;
}

TEST_F(AggregatorTest, DocumentCollectsEveryEnabledKindUnderItsKeys) {
    fakes[0]->setRecords(0, {record("fc0"), record("fc1")});
    // Oem is a single object and not a list, so of two host records the last one, host-b, is
    // expected.
    fakes[1]->setRecords(0, {record("host-a"), record("host-b")});
    fakes[2]->setRecords(1, {record("ctl")});
    fakes[2]->setRecords(2, {record("drive")});
    fakes[2]->setRecords(3, {record("volume")});
    fakes[2]->setRecords(4, {record("enclosure")});
    fakes[3]->setRecords(0, {record("nic")});
    fakes[4]->setRecords(1, {record("nvme-ctl")});
    fakes[4]->setRecords(2, {record("nvme-drive")});
    // The NVMe manager is asked for types 1 and 2 only, so this record must not turn up among the
    // volumes.
    fakes[4]->setRecords(3, {record("not-asked")});

    aggregator->createInventoryJsonString();

    std::vector<std::string> sent = pushes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find('\n'), std::string::npos);
    // The 22 characters are the opening brace, the quoted 18-letter key and the colon, with no
    // blank between them.
    EXPECT_EQ(sent[0].compare(0, 22, "{\"HostDataCollection\":"), 0);
    Json::Value doc = parse(sent[0]);
    ASSERT_EQ(doc.getMemberNames(), std::vector<std::string>{"HostDataCollection"});
    const Json::Value& body = doc["HostDataCollection"];
    EXPECT_EQ(body.getMemberNames(),
              (std::vector<std::string>{"Drives", "EthernetDevices", "FibreChannelDevices", "Oem",
                                        "StorageControllers", "StorageEnclosures", "Volumes"}));
    // Gives the Ids under a key in document order. A missing key reads as null and yields an empty
    // list.
    auto ids = [&](const char* key) {
        std::vector<std::string> out;
        for (const Json::Value& r : body[key])
            out.push_back(r["Id"].asString());
        return out;
    };
    EXPECT_EQ(ids("FibreChannelDevices"), (std::vector<std::string>{"fc0", "fc1"}));
    EXPECT_EQ(body["Oem"]["Id"].asString(), "host-b");
    // Storage and NVMe records share this list and Drives, with the storage manager's records
    // first.
    EXPECT_EQ(ids("StorageControllers"), (std::vector<std::string>{"ctl", "nvme-ctl"}));
    EXPECT_EQ(ids("Drives"), (std::vector<std::string>{"drive", "nvme-drive"}));
    EXPECT_EQ(ids("Volumes"), std::vector<std::string>{"volume"});
    EXPECT_EQ(ids("StorageEnclosures"), std::vector<std::string>{"enclosure"});
    EXPECT_EQ(ids("EthernetDevices"), std::vector<std::string>{"nic"});
    EXPECT_EQ(fakes[2]->typesAsked(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(fakes[4]->typesAsked(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(aggregator->isInventorySent());
}

// The RMC gets, byte for byte, what the JSON library writes for the tree of
// the gathered records, across many packets, whether or not debug logging
// writes the document out as well.
TEST_F(AggregatorTest, SentDocumentIsWhatTheLibraryWritesForTheGatheredTree) {
    std::vector<Json::Value> drives;
    for (int i = 0; i < 40; ++i) {
        Json::Value r = record("drive-" + std::to_string(i));
        // Non-ASCII letters, quotes and a tab have to come through the writer's escaping
        // unchanged, and the growing tail gives each drive a different length.
        r["Model"] = "Ünïcödé \"quoted\" tab\t" + std::string(i, 'x');
        r["Status"]["Health"] = i % 2 ? "OK" : "Warning";
        drives.push_back(r);
    }
    fakes[0]->setRecords(0, {record("fc0")});
    fakes[1]->setRecords(0, {record("host-a"), record("host-b")});
    fakes[2]->setRecords(2, drives);
    fakes[4]->setRecords(2, {record("nvme-drive")});

    Json::Value body;
    // Builds the expected tree by hand from the same records. The order of adding keys does not
    // matter, as the object sorts them, but the order inside Drives does.
    body["FibreChannelDevices"].append(record("fc0"));
    body["Oem"] = record("host-b");
    for (const Json::Value& r : drives)
        body["Drives"].append(r);
    body["Drives"].append(record("nvme-drive"));
    Json::Value wrapper;
    wrapper["HostDataCollection"] = body;
    const std::string expected = qroJsonAggregator::writeSingleLine(wrapper);
    // Guards the test itself: a short document would not exercise a transfer over many packets.
    ASSERT_GT(expected.size(), 3000u);

    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        // A new RMC for each round receives that round's push, so the count below starts from
        // zero.
        qroFakeRmc fresh;
        loggedPush(debug);
        std::vector<std::string> sent = sentPayloads(fresh, "WriteInventory");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], expected);
    }
}

TEST_F(AggregatorTest, KindsWithoutRecordsAddNoKey) {
    configure("[\"HostOSInfo\", \"EthernetDevices\"]");
    fakes[1]->setRecords(0, {record("host")});
    // Covers the opposite case: this kind has records but is disabled, while the enabled Ethernet
    // manager has none. Neither may add a key.
    fakes[0]->setRecords(0, {record("fc-disabled")});
    aggregator->createInventoryJsonString();
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_EQ(parse(pushes()[0])["HostDataCollection"].getMemberNames(),
              std::vector<std::string>{"Oem"});
}

TEST_F(AggregatorTest, EmptyBodyIsNotSentButCountsAsTheFirstPush) {
    // With no kind enabled the body stays empty and nothing goes out. The flag must be set all the
    // same, or late events and push requests would be held back for good.
    configure("[]");
    aggregator->createInventoryJsonString();
    EXPECT_TRUE(pushes().empty());
    EXPECT_TRUE(aggregator->isInventorySent());
}

TEST_F(AggregatorTest, FailedFirstPushStillCounts) {
    fakes[1]->setRecords(0, {record("host")});
    // Refuses the first request, so the RMC records no document, yet the push still counts as
    // done.
    rmc.model.control.statusAt[1] = 5;
    aggregator->createInventoryJsonString();
    EXPECT_TRUE(pushes().empty());
    EXPECT_TRUE(aggregator->isInventorySent());
}

TEST_F(AggregatorTest, RequestsBeforeTheFirstPushOnlyMarkAPushAsWanted) {
    // SetUp leaves the flag at true, so it is cleared here to show that the request sets it.
    qroJsonAggregator::pushInventory = false;
    aggregator->sendInventory(true);
    EXPECT_TRUE(qroJsonAggregator::pushInventory);
    EXPECT_FALSE(aggregator->isInventorySent());
    EXPECT_TRUE(pushes().empty());
}

TEST_F(AggregatorTest, FirstPushFollowsReadinessThenRequestsArePushed) {
    fakes[1]->setRecords(0, {record("host")});
    fakes[2]->readyFrom(-1);  // never ready: all nine queries
    aggregator->sendInventory(true);  // dropped, does not cut readiness short
    aggregator->sendInventory(false);

    // Waits for the document itself, as the push runs on the aggregator's thread.
    ASSERT_TRUE(waitFor([&] { return pushes().size() == 1; }));
    EXPECT_EQ(fakes[2]->queries().size(), 9u);
    // A separate wait, because the RMC can have the document a moment before the flag is set.
    ASSERT_TRUE(waitFor([&] { return aggregator->isInventorySent(); }));

    // The late manager's first build asks for its push, the one after does not.
    fakes[2]->setRecords(1, {record("ctl")});
    // Uses up the pushPending mark left by the nine failed queries, which leads to the second
    // push.
    fakes[2]->cacheBuild();
    EXPECT_FALSE(fakes[2]->pushPending.load());
    ASSERT_TRUE(waitFor([&] { return pushes().size() == 2; }));
    EXPECT_EQ(parse(pushes()[1])["HostDataCollection"]["StorageControllers"][0]["Id"], "ctl");
    fakes[2]->cacheBuild();
    // The second build finds no mark and must not ask. The pause gives a wrong third push time to
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushes().size(), 2u);
}

TEST_F(AggregatorTest, TwoRequestsDuringOnePushLeadToOneMore) {
    fakes[1]->setRecords(0, {record("host")});
    aggregator->sendInventory(false);
    ASSERT_TRUE(waitFor([&] { return aggregator->isInventorySent(); }));
    ASSERT_TRUE(waitFor([&] { return pushes().size() == 1; }));

    // Hold the aggregator's next push inside the RMC link while two requests come.
    std::unique_lock<std::mutex> link(ipmi::IPMIUtils::mlock);
    // Starts the second push, which then stalls on the link lock held by this test.
    aggregator->sendInventory(true);
    // A cleared pushInventory shows that the thread has taken the request. Without this wait the
    // next two requests could merge with it, and only two pushes would follow in all.
    ASSERT_TRUE(waitFor([&] {
        pthread_mutex_lock(&qroJsonAggregator::cmutex);
        bool taken = !qroJsonAggregator::pushInventory;
        pthread_mutex_unlock(&qroJsonAggregator::cmutex);
        return taken;
    }));
    // Both requests set the same flag, so they amount to one push. The total is three: the first,
    // the held one and one more.
    aggregator->sendInventory(true);
    aggregator->sendInventory(true);
    link.unlock();

    ASSERT_TRUE(waitFor([&] { return pushes().size() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushes().size(), 3u);
}

// With nothing asking, the inventory goes again once every push interval
// (one minute: 120 ms at this scale), each time the whole document.
TEST_F(AggregatorTest, InventoryIsPushedAgainEveryPushInterval) {
    qroClock::setScale(0.002);
    // One minute is 60 s, times 0.002 gives 120 ms; the query interval of 10 s becomes 20 ms.
    configure("[\"All\"]", 10, 1);
    fakes[1]->setRecords(0, {record("host")});
    aggregator->sendInventory(false);
    ASSERT_TRUE(waitFor([&] { return pushes().size() == 1; }));
    auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return pushes().size() == 4; }));
    auto elapsed = std::chrono::steady_clock::now() - first;
    // Three intervals make 360 ms. The 30 ms of slack allow for the first push being noticed late,
    // since the clock starts only when polling sees it.
    EXPECT_GE(elapsed, std::chrono::milliseconds(3 * 120 - 30)) << "pushed before the interval was over";
    for (const std::string& push : pushes())
        EXPECT_EQ(parse(push)["HostDataCollection"]["Oem"]["Id"].asString(), "host") << push;
    aggregator->stopqroJsonAggregator();
    size_t atStop = pushes().size();
    // Two and a half intervals, long enough for a periodic push to show if the thread were still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pushes().size(), atStop) << "pushes after the stop";
}

TEST_F(AggregatorTest, StopDuringReadinessEndsWithoutAPush) {
    configure("[\"All\"]", 100000);  // 100 s scaled: far longer than the test
    // There is something to send, so the missing push comes from the stop and not from an empty
    // body.
    fakes[1]->setRecords(0, {record("host")});
    aggregator->sendInventory(false);
    auto started = std::chrono::steady_clock::now();
    aggregator->stopqroJsonAggregator();
    // The bound separates a thread that was woken by the stop from one that slept out its
    // interval.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(pushes().empty());
    EXPECT_FALSE(aggregator->isInventorySent());
}

TEST_F(AggregatorTest, ConcurrentEventsAndPushesDoNotInterleave) {
    Json::Value big;
    big["Blob"] = std::string(500, 'y');
    fakes[1]->setRecords(0, {big});
    aggregator->sendInventory(false);
    // The event IDs start at 2000 and do not pass early, so the workers may begin only after the
    // first push.
    ASSERT_TRUE(waitFor([&] { return aggregator->isInventorySent(); }));

    const int threads = 4, rounds = 5;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int n = 0; n < rounds; ++n) {
                // Requests made while another is still waiting merge with it, so the number of
                // pushes is not fixed, whereas each event is delivered on its own.
                aggregator->sendInventory(true);
                qroEventHandler().generateEvent(
                    qroEvent(2000 + t * 10 + n, "QRO", false, "t", big, "s"));
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    // Ends the thread before the results are read, so no push is still under way.
    aggregator->stopqroJsonAggregator();

    EXPECT_TRUE(rmc.lines("ERROR").empty()) << rmc.lines("ERROR")[0];
    // Four threads of five rounds give exactly 20 events.
    EXPECT_EQ(rmc.lines("CMD MPEventGen ").size(), static_cast<size_t>(threads * rounds));
    // The first push and at least one for the workers' requests; how many more depends on timing.
    ASSERT_GE(pushes().size(), 2u);
    // Each document must parse and hold the 500-character record intact, which packets of an event
    // mixed into it would spoil.
    for (const std::string& text : pushes())
        EXPECT_EQ(parse(text)["HostDataCollection"]["Oem"], big);
}

} // namespace

namespace {

// The document is logged only where debug logging asks for it; the banner
// line before it always is.
TEST_F(AggregatorTest, DocumentTextIsLoggedOnlyAtDebugLevel) {
    fakes[1]->setRecords(0, {record("host-logged-or-not")});
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        const std::string logged = loggedPush(debug);
        EXPECT_NE(logged.find("*************printing final Json String*******"), std::string::npos)
            << logged;
        // Checks both directions at once: the record's Id must appear with debug on and must be
        // absent with debug off.
        EXPECT_EQ(logged.find("host-logged-or-not") != std::string::npos, debug) << logged;
    }
    // Both rounds push to the fixture's RMC, so the document is sent whether or not it is logged.
    EXPECT_EQ(pushes().size(), 2u);
}

} // namespace
