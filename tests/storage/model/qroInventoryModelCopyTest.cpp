// Initial values, list operations, copying and assignment of the storage
// inventory records, and the ownership of a volume's consistency-check state.

#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroLogicalDiskExtInfo.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/model/qroStorageControllerInfo.h"
#include "storage/model/qroStorageEnclosureInfo.h"
#include "storage/megaraid/qroMegaRAIDLogicalDiskConsistencyCheckState.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Counts live objects so a leak or a double delete shows as a wrong count.
struct CountedState : qroMegaRAIDLogicalDiskConsistencyCheckState {
    // Every path that creates an object has to add one to live, because the destructor takes one
    // off whichever constructor ran.
    explicit CountedState(int v = 0) : value(v) { ++live; }
    // Written out by hand because the implicit copy constructor would copy value but leave live
    // alone, so each destroyed clone would then push the count one too low.
    CountedState(const CountedState& other) : qroMegaRAIDLogicalDiskConsistencyCheckState(other), value(other.value) {
        ++live;
    }
    // Overrides a virtual base destructor, so deleting through a base pointer still reaches this
    // decrement.
    ~CountedState() override { --live; }
    // The caller receives a new object of the same dynamic type and has to delete it. It goes
    // through the copy constructor, so value travels along and the clone is counted.
    qroLogicalDiskConsistencyCheckStateBase* clone() const override { return new CountedState(*this); }

    int value;
    // Shared by the whole process rather than held per test, which is why the fixture resets it
    // before each body.
    static int live;
};
int CountedState::live = 0;

// The cast is unchecked: state must be non-null and really point to a CountedState. Callers
// therefore rule out null first or have just set the object themselves.
int valueOf(const qroLogicalDiskConsistencyCheckStateBase* state) {
    return static_cast<const CountedState*>(state)->value;
}

// Brackets each ownership test with a zero count at both ends. Tests that use CountedState belong
// on this fixture, since a plain TEST would neither reset nor check the counter.
class VolumeState : public ::testing::Test {
protected:
    void SetUp() override { CountedState::live = 0; }
    // Runs after the test body has returned and its local records are destroyed, so whatever they
    // owned must be gone. A positive count means an object was never deleted, a negative one that
    // a destructor ran too often.
    void TearDown() override { EXPECT_EQ(0, CountedState::live) << "state objects leaked or deleted twice"; }
};

// Fills the fields that expectSamePort compares, so a field dropped by a copy falls back to
// another value and shows. Name, state and health come from the caller; the event pair is the same
// for each port.
qroStorageControllerPortInfo port(const std::string& name, QRO_RESOURCE_STATE state, QRO_RESOURCE_HEALTH health) {
    qroStorageControllerPortInfo p;
    p.setOSInstanceName(name);
    p.setDriverName("lsi_mr3");
    p.setLastRecoveryTimestamp(1700000000L);
    p.setATADeviceNumber(2);
    p.setState(state);
    p.setHealth(health);
    p.setEventState(QRO_STATE_RECOVERY);
    p.setEventHealth(QRO_HEALTH_WARNING);
    return p;
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs instead of stopping
// at the first.
void expectSamePort(const qroStorageControllerPortInfo& a, const qroStorageControllerPortInfo& b) {
    EXPECT_EQ(a.getOSInstanceName(), b.getOSInstanceName());
    EXPECT_EQ(a.getDriverName(), b.getDriverName());
    EXPECT_EQ(a.getLastRecoveryTimestamp(), b.getLastRecoveryTimestamp());
    EXPECT_EQ(a.getATADeviceNumber(), b.getATADeviceNumber());
    EXPECT_EQ(a.getState(), b.getState());
    EXPECT_EQ(a.getHealth(), b.getHealth());
    EXPECT_EQ(a.getEventState(), b.getEventState());
    EXPECT_EQ(a.getEventHealth(), b.getEventHealth());
}

TEST(InventoryModelRecords, NewRecordsStartFromTheirInitialValues) {
    const qroStorageControllerPortInfo p;
    EXPECT_EQ(QRO_STATE_UNKNOWN, p.getState());
    EXPECT_EQ(QRO_HEALTH_UNKNOWN, p.getEventHealth());
    EXPECT_EQ("", p.getOSInstanceName());
    EXPECT_EQ(0, p.getLastRecoveryTimestamp());
    // Unset is -1 here, while the timestamp above starts at 0, so code testing for "not set" has
    // to use the right marker for each field.
    EXPECT_EQ(-1, p.getATADeviceNumber());

    const qroStorageControllerInfo c;
    EXPECT_EQ(0u, c.getChipsetID());
    EXPECT_EQ(0u, c.getBoardID());
    EXPECT_EQ(0u, c.getControllerPortListSize());
    EXPECT_EQ("", c.getPhysicalLocation());
    EXPECT_EQ(QRO_STATE_UNKNOWN, c.getEventState());

    const qroDiskInfo d;
    EXPECT_EQ(-1, d.getOSSGHandle());
    // The two page flags start as true, unlike the missing flag below. A copy test has to set them
    // to false to tell a copied value from an initial one.
    EXPECT_TRUE(d.getIfTempPageSupported());
    EXPECT_TRUE(d.getIfSSDWearPageSupported());
    EXPECT_FALSE(d.getDeviceMissing());
    EXPECT_EQ(-1, d.getPreferSCModelNumber());
    // The slot is text, so its unset marker is the string "-1" and not the number used for the
    // neighbouring fields.
    EXPECT_EQ("-1", d.getSlot());
    EXPECT_EQ(-1, d.getATADeviceNumber());
    EXPECT_EQ(0, d.getATAMajorRevision());
    EXPECT_EQ(0u, d.getCapacityBytes());

    const qroLogicalDiskInfo v;
    // A new record owns no state objects. Callers must expect null from both getters until a
    // setter, a clone or initializeConsistencyCheckState supplies one.
    EXPECT_EQ(nullptr, v.getCurrentCCState());
    EXPECT_EQ(nullptr, v.getPreviousCCState());
    EXPECT_FALSE(v.getDeviceMissing());
    EXPECT_FALSE(v.getDeletedEventReceived());
    EXPECT_EQ(0u, v.getPhysicalDiskListSize());
}

TEST(InventoryModelRecords, ControllerPortListOperations) {
    qroStorageControllerInfo c;
    for (const char* name : {"host0", "host1", "host2"})
        c.addControllerPort(port(name, QRO_STATE_RUNNING, QRO_HEALTH_OK));
    const std::vector<qroStorageControllerPortInfo> before = c.getControllerPortVector();

    // Deleting by index closes the gap: host0 goes, host1 moves from 1 to 0 and host2 from 2 to 1.
    // Indexes held from before the call then point at other ports.
    c.deleteControllerPort(0);
    // ASSERT stops the test here if the size is wrong, because the indexed reads that follow would
    // be out of range.
    ASSERT_EQ(2u, c.getControllerPortListSize());
    EXPECT_EQ("host1", c.getControllerPort(0).getOSInstanceName());
    EXPECT_EQ("host2", c.getControllerPort(1).getOSInstanceName());
    EXPECT_EQ(3u, before.size()) << "a vector taken earlier is a copy";
    EXPECT_EQ("host0", before[0].getOSInstanceName());

    const qroStorageControllerPortInfo failed = port("host9", QRO_STATE_FAILED, QRO_HEALTH_CRITICAL);
    // Replaces the entry at index 1, so host2 gives way to host9 and the size stays 2.
    c.setControllerPort(1, failed);
    expectSamePort(failed, c.getControllerPort(1));

    // Taken while two ports are still listed, so comparing it with the payload after the clear
    // shows whether ports have any influence.
    const Json::Value payload = c.getVariableData();
    c.clearControllerPortList();
    EXPECT_EQ(0u, c.getControllerPortListSize());
    EXPECT_EQ(payload, c.getVariableData()) << "ports are not part of the payload";
}

TEST(InventoryModelRecords, ControllerCopiesCarryEveryField) {
    qroStorageControllerInfo c;
    c.setDeviceName("vmhba2");
    c.setModel("M");
    c.setSerialNumber("S");
    c.setPartNumber("P");
    c.setFirmwareVersion("F");
    c.setManufacturer("Mf");
    c.setProtocol("SAS");
    c.setChipsetID(0x10E21000);
    c.setBoardID(0x40101000);
    c.setPhysicalLocation("0000000000000301");
    c.setDescription("PCI 0000:3b:00.0");
    c.setEventInfoString("E");
    c.setState(QRO_STATE_FAILED);
    c.setHealth(QRO_HEALTH_CRITICAL);
    c.setEventState(QRO_STATE_FAILED);
    c.setEventHealth(QRO_HEALTH_CRITICAL);
    c.addControllerPort(port("host0", QRO_STATE_RECOVERY, QRO_HEALTH_WARNING));

    qroStorageControllerInfo assigned;
    // The destination starts with a port of its own. If assignment appended instead of replacing,
    // the list would hold two ports and the size check of 1 below would fail.
    assigned.addControllerPort(port("stale", QRO_STATE_RUNNING, QRO_HEALTH_OK));
    assigned = c;
    // The braces build a temporary list of copies that lives as long as the loop. The first
    // element tests copy construction; the second was assigned first and then copied into the
    // list, so it must survive both.
    for (const qroStorageControllerInfo& copy : {qroStorageControllerInfo(c), assigned}) {
        EXPECT_EQ("vmhba2", copy.getDeviceName());
        // Device name, chipset, board, states and ports do not appear in the payload, so they are
        // checked one by one here.
        EXPECT_EQ(0x10E21000u, copy.getChipsetID());
        EXPECT_EQ(0x40101000u, copy.getBoardID());
        EXPECT_EQ(QRO_STATE_FAILED, copy.getState());
        EXPECT_EQ(QRO_HEALTH_CRITICAL, copy.getHealth());
        EXPECT_EQ(QRO_STATE_FAILED, copy.getEventState());
        EXPECT_EQ(QRO_HEALTH_CRITICAL, copy.getEventHealth());
        ASSERT_EQ(1u, copy.getControllerPortListSize());
        expectSamePort(c.getControllerPort(0), copy.getControllerPort(0));
        // Comparing payloads covers the rendered fields, such as model, serial number and
        // location, in one step.
        EXPECT_EQ(c.getVariableData(), copy.getVariableData());
    }
}

TEST(InventoryModelRecords, DriveCopiesCarryEveryField) {
    qroDiskInfo d;
    d.setSerialNumber("SN");
    // This is 2^64 - 1, the largest unsigned 64-bit value. It is compared through the payload at
    // the end of the loop.
    d.setCapacityBytes(18446744073709551615UL);
    d.setOSDeviceName("naa.1");
    d.setOSSCSILink("2:0:0:0");
    d.setOSSGHandle(9);
    d.setATAMajorRevision(0x3F0);
    // Both page flags are set against their initial true, otherwise a copy that forgot them would
    // still look right.
    d.setIfTempPageSupported(false);
    d.setIfSSDWearPageSupported(false);
    d.setDeviceMissing(true);
    d.setPreferSCModelNumber(TRISTATE_TRUE);
    d.setATADeviceNumber(4);
    d.setSlot("7");
    d.setState(QRO_STATE_OFFLINE);
    d.setHealth(QRO_HEALTH_CRITICAL);
    d.setEventState(QRO_STATE_OFFLINE);
    d.setEventHealth(QRO_HEALTH_CRITICAL);

    qroDiskInfo assigned;
    assigned = d;
    for (const qroDiskInfo& copy : {qroDiskInfo(d), assigned}) {
        EXPECT_EQ("naa.1", copy.getOSDeviceName());
        EXPECT_EQ("2:0:0:0", copy.getOSSCSILink());
        EXPECT_EQ(9, copy.getOSSGHandle());
        EXPECT_EQ(0x3F0, copy.getATAMajorRevision());
        EXPECT_FALSE(copy.getIfTempPageSupported());
        EXPECT_FALSE(copy.getIfSSDWearPageSupported());
        EXPECT_TRUE(copy.getDeviceMissing());
        EXPECT_EQ(TRISTATE_TRUE, copy.getPreferSCModelNumber());
        EXPECT_EQ(4, copy.getATADeviceNumber());
        EXPECT_EQ(QRO_STATE_OFFLINE, copy.getEventState());
        EXPECT_EQ(QRO_HEALTH_CRITICAL, copy.getEventHealth());
        EXPECT_EQ(d.getVariableData(), copy.getVariableData());
    }
}

TEST(InventoryModelRecords, EnclosureCopiesCarryEveryField) {
    qroStorageEnclosureInfo e;
    e.setSerialNumber("EN");
    e.setType("Backplane");
    e.setBox(2);
    e.setBayCount(8);
    e.setSegmentCount(1);
    e.setControllerPCILocation("0000:3b:00.0");
    e.setEnclosureType(QRO_STORAGE_ENCLOSURE_TYPE_CHASSIS_INTERNAL);
    e.setState(QRO_STATE_ONLINE);
    // Only the health half of the event pair is set. Enclosure copies must carry it, unlike volume
    // copies, which leave the event pair out.
    e.setEventHealth(QRO_HEALTH_OK);
    qroStorageEnclosureInfo assigned;
    assigned = e;
    for (const qroStorageEnclosureInfo& copy : {qroStorageEnclosureInfo(e), assigned}) {
        EXPECT_EQ("EN", copy.getSerialNumber());
        EXPECT_EQ(2, copy.getBox());
        EXPECT_EQ(8, copy.getBayCount());
        EXPECT_EQ(1, copy.getSegmentCount());
        EXPECT_EQ("0000:3b:00.0", copy.getControllerPCILocation());
        EXPECT_EQ(QRO_STORAGE_ENCLOSURE_TYPE_CHASSIS_INTERNAL, copy.getEnclosureType());
        EXPECT_EQ(QRO_STATE_ONLINE, copy.getState());
        EXPECT_EQ(QRO_HEALTH_OK, copy.getEventHealth());
    }
}

TEST(InventoryModelRecords, VolumeMemberListOperations) {
    qroLogicalDiskInfo v;
    for (std::string id : {"A", "B", "C"})
        v.addPhysicalDisk(id);
    const std::vector<std::string> before = v.getPhysicalDiskVector();
    // Removes "B" and moves "C" from index 2 to 1. The vector taken just before keeps its three
    // entries.
    v.deletePhysicalDisk(1);
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), v.getPhysicalDiskVector());
    std::string d = "D";
    v.setPhysicalDisk(0, d);
    EXPECT_EQ("D", v.getPhysicalDisk(0));
    EXPECT_EQ(3u, before.size());
    v.clearPhysicalDiskList();
    EXPECT_EQ(0u, v.getPhysicalDiskListSize());
    // With no members the "Drives" key is left out altogether rather than rendered as an empty
    // array, so readers must test for the key.
    EXPECT_FALSE(v.getVariableData()["Data"].isMember("Drives"));
}

// Gives a volume whose plain fields differ from the initial ones and whose name makes it
// recognisable: "v0" gets the member "v0-m0". It owns no consistency-check objects; tests add
// those themselves.
qroLogicalDiskInfo volume(const std::string& name) {
    qroLogicalDiskInfo v;
    v.setDurableName(name);
    v.setRAIDLevel("RAID5");
    v.setCapacityBytes(4096);
    std::string member = name + "-m0";
    v.addPhysicalDisk(member);
    v.setDescription("d");
    v.setLogicalDiskID("3");
    v.setEventInfoString("e");
    v.setDeviceMissing(true);
    v.setDeletedEventReceived(true);
    v.setDeviceName("vmhba2:C2:T3:L0");
    v.setHostControllerPhysicalLocation("0000000000000301");
    v.setState(QRO_STATE_DEGRADED);
    v.setHealth(QRO_HEALTH_WARNING);
    v.setEventState(QRO_STATE_DEGRADED);
    v.setEventHealth(QRO_HEALTH_WARNING);
    return v;
}

// Leaves out the event pair and the state objects on purpose, because copying treats them
// differently: the pair stays behind and the objects are cloned.
void expectSameVolumeFields(const qroLogicalDiskInfo& a, const qroLogicalDiskInfo& b) {
    EXPECT_EQ(a.getDurableName(), b.getDurableName());
    EXPECT_EQ(a.getRAIDLevel(), b.getRAIDLevel());
    EXPECT_EQ(a.getCapacityBytes(), b.getCapacityBytes());
    EXPECT_EQ(a.getPhysicalDiskVector(), b.getPhysicalDiskVector());
    EXPECT_EQ(a.getDescription(), b.getDescription());
    EXPECT_EQ(a.getLogicalDiskID(), b.getLogicalDiskID());
    EXPECT_EQ(a.getEventInfoString(), b.getEventInfoString());
    EXPECT_EQ(a.getDeviceMissing(), b.getDeviceMissing());
    EXPECT_EQ(a.getDeletedEventReceived(), b.getDeletedEventReceived());
    EXPECT_EQ(a.getDeviceName(), b.getDeviceName());
    EXPECT_EQ(a.getHostControllerPhysicalLocation(), b.getHostControllerPhysicalLocation());
    EXPECT_EQ(a.getState(), b.getState());
    EXPECT_EQ(a.getHealth(), b.getHealth());
}

TEST_F(VolumeState, CopiesLeaveTheEventPairBehind) {
    qroLogicalDiskInfo source = volume("v0");
    // Set again on source itself, so the checks below do not depend on whether the pair survives
    // the return from volume().
    source.setEventState(QRO_STATE_DEGRADED);
    source.setEventHealth(QRO_HEALTH_WARNING);

    const qroLogicalDiskInfo constructed(source);
    expectSameVolumeFields(source, constructed);
    EXPECT_EQ(QRO_STATE_UNKNOWN, constructed.getEventState());
    EXPECT_EQ(QRO_HEALTH_UNKNOWN, constructed.getEventHealth());

    qroLogicalDiskInfo assigned;
    // These values differ both from the source's DEGRADED/WARNING and from the initial UNKNOWN.
    // The check can thus tell a kept pair from a copied one and from a reset one.
    assigned.setEventState(QRO_STATE_OPTIMAL);
    assigned.setEventHealth(QRO_HEALTH_OK);
    assigned = source;
    expectSameVolumeFields(source, assigned);
    EXPECT_EQ(QRO_STATE_OPTIMAL, assigned.getEventState());
    EXPECT_EQ(QRO_HEALTH_OK, assigned.getEventHealth());
}

TEST_F(VolumeState, CopiesOwnTheirOwnClones) {
    // Held by pointer so the test can destroy the source halfway through while the copy lives on.
    auto source = std::make_unique<qroLogicalDiskInfo>(volume("v0"));
    // The record takes ownership of the raw pointer; the test must not delete it.
    source->setCurrentCCState(new CountedState(7));

    qroLogicalDiskInfo copy(*source);
    ASSERT_NE(nullptr, copy.getCurrentCCState());
    EXPECT_NE(source->getCurrentCCState(), copy.getCurrentCCState());
    EXPECT_EQ(nullptr, copy.getPreviousCCState());
    // Destroys the source together with its object, taking the count from 2 to 1. If the copy
    // shared the pointer, the next line would read a deleted object.
    source.reset();
    EXPECT_EQ(7, valueOf(copy.getCurrentCCState()));
    EXPECT_EQ(1, CountedState::live);

    // Assignment replaces the destination's objects by clones of the source's.
    qroLogicalDiskInfo other = volume("v1");
    // Adds a current and a previous object to the one held by copy: 1 + 2 = 3.
    other.initializeConsistencyCheckState<CountedState>();
    EXPECT_EQ(3, CountedState::live);
    // Deletes the destination's two objects and clones the single one of the source: 3 - 2 + 1 =
    // 2. The source's null previous state must come across as null too.
    other = copy;
    EXPECT_EQ(2, CountedState::live);
    EXPECT_EQ(7, valueOf(other.getCurrentCCState()));
    EXPECT_EQ(nullptr, other.getPreviousCCState());
}

TEST_F(VolumeState, SelfAssignmentAndSelfCloneKeepTheObjects) {
    qroLogicalDiskInfo v = volume("v0");
    v.setCurrentCCState(new CountedState(1));
    v.setPreviousCCState(new CountedState(2));
    qroLogicalDiskConsistencyCheckStateBase* current = v.getCurrentCCState();

    // Assigning through a reference avoids the warning some compilers give for a plain v = v.
    qroLogicalDiskInfo& alias = v;
    v = alias;
    // Compares addresses, not values: self-assignment has to leave the very same object in place,
    // so pointers handed out earlier stay valid.
    EXPECT_EQ(current, v.getCurrentCCState());

    // Here source and destination are one record. Deleting the old objects before cloning them
    // would lose both, so values and count are checked; the addresses may change.
    v.cloneConsistencyCheckState(v);
    ASSERT_NE(nullptr, v.getCurrentCCState());
    ASSERT_NE(nullptr, v.getPreviousCCState());
    EXPECT_EQ(1, valueOf(v.getCurrentCCState()));
    EXPECT_EQ(2, valueOf(v.getPreviousCCState()));
    EXPECT_EQ(2, CountedState::live);
}

TEST_F(VolumeState, InitialiseCleanAndCloneReplaceTheObjects) {
    qroLogicalDiskInfo v;
    v.initializeConsistencyCheckState<CountedState>();
    qroLogicalDiskConsistencyCheckStateBase* current = v.getCurrentCCState();
    ASSERT_NE(nullptr, current);
    ASSERT_NE(nullptr, v.getPreviousCCState());
    EXPECT_NE(current, v.getPreviousCCState());
    EXPECT_EQ(2, CountedState::live);

    // A second call creates a new pair and deletes the old one, 2 + 2 - 2 = 2, so the pointer kept
    // in current is dangling from here on.
    v.initializeConsistencyCheckState<CountedState>();
    EXPECT_EQ(2, CountedState::live) << "the old pair is deleted";

    qroLogicalDiskInfo onlyPrevious;
    onlyPrevious.setPreviousCCState(new CountedState(5));
    // Both of v's objects are deleted and one clone is made. That leaves one object in each
    // record, 2 in total, and a null source pointer clears the matching one in v.
    v.cloneConsistencyCheckState(onlyPrevious);
    EXPECT_EQ(nullptr, v.getCurrentCCState());
    ASSERT_NE(nullptr, v.getPreviousCCState());
    EXPECT_EQ(5, valueOf(v.getPreviousCCState()));
    EXPECT_EQ(2, CountedState::live);

    // Deletes what v owns and sets its pointers to null, which is what makes the repeated call
    // below harmless. The remaining object belongs to onlyPrevious.
    v.cleanExistingObjReferences();
    EXPECT_EQ(nullptr, v.getPreviousCCState());
    EXPECT_EQ(1, CountedState::live);
    v.cleanExistingObjReferences();  // nothing left to delete
    EXPECT_EQ(1, CountedState::live);
}

TEST_F(VolumeState, VolumeListsGrowAndCopyWithoutSharingObjects) {
    std::vector<qroLogicalDiskInfo> list;
    for (int i = 0; i < 20; ++i) {
        list.push_back(volume("v" + std::to_string(i)));
        list.back().initializeConsistencyCheckState<CountedState>();
    }
    // 20 records with two objects each. Reallocation while the vector grew must not have changed
    // that, whether it moved records or copied and destroyed them.
    EXPECT_EQ(40, CountedState::live);
    // Copying the list clones each object, 40 + 40 = 80.
    std::vector<qroLogicalDiskInfo> previous = list;
    EXPECT_EQ(80, CountedState::live);
    // Later records shift down by one and the last, emptied place is destroyed. Exactly one pair
    // disappears, 80 - 2 = 78, and "v1" becomes the first.
    list.erase(list.begin());
    EXPECT_EQ(78, CountedState::live);
    EXPECT_EQ("v1", list.front().getDurableName());
}

// Growing or erasing moves the records: each keeps its own event status.
TEST_F(VolumeState, VolumeListsKeepEachRecordsEventStatus) {
    std::vector<qroLogicalDiskInfo> list;
    for (int i = 0; i < 20; ++i) {
        list.push_back(volume("v" + std::to_string(i)));
        list.back().initializeConsistencyCheckState<CountedState>();
        // Even records get OK and odd ones CRITICAL, so a status left behind at its old index
        // shows.
        list.back().setEventHealth(i % 2 ? QRO_HEALTH_CRITICAL : QRO_HEALTH_OK);
    }
    // After the shift index 0 holds v1, whose status is CRITICAL, so the expected parity below is
    // reversed. Shifting by copy assignment would keep the destination's pair and leave v0's OK at
    // index 0.
    list.erase(list.begin());
    EXPECT_EQ(38, CountedState::live);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].getEventHealth(), i % 2 ? QRO_HEALTH_OK : QRO_HEALTH_CRITICAL) << list[i].getDurableName();
}

TEST_F(VolumeState, ExtendedRecordOwnsClonesThroughItsVolume) {
    qroLogicalDiskInfo v = volume("v0");
    v.initializeConsistencyCheckState<CountedState>();
    {
        // The inner scope ends the extended record before v, so its clones can be counted away
        // separately.
        qroLogicalDiskExtInfo ext;
        ext.LogicalDisk = v;
        ext.PhysicalDisks.push_back(qroDiskInfo());
        // Two objects in v plus two clones in the embedded volume.
        EXPECT_EQ(4, CountedState::live);
        EXPECT_NE(v.getCurrentCCState(), ext.LogicalDisk.getCurrentCCState());
        // The volume has one member id and the extended record one drive. A size of 1 shows that
        // the two lists are not added together.
        EXPECT_EQ(1u, ext.getVariableData()["Data"]["Drives"].size());
    }
    EXPECT_EQ(2, CountedState::live);
}

}  // namespace
