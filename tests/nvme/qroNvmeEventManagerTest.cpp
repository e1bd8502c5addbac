// Health changes of an NVMe drive as controller and drive events, their
// alert texts, and the canned test events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qroClock.h"
#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "nvme/NVMeResourceManager.h"
#include "nvme/qroNvmeEventManager.h"
#include "qroNvmeTestSupport.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

namespace {

// Follows a health change from the rule that picks event ids, through the alert text, to the
// documents sent. The previous health comes from a controller record and the new one from a SMART
// record, which is why there is one small builder for each. The first two tests call the rule and
// the text function directly. The NvmeEvents tests go through trackStatusChange or
// generateTestEvent and then read back what reached the fake RMC. Those tests depend on
// process-wide settings, the first-push flag and the platform family, which the fixture sets up
// and puts back.
qroNvmeSmartInfo smartOf(QRO_RESOURCE_HEALTH health) {
    qroNvmeSmartInfo smart;
    smart.status.health = health;
    return smart;
}

// Builds the "before" side of a comparison. Only health is set, not state or event health, since
// the transition rules look at health.
qroStorageControllerInfo controllerOf(QRO_RESOURCE_HEALTH health) {
    qroStorageControllerInfo controller;
    controller.setDeviceName("vmhba4");
    controller.setHealth(health);
    return controller;
}

// One row of the rule table. Rows without events carry ids of 0 and no alert, the same values the
// test starts its outputs with.
struct Transition {
    QRO_RESOURCE_HEALTH previous;
    QRO_RESOURCE_HEALTH now;
    // The expected return value: whether this change has a rule at all.
    bool events;
    int controllerId;
    int driveId;
    // Whether the events should carry a text built from the SMART flags.
    bool alert;
};

TEST(NvmeTransitions, HealthChangeToEventTable) {
    const QRO_RESOURCE_HEALTH U = QRO_HEALTH_UNKNOWN, C = QRO_HEALTH_CRITICAL, O = QRO_HEALTH_OK,
                              W = QRO_HEALTH_WARNING;
    // Recovery to OK gives 835 and 540 from either warning or critical, and reaching critical
    // gives 837 and 538 from either OK or warning. Warning raises events only when it comes from
    // OK, so easing from critical to warning stays silent. A change to or from unknown raises
    // nothing, which keeps a first reading or a failed one from looking like a change of health.
    const Transition table[] = {
        {C, O, true, 835, 540, false}, {W, O, true, 835, 540, false},
        {O, C, true, 837, 538, true},  {W, C, true, 837, 538, true},
        {O, W, true, 836, 539, true},  {C, W, false, 0, 0, false},
        {U, O, false, 0, 0, false},    {U, C, false, 0, 0, false},
        {U, W, false, 0, 0, false},    {O, U, false, 0, 0, false},
        {C, U, false, 0, 0, false},    {W, U, false, 0, 0, false},
        {O, O, false, 0, 0, false},
    };
    for (const Transition& t : table) {
        // Reset for each row, so ids from an earlier row cannot make a row without events pass or
        // fail.
        int controllerId = 0, driveId = 0;
        bool alert = false;
        const bool events = qroNvmeEventManager::getInstance()->fetchPropertiesToGenerateEvent(
            controllerOf(t.previous), smartOf(t.now), controllerId, driveId, alert);
        const std::string where = std::to_string(t.previous) + " -> " + std::to_string(t.now);
        EXPECT_EQ(events, t.events) << where;
        EXPECT_EQ(controllerId, t.controllerId) << where;
        EXPECT_EQ(driveId, t.driveId) << where;
        EXPECT_EQ(alert, t.alert) << where;
    }
}

TEST(NvmeAlertText, HighestPriorityBitWithCounters) {
    struct Case {
        // Pointers to members let a row name the flags to raise. Both slots are always applied, so
        // a row for a single flag names it twice.
        bool qroNvmeSmartInfo::*flags[2];
        const char* expected;
    };
    // One message is chosen even when two flags are set, and the hexadecimal value is the bit of
    // that message alone: read-only with temperature prints 0x8, not 0xA. The rows fix the order
    // 0x10 before 0x8 before 0x2 before 0x1, and 0x4 before 0x1. The order is therefore not simply
    // the order of the rows here.
    const Case cases[] = {
        {{&qroNvmeSmartInfo::readOnlyMode, &qroNvmeSmartInfo::temperatureWarning},
         "The NVMe media has been placed in Read Only mode, [SMART Info : 0x8, PercentageUsed : 3, "
         "PowerOnHours : 812]"},
        {{&qroNvmeSmartInfo::availableSpareBelowThreshold, &qroNvmeSmartInfo::temperatureWarning},
         "The Temperature is above an over temperature threshold or below an under temperature "
         "threshold, [SMART Info : 0x2, PercentageUsed : 3, PowerOnHours : 812]"},
        {{&qroNvmeSmartInfo::volatileMemoryBackupFailed, &qroNvmeSmartInfo::readOnlyMode},
         "The Volatile Memory Backup device has failed, [SMART Info : 0x10, PercentageUsed : 3, "
         "PowerOnHours : 812]"},
        {{&qroNvmeSmartInfo::reliabilityDegraded, &qroNvmeSmartInfo::availableSpareBelowThreshold},
         "The NVMe subsystem reliability has been degraded due to significant media "
         "related/internal errors, [SMART Info : 0x4, PercentageUsed : 3, PowerOnHours : 812]"},
        {{&qroNvmeSmartInfo::availableSpareBelowThreshold,
          &qroNvmeSmartInfo::availableSpareBelowThreshold},
         "The available spare space has fallen below the available spare threshold, [SMART Info : "
         "0x1, PercentageUsed : 3, PowerOnHours : 812]"},
    };
    for (const Case& c : cases) {
        qroNvmeSmartInfo smart;
        smart.percentageUsed = 3;
        smart.powerOnHours = 812;
        // The dot and the index bind tighter than the member pointer operator, so c.flags[0] is
        // read first and then applied to smart.
        smart.*c.flags[0] = true;
        smart.*c.flags[1] = true;
        std::string text;
        qroNvmeEventManager::getInstance()->getEventInfoDescription(smart, text);
        EXPECT_EQ(text, c.expected);
    }
    std::string untouched = "keep";
    // With no flag set the output is left alone, so a caller must start with the text it wants in
    // that case.
    qroNvmeEventManager::getInstance()->getEventInfoDescription(qroNvmeSmartInfo(), untouched);
    EXPECT_EQ(untouched, "keep");
}

// Gives each test its own fake command runner and fake RMC, so the documents counted are those of
// that test only.
class NvmeEvents : public testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(0.001);
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        // A flag of the whole process, raised here as if the first inventory push were done.
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        qroUtils::getPlatformFamily();
        savedPlatform = qroUtils::platformFamily;
    }
    // The flag and the platform family outlive the fixture, so both are put back or later tests in
    // the same process would see them.
    void TearDown() override {
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::platformFamily = savedPlatform;
    }
    // Parses the payloads recorded so far for the event generator, in sending order. Tests rely on
    // that order when they index the result.
    std::vector<Json::Value> sent() const {
        std::vector<Json::Value> documents;
        for (const std::string& text : sentPayloads(rmc, "MPEventGen"))
            documents.push_back(parseDocument(text));
        return documents;
    }

    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
    std::string savedPlatform;
};

TEST_F(NvmeEvents, OkToCriticalRaisesControllerThenDriveEventWithTheAlertText) {
    qroStorageControllerInfo controller = controllerOf(QRO_HEALTH_OK);
    // Differs from the drive's model below, so the test can tell whose record each event carries.
    controller.setModel("Model name");
    controller.setPhysicalLocation("00000000000000A4");
    qroNVMeDiskInfo drive;
    drive.setDeviceName("vmhba4");
    drive.setModel("MZWLJ3T8HBLS-00007");
    drive.setPhysicalLocation("00000000000000A4");
    qroNvmeSmartInfo smart = smartOf(QRO_HEALTH_CRITICAL);
    // The flag selects the message and the two counters are printed in it. Without a flag,
    // critical health would still raise events but give no text.
    smart.readOnlyMode = true;
    smart.percentageUsed = 3;
    smart.powerOnHours = 812;

    EXPECT_TRUE(qroNvmeEventManager::getInstance()->trackStatusChange(controller, drive, smart));
    std::vector<Json::Value> events = sent();
    // The checks below index both events, so the test has to stop here if the count is wrong.
    ASSERT_EQ(events.size(), 2u);
    const std::string text = "The NVMe media has been placed in Read Only mode, [SMART Info : 0x8, "
                             "PercentageUsed : 3, PowerOnHours : 812]";
    // One health change makes two documents, the controller's first and then the drive's. Both
    // carry the same text, since it comes from the one SMART record.
    EXPECT_EQ(events[0]["ID"].asInt(), 837);
    EXPECT_EQ(events[0]["VariableData"]["Type"].asString(), "Controller");
    EXPECT_EQ(events[0]["VariableData"]["Data"]["Model"].asString(), "Model name");
    EXPECT_EQ(events[0]["VariableData"]["EventInfo"].asString(), text);
    EXPECT_EQ(events[0]["PhysicalLocation"].asString(), "00000000000000A4");
    EXPECT_EQ(events[0]["Source"].asString(), "QRO");
    EXPECT_EQ(events[1]["ID"].asInt(), 538);
    EXPECT_EQ(events[1]["VariableData"]["Type"].asString(), "Drive");
    EXPECT_EQ(events[1]["VariableData"]["Data"]["Model"].asString(), "MZWLJ3T8HBLS-00007");
    EXPECT_EQ(events[1]["VariableData"]["EventInfo"].asString(), text);
}

TEST_F(NvmeEvents, BackToOkHasNoText) {
    qroNvmeSmartInfo smart = smartOf(QRO_HEALTH_OK);
    smart.temperatureWarning = true;  // not reported on a recovery
    EXPECT_TRUE(qroNvmeEventManager::getInstance()->trackStatusChange(
        controllerOf(QRO_HEALTH_WARNING), qroNVMeDiskInfo(), smart));
    std::vector<Json::Value> events = sent();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["ID"].asInt(), 835);
    EXPECT_EQ(events[1]["ID"].asInt(), 540);
    // The recovery rule has no alert, so the text is never built, although the temperature flag
    // alone would select one.
    EXPECT_EQ(events[0]["VariableData"]["EventInfo"].asString(), "");
    EXPECT_EQ(events[1]["VariableData"]["EventInfo"].asString(), "");
}

TEST_F(NvmeEvents, ChangesWithoutRuleOrWithoutChangeRaiseNothing) {
    qroNvmeEventManager* manager = qroNvmeEventManager::getInstance();
    // The result says that the health differs, not that anything was sent: critical to warning
    // returns true with no event.
    EXPECT_TRUE(manager->trackStatusChange(controllerOf(QRO_HEALTH_CRITICAL), qroNVMeDiskInfo(),
                                           smartOf(QRO_HEALTH_WARNING)));
    EXPECT_TRUE(manager->trackStatusChange(controllerOf(QRO_HEALTH_UNKNOWN), qroNVMeDiskInfo(),
                                           smartOf(QRO_HEALTH_OK)));
    qroStorageControllerInfo running = controllerOf(QRO_HEALTH_OK);
    running.setState(QRO_STATE_RUNNING);
    qroNvmeSmartInfo otherState = smartOf(QRO_HEALTH_OK);
    // Only the state differs here, while both sides have health OK. State alone does not count as
    // a change, so the call returns false.
    otherState.status.state = QRO_STATE_DEGRADED;
    EXPECT_FALSE(manager->trackStatusChange(running, qroNVMeDiskInfo(), otherState));
    EXPECT_TRUE(sent().empty());
}

TEST_F(NvmeEvents, TestEventsCarryTheCannedRecords) {
    // A canned event is selected by id, and for controller ids the platform also decides the
    // description.
    struct Case {
        int id;
        const char* platform;
        const char* description;  // nullptr: a drive record
    };
    // Under the unlisted platform 836 and 835 give different descriptions, so the id matters there
    // too. The same id 835 gains a description on a 0302 platform.
    const Case cases[] = {{836, "1590PID09990001", "PCI 0000:00:17.0 r001i01s00"},
                          {835, "1590PID09990001", ""},
                          {837, "1590PID02020001", "PCI 0000:00:17.0 r001u01p0i00"},
                          {835, "1590PID03020102", "PCI 0000:00:17.0 r001i01s00"},
                          {538, "1590PID02020001", nullptr},
                          {540, "", nullptr}};
    for (const Case& c : cases) {
        // generateTestEvent takes no platform argument, so it has to be set before each call.
        qroUtils::platformFamily = c.platform;
        NVMeResourceManager::generateTestEvent(c.id, "0000000000000B02", false);
    }
    NVMeResourceManager::generateTestEvent(1385, "0000000000000B02", false);
    std::vector<Json::Value> events = sent();
    // Each injected id makes one document, not the controller and drive pair of a real change. Six
    // cases therefore give six events, and events[i] belongs to cases[i].
    ASSERT_EQ(events.size(), 6u) << "no event for an id that is not NVMe's";
    for (size_t i = 0; i < events.size(); ++i) {
        const Json::Value& e = events[i];
        EXPECT_EQ(e["ID"].asInt(), cases[i].id);
        EXPECT_EQ(e["Source"].asString(), "QRO-CLI");
        EXPECT_EQ(e["PhysicalLocation"].asString(), "0000000000000B02");
        EXPECT_EQ(e["VariableData"]["EventInfo"].asString(), "Injected Event");
        const Json::Value& data = e["VariableData"]["Data"];
        EXPECT_EQ(data["SerialNumber"].asString(), "ZKMV382915RT406DQW");
        // The null description marks the drive ids 538 and 540. The serial number above is the
        // same for both kinds, so the model tells them apart.
        if (cases[i].description) {
            EXPECT_EQ(data["Oem"]["Description"].asString(), cases[i].description) << cases[i].id;
            EXPECT_EQ(data["Model"].asString(), "Intel Corporation Optane DC P4800X series");
        } else {
            EXPECT_EQ(data["Model"].asString(), "VN004820RQXPL");
            EXPECT_EQ(data["CapacityBytes"].asInt64(), 1000204886016LL);
            // Differs from CapacityBytes, so mixing up the two fields would show. This one is read
            // as unsigned, the other as signed.
            EXPECT_EQ(data["Oem"]["CapacityBytesDetected"].asUInt64(), 1600000000000ULL);
            EXPECT_EQ(data["Oem"]["Slot"].asInt(), 2);
        }
    }
}

} // namespace
