// Firmware events from the storage-library stand-in through the callback,
// the handler and the controllers to the RMC: filtering, the walk over the
// factory's controllers, the registration kept while any card lives and
// renewed after the last one went, and event delivery racing storage passes
// and a retirement (bounded, so a deadlock fails instead of hanging).

#include "qroMegaRAIDTestSupport.h"

#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "qroFakeCommandRunner.h"
#include "storage/megaraid/qroMegaRAIDEventHandler.h"
#include "storage/megaraid/qroSASEventDetail.h"
#include "storage/megaraid/qroSASLSIEvent.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

const char* const A = "0000:18:00.0";
const char* const B = "0000:3b:00.0";

class MegaRAIDDelivery : public qroMegaRAIDTest {
protected:
    void SetUp() override {
        qroMegaRAIDTest::SetUp();
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        qroUtils::systemInformationCached = true;
        savedPlatform = qroUtils::platformFamily;
        qroUtils::platformFamily = "other";
    }
    void TearDown() override {
        qroMegaRAIDTest::TearDown();
        qroSASLSIEvent::getInstance()->UnregisterForAEN();
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::platformFamily = savedPlatform;
    }
    // Two cards: A with a drive at 252:1 (device 8, serial SKA-D) and a
    // volume 0; B with a drive at 252:2 (device 9, serial SKB-D).
    static Json::Value twoCards() {
        Json::Value a = qroScenarioCard(0, "SKA", A);
        Json::Value b = qroScenarioCard(1, "SKB", B);
        auto addDrive = [](Json::Value& card, int device, int slot, const char* serial) {
            Json::Value d;
            d["deviceId"] = device;
            d["enclosure"] = 252;
            d["slot"] = slot;
            d["state"] = 24;
            d["interface"] = "SAS";
            d["serial"] = serial;
            d["model"] = "MODEL";
            d["blocks"] = 1000000;
            d["blockSize"] = 512;
            card["drives"].append(d);
        };
        addDrive(a, 8, 1, "SKA-D");
        addDrive(b, 9, 2, "SKB-D");
        Json::Value v;
        v["targetId"] = 0;
        v["raid"] = 1;
        v["state"] = 3;
        v["blocks"] = 1000000;
        v["durableName"] = "600062b20c4a7f002f5e1a4b8c9d0e10";
        v["members"].append(8);
        a["volumes"].append(v);
        return qroScenarioOf({a, b});
    }
    // One storage pass as the storage manager makes it.
    void storagePass() {
        std::vector<IqroStorageController*> controllers;
        if (factory->discoverControllers(controllers) < 0)
            return;
        for (IqroStorageController* c : controllers) {
            qroStorageControllerInfo record;
            std::vector<qroDiskInfo> drives;
            std::vector<qroLogicalDiskInfo> volumes;
            c->discoverInventory(record);
            c->discoverPhysicalDiskInventory(drives);
            c->discoverLogicalDiskInventory(volumes);
            c->enableEvents();
            c->release();
        }
    }
    static Json::Value driveFailed(int ctrl, int device, int slot) {
        Json::Value e;
        e["ctrl"] = ctrl;
        e["code"] = 500;
        e["locale"] = 2;
        e["class"] = 2;  // critical
        e["argType"] = 1;
        e["description"] = "drive failed";
        Json::Value arg;
        arg["offset"] = 0;
        arg["width"] = 2;
        arg["value"] = device;
        e["args"].append(arg);
        arg["offset"] = 2;
        arg["width"] = 1;
        arg["value"] = 252;
        e["args"].append(arg);
        arg["offset"] = 3;
        arg["value"] = slot;
        e["args"].append(arg);
        return e;
    }
    bool waitDelivered(unsigned n) {
        for (int i = 0; i < 5000 && control->delivered() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return control->delivered() >= n;
    }
    std::vector<int> sentIds() {
        std::vector<int> ids;
        for (const std::string& s : sentPayloads(rmc, "MPEventGen"))
            ids.push_back(parseDocument(s)["ID"].asInt());
        return ids;
    }

    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
    std::string savedPlatform;
};

QRO_SAS_EVENT_DETAIL detail(const char* locale, uint32_t cls) {
    QRO_SAS_EVENT_DETAIL e;
    e.eventLocale = locale;
    e.eventClass = cls;
    e.eventCode = 300;
    e.controllerSerialNumber = "NOBODY";
    return e;
}

TEST_F(MegaRAIDDelivery, TheHandlerFiltersByLocaleAndClassAndNamesAbsentControllers) {
    QRO_SAS_EVENT_DETAIL progress = detail("PD_EVENT", 1);
    handleEvent(&progress);
    EXPECT_TRUE(log.has(LOG_INFO, "STOR_MR", "Event received for lesser severity ignoring the FW event."));
    QRO_SAS_EVENT_DETAIL all = detail("ALL_EVENT", 4);
    handleEvent(&all);
    EXPECT_TRUE(log.has(LOG_INFO, "STOR_MR", "Locale received: ALL_EVENT, eventClass= 4"));
    EXPECT_TRUE(log.has(LOG_DEBUG, "STOR_MR", "Received event of other locale ignoring the FW event."));
    EXPECT_TRUE(log.find("STOR_MR", "Checking list of controllers").empty());
    log.clear();
    QRO_SAS_EVENT_DETAIL other = detail("SAS_EVENT", 4);
    handleEvent(&other);
    EXPECT_TRUE(log.lines().empty());

    ASSERT_EQ(bind(twoCards()), 1);
    storagePass();
    QRO_SAS_EVENT_DETAIL absent = detail("CTRL_EVENT", 5);
    handleEvent(&absent);
    EXPECT_TRUE(log.has(LOG_WARNING, "STOR_MR",
                        "Ignoring CRITICAL/FATAL/DEAD event (300, 5) received for controller[NOBODY] absent in QRO "
                        "inventory."));
    log.clear();
    QRO_SAS_EVENT_DETAIL quiet = detail("CTRL_EVENT", 3);
    handleEvent(&quiet);
    EXPECT_TRUE(log.find("STOR_MR", "Ignoring CRITICAL").empty());
    EXPECT_TRUE(sentIds().empty());
}

TEST_F(MegaRAIDDelivery, FirmwareEventsReachTheRmcForTheirControllerOnly) {
    ASSERT_EQ(bind(twoCards()), 1);
    storagePass();
    ASSERT_EQ(control->registered(), 1);
    ASSERT_EQ(control->raise(qroJsonText(driveFailed(1, 9, 2)).c_str()), 0);
    ASSERT_TRUE(waitDelivered(1));
    ASSERT_EQ(sentIds(), std::vector<int>{538});
    Json::Value doc = parseDocument(sentPayloads(rmc, "MPEventGen")[0]);
    EXPECT_EQ(doc["VariableData"]["Data"]["SerialNumber"].asString(), "SKB-D");
    EXPECT_EQ(doc["VariableData"]["EventInfo"].asString(),
              "[Msg # 0x01f4] drive failed. Please refer to MegaRAID Software User Guide for further details.");
    std::vector<IqroStorageController*> listed;
    factory->getControllers(listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->getPhysicalDrivesInventory()[0].getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(listed[1]->getPhysicalDrivesInventory()[0].getHealth(), QRO_HEALTH_CRITICAL);
    releaseAll(listed);
}

// A card is in the inventory, and gets its critical drive events, when the
// library lists it after another card with id 0, and when its serial number
// cannot be read and it was never read whole (it is then known by its id).
TEST_F(MegaRAIDDelivery, CardsListedAfterAnotherOrWithoutSerialGetTheirEvents) {
    const struct {
        const char* what;
        bool reversed;      // the library lists [1, 0]
        bool serialFails;   // card A's manufacturing page fails
        const char* serial; // card A as the factory knows it
    } cases[] = {
        {"id 0 listed after id 1", true, false, "SKA"},
        {"serial read fails", false, true, ""},
        {"both", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value s = twoCards();
        if (c.reversed) {
            Json::Value a = s["controllers"][0];
            s["controllers"][0] = s["controllers"][1];
            s["controllers"][1] = a;
        }
        if (c.serialFails)
            qroAddFault(s, R"({"type": 6, "command": 3, "ctrl": 0, "detail": "0x010E0301", "status": "0x8002"})");
        ASSERT_EQ(bind(s), 1);
        const size_t sentBefore = sentIds().size();
        log.clear();
        storagePass();
        std::vector<IqroStorageController*> listed;
        factory->getControllers(listed);
        ASSERT_EQ(listed.size(), 2u);
        qroMegaRAIDController* a = nullptr;
        for (IqroStorageController* controller : listed)
            if (static_cast<qroMegaRAIDController*>(controller)->getLibraryControllerId() == 0)
                a = static_cast<qroMegaRAIDController*>(controller);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getDeviceName(), c.serial);
        ASSERT_EQ(a->getPhysicalDrivesInventory().size(), 1u);
        EXPECT_EQ(a->getLogicalDiskInventory().size(), 1u);
        releaseAll(listed);

        const unsigned before = control->delivered();
        ASSERT_EQ(control->raise(qroJsonText(driveFailed(0, 8, 1)).c_str()), 0);
        ASSERT_TRUE(waitDelivered(before + 1));
        std::vector<int> sent = sentIds();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(sentBefore));
        ASSERT_EQ(sent, std::vector<int>{538});
        EXPECT_EQ(parseDocument(sentPayloads(rmc, "MPEventGen")[sentBefore])["VariableData"]["Data"]["SerialNumber"]
                      .asString(),
                  "SKA-D");
        EXPECT_TRUE(log.find("STOR_MR", "absent in QRO inventory").empty());
        reset();
        qroSASLSIEvent::getInstance()->UnregisterForAEN();
    }
}

TEST_F(MegaRAIDDelivery, TheRegistrationStaysWhileACardLivesAndIsRenewedAfterTheLast) {
    ASSERT_EQ(bind(twoCards()), 1);
    storagePass();
    std::vector<IqroStorageController*> listed;
    factory->getControllers(listed);
    ASSERT_EQ(listed.size(), 2u);
    listed[1]->processDeviceRemoval();  // B retired, as the factory retires it
    EXPECT_EQ(control->registered(), 1) << "A still lives";
    ASSERT_EQ(control->raise(qroJsonText(driveFailed(0, 8, 1)).c_str()), 0);
    ASSERT_TRUE(waitDelivered(1));
    EXPECT_EQ(sentIds(), std::vector<int>{538});

    listed[0]->processDeviceRemoval();
    EXPECT_EQ(control->registered(), 0);
    factory->shutdownFactory();  // the list still names both: our references keep them
    releaseAll(listed);

    // A later pass registers again, and events are handled again.
    storagePass();
    ASSERT_EQ(control->registered(), 1);
    Json::Value again = driveFailed(1, 9, 2);
    ASSERT_EQ(control->raise(qroJsonText(again).c_str()), 0);
    ASSERT_TRUE(waitDelivered(2));
    EXPECT_EQ(sentIds(), (std::vector<int>{538, 538}));
}

// Runs body on a thread of its own; a body that has not ended within the
// bound is a deadlock, and the process ends rather than hang.
void bounded(const std::function<void()>& body, std::chrono::seconds bound) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << "no progress within the bound: deadlock";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    done.get();
}

TEST_F(MegaRAIDDelivery, EventsRacingStoragePassesAndARetirementNeitherDeadlockNorCrash) {
    ASSERT_EQ(bind(twoCards()), 1);
    storagePass();
    ASSERT_EQ(control->registered(), 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bounded(
            [&] {
                std::atomic<bool> stop{false};
                std::thread raiser([&] {
                    for (int i = 0; !stop; ++i) {
                        const int ctrl = i % 2;
                        Json::Value e = driveFailed(ctrl, ctrl ? 9 : 8, ctrl ? 2 : 1);
                        if (i % 3 == 0)
                            e["class"] = 0;  // information: the walk, no event
                        if (control->raise(qroJsonText(e).c_str()) != 0)
                            break;  // unregistered
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                });
                // Passes while events are being handled, at least a hundred of them.
                const unsigned start = control->delivered();
                for (int pass = 0; pass < 5 || control->delivered() < start + 100; ++pass)
                    storagePass();
                // The retirement of every card while events still come in.
                factory->shutdownFactory();
                stop = true;
                raiser.join();
            },
            std::chrono::seconds(60));
        EXPECT_EQ(control->registered(), 0);
        EXPECT_EQ(qroMegaRAIDController::totalLSICtrls.load(), 0);
        // Next round: registered again by a fresh pass.
        storagePass();
        ASSERT_EQ(control->registered(), 1);
    }
    EXPECT_FALSE(sentIds().empty());
}

} // namespace
