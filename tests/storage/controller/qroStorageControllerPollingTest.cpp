// Around discovery: switching events on announces a controller that came
// after start; the poll re-reads ports and drives and raises their events;
// removal takes ports and drives offline (placeholders untouched) and gives
// up the list reference; a new object takes over its predecessor's records.

#include <gtest/gtest.h>

#include "qroControllerTestSupport.h"
#include "qroTempHostRoot.h"

namespace {

const char* const LOC = "0000000000000A00";
// Serves both as the port's instance name and, with "/state" appended, as the file that the tests
// write under the temporary root.
const char* const HOST = "/sys/class/scsi_host/host2";

// Drive status is the test's to set; counts the reads.
class PolledController : public qroTestController {
public:
    int discoverPhysicalDiskStatus(qroDiskInfo& drive) override {
        // Counted before the state is looked at, so a read that changes nothing is still seen.
        ++driveReads;
        if (nextDriveState != QRO_STATE_UNKNOWN)
            drive.setState(nextDriveState);
        return 0;
    }
    // The port goes into the current and the previous record alike. With it in just one of them,
    // the first poll would compare unequal port lists.
    void addRunningPort() {
        std::string name = HOST;
        addPort(name);
        qroStorageControllerPortInfo port;
        port.setOSInstanceName(HOST);
        port.setState(QRO_STATE_RUNNING);
        port.setHealth(QRO_HEALTH_OK);
        controllerInfo.addControllerPort(port);
        prevControllerInfo.addControllerPort(port);
    }
    // The copy comes last, so that current and previous agree and a later event can only come from
    // a change made by the test.
    void healthy() {
        controllerInfo.setPhysicalLocation(LOC);
        controllerInfo.setState(QRO_STATE_RUNNING);
        controllerInfo.setHealth(QRO_HEALTH_OK);
        prevControllerInfo = controllerInfo;
    }
    // UNKNOWN means "leave the drive's state as it is".
    QRO_RESOURCE_STATE nextDriveState = QRO_STATE_UNKNOWN;
    int driveReads = 0;
};

class Polling : public ::testing::Test {
protected:
    qroTempHostRoot root;
    qroStorageEventCapture capture;
};

// A controller found on the first pass stays silent when events are enabled. One found later
// announces itself with 397 and then each of its drives with 540, so two drives give {397, 540,
// 540}.
TEST_F(Polling, EnableEventsAnnouncesOnlyAControllerFoundLater) {
    for (bool firstPass : {true, false}) {
        SCOPED_TRACE(firstPass);
        // Allocated with new because the object is reference counted and is given up through
        // release() at the end of the loop.
        PolledController* c = new PolledController;
        c->foundOnFirstDiscoveryPass = firstPass;
        c->healthy();
        c->physicalDrives = {qroTestDrive("2:0:0:0", "0000000000000101", "S1"),
                             qroTestDrive("2:0:1:0", "0000000000000102", "S2")};
        c->prevPhysicalDrives = c->physicalDrives;
        // The capture is shared by both rounds, so the ids of each round are compared from this
        // offset on.
        const size_t before = capture.ids().size();
        EXPECT_TRUE(c->enableEvents());
        EXPECT_TRUE(c->eventFlags & qroStorageController::EVENT_ENABLED);
        const std::vector<int> ids = capture.ids();
        EXPECT_EQ(std::vector<int>(ids.begin() + static_cast<long>(before), ids.end()),
                  firstPass ? std::vector<int>{} : (std::vector<int>{397, 540, 540}));
        c->release();
    }
}

// With flags 0 events are off; with 7 the enabled bit is set together with the bits that leave
// ports and drives to the subclass. Either way poll() has to return without touching a record.
TEST_F(Polling, NothingIsPolledWithEventsOffOrAllDeliveredBySubclass) {
    for (uint32_t flags : {0u, 7u}) {
        PolledController c;
        c.addRunningPort();
        c.physicalDrives = {qroTestDrive("2:0:0:0", "0000000000000101", "S1")};
        c.prevPhysicalDrives = c.physicalDrives;
        c.eventFlags = flags;
        c.poll();
        EXPECT_EQ(c.driveReads, 0);
        // No state file was written, so reading the port would have turned it OFFLINE. Still
        // RUNNING therefore proves that it was left alone.
        EXPECT_EQ(c.controllerInfo.getControllerPort(0).getState(), QRO_STATE_RUNNING) << "port not re-read";
    }
}

TEST_F(Polling, APortGoingDownRecomputesTheControllerAndRaisesItsEvent) {
    PolledController c;
    c.addRunningPort();
    c.healthy();
    // With drive status left to the subclass, the events below can only come from the port and the
    // controller.
    c.eventFlags = qroStorageController::EVENT_ENABLED | qroStorageController::EVENT_DRIVE_STATUS_BY_SUBCLASS;
    // The file has to exist before the first poll, since a missing attribute counts as an offline
    // port.
    root.write(std::string(HOST) + "/state", "running\n");
    c.poll();
    EXPECT_TRUE(capture.ids().empty()) << "no port changed";
    EXPECT_FALSE(capture.rebuildRequested());

    // The only port goes offline, so the controller follows to OFFLINE and critical, which raises
    // 398. The previous record then takes over the new health; otherwise the next poll would see
    // the same change again.
    root.write(std::string(HOST) + "/state", "offline\n");
    c.poll();
    EXPECT_EQ(c.controllerInfo.getState(), QRO_STATE_OFFLINE);
    EXPECT_EQ(c.controllerInfo.getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(capture.ids(), (std::vector<int>{398}));
    EXPECT_TRUE(capture.rebuildRequested());
    EXPECT_EQ(c.prevControllerInfo.getHealth(), QRO_HEALTH_CRITICAL) << "the comparison moves on";
    EXPECT_EQ(c.driveReads, 0) << "drives are the subclass's";
}

TEST_F(Polling, DrivesAreReadAndTheirChangesRaised) {
    PolledController c;
    c.eventFlags = qroStorageController::EVENT_ENABLED | qroStorageController::EVENT_PORT_STATUS_BY_SUBCLASS;
    c.physicalDrives = {qroTestDrive("2:0:0:0", "0000000000000101", "S1")};
    c.prevPhysicalDrives = c.physicalDrives;
    // The next read changes RUNNING to PREDICTIVE_FAILURE, which is event 539. The second poll
    // reads the same state and compares it with the updated previous record.
    c.nextDriveState = QRO_STATE_PREDICTIVE_FAILURE;
    c.poll();
    EXPECT_EQ(c.driveReads, 1);
    EXPECT_EQ(capture.ids(), (std::vector<int>{539}));
    EXPECT_TRUE(capture.rebuildRequested());
    c.poll();
    EXPECT_EQ(capture.ids().size(), 1u) << "the same state again raises nothing";
}

TEST_F(Polling, RemovalTakesPortsAndDrivesOfflineOnceAndGivesUpTheListReference) {
    auto* c = new PolledController;
    c->addRunningPort();
    c->healthy();
    c->eventFlags = qroStorageController::EVENT_ENABLED;
    // Stands for a drive already known to be missing. Removal must neither replace its text nor
    // raise a second event for it, which is why just one 538 follows the controller's 398.
    qroDiskInfo placeholder = qroTestDrive("2:0:1:0", "0000000000000102", "S2", QRO_STATE_OFFLINE);
    placeholder.setDeviceMissing(true);
    placeholder.setEventInfoString("kept");
    c->physicalDrives = {qroTestDrive("2:0:0:0", "0000000000000101", "S1"), placeholder};
    c->prevPhysicalDrives = c->physicalDrives;
    // Removal gives up one reference. The extra one taken here keeps the object alive for the
    // checks after it.
    c->acquire();  // the storage manager's reference

    c->processDeviceRemoval();
    EXPECT_TRUE(c->isRemoved());
    EXPECT_EQ(c->getReferenceCount(), 1);
    EXPECT_EQ(c->controllerInfo.getState(), QRO_STATE_OFFLINE);
    EXPECT_EQ(c->physicalDrives[0].getState(), QRO_STATE_OFFLINE);
    EXPECT_EQ(c->physicalDrives[0].getEventInfoString(), "Unable to determine the transport protocol of the disk drive.");
    EXPECT_EQ(c->physicalDrives[1].getEventInfoString(), "kept");
    EXPECT_EQ(capture.ids(), (std::vector<int>{398, 538}));

    // If the second call gave up a reference too, the count would reach zero while the test still
    // uses the object. Enabling, disabling and polling are refused or do nothing from here on.
    c->processDeviceRemoval();  // a second call finds it removed
    EXPECT_EQ(c->getReferenceCount(), 1);
    EXPECT_FALSE(c->enableEvents());
    EXPECT_FALSE(c->disableEvents());
    c->poll();
    EXPECT_EQ(c->driveReads, 0);
    c->release();
}

TEST_F(Polling, ANewObjectTakesOverItsPredecessorsRecords) {
    PolledController previous;
    previous.addRunningPort();
    previous.healthy();
    previous.eventFlags = qroStorageController::EVENT_ENABLED;
    previous.physicalDrives = {qroTestDrive("2:0:0:0", "0000000000000101", "S1")};
    previous.prevPhysicalDrives = previous.physicalDrives;
    // Set to something other than the initial -1, so that a carried-over value would show.
    previous.lastControllerEventKind = 1;

    PolledController fresh;
    // Without a predecessor there is nothing to take over, and events stay off.
    fresh.processDeviceAddition(nullptr);
    EXPECT_EQ(fresh.eventFlags, 0u);
    fresh.processDeviceAddition(&previous);
    EXPECT_EQ(fresh.eventFlags, qroStorageController::EVENT_ENABLED);
    EXPECT_EQ(fresh.physicalDrives.size(), 1u);
    EXPECT_EQ(fresh.controllerInfo.getPhysicalLocation(), LOC);
    EXPECT_EQ(fresh.lastControllerEventKind, -1) << "not carried over";
    EXPECT_EQ(fresh.getPortListSize(), 0u) << "ports are the new object's own";

    // The controller record came from the predecessor, but the port list did not, so the port is
    // added here. It reads as running, just as the inherited record says, and the poll finds no
    // change.
    std::string name = HOST;
    fresh.addPort(name);
    root.write(std::string(HOST) + "/state", "running\n");
    fresh.poll();
    EXPECT_TRUE(capture.ids().empty()) << "an unchanged controller raises nothing";
}

} // namespace
