// Drive and volume identity across builds, as one table of scenarios: the
// drives of the previous build and of this one, with generic drive events
// on or off, give the resulting list (placeholders included), the push
// request and the events.

#include <gtest/gtest.h>

#include <map>

#include "qroControllerTestSupport.h"
#include "qroTempHostRoot.h"

namespace {

const char* const L1 = "0000010203040501";
const char* const L2 = "0000010203040502";
const char* const NONE = "FFFFFFFFFFFFFFFF";

// The drive's status read is the test's: the state it should read by serial.
class SyncController : public qroTestController {
public:
    int discoverPhysicalDiskStatus(qroDiskInfo& drive) override {
        ++statusReads;
        auto it = statusBySerial.find(drive.getSerialNumber());
        if (it != statusBySerial.end()) {
            drive.setState(it->second);
            drive.setEventInfoString("read");
        }
        return 0;
    }
    std::map<std::string, QRO_RESOURCE_STATE> statusBySerial;
    int statusReads = 0;
};

qroDiskInfo at(const char* location, const char* serial, QRO_RESOURCE_STATE state = QRO_STATE_RUNNING,
               const char* slot = "-1") {
    qroDiskInfo d = qroTestDrive(std::string("2:0:0:") + serial, location, serial, state);
    d.setSlot(slot);
    return d;
}

struct Expected {
    std::string serial;
    bool missing;
    QRO_RESOURCE_STATE state;
};

struct SyncCase {
    const char* name;
    std::vector<qroDiskInfo> previous;
    std::vector<qroDiskInfo> current;
    bool events;
    std::vector<Expected> result;
    bool push;
    std::vector<int> ids;
};

TEST(DriveSync, ScenarioTable) {
    qroDiskInfo missingA = at(L1, "A", QRO_STATE_OFFLINE);
    missingA.setDeviceMissing(true);
    const SyncCase cases[] = {
        {"same drive", {at(L1, "A")}, {at(L1, "A")}, true, {{"A", false, QRO_STATE_RUNNING}}, false, {}},
        {"same drive now failed", {at(L1, "A")}, {at(L1, "A", QRO_STATE_FAILED)}, true,
         {{"A", false, QRO_STATE_FAILED}}, false, {538}},
        {"removed: placeholder, push, 538", {at(L1, "A")}, {}, true, {{"A", true, QRO_STATE_OFFLINE}}, true, {538}},
        {"still removed: placeholder kept, nothing else", {missingA}, {}, true, {{"A", true, QRO_STATE_OFFLINE}},
         false, {}},
        {"removed, events off", {at(L1, "A")}, {}, false, {{"A", true, QRO_STATE_OFFLINE}}, true, {}},
        {"inserted at an empty place, running: push, no event", {}, {at(L1, "A")}, true,
         {{"A", false, QRO_STATE_RUNNING}}, true, {}},
        {"inserted at an empty place, failed", {}, {at(L1, "F")}, true, {{"F", false, QRO_STATE_FAILED}}, true, {538}},
        {"back at the place of its placeholder", {missingA}, {at(L1, "A")}, true, {{"A", false, QRO_STATE_RUNNING}},
         false, {540}},
        {"swapped for another drive: push, old then new", {at(L1, "A")}, {at(L1, "B")}, true,
         {{"B", false, QRO_STATE_RUNNING}}, true, {540, 540}},
        {"moved to another place: gone from the old, new at the other", {at(L1, "A")}, {at(L2, "A")}, true,
         {{"A", false, QRO_STATE_RUNNING}, {"A", true, QRO_STATE_OFFLINE}}, true, {538}},
        {"paired by slot when no location", {at(NONE, "A", QRO_STATE_RUNNING, "3")},
         {at(NONE, "A", QRO_STATE_RUNNING, "3")}, true, {{"A", false, QRO_STATE_RUNNING}}, false, {}},
        {"no location, no slot: no placeholder", {at(NONE, "A")}, {}, true, {}, false, {}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        qroTempHostRoot root;
        qroStorageEventCapture capture;
        SyncController controller;
        controller.eventFlags = c.events ? qroStorageController::EVENT_ENABLED : 0;
        controller.prevPhysicalDrives = c.previous;
        controller.physicalDrives = c.current;
        controller.statusBySerial = {{"F", QRO_STATE_FAILED}};
        controller.synchronizePhysicalDrivesInventory();

        ASSERT_EQ(controller.physicalDrives.size(), c.result.size());
        for (size_t i = 0; i < c.result.size(); ++i) {
            EXPECT_EQ(controller.physicalDrives[i].getSerialNumber(), c.result[i].serial) << i;
            EXPECT_EQ(controller.physicalDrives[i].getDeviceMissing(), c.result[i].missing) << i;
            EXPECT_EQ(controller.physicalDrives[i].getState(), c.result[i].state) << i;
        }
        EXPECT_EQ(capture.pushRequested(), c.push);
        EXPECT_EQ(capture.ids(), c.ids);
        EXPECT_EQ(controller.prevPhysicalDrives.size(), controller.physicalDrives.size()) << "previous := current";
    }
}

TEST(DriveSync, SameDriveKeepsItsPageFlagsAndAnotherDoesNot) {
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    SyncController controller;
    qroDiskInfo before = at(L1, "A");
    before.setIfTempPageSupported(false);
    before.setIfSSDWearPageSupported(false);
    qroDiskInfo other = before;
    other.setPhysicalLocation(L2);
    other.setSerialNumber("C");
    controller.prevPhysicalDrives = {before, other};
    controller.physicalDrives = {at(L1, "A"), at(L2, "D")};
    controller.synchronizePhysicalDrivesInventory();
    EXPECT_FALSE(controller.physicalDrives[0].getIfTempPageSupported());
    EXPECT_FALSE(controller.physicalDrives[0].getIfSSDWearPageSupported());
    EXPECT_TRUE(controller.physicalDrives[1].getIfTempPageSupported());
    EXPECT_EQ(controller.statusReads, 2) << "each paired drive's status is read once";
}

TEST(DriveSync, EmptySlotTextsCountAsOnePlace) {
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    SyncController controller;
    controller.prevPhysicalDrives = {at(NONE, "A", QRO_STATE_RUNNING, "")};
    controller.physicalDrives = {at("", "B", QRO_STATE_RUNNING, "")};
    controller.synchronizePhysicalDrivesInventory();
    ASSERT_EQ(controller.physicalDrives.size(), 1u);
    EXPECT_TRUE(capture.pushRequested()) << "another drive at that place";
}

qroLogicalDiskInfo volume(const char* durableName, const char* id = "0") {
    qroLogicalDiskInfo v;
    v.setDurableName(durableName);
    v.setLogicalDiskID(id);
    v.setState(QRO_STATE_OPTIMAL);
    return v;
}

TEST(VolumeSync, IdentityIsTheDurableName) {
    const struct {
        const char* name;
        std::vector<std::string> previous;  // "D1", "D1!" deleted event received, "D1?" already missing, "" empty
        std::vector<std::string> current;
        std::vector<std::string> result;    // durable names, "+" for a placeholder
    } cases[] = {
        {"present", {"D1"}, {"D1"}, {"D1"}},
        {"gone: placeholder", {"D1"}, {}, {"D1+"}},
        {"still gone: placeholder again", {"D1?"}, {}, {"D1+"}},
        {"deleted: dropped", {"D1!"}, {}, {}},
        {"no durable name: never a placeholder", {""}, {}, {}},
        {"another volume", {"D1"}, {"D2"}, {"D2", "D1+"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qroTestController controller;
        for (const std::string& p : c.previous) {
            qroLogicalDiskInfo v = volume(p.substr(0, p.find_first_of("!?")).c_str());
            v.setDeletedEventReceived(p.find('!') != std::string::npos);
            v.setDeviceMissing(p.find('?') != std::string::npos);
            controller.prevLogicalDisks.push_back(v);
        }
        for (const std::string& n : c.current)
            controller.logicalDisks.push_back(volume(n.c_str()));
        controller.synchronizeLogicalDiskInventory();
        std::vector<std::string> got;
        for (const qroLogicalDiskInfo& v : controller.logicalDisks)
            got.push_back(v.getDurableName() + (v.getDeviceMissing() ? "+" : ""));
        EXPECT_EQ(got, c.result);
        for (const qroLogicalDiskInfo& v : controller.logicalDisks) {
            if (v.getDeviceMissing()) {
                EXPECT_EQ(v.getState(), QRO_STATE_OPTIMAL) << "a placeholder keeps its last state";
            }
        }
    }
}

TEST(VolumeSync, AppendedPlaceholdersLeaveTheOtherVolumesEventStatus) {
    qroTestController controller;
    controller.prevLogicalDisks = {volume("D1"), volume("D2")};
    controller.logicalDisks.push_back(volume("D1"));
    controller.logicalDisks.shrink_to_fit();
    controller.logicalDisks[0].setEventState(QRO_STATE_DEGRADED);
    controller.logicalDisks[0].setEventHealth(QRO_HEALTH_WARNING);
    controller.synchronizeLogicalDiskInventory();  // appends D2's placeholder: the list grows
    ASSERT_EQ(controller.logicalDisks.size(), 2u);
    EXPECT_EQ(controller.logicalDisks[0].getEventState(), QRO_STATE_DEGRADED);
    EXPECT_EQ(controller.logicalDisks[0].getEventHealth(), QRO_HEALTH_WARNING);
    EXPECT_EQ(controller.logicalDisks[1].getEventState(), QRO_STATE_UNKNOWN) << "a placeholder is a copy";
}

} // namespace
