// The stand-in's side of event registration: the registration input and
// output, events delivered on its own thread to the callback (which may
// issue commands, as the event handling does), and unregistration.

#include "qroStoreLibTestSupport.h"

#include "storage/megaraid/qroStoreLibFrame.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

namespace sl = qroStoreLib;

struct Seen {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> records;
    std::thread::id thread;
    std::vector<size_t> drivesSeen;  // drive count read from inside the callback
};
// The callback receives only the record, so this is its way to the running test's state. It is
// followed without a null check.
Seen* seen = nullptr;

uint32_t callback(void* record) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    // A rebuild from inside the callback, as the event callback does.
    qroStoreLibInterface::getInstance()->cacheBuild("PD_EVENT");
    // The rebuild and the count come before the lock is taken, so no commands are issued while the
    // test thread is kept waiting for it.
    const size_t drives = qroStoreLibInterface::getInstance()->getPDInventoryForCtrl(0).size();
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->records.emplace_back(r, r + sl::eventDetail::size);
    seen->thread = std::this_thread::get_id();
    seen->drivesSeen.push_back(drives);
    return static_cast<uint32_t>(sl::get(r, sl::eventDetail::size, sl::eventDetail::statusWord));
}

class StandInEvents : public qroStoreLibTest {
protected:
    void SetUp() override {
        qroStoreLibTest::SetUp();
        seen = &state;
    }
    void TearDown() override {
        // Comes before the pointer is cleared, because a callback still registered would follow
        // it. It also runs after tests that have unregistered already or never registered, so its
        // result is not looked at.
        unregister();
        seen = nullptr;
        qroStoreLibTest::TearDown();
    }

    // Registers for the controllers given, from their newest sequence numbers.
    uint32_t registerFor(const std::vector<uint32_t>& ctrls) {
        uint8_t input[sl::regAenInput::size] = {};
        // Index of the next free entry. A controller whose query fails is skipped without leaving
        // a gap: with 0 and 1 asked for and 1 failing, entry 0 is filled and the count is 1.
        uint32_t kept = 0;
        for (uint32_t id : ctrls) {
            uint8_t info[sl::evtLogInfo::size] = {};
            qroStoreLibFrame seq(sl::cmd::eventSeqInfo, id, info, sizeof info);
            if (qroStoreLibInterface::pfnProcessLibCommandMR(seq.address()) != 0)
                continue;
            sl::put(input, sizeof input, sl::regAenInput::ctrlId(kept), id);
            sl::put(input, sizeof input, sl::regAenInput::localeMask(kept), 0xFFFF);
            sl::put(input, sizeof input, sl::regAenInput::startSeq(kept),
                    sl::get(info, sizeof info, sl::evtLogInfo::newestSeq));
            ++kept;
        }
        // Written even when it is 0: the command is still sent, and the refusal is left to the
        // library.
        sl::put(input, sizeof input, sl::regAenInput::count, kept);
        sl::put(input, sizeof input, sl::regAenInput::callback, reinterpret_cast<uintptr_t>(&callback));
        // Cleared so that a refused registration does not leave the unique id of an earlier one
        // for unregister to send.
        std::memset(output, 0, sizeof output);
        qroStoreLibFrame reg(sl::cmd::registerAen, 0, output, sizeof output);
        // The frame carries only the address of input, a local array, so the command has to be
        // sent before this method returns.
        reg.set(sl::frame::argument, reinterpret_cast<uintptr_t>(input));
        return qroStoreLibInterface::pfnProcessLibCommandMR(reg.address());
    }
    uint32_t unregister() {
        qroStoreLibFrame unreg(sl::cmd::unregisterAen, 0, nullptr, 0);
        unreg.set(sl::frame::argument, sl::get(output, sizeof output, sl::regAenOutput::uniqueId));
        return qroStoreLibInterface::pfnProcessLibCommandMR(unreg.address());
    }
    // Polls up to 400 times at 10 ms, about 4 seconds. The inner block releases the lock before
    // the sleep; held through it, the lock would keep the callback from storing the very record
    // waited for.
    bool waitFor(size_t records) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> guard(state.lock);
                if (state.records.size() >= records)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Seen state;
    uint8_t output[sl::regAenOutput::size] = {};
};

TEST_F(StandInEvents, ScenarioEventsReachTheCallbackOnTheLibrarysThread) {
    Json::Value s = qroSampleScenario();
    for (Json::Value& e : s["events"])
        e["afterMs"] = 0;
    Json::Value old = s["events"][0];
    old["seq"] = 999;  // older than the registration asks for: not delivered
    s["events"].append(old);
    ASSERT_EQ(bind(s), 1);
    // Caches the drives as they are before the events, so the state checked at the end must come
    // from the rebuild inside the callback.
    cache->cacheBuild("All");

    ASSERT_EQ(registerFor({0, 1}), 0u);
    EXPECT_NE(sl::get(output, sizeof output, sl::regAenOutput::uniqueId), 0u);
    EXPECT_EQ(control->registered(), 1);
    ASSERT_TRUE(waitFor(2));
    // Both expected records are in; the pause gives the event with number 999 time to show up if
    // it were delivered after all.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::lock_guard<std::mutex> guard(state.lock);
    ASSERT_EQ(state.records.size(), 2u);
    EXPECT_NE(state.thread, std::this_thread::get_id());
    const uint8_t* r = state.records[0].data();
    const uint8_t* d = r + sl::eventDetail::detailOffset;
    EXPECT_EQ(sl::get(r, sl::eventDetail::size, sl::eventDetail::statusWord), 0u);
    EXPECT_EQ(sl::get(r, sl::eventDetail::size, sl::eventDetail::ctrlId), 0u);
    EXPECT_EQ(sl::get(d, 256, sl::eventDetail::seqNum), 1001u);
    EXPECT_EQ(sl::get(d, 256, sl::eventDetail::code), 0x72u);
    EXPECT_EQ(sl::get(d, 256, sl::eventDetail::locale), 0x0002u);
    EXPECT_EQ(sl::get(d, 256, sl::eventDetail::argType), 15u);
    // The arguments start 32 bytes into the detail. The description gives the same values in
    // hexadecimal: 0d is device 13, and REBUILD(14) is state 20.
    EXPECT_EQ(sl::get(d + 32, 96, sl::Field{0, 2}), 13u);  // device id
    EXPECT_EQ(sl::get(d + 32, 96, sl::Field{3, 1}), 6u);   // slot
    EXPECT_EQ(sl::get(d + 32, 96, sl::Field{8, 4}), 20u);  // new state
    EXPECT_EQ(sl::text(d, 256, sl::eventDetail::description),
              "State change on PD 0d(e0xfc/s6) from FAILED(11) to REBUILD(14)");
    // The change came with the event: the rebuild inside the callback sees it.
    EXPECT_EQ(state.drivesSeen[0], 6u);
    const std::vector<qroStoreLibInterface::PD_INFO> list = cache->getPDInventoryForCtrl(0);
    ASSERT_EQ(list.size(), 6u);
    // The sample's drives have ids 8 to 13 in order, so entry 5 is device 13, the one the event
    // names.
    EXPECT_EQ(list[5].state, "Rebuild");
    EXPECT_EQ(sl::get(state.records[1].data() + sl::eventDetail::detailOffset, 256, sl::eventDetail::locale), 8u);
}

TEST_F(StandInEvents, RaisedEventsAndUnregistration) {
    ASSERT_EQ(bind(qroSampleScenario()), 1);
    EXPECT_EQ(control->raise(R"({"ctrl": 0, "code": 1})"), -1);  // not registered
    ASSERT_EQ(registerFor({0}), 0u);
    // The raw string needs its own delimiter j because the description ends in a bracket and a
    // quote, which would close a plain one early.
    ASSERT_EQ(control->raise(R"j({"ctrl": 0, "seq": 5000, "code": "0x51", "locale": 1, "class": -2, "argType": 8,
                                "status": 3, "args": [{"offset": 0, "width": 2, "value": 1}],
                                "description": "State change on VD 01/1 from OPTIMAL(3) to DEGRADED(2)"})j"),
              0);
    ASSERT_TRUE(waitFor(1));
    {
        std::lock_guard<std::mutex> guard(state.lock);
        const uint8_t* r = state.records[0].data();
        EXPECT_EQ(sl::get(r, sl::eventDetail::size, sl::eventDetail::statusWord), 3u);
        // The class is a signed byte: -2 is stored as 256 - 2 = 254, which is 0xFE.
        EXPECT_EQ(r[sl::eventDetail::detailOffset + sl::eventDetail::eventClass.offset], 0xFE);
    }
    // A wrong unique id is refused; the right one ends delivery.
    qroStoreLibFrame wrong(sl::cmd::unregisterAen, 0, nullptr, 0);
    wrong.set(sl::frame::argument, 12345);
    EXPECT_NE(qroStoreLibInterface::pfnProcessLibCommandMR(wrong.address()), 0u);
    EXPECT_EQ(unregister(), 0u);
    EXPECT_EQ(control->registered(), 0);
    EXPECT_EQ(control->raise(R"({"ctrl": 0, "code": 1})"), -1);
    // Only the accepted event counts; the two raises answered with -1 add nothing.
    EXPECT_EQ(control->delivered(), 1u);
}

TEST_F(StandInEvents, RegistrationOfUnknownOrNoControllersIsRefused) {
    ASSERT_EQ(bind(qroSampleScenario()), 1);
    // No entry is filled, so the count sent is 0.
    EXPECT_EQ(registerFor({}), 0x8007u);
    EXPECT_EQ(registerFor({7}), 0x8007u);  // its sequence numbers cannot be read: none kept
    Json::Value s = qroSampleScenario();
    Json::Value f;
    f["type"] = 7;
    f["command"] = 0;
    f["ctrl"] = 1;
    f["status"] = "0x800A";
    s["faults"].append(f);
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    EXPECT_EQ(registerFor({0, 1}), 0u);  // controller 1 left out
    const std::vector<slCommand> sent = commands();
    ASSERT_FALSE(sent.empty());
    // registerFor sends the registration after its queries, so it is the last command recorded.
    // The reference points into sent, which has to outlive it.
    const slCommand& reg = sent.back();
    ASSERT_EQ(reg.input.size(), sl::regAenInput::size);
    EXPECT_EQ(sl::get(reg.input.data(), reg.input.size(), sl::regAenInput::count), 1u);
    // Entry 0 is controller 0 with its newest number, 1000, which is why the sample's event 1001
    // is delivered and one numbered 999 is not.
    EXPECT_EQ(sl::get(reg.input.data(), reg.input.size(), sl::regAenInput::startSeq(0)), 1000u);
}

} // namespace
