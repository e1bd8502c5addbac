// Event registration and the callback over the storage-library stand-in:
// the registration input, refused registrations and their lines, the
// unregistration waiting for a running callback, a new registration after
// an unregistration delivering again, and the decoding of event records.

#include "qroStoreLibTestSupport.h"

#include "storage/megaraid/qroSASLSIEvent.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

namespace sl = qroStoreLib;

std::mutex seenLock;
std::vector<QRO_SAS_EVENT_DETAIL> seen;
std::atomic<bool> holdHandler{false};
std::atomic<bool> inHandler{false};

// The order inside matters. inHandler goes up before the wait, so a test that sees it knows a
// callback is under way. The wait comes before seenLock is taken, so seenCount() still works while
// the handler is parked. The event is stored by value, which lets a test read it after the
// callback has returned.
void recordEvent(QRO_SAS_EVENT_DETAIL* event) {
    inHandler = true;
    while (holdHandler)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(seenLock);
    seen.push_back(*event);
    inHandler = false;
}

class SASLSIEvent : public qroStoreLibTest {
protected:
    // The seen list is global to the program and outlives a fixture, so what an earlier test
    // recorded is dropped here.
    void SetUp() override {
        qroStoreLibTest::SetUp();
        std::lock_guard<std::mutex> guard(seenLock);
        seen.clear();
    }
    void TearDown() override {
        holdHandler = false;
        events->UnregisterForAEN();
        qroStoreLibTest::TearDown();
    }

    size_t seenCount() {
        std::lock_guard<std::mutex> guard(seenLock);
        return seen.size();
    }
    // Waits until the stand-in has delivered n events in all.
    bool waitDelivered(unsigned n) {
        // Here n is a running total, not a number of further events, so callers add to a count
        // they read earlier. The loop gives up after 2000 sleeps of 1 ms, about two seconds or a
        // little more. The count is read once more for the result, so a delivery during the last
        // sleep still counts.
        for (int i = 0; i < 2000 && control->delivered() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return control->delivered() >= n;
    }
    // Raises one event and returns what the handler saw (a default record
    // and false when it saw nothing).
    bool raise(const Json::Value& event, QRO_SAS_EVENT_DETAIL* out = nullptr) {
        // Both counts are taken before the event is raised; read later, they could already include
        // it. Delivery is awaited even for an event that should be dropped, because only then does
        // an unchanged seen list mean that the callback ignored it. When the result is false, out
        // keeps what it held before, so a caller that reuses one record must check the result
        // first.
        const size_t before = seenCount();
        const unsigned delivered = control->delivered();
        EXPECT_EQ(control->raise(qroJsonText(event).c_str()), 0);
        EXPECT_TRUE(waitDelivered(delivered + 1));
        std::lock_guard<std::mutex> guard(seenLock);
        if (seen.size() == before)
            return false;
        if (out)
            *out = seen.back();
        return true;
    }
    // Picks the recorded commands of one kind and keeps their order, so back() is the latest. It
    // sees what was recorded since the last control->clear(), so a test that counts commands must
    // mind where it clears.
    std::vector<slCommand> named(uint8_t type, uint8_t command) {
        std::vector<slCommand> found;
        for (const slCommand& c : commands())
            if (c.type() == type && c.command() == command)
                found.push_back(c);
        return found;
    }

    // One instance serves the whole program, so a registration left by one test would still be in
    // force in the next; TearDown undoes it for that reason.
    qroSASLSIEvent* events = qroSASLSIEvent::getInstance();
};

// Builds an event for controller 0; a test that wants another one overwrites "ctrl". The
// description carries the code in decimal, so code 0x72 gives "desc 114". The class may be
// negative.
Json::Value event(int code, int locale, int cls, int argType = 0) {
    Json::Value e;
    e["ctrl"] = 0;
    e["code"] = code;
    e["locale"] = locale;
    e["class"] = cls;
    e["argType"] = argType;
    e["description"] = "desc " + std::to_string(code);
    return e;
}
// Places one value in the event's argument bytes: offset and width count bytes, so (2, 1, 252)
// puts 252 into the single byte at offset 2. The first call turns the absent "args" member into an
// array.
void arg(Json::Value& e, int offset, int width, long long value) {
    Json::Value a;
    a["offset"] = offset;
    a["width"] = width;
    a["value"] = static_cast<Json::Int64>(value);
    e["args"].append(a);
}

TEST_F(SASLSIEvent, RegistrationCoversEveryControllerFromItsNewestSequenceNumber) {
    Json::Value scenario = qroSampleScenario();
    // The sample's own events are removed, so that what the handler records comes from the events
    // a test raises itself.
    scenario["events"] = Json::arrayValue;
    // The two controllers get different numbers, so a start value taken from the wrong controller
    // would show.
    scenario["controllers"][0]["newestSeq"] = 700;
    scenario["controllers"][1]["newestSeq"] = 900;
    ASSERT_EQ(bind(scenario), 1);
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    EXPECT_TRUE(events->isRegistered());
    std::vector<slCommand> reg = named(0, 1);
    ASSERT_EQ(reg.size(), 1u);
    const std::vector<uint8_t>& in = reg[0].input;
    ASSERT_GE(in.size(), sl::regAenInput::size);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::count), 2u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::ctrlId(0)), 0u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::ctrlId(1)), 1u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::localeMask(1)), 0xFFFFu);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::startSeq(0)), 700u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::startSeq(1)), 900u);
    // The library is given AENCallBack, not recordEvent: the handler passed to RegisterForAEN is
    // reached only through that callback, after decoding.
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::callback), reinterpret_cast<uintptr_t>(&AENCallBack));
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_EVENT_INTERF", "AEN Registration successful for [2] LSI MR controllers."));
}

// A card pulled and one added while the library runs (its scenario file
// edited): the registration in force is undone and made again for the cards
// listed now; while the list stays, nothing is registered again.
TEST_F(SASLSIEvent, ARegistrationIsRenewedWhenTheListedCardsChange) {
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    ASSERT_EQ(bind(scenario), 1);
    // The scenario is loaded from a file under the test root, so that rewriting this file later
    // changes the list of cards the running library reports.
    root.write("/etc/storelib/scenario.json", qroJsonText(scenario));
    ASSERT_EQ(control->load(root.path("/etc/storelib/scenario.json").c_str()), 0);
    cache->cacheBuild("All");
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    EXPECT_EQ(named(0, 1).size(), 1u) << "the same cards: registered once";

    // One card goes and one comes, so the count stays at two while the ids change from 0 and 1 to
    // 1 and 5. A check that compared only the number of cards would miss this.
    scenario["controllers"][0]["present"] = false;
    Json::Value added = scenario["controllers"][1];
    added["id"] = 5;
    added["serial"] = "SKADDED";
    scenario["controllers"].append(added);
    root.write("/etc/storelib/scenario.json", qroJsonText(scenario));
    cache->cacheBuild("All");
    // Cleared after the rebuild, so the command list below holds only what the renewed
    // registration sends.
    control->clear();
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    // The old registration is dropped first, then the sequence numbers are asked once for each of
    // the two listed cards, and the new registration goes out last, since its input needs those
    // numbers.
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"0/2", "7/0", "7/0", "0/1"}));
    std::vector<slCommand> reg = named(0, 1);
    ASSERT_EQ(reg.size(), 1u);
    const std::vector<uint8_t>& in = reg[0].input;
    ASSERT_GE(in.size(), sl::regAenInput::size);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::count), 2u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::ctrlId(0)), 1u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::ctrlId(1)), 5u);
    EXPECT_TRUE(log.has(LOG_INFO, "LSI_EVENT_INTERF",
                        "The controller list changed; renewing the AEN registration for [2] controllers."));
    Json::Value e = event(0x5B, 0x0008, 0);
    e["ctrl"] = 5;
    EXPECT_TRUE(raise(e)) << "the added card's events arrive";
}

TEST_F(SASLSIEvent, AControllerWithoutSequenceNumbersIsLeftOut) {
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    Json::Value third = scenario["controllers"][1];
    third["id"] = 2;
    third["pci"] = "0000:5e:00.0";
    scenario["controllers"].append(third);
    // Only the sequence query (7/0) of controller 1 fails. It stands between two working
    // controllers, so the test also shows that the loop goes on after a failure.
    Json::Value fault;
    fault["type"] = 7;
    fault["command"] = 0;
    fault["ctrl"] = 1;
    fault["status"] = 0x800A;
    scenario["faults"].append(fault);
    ASSERT_EQ(bind(scenario), 1);
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    std::vector<slCommand> reg = named(0, 1);
    ASSERT_EQ(reg.size(), 1u);
    const std::vector<uint8_t>& in = reg[0].input;
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::count), 2u);
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::ctrlId(0)), 0u);
    // The entries are packed without a gap: controller 2 takes position 1, which the skipped
    // controller would have had, and the count is 2, not 3.
    EXPECT_EQ(sl::get(in.data(), in.size(), sl::regAenInput::ctrlId(1)), 2u);
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_EVENT_INTERF",
                        "Failed to determine event sequence info.                             Skipping AEN "
                        "registration for this controller. (ID: [1]; rval = [0x800a])"));
}

TEST_F(SASLSIEvent, NoControllerGivesNoRegistration) {
    Json::Value scenario;
    scenario["controllers"] = Json::arrayValue;
    bind(scenario);
    cache->qroStoreInit();  // bound, with an empty list
    EXPECT_FALSE(events->RegisterForAEN(recordEvent));
    // The refusal comes before the library is asked: no registration command is sent for an empty
    // selection.
    EXPECT_TRUE(named(0, 1).empty());
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_EVENT_INTERF",
                        "Unable to register for AEN: No controllers could be selected. (Total: [0]; Selected: [0])"));
}

TEST_F(SASLSIEvent, ARefusedRegistrationIsLoggedByStatus) {
    // 0x8002 stands for a status without a text of its own: its error line gives the number in
    // decimal, 32770. The other two statuses are named in words.
    struct Case {
        uint32_t status;
        const char* errorLine;
        const char* debugLine;
    } cases[] = {
        {0x8002, "RegisterAENCall failed  (rval:32770)", "RegisterAEN command failed"},
        {0x8001, "RegisterAENCall failed Init not done", "Init not done"},
        {0x8015, "RegisterAENCall failed Memory Allocation failed", "Memory Allocation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each round starts from a fresh sample, so the fault of the round before is not carried
        // along, and the log is cleared so that an older line cannot satisfy the checks.
        Json::Value scenario = qroSampleScenario();
        scenario["events"] = Json::arrayValue;
        Json::Value fault;
        fault["type"] = 0;
        fault["command"] = 1;
        fault["status"] = c.status;
        scenario["faults"].append(fault);
        ASSERT_EQ(bind(scenario), 1);
        log.clear();
        EXPECT_FALSE(events->RegisterForAEN(recordEvent));
        EXPECT_FALSE(events->isRegistered());
        EXPECT_TRUE(log.has(LOG_ERR, "LSI_EVENT_INTERF", c.errorLine)) << log.dump();
        EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_EVENT_INTERF", c.debugLine));
    }
}

TEST_F(SASLSIEvent, UnregistrationWithoutRegistrationTouchesNothing) {
    ASSERT_FALSE(events->isRegistered());
    // The remove lock is static and keeps its state from test to test, so the values are compared
    // with those read before the call rather than with fixed numbers.
    const bool removing = qroSASLSIEvent::epRemoveLock.isRemoving();
    const int count = qroSASLSIEvent::epRemoveLock.getCount();
    EXPECT_EQ(events->UnregisterForAEN(), 0u);
    EXPECT_EQ(qroSASLSIEvent::epRemoveLock.isRemoving(), removing);
    EXPECT_EQ(qroSASLSIEvent::epRemoveLock.getCount(), count);
}

TEST_F(SASLSIEvent, UnregistrationWaitsForTheRunningCallbackAndANewRegistrationDeliversAgain) {
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    ASSERT_EQ(bind(scenario), 1);
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    ASSERT_TRUE(raise(event(0xc3, 0x0008, 0)));

    // A callback held inside the handler: the unregistration ends only after it.
    holdHandler = true;
    // The raise() helper would not do here: it looks for the recorded event at once, and the
    // parked handler has not stored it yet.
    ASSERT_EQ(control->raise(qroJsonText(event(0xc3, 0x0008, 0)).c_str()), 0);
    for (int i = 0; i < 2000 && !inHandler; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inHandler);
    std::atomic<bool> unregistered{false};
    std::thread unregistering([&] {
        EXPECT_EQ(events->UnregisterForAEN(), 0u);
        unregistered = true;
    });
    // The pause gives a wrongly early unregistration time to finish and be noticed. A slow start
    // of the thread cannot make the check fail, since the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unregistered);
    // The handler must be released before the join: the thread waits for the callback, and the
    // callback waits for this flag.
    holdHandler = false;
    unregistering.join();
    // The second record proves that the held callback ran to its end and was not cut off by the
    // unregistration.
    EXPECT_EQ(seenCount(), 2u);
    EXPECT_FALSE(events->isRegistered());
    EXPECT_EQ(qroSASLSIEvent::epRemoveLock.getCount(), 0);

    // A callback arriving after the unregistration began does nothing.
    EXPECT_EQ(AENCallBack(std::vector<uint8_t>(sl::eventDetail::size, 0).data()), 0u);
    EXPECT_EQ(seenCount(), 2u);

    // A later registration is a new epoch: events are handled again.
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    EXPECT_FALSE(qroSASLSIEvent::epRemoveLock.isRemoving());
    // The registration itself holds one count. It is therefore 1 while registered with no callback
    // running, and 0 once the unregistration has given it back.
    EXPECT_EQ(qroSASLSIEvent::epRemoveLock.getCount(), 1);
    EXPECT_TRUE(raise(event(0xc3, 0x0008, 0)));
    EXPECT_EQ(events->UnregisterForAEN(), 0u);
}

TEST_F(SASLSIEvent, ThreeRefusedUnregistrationsReturnTheLastStatusAndAreUndoneByTheNextRegistration) {
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    Json::Value fault;
    fault["type"] = 0;
    fault["command"] = 2;
    fault["status"] = 0x8002;
    // The fault covers exactly the three attempts of one UnregisterForAEN call, so the fourth
    // unregistration command, sent by the next registration, gets through.
    fault["times"] = 3;
    scenario["faults"].append(fault);
    ASSERT_EQ(bind(scenario), 1);
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    // Kept now because the next registration has to name this old id, not its own, when it drops
    // the stale one.
    const uint32_t firstId = events->uniqueId();
    EXPECT_EQ(events->UnregisterForAEN(), 0x8002u);
    EXPECT_TRUE(events->isRegistered());
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(log.has(LOG_WARNING, "LSI_EVENT_INTERF",
                            "Failed to unregister AEN for LSI MR controllers on attempt #" + std::to_string(attempt)));
    // The stale registration is dropped before the new one, so events do not come twice.
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    std::vector<slCommand> unreg = named(0, 2);
    // Three refused attempts and the one that succeeded, which carries the first registration's id
    // at byte 16 of its input.
    ASSERT_EQ(unreg.size(), 4u);
    EXPECT_EQ(unreg.back().status, 0);
    EXPECT_EQ(unreg.back().u32(16), firstId);
    EXPECT_EQ(named(0, 1).size(), 2u);
    EXPECT_TRUE(raise(event(0xc3, 0x0008, 0)));
}

TEST_F(SASLSIEvent, EventRecordsAreDecodedByLocaleAndArgumentType) {
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    ASSERT_EQ(bind(scenario), 1);
    // The raised records hold device ids but no serials, so the drives must be in the cache before
    // a serial such as WFK0E5F6 for device 13 can be found.
    cache->cacheBuild("All");
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    QRO_SAS_EVENT_DETAIL got;

    // Drive, type 15: device 13 (serial WFK0E5F6), enclosure 252, slot 6, new state 24.
    Json::Value pd = event(0x72, 0x0002, 0, 15);
    arg(pd, 0, 2, 13);
    arg(pd, 2, 1, 252);
    arg(pd, 3, 1, 6);
    arg(pd, 8, 4, 24);
    ASSERT_TRUE(raise(pd, &got));
    EXPECT_EQ(got.eventCode, 0x72u);
    EXPECT_EQ(got.eventLocale, "PD_EVENT");
    // The reported class is the record's class plus two: 0 gives 2 here, and further down 1 gives
    // 3, 2 gives 4 and 5 gives 7.
    EXPECT_EQ(got.eventClass, 2u);
    EXPECT_EQ(got.controllerSerialNumber, "SKC4060812");
    EXPECT_EQ(got.driveSerialNumber, "WFK0E5F6");
    EXPECT_EQ(got.enclosure, 252);
    EXPECT_EQ(got.slot, 6);
    EXPECT_EQ(got.newState, 24u);
    EXPECT_EQ(got.eventDescription, "desc 114");
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_EVENT_INTERF",
                        "Resetting retry/failure counters on PD inserted/state-change event @ [252:6]."));
    EXPECT_TRUE(log.has(LOG_INFO, "LSI_EVENT_INTERF", "[Msg # 0x0072] desc 114"));

    // Type 12 reads bytes 8, 10, 11; type 29 a 16-bit enclosure device id and slot at 5.
    Json::Value twelve = event(87, 0x0002, 1, 12);
    arg(twelve, 8, 2, 8);
    arg(twelve, 10, 1, 252);
    arg(twelve, 11, 1, 1);
    ASSERT_TRUE(raise(twelve, &got));
    EXPECT_EQ(got.driveSerialNumber, "WFK0A1B2");
    EXPECT_EQ(got.enclosure, 252);
    EXPECT_EQ(got.slot, 1);
    EXPECT_EQ(got.eventClass, 3u);
    Json::Value nine = event(87, 0x0002, 2, 29);
    arg(nine, 0, 2, 12);
    // 0x1234 does not fit in one byte, so this value shows that both bytes of the enclosure field
    // are read.
    arg(nine, 2, 2, 0x1234);
    arg(nine, 5, 1, 5);
    ASSERT_TRUE(raise(nine, &got));
    EXPECT_EQ(got.driveSerialNumber, "ZBS1ABCD");
    EXPECT_EQ(got.enclosure, 0x1234);
    EXPECT_EQ(got.slot, 5);
    EXPECT_EQ(got.eventClass, 4u);

    // A drive argument type we do not read: no drive.
    ASSERT_TRUE(raise(event(87, 0x0002, 3, 0), &got));
    EXPECT_EQ(got.driveSerialNumber, "NotAvailable");
    // The event before had enclosure 0x1234 and slot 5, so values carried over from it would show
    // here.
    EXPECT_EQ(got.enclosure, -1);
    EXPECT_EQ(got.slot, -1);
    EXPECT_TRUE(log.has(LOG_INFO, "LSI_EVENT_INTERF",
                        "Ignoring LSI MegaRAID PD-locale event argument type: [0]; Event code: [0x57]"));

    // Volume, type 8 with its new state; type 6 at 16.
    Json::Value ld = event(0x51, 0x0001, 1, 8);
    arg(ld, 0, 2, 1);
    arg(ld, 8, 4, 2);
    ASSERT_TRUE(raise(ld, &got));
    EXPECT_EQ(got.eventLocale, "LD_EVENT");
    EXPECT_EQ(got.ldTargetId, 1u);
    EXPECT_EQ(got.newState, 2u);
    EXPECT_EQ(got.driveSerialNumber, "NotAvailable");
    Json::Value six = event(0x51, 0x0001, 1, 6);
    arg(six, 16, 2, 7);
    // Bytes 0 and 1 are left unset, so a decoder that read type 6 in the manner of type 8 would
    // not find 7.
    ASSERT_TRUE(raise(six, &got));
    EXPECT_EQ(got.ldTargetId, 7u);
    ASSERT_TRUE(raise(event(0x51, 0x0001, 1, 30), &got));
    // All bits set means that no volume could be read, as argument type 30 is not decoded. Zero
    // would not do as the mark, because it could be taken for a target id.
    EXPECT_EQ(got.ldTargetId, 0xFFFFFFFFu);

    // Several bits: the code settles it.
    ASSERT_TRUE(raise(event(138, 0x0003, 0, 2), &got));
    EXPECT_EQ(got.eventLocale, "LD_EVENT");
    EXPECT_FALSE(raise(event(500, 0x0003, 0)));

    // Battery: empty drive serial; an unknown controller: "NotAvailable".
    ASSERT_TRUE(raise(event(146, 0x0008, 5), &got));
    EXPECT_EQ(got.eventLocale, "BBU_EVENT");
    EXPECT_EQ(got.driveSerialNumber, "");
    EXPECT_EQ(got.eventClass, 7u);
    Json::Value elsewhere = event(12, 0x0020, -2);
    elsewhere["ctrl"] = 9;
    // The stand-in delivers only for registered controllers' ids it knows;
    // feed this one straight to the callback.
    std::vector<uint8_t> record(sl::eventDetail::size, 0);
    // The controller id is written relative to the whole record, while the code, locale and class
    // are relative to the detail part that starts at detailOffset.
    sl::put(record.data(), record.size(), sl::eventDetail::ctrlId, 9);
    uint8_t* d = record.data() + sl::eventDetail::detailOffset;
    sl::put(d, sl::eventDetail::detailSize, sl::eventDetail::code, 12);
    sl::put(d, sl::eventDetail::detailSize, sl::eventDetail::locale, 0x20);
    // 0xFE is -2 when read as a signed byte, and plus two that gives the class 0 expected below.
    // Read as unsigned it would be 254.
    sl::put(d, sl::eventDetail::detailSize, sl::eventDetail::eventClass, 0xFE);
    const size_t before = seenCount();
    // Called directly, the callback runs on this thread, so the handler has finished when it
    // returns and no wait is needed.
    EXPECT_EQ(AENCallBack(record.data()), 0u);
    ASSERT_EQ(seenCount(), before + 1);
    {
        // The lock is taken in a block of its own and only after seenCount() has returned: that
        // method takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(seenLock);
        EXPECT_EQ(seen.back().controllerSerialNumber, "NotAvailable");
        EXPECT_EQ(seen.back().eventLocale, "CTRL_EVENT");
        EXPECT_EQ(seen.back().eventClass, 0u);
    }
}

TEST_F(SASLSIEvent, EventsOfOtherLocalesOrWithAStatusWordLeaveNoTrace) {
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    ASSERT_EQ(bind(scenario), 1);
    ASSERT_TRUE(events->RegisterForAEN(recordEvent));
    // The registration's own commands and log lines are cleared away, so the checks below see only
    // what the three events cause.
    control->clear();
    log.clear();
    EXPECT_FALSE(raise(event(300, 0x0004, 2)));
    EXPECT_FALSE(raise(event(301, 0x0010, 2)));
    Json::Value withStatus = event(12, 0x0020, 2);
    // Locale 0x0020 would otherwise be handled as a controller event, so here it is the status
    // word alone that stops it.
    withStatus["status"] = 5;
    EXPECT_FALSE(raise(withStatus));
    EXPECT_TRUE(log.find("LSI_EVENT_INTERF", "[Msg #").empty());
    // No cache rebuild: at most the controller look-up's copy.
    for (const std::string& name : commandNames())
        EXPECT_TRUE(name != "1/4" && name != "1/13" && name != "0/3") << name;
}

// The library's SIGCHLD handler stays off a handler the daemon installed,
// and goes in with SA_RESTART over the default.
void daemonChildHandler(int) {}

TEST_F(SASLSIEvent, ChildSignalHandlerKeepsTheDaemonsOwn) {
    struct sigaction own;
    std::memset(&own, 0, sizeof own);
    own.sa_handler = daemonChildHandler;
    sigemptyset(&own.sa_mask);
    // The handler is installed before bind(), so the library finds it in place when it is
    // initialised.
    ASSERT_EQ(sigaction(SIGCHLD, &own, nullptr), 0);
    Json::Value scenario = qroSampleScenario();
    scenario["events"] = Json::arrayValue;
    ASSERT_EQ(bind(scenario), 1);
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &daemonChildHandler);

    // Only the handler is changed and sa_flags stays zero, so SA_RESTART found after the second
    // bind() cannot come from this call.
    own.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGCHLD, &own, nullptr), 0);
    ASSERT_EQ(bind(scenario), 1);
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_NE(now.sa_handler, SIG_IGN);
    EXPECT_TRUE(now.sa_flags & SA_RESTART);
    // A child's exit status still reaches whoever waits for it.
    EXPECT_EQ(WEXITSTATUS(std::system("exit 3")), 3);
}

} // namespace
