// Drive and volume identity across builds, as one table of scenarios: the
// drives of the previous build and of this one, with generic drive events
// on or off, give the resulting list (placeholders included), the push
// request and the events. The looked-up drive synchronisation gives what a
// walk of both lists gives, repeated places included, with a debug line per
// drive and a warning for a drive at the place of another.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "qroControllerTestSupport.h"
#include "qroLogCapture.h"
#include "qroTempHostRoot.h"

namespace {

// The previous and current drive lists are put by hand into a controller with a faked status read,
// one synchronisation is run, and the list it leaves is compared with what is expected, along with
// the push request and the event ids. Expectations come from a hand-written table or, for random
// lists, from a plain walk of both lists that serves as the reference. Volumes are checked alike,
// with the durable name as identity. The push request is static state of the capture, so a
// repeated run must clear it first.
const char* const L1 = "0000010203040501";
const char* const L2 = "0000010203040502";
const char* const NONE = "FFFFFFFFFFFFFFFF";

// The drive's status read is the test's: the state it should read by serial.
class SyncController : public qroTestController {
public:
    // A drive whose serial is not in the map keeps its state; a mapped one also gets the text
    // "read", which lets describe() show that it was read. Each call is counted, mapped or not.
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

// With the default slot "-1", which stands for no slot, two drives pair by location alone. An
// empty slot text is not the same as "-1".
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
    // This is what an earlier build leaves for a drive that went, so the cases starting from it
    // check that a removal is reported once.
    qroDiskInfo missingA = at(L1, "A", QRO_STATE_OFFLINE);
    missingA.setDeviceMissing(true);
    // Two cases traced. Drives are judged by place: when A moves from L1 to L2, nothing stands at
    // L1, so A's placeholder is appended with 538, while L2 held nobody, so A there is new and, as
    // it runs, raises no event. With A and B both at L1 before and nothing now, A's placeholder
    // comes first (538); B then finds that placeholder at L1, sees another serial and gives 540,
    // so one entry remains and not two.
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
        {"two drives at one place now: the first is paired, both stay", {at(L1, "A")}, {at(L1, "A"), at(L1, "B")},
         true, {{"A", false, QRO_STATE_RUNNING}, {"B", false, QRO_STATE_RUNNING}}, false, {}},
        {"two drives at one place gone: the second pairs with the first's placeholder", {at(L1, "A"), at(L1, "B")},
         {}, true, {{"A", true, QRO_STATE_OFFLINE}}, true, {538, 540}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        qroTempHostRoot root;
        qroStorageEventCapture capture;
        SyncController controller;
        controller.eventFlags = c.events ? qroStorageController::EVENT_ENABLED : 0;
        controller.prevPhysicalDrives = c.previous;
        controller.physicalDrives = c.current;
        // F is built as running, so its failed state and the 538 can come only from the status
        // read made for a newly inserted drive.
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
        // Placeholders go into the previous list too, so the next build can pair a returning drive
        // with its own.
        EXPECT_EQ(controller.prevPhysicalDrives.size(), controller.physicalDrives.size()) << "previous := current";
    }
}

// The flags follow the serial and not the place. C's flags are false as well, so carrying them
// over to D at L2 would be caught.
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

// One location is NONE and the other empty, so only the slot can pair these drives, and two empty
// texts are equal. A and B differ in serial, hence the push; A's place is taken, so no placeholder
// joins the list.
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

// The drive pairing as a walk of both lists from their start for every
// drive, with no index, generic drive events off (the table above has the
// events): what the looked-up synchronisation must give.
class WalkingController : public SyncController {
public:
    static bool usableLocation(const qroDiskInfo& d) {
        return !d.getPhysicalLocation().empty() && d.getPhysicalLocation() != NONE;
    }
    static bool usableSlot(const qroDiskInfo& d) { return d.getSlot() != "-1"; }
    // Either match is enough: {L1, slot 1} and {L2, slot 1} share a place. Testing r alone for
    // usable values suffices, since x equals r in the value compared, and the answer is the same
    // with the two swapped. It does not chain: two drives may each match a third and share nothing
    // themselves.
    static bool atPlaceOf(const qroDiskInfo& x, const qroDiskInfo& r) {
        return (usableLocation(r) && x.getPhysicalLocation() == r.getPhysicalLocation()) ||
               (usableSlot(r) && x.getSlot() == r.getSlot());
    }
    // The first loop settles each previous drive that has a place: nobody there gives a
    // placeholder, somebody there is compared by serial and read. The second handles current
    // drives at places no previous entry had. Placeholders appended by the first loop are
    // candidates for later previous drives, and the second loop finds them known.
    void synchronizePhysicalDrivesInventory() override {
        for (const qroDiskInfo& prev : prevPhysicalDrives) {
            if (!usableLocation(prev) && !usableSlot(prev))
                continue;
            // The first match in list order wins, be it by location or by slot. For a previous
            // {L1, slot 1} and the list {L2, slot 1}, {L1, slot 2}, the slot match is taken
            // because it stands first; an index has to give the same.
            auto found = std::find_if(physicalDrives.begin(), physicalDrives.end(),
                                      [&](const qroDiskInfo& candidate) { return atPlaceOf(candidate, prev); });
            if (found == physicalDrives.end()) {
                qroDiskInfo gone(prev);
                // Tested before the flag is set below: a drive already missing was reported by an
                // earlier build and asks for no new push.
                if (!gone.getDeviceMissing())
                    SASResourceManager::sendInventorytToRMCOnCacheBuild();
                gone.setDeviceMissing(true);
                gone.setState(QRO_STATE_OFFLINE);
                gone.setHealth(QRO_HEALTH_CRITICAL);
                physicalDrives.push_back(gone);
                continue;
            }
            if (found->getSerialNumber() == prev.getSerialNumber()) {
                found->setIfSSDWearPageSupported(prev.getIfSSDWearPageSupported());
                found->setIfTempPageSupported(prev.getIfTempPageSupported());
            } else {
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
            // Runs once per previous drive that finds a match, so a drive matched by two of them
            // is read twice; the comparison includes that count.
            discoverPhysicalDiskStatus(*found);
        }
        for (qroDiskInfo& cur : physicalDrives) {
            const bool known = std::any_of(prevPhysicalDrives.begin(), prevPhysicalDrives.end(),
                                           [&](const qroDiskInfo& prev) { return atPlaceOf(prev, cur); });
            if ((usableLocation(cur) || usableSlot(cur)) && !known) {
                discoverPhysicalDiskStatus(cur);
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
        }
        // Comes last, because both loops compare against the old list.
        prevPhysicalDrives = physicalDrives;
    }
};

// One line of text per drive makes a mismatch readable. It holds the identity and the fields the
// walk changes, the event text of the status read among them.
std::string describe(const qroDiskInfo& d) {
    return d.getSerialNumber() + "|" + d.getPhysicalLocation() + "|" + d.getSlot() + "|" +
           std::to_string(d.getDeviceMissing()) + "|" + std::to_string(d.getState()) + "|" +
           std::to_string(d.getHealth()) + "|" + d.getEventInfoString() + "|" +
           std::to_string(d.getIfSSDWearPageSupported()) + std::to_string(d.getIfTempPageSupported()) + "|" +
           std::to_string(d.getOSSGHandle());
}
std::vector<std::string> describe(const std::vector<qroDiskInfo>& drives) {
    std::vector<std::string> out;
    for (const qroDiskInfo& d : drives)
        out.push_back(describe(d));
    return out;
}

struct SyncOutcome {
    std::vector<std::string> current, previous;
    bool push;
    int statusReads;
};

// Needs a controller that has not run yet, since statusReads is a running total and is not reset
// here. The request is cleared first because both runs of a scenario share it; a push from the
// walk would otherwise count for the looked-up run. C and D get their state from the read, A and B
// keep theirs.
SyncOutcome run(SyncController& controller, const std::vector<qroDiskInfo>& previous,
                const std::vector<qroDiskInfo>& current) {
    qroStorageEventCapture::clearRequests();
    controller.prevPhysicalDrives = previous;
    controller.physicalDrives = current;
    controller.statusBySerial = {{"C", QRO_STATE_FAILED}, {"D", QRO_STATE_PREDICTIVE_FAILURE}};
    controller.synchronizePhysicalDrivesInventory();
    return {describe(controller.physicalDrives), describe(controller.prevPhysicalDrives),
            qroStorageEventCapture::pushRequested(), controller.statusReads};
}

TEST(DriveSync, LookUpsPairWhatTheWalkPairsRepeatedPlacesIncluded) {
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    // The fixed seed makes a failing scenario number come back on the next run.
    std::mt19937 random(19);
    // Three of five locations and three of four slots are usable, so 2/5 x 1/4, one drive in ten,
    // has no place, while lists of up to five drives often repeat one.
    const char* const locations[] = {L1, L2, "0000010203040503", NONE, ""};
    const char* const slots[] = {"-1", "1", "2", ""};
    const char* const serials[] = {"A", "B", "C", "D"};
    const QRO_RESOURCE_STATE states[] = {QRO_STATE_RUNNING, QRO_STATE_FAILED, QRO_STATE_PREDICTIVE_FAILURE,
                                         QRO_STATE_OFFLINE};
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto drives = [&](bool mayBeMissing) {
        std::vector<qroDiskInfo> list(pick(6));
        for (qroDiskInfo& d : list) {
            d = at(locations[pick(5)], serials[pick(4)], states[pick(4)], slots[pick(4)]);
            d.setDeviceMissing(mayBeMissing && pick(3) == 0);
            d.setIfTempPageSupported(pick(2) == 0);
            d.setIfSSDWearPageSupported(pick(2) == 0);
        }
        return list;
    };
    for (int scenario = 0; scenario < 2000; ++scenario) {
        const std::vector<qroDiskInfo> previous = drives(true);
        const std::vector<qroDiskInfo> current = drives(false);
        SCOPED_TRACE("scenario " + std::to_string(scenario));
        WalkingController walking;
        const SyncOutcome expected = run(walking, previous, current);
        SyncController looking;
        const SyncOutcome got = run(looking, previous, current);
        ASSERT_EQ(got.current, expected.current);
        ASSERT_EQ(got.previous, expected.previous);
        ASSERT_EQ(got.push, expected.push);
        ASSERT_EQ(got.statusReads, expected.statusReads);
    }
}

TEST(DriveSync, OneDebugLinePerDriveAndAWarningForADriveAtAnothersPlace) {
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    CPlusPlusLogging::Logger* saved = CPlusPlusLogging::Logger::m_Instance;
    {
        qroLogCapture log(root);
        SyncController controller;
        for (int i = 0; i < 40; ++i) {
            char location[17];
            // Fourteen fixed characters, two hex digits and the terminator fill the 17 bytes. The
            // index runs from 00 to 27 in hex, so the 40 places differ, and S7 stands at
            // 0000010203040507.
            snprintf(location, sizeof location, "00000102030405%02X", i);
            controller.physicalDrives.push_back(at(location, ("S" + std::to_string(i)).c_str()));
        }
        controller.prevPhysicalDrives = controller.physicalDrives;
        controller.synchronizePhysicalDrivesInventory();
        EXPECT_EQ(log.find("STOR_CTLR", "").size(), 41u) << "one line to start, one per drive" << log.dump();
        EXPECT_EQ(log.find("STOR_CTLR", "Disk [SN S7] found at its place [0000010203040507, -1].").size(), 1u);
        for (const qroLogCapture::Line& line : log.lines())
            EXPECT_EQ(line.text.find("stands at the place"), std::string::npos) << "no place is taken twice";

        log.clear();
        controller.prevPhysicalDrives = {at(L1, "A")};
        controller.physicalDrives = {at(L1, "A"), at(L1, "B")};
        controller.synchronizePhysicalDrivesInventory();
        const std::vector<qroLogCapture::Line> warnings = log.find("STOR_CTLR", "Disk [SN B] stands at the place [");
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        EXPECT_EQ(warnings[0].priority, LOG_WARNING);
        EXPECT_NE(warnings[0].text.find(std::string("[") + L1 + ", -1] of disk [SN A]; only the first is matched."),
                  std::string::npos)
            << warnings[0].text;
        EXPECT_EQ(controller.physicalDrives.size(), 2u) << "both drives stay in the list";
    }
    // This vector is not freed, so the logger recorded in it stays reachable once m_Instance
    // points to the saved one again.
    static auto* installed = new std::vector<CPlusPlusLogging::Logger*>;
    installed->push_back(CPlusPlusLogging::Logger::m_Instance);
    CPlusPlusLogging::Logger::m_Instance = saved;
}

// The ID defaults to the same "0", so in these tests the durable name alone tells volumes apart.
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
            // Cuts off the mark: "D1!" gives "D1". Without a mark find_first_of returns npos and
            // the whole text stays, the empty name included.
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
            // A drive's placeholder is set to offline; a volume's keeps the optimal state that
            // volume() gave it.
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
    // Asks for no spare capacity, so that appending D2's placeholder has to move the list's
    // storage. A reference to D1 held across the append would then dangle, and its event status
    // could be lost.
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
