// How the generic controller judges itself: a port's state from its
// "state" attribute with the recovery grace, the controller's state, health
// and text folded from its ports, and which (previous, new) pairs raise
// controller and drive events.

#include <gtest/gtest.h>

#include <ctime>

#include "qroControllerTestSupport.h"
#include "qroTempHostRoot.h"

namespace {

// The port's instance name; the controller reads the "state" attribute below it.
const char* const HOST = "/sys/class/scsi_host/host2";
const char* const LOC = "0000010203040506";

// Sets the state alone; health keeps its initial value, so the folding test is driven by states.
qroStorageControllerPortInfo port(QRO_RESOURCE_STATE state) {
    qroStorageControllerPortInfo p;
    p.setState(state);
    return p;
}

// The words match whatever their case. A word that is not known, such as "blocked", gives UNKNOWN
// but still critical health, and a missing attribute counts as OFFLINE.
TEST(PortStatus, StateAttributeDecidesStateAndHealth) {
    qroTempHostRoot root;
    qroTestController controller;
    const struct {
        const char* text;  // nullptr: no attribute
        QRO_RESOURCE_STATE state;
        QRO_RESOURCE_HEALTH health;
    } cases[] = {
        {"running", QRO_STATE_RUNNING, QRO_HEALTH_OK},  {"RUNNING", QRO_STATE_RUNNING, QRO_HEALTH_OK},
        {"created", QRO_STATE_CREATED, QRO_HEALTH_OK},  {"cancel", QRO_STATE_CANCEL, QRO_HEALTH_CRITICAL},
        {"Offline", QRO_STATE_OFFLINE, QRO_HEALTH_CRITICAL},
        {"blocked", QRO_STATE_UNKNOWN, QRO_HEALTH_CRITICAL},
        {nullptr, QRO_STATE_OFFLINE, QRO_HEALTH_CRITICAL},
    };
    // The rows share one root, and the file of the previous row would still be there. The row
    // without an attribute therefore has to delete it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        if (c.text)
            root.write(std::string(HOST) + "/state", std::string(c.text) + "\n");
        else
            unlink(root.path(std::string(HOST) + "/state").c_str());
        qroStorageControllerPortInfo p;
        p.setOSInstanceName(HOST);
        // Both starting values are nonzero, so a restarted clock (0) can be told from one left
        // alone (99).
        p.setLastRecoveryTimestamp(c.text ? 1234 : 99);
        EXPECT_EQ(controller.discoverControllerPortStatus(p), 0);
        EXPECT_EQ(p.getState(), c.state);
        EXPECT_EQ(p.getHealth(), c.health);
        // Unreadable: the recovery clock is left alone; read: it restarts.
        EXPECT_EQ(p.getLastRecoveryTimestamp(), c.text ? 0 : 99);
    }
}

TEST(PortStatus, RecoveryCountsAgainstThePortOnlyAfterSixtySeconds) {
    qroTempHostRoot root;
    qroTestController controller;
    // The file keeps saying "recovery" through the next three reads; between them just the
    // timestamp in the port record changes.
    root.write(std::string(HOST) + "/state", "recovery\n");
    qroStorageControllerPortInfo p;
    p.setOSInstanceName(HOST);

    // Taken before the call, so the timestamp that the controller records on first sight cannot be
    // smaller.
    const long before = time(nullptr);
    controller.discoverControllerPortStatus(p);
    EXPECT_EQ(p.getState(), QRO_STATE_RUNNING) << "first sighting";
    EXPECT_EQ(p.getHealth(), QRO_HEALTH_OK);
    EXPECT_GE(p.getLastRecoveryTimestamp(), before);

    // 50 seconds is within the 60 second grace and leaves ten seconds of slack for a slow run.
    p.setLastRecoveryTimestamp(time(nullptr) - 50);
    controller.discoverControllerPortStatus(p);
    EXPECT_EQ(p.getState(), QRO_STATE_RUNNING) << "within the grace";

    // 61 seconds is past the grace, so the port now shows RECOVERY. The timestamp must stay as it
    // is: if each read renewed it, the grace would never run out.
    const long since = time(nullptr) - 61;
    p.setLastRecoveryTimestamp(since);
    controller.discoverControllerPortStatus(p);
    EXPECT_EQ(p.getState(), QRO_STATE_RECOVERY);
    EXPECT_EQ(p.getHealth(), QRO_HEALTH_WARNING);
    EXPECT_EQ(p.getLastRecoveryTimestamp(), since) << "the clock counts from the first sighting";

    // Leaving recovery sets the clock back to 0, so a later recovery gets its full grace again.
    root.write(std::string(HOST) + "/state", "running\n");
    controller.discoverControllerPortStatus(p);
    EXPECT_EQ(p.getState(), QRO_STATE_RUNNING);
    EXPECT_EQ(p.getLastRecoveryTimestamp(), 0);
}

// Health turns critical once at most one port is still good. With four ports, two offline give a
// warning and three give critical; with three ports, one in recovery is a warning; with two ports,
// one is already critical. The text names that limit, not the number counted: three bad ports out
// of three still read "At least 2 of 3". A warning has no text, and a single port has its own
// wording.
TEST(ControllerStatus, PortsFoldIntoStateHealthAndText) {
    const std::string several3of4 =
        "At least 3 of 4 ports of the storage controller have gone offline or will be removed from the system, or "
        "have been in recovery state for >= 60 seconds.";
    // The state follows the kind of trouble, apart from health: some ports offline give DEGRADED,
    // both of two offline OFFLINE, a recovering port beside running ones RECOVERING, and an
    // errored port FAILED, even next to offline ones. No ports at all count as online.
    const struct {
        std::vector<QRO_RESOURCE_STATE> ports;
        QRO_RESOURCE_STATE state;
        QRO_RESOURCE_HEALTH health;
        std::string text;
    } cases[] = {
        {{}, QRO_STATE_RUNNING, QRO_HEALTH_OK, "The storage controller port(s) are now online."},
        {{QRO_STATE_RUNNING, QRO_STATE_CREATED}, QRO_STATE_RUNNING, QRO_HEALTH_OK,
         "The storage controller port(s) are now online."},
        {{QRO_STATE_RUNNING, QRO_STATE_RUNNING, QRO_STATE_OFFLINE, QRO_STATE_OFFLINE}, QRO_STATE_DEGRADED,
         QRO_HEALTH_WARNING, ""},
        {{QRO_STATE_RUNNING, QRO_STATE_OFFLINE, QRO_STATE_OFFLINE, QRO_STATE_OFFLINE}, QRO_STATE_DEGRADED,
         QRO_HEALTH_CRITICAL, several3of4},
        {{QRO_STATE_RUNNING, QRO_STATE_RECOVERY}, QRO_STATE_RECOVERING, QRO_HEALTH_CRITICAL,
         "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the system, or "
         "have been in recovery state for >= 60 seconds."},
        {{QRO_STATE_RUNNING, QRO_STATE_RUNNING, QRO_STATE_RECOVERY}, QRO_STATE_RECOVERING, QRO_HEALTH_WARNING, ""},
        {{QRO_STATE_OFFLINE, QRO_STATE_CANCEL, QRO_STATE_ERROR}, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL,
         "At least 2 of 3 ports of the storage controller have gone offline or will be removed from the system, or "
         "have been in recovery state for >= 60 seconds."},
        {{QRO_STATE_OFFLINE, QRO_STATE_OFFLINE}, QRO_STATE_OFFLINE, QRO_HEALTH_CRITICAL,
         "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the system, or "
         "have been in recovery state for >= 60 seconds."},
        {{QRO_STATE_ERROR}, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL,
         "The storage controller port has gone offline or will be removed from the system, or has been in recovery "
         "state for >= 60 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ports.size());
        // A new controller for each row, because ports are only ever added here and would
        // otherwise pile up.
        qroTestController controller;
        for (QRO_RESOURCE_STATE s : c.ports)
            controller.controllerInfo.addControllerPort(port(s));
        controller.computeControllerStatus();
        EXPECT_EQ(controller.controllerInfo.getState(), c.state);
        EXPECT_EQ(controller.controllerInfo.getHealth(), c.health);
        EXPECT_EQ(controller.controllerInfo.getEventInfoString(), c.text);
    }
}

// The capture lives through the rows of a test, so the tests count events from where each row
// begins.
class StatusEvents : public ::testing::Test {
protected:
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    qroTestController controller;
};

// The last event kind is 0 after 397 (healthy again), 1 after 398 (critical) and -1 when none was
// raised. It matters when the health comes from WARNING: going from critical to warning raises
// nothing and keeps kind 1, so falling back to critical is not reported twice, and warning to OK
// is silent if 397 was the last event. A direct change between OK and critical raises its event
// whatever the kind.
TEST_F(StatusEvents, ControllerHealthChangesRaiseTheirEventOnce) {
    const struct {
        QRO_RESOURCE_HEALTH from, to;
        int lastKind;
        int event;  // 0: none
        int kindAfter;
    } cases[] = {
        {QRO_HEALTH_CRITICAL, QRO_HEALTH_OK, 0, 397, 0},   {QRO_HEALTH_OK, QRO_HEALTH_CRITICAL, 1, 398, 1},
        {QRO_HEALTH_WARNING, QRO_HEALTH_CRITICAL, -1, 398, 1}, {QRO_HEALTH_WARNING, QRO_HEALTH_CRITICAL, 1, 0, 1},
        {QRO_HEALTH_WARNING, QRO_HEALTH_OK, -1, 397, 0},   {QRO_HEALTH_WARNING, QRO_HEALTH_OK, 0, 0, 0},
        {QRO_HEALTH_CRITICAL, QRO_HEALTH_WARNING, 1, 0, 1}, {QRO_HEALTH_OK, QRO_HEALTH_UNKNOWN, -1, 0, -1},
        {QRO_HEALTH_OK, QRO_HEALTH_OK, -1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " last " + std::to_string(c.lastKind));
        const size_t before = capture.ids().size();
        // The previous state has to be known; left UNKNOWN, it would suppress the event.
        controller.prevControllerInfo.setState(QRO_STATE_RUNNING);
        controller.prevControllerInfo.setHealth(c.from);
        controller.prevControllerInfo.setPhysicalLocation(LOC);
        controller.controllerInfo.setHealth(c.to);
        controller.controllerInfo.setPhysicalLocation(LOC);
        controller.controllerInfo.setEventInfoString("why");
        controller.lastControllerEventKind = c.lastKind;
        // The return value says whether an event was raised, and the kind changes only together
        // with one.
        EXPECT_EQ(controller.generateEventOnStatusChange(), c.event != 0);
        EXPECT_EQ(controller.lastControllerEventKind, c.kindAfter);
        const std::vector<Json::Value> events = capture.events();
        ASSERT_EQ(events.size(), before + (c.event ? 1 : 0));
        if (c.event) {
            EXPECT_EQ(events.back()["ID"].asInt(), c.event);
            EXPECT_EQ(events.back()["PhysicalLocation"].asString(), LOC);
            EXPECT_EQ(events.back()["VariableData"]["EventInfo"].asString(), "why");
        }
    }
}

// Critical to OK would raise 397 in each row, so what holds it back is the location or the
// previous state: a location of all F's or an empty one is unknown, two different locations do not
// describe the same controller, and an UNKNOWN previous state gives nothing to compare with.
TEST_F(StatusEvents, ControllerWithoutAKnownSteadyLocationOrPreviousStateRaisesNothing) {
    const struct {
        const char* prevLoc;
        const char* curLoc;
        QRO_RESOURCE_STATE prevState;
    } cases[] = {
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", QRO_STATE_RUNNING},
        {"", "", QRO_STATE_RUNNING},
        {LOC, "0000010203040507", QRO_STATE_RUNNING},
        {LOC, LOC, QRO_STATE_UNKNOWN},
    };
    for (const auto& c : cases) {
        controller.prevControllerInfo.setState(c.prevState);
        controller.prevControllerInfo.setHealth(QRO_HEALTH_CRITICAL);
        controller.prevControllerInfo.setPhysicalLocation(c.prevLoc);
        controller.controllerInfo.setHealth(QRO_HEALTH_OK);
        controller.controllerInfo.setPhysicalLocation(c.curLoc);
        EXPECT_FALSE(controller.generateEventOnStatusChange());
    }
    EXPECT_TRUE(capture.ids().empty());
}

// Drives are judged by state, unlike the controller, which goes by health. OFFLINE and FAILED
// share event 538, so going from FAILED to OFFLINE is not reported again. PREDICTIVE_FAILURE
// raises 539, a return to RUNNING 540, and a change to UNKNOWN nothing.
TEST_F(StatusEvents, DriveStateChangesRaiseTheirEvent) {
    const struct {
        QRO_RESOURCE_STATE from, to;
        int event;
    } cases[] = {
        {QRO_STATE_RUNNING, QRO_STATE_OFFLINE, 538},
        {QRO_STATE_PREDICTIVE_FAILURE, QRO_STATE_OFFLINE, 538},
        {QRO_STATE_FAILED, QRO_STATE_OFFLINE, 0},
        {QRO_STATE_RUNNING, QRO_STATE_PREDICTIVE_FAILURE, 539},
        {QRO_STATE_RUNNING, QRO_STATE_FAILED, 538},
        {QRO_STATE_OFFLINE, QRO_STATE_RUNNING, 540},
        {QRO_STATE_RUNNING, QRO_STATE_RUNNING, 0},
        {QRO_STATE_OFFLINE, QRO_STATE_UNKNOWN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        const size_t before = capture.ids().size();
        // The two records differ in location on purpose: the previous one has a usable location,
        // the current one has the unknown marker.
        qroDiskInfo previous = qroTestDrive("2:0:0:0", LOC, "S1", c.from);
        qroDiskInfo current = qroTestDrive("2:0:0:0", "FFFFFFFFFFFFFFFF", "S1", c.to);
        current.setHealth(QRO_HEALTH_WARNING);  // health alone never matters
        current.setEventInfoString("text");
        // The current record is passed first, the previous one second; swapping them would reverse
        // the transition.
        EXPECT_EQ(controller.generateEventOnStatusChange(&current, &previous), c.event != 0);
        const std::vector<Json::Value> events = capture.events();
        ASSERT_EQ(events.size(), before + (c.event ? 1 : 0));
        if (c.event) {
            EXPECT_EQ(events.back()["ID"].asInt(), c.event);
            // The current record's location is unknown, so the previous one's is used.
            EXPECT_EQ(events.back()["PhysicalLocation"].asString(), LOC);
            EXPECT_EQ(events.back()["VariableData"]["EventInfo"].asString(), c.event == 540 ? "" : "text");
            // The recovery event also empties the text in the current record itself, so the old
            // failure reason does not stay with a running drive.
            EXPECT_EQ(current.getEventInfoString(), c.event == 540 ? "" : "text");
        }
    }
}

// RUNNING to OFFLINE would raise 538, but neither the all-F marker nor the empty string is a
// location, so there is nothing to fall back on and the event is dropped.
TEST_F(StatusEvents, DriveWithoutAnyLocationRaisesNothing) {
    qroDiskInfo previous = qroTestDrive("2:0:0:0", "FFFFFFFFFFFFFFFF", "S1", QRO_STATE_RUNNING);
    qroDiskInfo current = qroTestDrive("2:0:0:0", "", "S1", QRO_STATE_OFFLINE);
    EXPECT_FALSE(controller.generateEventOnStatusChange(&current, &previous));
    EXPECT_TRUE(capture.ids().empty());
}

} // namespace
