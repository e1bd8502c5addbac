// The MegaRAID controller over the storage-library stand-in: its record, its
// drives and volumes with the status they carry from pass to pass, the
// drive bays, the I/O loading gate of the 9560 cards, event switches, and
// one cache rebuild serving every controller of a pass.

#include "qroMegaRAIDTestSupport.h"

#include "physloc/qroBrioPhysLocInterface.h"
#include "physloc/qroIOLoadingHelper.h"
#include "physloc/qroPhysLocFactory.h"
#include "storage/megaraid/qroMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "common/qroConfig.h"
#include "common/qroUtils.h"

#include <syslog.h>

#include <memory>
#include <thread>

namespace {

// The two platform families the tests switch between through qroUtils::platformFamily. With BRIO
// the 9560 gate and the enclosure-box numbering apply; with SARN the drives are reported ungated
// and a bay is the drive's slot number.
const char* const BRIO = "1590PID02020001";
const char* const SARN = "1590PID03020101";
const char* const IN_03 = "0000:3b:00.0";  // slot 03 of chassis r001u03
const char* const IN_08 = "0000:5e:00.0";  // slot 08
// SetUp() leaves this address out of geoIDMap, so a card placed here has no chassis position and
// cannot comply with the loading rules.
const char* const NO_GEOID = "0000:d8:00.0";

// One drive entry of a scenario. deviceId is what a volume's member list refers to, and the fixed
// enclosure 252 joins the slot in the reported text: slot 1 reads back as "252:1".
Json::Value drive(int deviceId, int slot, int state, const std::string& serial) {
    Json::Value d;
    d["deviceId"] = deviceId;
    d["enclosure"] = 252;
    d["slot"] = slot;
    d["state"] = state;
    d["interface"] = "SAS";
    d["vendor"] = "SEAGATE";
    d["model"] = "ST1200MM0009";
    d["revision"] = "N004";
    d["serial"] = serial;
    // Above 2147483647, the largest 32-bit signed int, hence the u suffix. Counted in 512-byte
    // blocks: 2344225968 * 512 = 1200243695616 bytes.
    d["blocks"] = 2344225968u;
    return d;
}

// One volume entry of a scenario. The members are device ids, not serial numbers; the controller
// has to turn them into serials. With an empty list the "members" key is not created at all.
Json::Value volume(int targetId, int state, const std::string& durableName, std::vector<int> members) {
    Json::Value v;
    v["targetId"] = targetId;
    v["raid"] = 1;
    v["state"] = state;
    v["blocks"] = 2343174144u;
    v["durableName"] = durableName;
    for (int m : members)
        v["members"].append(m);
    return v;
}

// The two names differ in their last digit alone, so a match on less than the whole name would mix
// the volumes up. Every card from cardWithDisks() carries this same pair.
const std::string VD0 = "600062b20c4a7f002f5e1a4b8c9d0e10";
const std::string VD1 = "600062b20c4a7f002f5e1a4b8c9d0e11";

// A card with two drives (Online, Failed) and two volumes (Optimal, Degraded).
Json::Value cardWithDisks(uint32_t id, const std::string& serial, const std::string& pci,
                          const char* subDevice = "0x4010", const char* device = "0x10e2") {
    // Mind the order: qroScenarioCard() takes the device before the sub-device, while this helper
    // takes the sub-device first, since that is the one the tests vary more often. Both are
    // strings, so a swap would compile.
    Json::Value card = qroScenarioCard(id, serial, pci, device, subDevice);
    // Drive serials derive from the card's, so a test can tell whose drives it got: card "SKA" has
    // "SKA-D1" as device 8 in slot 1 and "SKA-D2" as device 9 in slot 2.
    card["drives"].append(drive(8, 1, 0x18, serial + "-D1"));
    card["drives"].append(drive(9, 2, 0x11, serial + "-D2"));
    card["volumes"].append(volume(0, 3, VD0, {8, 9}));
    // Target id 17 at list position 1 keeps id and index apart: code that reported the position
    // instead of the id would show "1".
    card["volumes"].append(volume(17, 2, VD1, {9}));
    return card;
}

// Answers the chassis questions as the Brio interface does (from the GeoIDs)
// and names the bay or slot a location was asked for.
class RecordingLocation : public qroPhysLocInterface {
public:
    bool Initialize() override { return true; }
    void UnInitialize() override {}
    std::string getPCIeSlotForIOSlot(std::string a) override { return brio->getPCIeSlotForIOSlot(a); }
    std::string getPhysLocForIOSlot(std::string a) override { return "SLOT " + a; }
    std::string getPhysLocForNetworkAdapter(std::string) override { return none; }
    // The answer spells out both arguments, so a test reads the computed bay straight from a
    // drive's location: bay 9 behind 0000:5e:00.0 gives "BAY 9 0000:5e:00.0". A negative bay, as
    // from an unknown box, gives the all-F text.
    std::string getPhysLocForChassisDriveSlot(std::string a, int bay) override {
        return bay < 0 ? none : "BAY " + std::to_string(bay) + " " + a;
    }
    std::string getPhysLocForExternalDrive(std::string) override { return none; }
    std::string getPhysLocForChassisStorageBackplane(std::string, int) override { return none; }
    // Passed on rather than faked, because the loading rules need real answers worked out from the
    // GeoIDs that SetUp() put in the map.
    int checkPCIDevicesLocatedInSameChassis(std::string a, std::string b) override {
        return brio->checkPCIDevicesLocatedInSameChassis(a, b);
    }
    int checkIfPCICardIsOnBoard(std::string) override { return 3; }
    int getChassisLocationForIOSlot(std::string a, std::string& chassis) override {
        return brio->getChassisLocationForIOSlot(a, chassis);
    }
    std::string getPhysLocLibraryName() override { return "recording"; }

private:
    // The shared instance, borrowed and not released here.
    qroPhysLocInterface* brio = qroBrioPhysLocInterface::getInstance();
    const char* const none = "FFFFFFFFFFFFFFFF";
};

// Fixture for the controller tests. SetUp() fills process-wide state (GeoIDs, platform,
// manufacturer, location interface, configuration) with values under which a 9560 card in slot 03
// or 08 passes the gate; a test then changes the one value it is about. Controllers made through
// controller() are remembered and released in TearDown().
class MegaRAIDController : public qroMegaRAIDTest {
protected:
    void SetUp() override {
        qroMegaRAIDTest::SetUp();
        // Replaces the whole map, so entries from an earlier test cannot linger. Both addresses
        // lie in chassis r001u03.
        qroUtils::geoIDMap = {{IN_03, "r001u03p0i03"}, {IN_08, "r001u03p0i08"}};
        qroUtils::systemInformationCached = true;  // not read from SMBIOS
        qroUtils::platformFamily = BRIO;
        // The factory gets a plain pointer to a member of this fixture. It has to be withdrawn in
        // TearDown() before the fixture is destroyed.
        qroPhysLocFactory::pllInterface.store(&location);
        setting(false);
        qroUtils::systemManufacturer = "TRV";
    }
    // Controllers go first, while the location interface and the base fixture's set-up are still
    // in place; the base TearDown() comes last.
    void TearDown() override {
        for (qroMegaRAIDProbe* c : made)
            c->processDeviceRemoval();
        // The table is static and would otherwise carry one test's cards into the next.
        qroIOLoadingHelper::ioLoadingTable.clear();
        // location dies with the fixture, so the factory must not keep its address.
        qroPhysLocFactory::pllInterface.store(nullptr);
        qroUtils::geoIDMap.clear();
        qroMegaRAIDTest::TearDown();
    }
    // Writes the configuration file and loads it again, the way the setting reaches the code under
    // test, instead of poking a flag.
    void setting(bool inspectionDisabled) {
        root.write("/opt/diruze/vital/qro.conf", std::string("{\"DisableMegaRAID9560LoadingInspection\": ") +
                                                     (inspectionDisabled ? "true" : "false") +
                                                     ", \"LoggingLevel\": \"Info\"}");
        qroConfig::getInstance()->initConfigSettings();
        // Proves that the file was really read; otherwise a gate case could pass on a leftover
        // value. A failed ASSERT leaves this helper but not its caller.
        ASSERT_EQ(qroConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled(), inspectionDisabled);
    }
    // A controller of library id id, its record read once.
    qroMegaRAIDProbe* controller(uint32_t id) {
        qroMegaRAIDProbe* c = new qroMegaRAIDProbe;
        // Remembered before anything can fail, so TearDown() releases it in any case.
        made.push_back(c);
        c->setLibraryControllerId(id);
        qroStorageControllerInfo record;
        // EXPECT, not ASSERT, because ASSERT returns without a value and this function has to
        // return a pointer. After a failure the test goes on with a controller that has no record.
        EXPECT_EQ(c->discoverInventory(record), 0);
        return c;
    }
    // Keeps the order of the list, so comparing the result checks the order of the drives as well
    // as their identity.
    static std::vector<std::string> serials(const std::vector<qroDiskInfo>& drives) {
        std::vector<std::string> all;
        for (const qroDiskInfo& d : drives)
            all.push_back(d.getSerialNumber());
        return all;
    }

    RecordingLocation location;
    // Controllers to release in TearDown(). They are let go through processDeviceRemoval(), not
    // delete; whoever releases one earlier must also take it out of this list.
    std::vector<qroMegaRAIDProbe*> made;
};

TEST_F(MegaRAIDController, HealthAndStateFromTheLibrarysTexts) {
    // Code 3 and the values outside 1 to 4, on both sides, all come out as unknown instead of
    // being taken for healthy or critical.
    const std::pair<int, QRO_RESOURCE_HEALTH> health[] = {
        {1, QRO_HEALTH_OK},      {2, QRO_HEALTH_WARNING}, {3, QRO_HEALTH_UNKNOWN},
        {4, QRO_HEALTH_CRITICAL}, {0, QRO_HEALTH_UNKNOWN}, {5, QRO_HEALTH_UNKNOWN}, {-1, QRO_HEALTH_UNKNOWN},
    };
    for (const auto& [code, expected] : health)
        EXPECT_EQ(qroMegaRAIDController::getHealthEnum(code), expected) << code;
    // Three spellings of letter case show that case does not matter for the match, and an unlisted
    // or empty text falls back to unknown.
    const std::pair<const char*, QRO_RESOURCE_STATE> states[] = {
        {"online", QRO_STATE_ONLINE},       {"ONLINE", QRO_STATE_ONLINE},   {"Offline", QRO_STATE_OFFLINE},
        {"Failed", QRO_STATE_FAILED},       {"Rebuild", QRO_STATE_REBUILD}, {"Unconfigured bad", QRO_STATE_UNCONFIGURED_BAD},
        {"Optimal", QRO_STATE_OPTIMAL},     {"Degraded", QRO_STATE_DEGRADED},
        {"Partially degraded", QRO_STATE_PARTIALLY_DEGRADED},
        {"Unknown", QRO_STATE_UNKNOWN},     {"Undefined", QRO_STATE_UNKNOWN}, {"", QRO_STATE_UNKNOWN},
    };
    for (const auto& [name, expected] : states)
        EXPECT_EQ(qroMegaRAIDController::getStateEnum(name), expected) << name;
}

TEST_F(MegaRAIDController, RecordComesFromTheCache) {
    // bind() yields 1 when the library starts and 0 when it does not. The second card sits at an
    // address without a GeoID, for the short description further down.
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03), cardWithDisks(1, "SKB", "0000:86:00.0")})), 1);
    qroMegaRAIDProbe* c = controller(0);
    qroStorageControllerInfo record = c->getInventory();
    EXPECT_EQ(record.getSerialNumber(), "SKA");
    EXPECT_EQ(record.getFirmwareVersion(), "5.220.02-3691");
    EXPECT_EQ(record.getModel(), "Broadcom / LSI MegaRAID 9560-8i Tri-Mode Internal RAID");
    EXPECT_EQ(record.getPartNumber(), "1590-R9560-8I");
    // The device number fills the upper 16 bits and 0x1000 the lower: 0x10e2 becomes 0x10E21000.
    // The board id is built alike from the sub-device: 0x4010 becomes 0x40101000.
    EXPECT_EQ(record.getChipsetID(), 0x10E21000u);
    EXPECT_EQ(record.getBoardID(), 0x40101000u);
    EXPECT_EQ(c->getPciLocation(), IN_03);
    EXPECT_EQ(record.getDescription(), "PCI 0000:3b:00.0 r001u03p0i03");
    EXPECT_EQ(record.getPhysicalLocation(), "SLOT 0000:3b:00.0");
    EXPECT_EQ(record.getManufacturer(), "Broadcom / LSI");
    EXPECT_EQ(record.getState(), QRO_STATE_RUNNING);
    EXPECT_EQ(record.getHealth(), QRO_HEALTH_OK);
    // With no event so far, the event status starts out equal to the status itself.
    EXPECT_EQ(record.getEventState(), QRO_STATE_RUNNING);
    EXPECT_EQ(record.getEventHealth(), QRO_HEALTH_OK);

    // Without a GeoID: the prefix and the address alone.
    EXPECT_EQ(controller(1)->getInventory().getDescription(), "PCI 0000:86:00.0");

    // A status an event set stays.
    c->controllerInfo.setState(QRO_STATE_FAILED);
    c->controllerInfo.setHealth(QRO_HEALTH_CRITICAL);
    // The scenario is unchanged and would again say running and OK, so the failed and critical
    // values can only have been kept from before.
    EXPECT_EQ(c->discoverInventory(record), 0);
    EXPECT_EQ(record.getState(), QRO_STATE_FAILED);
    EXPECT_EQ(record.getHealth(), QRO_HEALTH_CRITICAL);
}

// A card the cache no longer lists gives no record, never a blank one.
TEST_F(MegaRAIDController, ACardTheCacheNoLongerListsGivesNoRecord) {
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03)})), 1);
    // Made here and not by controller(), which expects the first read to succeed. The deleter
    // releases it through processDeviceRemoval(), also when an assertion leaves the test early.
    std::unique_ptr<qroMegaRAIDController, void (*)(qroMegaRAIDController*)> c(
        new qroMegaRAIDController, [](qroMegaRAIDController* p) { p->processDeviceRemoval(); });
    c->setLibraryControllerId(5);  // no such controller id
    qroStorageControllerInfo record;
    // A marker: if it is still there after the failed call, the caller's record was not
    // overwritten.
    record.setModel("untouched");
    EXPECT_EQ(c->discoverInventory(record), -1);
    EXPECT_EQ(record.getModel(), "untouched");
    c->setDeviceName("SKGONE");  // nor a card of that serial number
    // Id 0 does exist in this scenario. The call must fail all the same, because once a serial
    // number is set as the device name a valid id does not stand in for it.
    c->setLibraryControllerId(0);
    EXPECT_EQ(c->discoverInventory(record), -1);
    EXPECT_EQ(record.getModel(), "untouched");
    EXPECT_EQ(c->getInventory().getSerialNumber(), "");
}

// The library numbering its cards anew: a card follows its serial number.
TEST_F(MegaRAIDController, ACardFollowsItsSerialNumberToANewId) {
    // 9361 cards: no I/O loading gate.
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03, "0x9361", "0x005d"),
                                  cardWithDisks(1, "SKB", IN_08, "0x9361", "0x005d")})),
              1);
    qroMegaRAIDProbe* b = controller(1);
    // The device name holds the serial number by which the card is found again after renumbering.
    b->setDeviceName("SKB");
    // SKA pulled, SKB now id 0.
    relist(qroScenarioOf({cardWithDisks(0, "SKB", IN_08, "0x9361", "0x005d")}));
    qroStorageControllerInfo record;
    // This read finds SKB by serial and changes the stored id from 1 to 0. It has to come before
    // the drives are read, since id 1 no longer names a card.
    ASSERT_EQ(b->discoverInventory(record), 0);
    EXPECT_EQ(record.getSerialNumber(), "SKB");
    EXPECT_EQ(b->getLibraryControllerId(), 0u);
    std::vector<qroDiskInfo> drives;
    b->discoverPhysicalDiskInventory(drives);
    EXPECT_EQ(serials(drives), (std::vector<std::string>{"SKB-D1", "SKB-D2"}));
}

TEST_F(MegaRAIDController, LibraryThatCannotStartGivesNoRecord) {
    Json::Value failing = qroScenarioOf({cardWithDisks(0, "SKA", IN_03)});
    // A non-zero status makes the library's start fail, so bind() gives 0 and there is no cache to
    // take a record from.
    failing["initStatus"] = 0x8001;
    ASSERT_EQ(bind(failing), 0);
    std::unique_ptr<qroMegaRAIDController, void (*)(qroMegaRAIDController*)> c(
        new qroMegaRAIDController, [](qroMegaRAIDController* p) { p->processDeviceRemoval(); });
    qroStorageControllerInfo record;
    record.setModel("untouched");
    EXPECT_EQ(c->discoverInventory(record), -1);
    EXPECT_EQ(record.getModel(), "untouched");
    EXPECT_TRUE(log.has(LOG_ERR, "STOR_MR", "Issue occurred in discovering LSI MR inventory."));
}

TEST_F(MegaRAIDController, DrivesKeepTheirEventStatusWhileSerialAndSlotStay) {
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03)})), 1);
    // The default card is a 9560; on BRIO its drives would depend on the gate, which is not the
    // subject here.
    qroUtils::platformFamily = SARN;
    qroMegaRAIDProbe* c = controller(0);
    std::vector<qroDiskInfo> drives;
    ASSERT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
    ASSERT_EQ(serials(drives), (std::vector<std::string>{"SKA-D1", "SKA-D2"}));
    EXPECT_EQ(drives[0].getSlot(), "252:1");
    EXPECT_EQ(drives[0].getState(), QRO_STATE_ONLINE);
    EXPECT_EQ(drives[0].getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(drives[0].getEventState(), QRO_STATE_ONLINE) << "a new drive starts from its status";
    EXPECT_EQ(drives[1].getState(), QRO_STATE_FAILED);
    EXPECT_EQ(drives[1].getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(drives[0].getProtocol(), "SAS");
    EXPECT_EQ(drives[0].getModel(), "ST1200MM0009");
    EXPECT_EQ(drives[0].getManufacturer(), "SEAGATE");
    EXPECT_EQ(drives[0].getRevision(), "N004");
    // The ull suffix makes the product 64 bits wide; in 32 bits it would wrap.
    EXPECT_EQ(drives[0].getCapacityBytes(), 2344225968ull * 512);

    // What the last events reported stays with the drive.
    for (qroDiskInfo& d : c->physicalDrives) {
        // Set on the controller's own list, which the next pass compares with, and not on the copy
        // handed to the test. Both drives get the same values so that only the slot change can
        // make them differ afterwards.
        d.setEventState(QRO_STATE_PREDICTIVE_FAILURE);
        d.setEventHealth(QRO_HEALTH_WARNING);
    }
    // SKA-D2 moves to slot 5.
    Json::Value moved = qroScenarioOf({cardWithDisks(0, "SKA", IN_03)});
    // Index 1 is SKA-D2, the second drive cardWithDisks() appends. Its serial stays the same; the
    // slot alone changes.
    moved["controllers"][0]["drives"][1]["slot"] = 5;
    relist(moved);
    ASSERT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
    // The vector still held two drives from the first pass, so two and not four shows that it is
    // refilled, not appended to.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].getEventState(), QRO_STATE_PREDICTIVE_FAILURE);
    EXPECT_EQ(drives[0].getEventHealth(), QRO_HEALTH_WARNING);
    EXPECT_EQ(drives[1].getSlot(), "252:5");
    // Same serial in another slot counts as a new drive: the warning set above is dropped and the
    // event status starts again from the drive's own, failed and critical.
    EXPECT_EQ(drives[1].getEventState(), QRO_STATE_FAILED);
    EXPECT_EQ(drives[1].getEventHealth(), QRO_HEALTH_CRITICAL);
}

TEST_F(MegaRAIDController, VolumesCarryTheirCheckAndEventStatusByDurableName) {
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03)})), 1);
    qroUtils::platformFamily = SARN;
    qroMegaRAIDProbe* c = controller(0);
    std::vector<qroLogicalDiskInfo> volumes;
    ASSERT_EQ(c->discoverLogicalDiskInventory(volumes), 0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].getLogicalDiskID(), "0");
    EXPECT_EQ(volumes[1].getLogicalDiskID(), "17");
    EXPECT_EQ(volumes[0].getDurableName(), VD0);
    EXPECT_EQ(volumes[0].getState(), QRO_STATE_OPTIMAL);
    EXPECT_EQ(volumes[0].getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(volumes[1].getState(), QRO_STATE_DEGRADED);
    EXPECT_EQ(volumes[0].getRAIDLevel(), "RAID1");
    // Device ids 8 and 9 have become serial numbers, although this test never asked for the drive
    // list.
    EXPECT_EQ(volumes[0].getPhysicalDiskVector(), (std::vector<std::string>{"SKA-D1", "SKA-D2"}));
    EXPECT_EQ(volumes[0].getHostControllerPhysicalLocation(), "SLOT 0000:3b:00.0");
    EXPECT_EQ(volumes[0].getDeviceName(), "");
    ASSERT_NE(volumes[0].getCurrentCCState(), nullptr);
    ASSERT_NE(volumes[0].getPreviousCCState(), nullptr);

    // A check in progress and the last event's status on VD0; VD1 lost its
    // check state.
    qroLogicalDiskInfo& vd0 = c->logicalDisks[0];
    // Kept for comparing addresses alone. It must not be dereferenced after the next pass, when
    // the object may be gone.
    const qroLogicalDiskConsistencyCheckStateBase* before = vd0.getCurrentCCState();
    // The count goes into the current state and the result into the previous one, so a pass that
    // swapped the two objects or copied one into both would be noticed.
    vd0.getCurrentCCState()->setCorrectedMediumErrorCount(2);
    vd0.getPreviousCCState()->setCCResult(1);
    vd0.setEventState(QRO_STATE_OFFLINE);
    vd0.setEventHealth(QRO_HEALTH_CRITICAL);
    // Leaves VD1 without its check state, the case in which the next pass has nothing to clone.
    c->logicalDisks[1].cleanExistingObjReferences();

    ASSERT_EQ(c->discoverLogicalDiskInventory(volumes), 0);
    ASSERT_EQ(c->logicalDisks.size(), 2u);
    // Fetched anew, because the pass refills the list and the earlier reference vd0 may no longer
    // be valid.
    const qroLogicalDiskInfo& again = c->logicalDisks[0];
    EXPECT_NE(again.getCurrentCCState(), before) << "a clone, not the object itself";
    EXPECT_EQ(again.getCurrentCCState()->getCorrectedMediumErrorCount(), 2u);
    EXPECT_EQ(again.getPreviousCCState()->getCCResult(), 1);
    EXPECT_EQ(again.getEventState(), QRO_STATE_OFFLINE);
    EXPECT_EQ(again.getEventHealth(), QRO_HEALTH_CRITICAL);
    ASSERT_NE(c->logicalDisks[1].getCurrentCCState(), nullptr) << "a fresh state instead of none";
    EXPECT_EQ(c->logicalDisks[1].getCurrentCCState()->getCCResult(), 0);
    EXPECT_EQ(log.find("STOR_MR", "Volume [" + VD1 + "] had no consistency-check state").size(), 1u);
}

TEST_F(MegaRAIDController, MemberDrivesOfAVolume) {
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03)})), 1);
    qroUtils::platformFamily = SARN;
    qroMegaRAIDProbe* c = controller(0);
    std::vector<qroDiskInfo> drives;
    // The drives are read first, so the controller has a list in which to look the volume's
    // serials up.
    ASSERT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
    qroLogicalDiskInfo v;
    v.addPhysicalDisk("SKA-D2");
    v.addPhysicalDisk("NOT-LISTED");
    // The length 11 counts 6 characters, the NUL and "tail". Without it the string would end at
    // the NUL and the case would test nothing.
    v.addPhysicalDisk(std::string("SKA-D1\0tail", 11));  // compared up to its NUL
    std::vector<qroDiskInfo> members;
    c->getPhyDiskListForLD(v, members);
    // The result follows the volume's order, D2 before D1, not the drive list's, and the unknown
    // serial is skipped without a gap.
    EXPECT_EQ(serials(members), (std::vector<std::string>{"SKA-D2", "SKA-D1"}));
    EXPECT_EQ(members[0].getState(), QRO_STATE_FAILED);
    c->getPhyDiskListForLD(v, members);
    EXPECT_EQ(members.size(), 4u) << "appends without emptying";
}

TEST_F(MegaRAIDController, The9560GateWithholdsDrivesAndVolumes) {
    // One row of the gate test: the surroundings of a card, whether its drives and volumes are
    // then reported, and the log line expected if not.
    struct Case {
        const char* what;
        const char* platform;
        const char* subDevice;  // of a SAS39xx card, or a 9361-4i (chip 0x005d)
        bool inspectionDisabled;
        const char* manufacturer;
        const char* pci;  // IN_03 complies with the rules, NO_GEOID does not
        bool reported;
        const char* line;  // a line written for the withheld drives, or null
    };
    // The first two rows pass every condition and the next three each break one. The last three
    // break all of them at once, yet are reported, because the platform, the board or the chip
    // puts the card outside the gate.
    const Case cases[] = {
        {"compliant 9560-8i", BRIO, "0x4010", false, "TRV", IN_03, true, nullptr},
        {"compliant 9560-16i", BRIO, "0x4000", false, "TRV", IN_03, true, nullptr},
        {"inspection disabled", BRIO, "0x4010", true, "TRV", IN_03, false, nullptr},
        {"not the maker's server", BRIO, "0x4010", false, "Other", IN_03, false,
         "No PD inventory will be reported for MegaRAID 9560 [0000:3b:00.0] on non-TRV system."},
        {"chassis not compliant", BRIO, "0x4010", false, "TRV", NO_GEOID, false,
         "Either MegaRAID 9560 [0x10E21000, 0x40101000] @ [0000:d8:00.0] or its hosting chassis"},
        {"another platform", SARN, "0x4010", true, "Other", NO_GEOID, true, nullptr},
        {"another 9560 board", BRIO, "0x4020", true, "Other", NO_GEOID, true, nullptr},
        {"a 9361-4i", BRIO, "0x9363", true, "Other", NO_GEOID, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts afresh within one test. The controllers of the row before are released
        // here, and the list is emptied so that TearDown() does not release them a second time.
        reset();
        for (qroMegaRAIDProbe* m : made)
            m->processDeviceRemoval();
        made.clear();
        qroUtils::platformFamily = c.platform;
        qroUtils::systemManufacturer = c.manufacturer;
        setting(c.inspectionDisabled);
        // Compared as std::string, since == on two char pointers would compare addresses.
        const char* chip = std::string(c.subDevice) == "0x9363" ? "0x005d" : "0x10e2";
        ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", c.pci, c.subDevice, chip)})), 1);
        // The cache is built before the loading table is updated, and both before a controller
        // asks for drives, so that the gate judges this row's card.
        cache->cacheBuild("All");
    qroIOLoadingHelper::updateServerIOLoadingTable();
        // Drops what the preparation logged; the counts below cover just the controller's own
        // reads.
        log.clear();

        qroMegaRAIDProbe* m = controller(0);
        // Two passes tell a line written on each pass from one written once per controller.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<qroDiskInfo> drives;
            std::vector<qroLogicalDiskInfo> volumes;
            // Withholding is no error: the call returns 0 with an empty list.
            EXPECT_EQ(m->discoverPhysicalDiskInventory(drives), 0);
            EXPECT_EQ(m->discoverLogicalDiskInventory(volumes), 0);
            EXPECT_EQ(drives.size(), c.reported ? 2u : 0u);
            EXPECT_EQ(volumes.size(), c.reported ? 2u : 0u);
        }
        if (c.line) {
            // Two passes with one line each; the volume reads do not add to it.
            EXPECT_EQ(log.find("STOR_MR", c.line).size(), 2u);
        }
        // The shared warning: once per controller, for drives and volumes together.
        const bool warned = c.line && std::string(c.pci) == NO_GEOID;
        // Two passes over drives and volumes withhold four times but warn once. "server chassis"
        // here against "hosting chassis" in the drives' own line keeps the two messages apart.
        EXPECT_EQ(log.find("STOR_MR", "MegaRAID 9560 [0x10E21000, 0x40101000] @ [0000:d8:00.0] or its server chassis")
                      .size(),
                  warned ? 1u : 0u);
        // Only the row with the inspection disabled gets here: its drives are withheld without
        // either message.
        if (!c.line && !c.reported) {
            EXPECT_TRUE(log.find("STOR_MR", "No PD inventory").empty() && log.find("STOR_MR", "Either").empty());
        }
    }
}

TEST_F(MegaRAIDController, DriveBaysByPlatformAndEnclosureBox) {
    // Full-width card in 03 (box 1) and a low-cost one in 08 (box 2).
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03, "0x4000"), cardWithDisks(1, "SKB", IN_08)})), 1);
    // The box numbers come from the loading rules, so cache and table must be ready before the
    // drives are read.
    cache->cacheBuild("All");
    qroIOLoadingHelper::updateServerIOLoadingTable();
    std::vector<qroDiskInfo> drives;
    ASSERT_EQ(controller(0)->discoverPhysicalDiskInventory(drives), 0);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].getPhysicalLocation(), "BAY 1 0000:3b:00.0");
    EXPECT_EQ(drives[1].getPhysicalLocation(), "BAY 2 0000:3b:00.0");
    ASSERT_EQ(controller(1)->discoverPhysicalDiskInventory(drives), 0);
    ASSERT_EQ(drives.size(), 2u);
    // Slot 1 in box 2 is bay 9, which fits eight bays to a box: (2 - 1) * 8 + 1 = 9. In box 1 the
    // same sum gives (1 - 1) * 8 + 1 = 1, as seen above.
    EXPECT_EQ(drives[0].getPhysicalLocation(), "BAY 9 0000:5e:00.0");

    // Elsewhere the bay is the slot number.
    qroUtils::platformFamily = SARN;
    // The same card and the same slot 1 now give bay 1, as no box offset is added on this
    // platform.
    ASSERT_EQ(controller(1)->discoverPhysicalDiskInventory(drives), 0);
    EXPECT_EQ(drives[0].getPhysicalLocation(), "BAY 1 0000:5e:00.0");
}

TEST_F(MegaRAIDController, DriveBaysWithoutABoxAreUnknownWithOneWarning) {
    // A 9361-4i on the platform of the enclosure boxes: the I/O loading
    // rules know no box for it.
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03, "0x9363", "0x005d")})), 1);
    qroMegaRAIDProbe* c = controller(0);
    std::vector<qroDiskInfo> drives;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
        ASSERT_EQ(drives.size(), 2u);
        EXPECT_EQ(drives[0].getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    }
    // The general warning appears once over both passes, while the Brio one repeats for each drive
    // on each pass: 2 * 2 = 4. Neither text contains the other, so the counts do not overlap.
    EXPECT_EQ(log.find("STOR_MR", "Unable to determine enclosure box # [-1]").size(), 1u);
    EXPECT_EQ(log.find("STOR_MR", "Unable to determine Brio enclosure box # [-1]").size(), 4u);

    // A card with no drive bays of its own.
    relist(qroScenarioOf({cardWithDisks(0, "SKA", IN_03, "0x9999", "0x005d")}));
    qroStorageControllerInfo record;
    // The record is read again before the drives, so the controller meets the new board id 0x9999.
    ASSERT_EQ(c->discoverInventory(record), 0);
    ASSERT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
    EXPECT_EQ(drives[0].getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    // One line for each of the two drives in this single pass.
    EXPECT_EQ(log.find("STOR_MR", "Unrecognized or unsupported MegaRAID controller model [005D1000, 99991000]").size(),
              2u);
}

TEST_F(MegaRAIDController, EventSwitchesAndTheSharedRegistration) {
    ASSERT_EQ(bind(qroScenarioOf({cardWithDisks(0, "SKA", IN_03)})), 1);
    std::unique_ptr<qroMegaRAIDProbe, void (*)(qroMegaRAIDProbe*)> c(
        new qroMegaRAIDProbe, [](qroMegaRAIDProbe* p) { p->processDeviceRemoval(); });
    EXPECT_TRUE(c->enableEvents());
    // 7 is binary 111: the three lowest bits are all set.
    EXPECT_EQ(c->eventFlags, 7u);
    // The flags are this controller's wish; isEventsEnabled() answers for the registration, which
    // does not exist yet.
    EXPECT_FALSE(c->isEventsEnabled()) << "nothing registered before the library is loaded";
    // A static member, one for all controllers. Set by hand here to play a registration that has
    // taken place.
    qroMegaRAIDController::isAENRegistered = true;
    EXPECT_TRUE(c->disableEvents());
    EXPECT_TRUE(c->isEventsEnabled()) << "the registration stays";
    // Disabling reports success but changes neither the flags nor the registration, which other
    // controllers may be using.
    EXPECT_EQ(c->eventFlags, 7u);
}

// One full rebuild's commands.
class MegaRAIDRebuilds : public MegaRAIDController {
protected:
    // Runs the work and returns how many library commands it caused. The counter is cleared first,
    // so whatever came before does not count.
    unsigned commandsOf(const std::function<void()>& work) {
        control->clear();
        work();
        return control->commands();
    }
};

TEST_F(MegaRAIDRebuilds, OneRebuildServesEveryControllerOfAPass) {
    qroUtils::platformFamily = SARN;
    std::vector<Json::Value> cards;
    for (uint32_t i = 0; i < 4; ++i)
        cards.push_back(cardWithDisks(i, "SK" + std::to_string(i), "0000:1" + std::to_string(i) + ":00.0"));
    ASSERT_EQ(bind(qroScenarioOf(cards)), 1);
    // The price of each kind of rebuild is measured, not written down as a number, so the sums
    // below hold however many commands one takes.
    const unsigned rebuild = commandsOf([this] { cache->cacheBuild("All"); });
    const unsigned driveRebuild = commandsOf([this] { cache->cacheBuild("PD_EVENT"); });
    // With zero commands every comparison below would be 0 == 0 and prove nothing.
    ASSERT_GT(rebuild, 0u);

    std::vector<IqroStorageController*> controllers;
    qroStorageControllerInfo record;
    // The first pass: the factory's own rebuild serves all four.
    EXPECT_EQ(commandsOf([&] {
                  controllers = pass();
                  for (IqroStorageController* c : controllers)
                      EXPECT_EQ(c->discoverInventory(record), 0);
              }),
              rebuild);
    // A later pass: the first controller rebuilds, the others read it.
    std::vector<std::string> seen;
    EXPECT_EQ(commandsOf([&] {
                  // The old controllers are released before the new pass makes its own, inside the
                  // measured work, so any command caused by that would show as well.
                  releaseAll(controllers);
                  controllers = pass();
                  for (IqroStorageController* c : controllers) {
                      EXPECT_EQ(c->discoverInventory(record), 0);
                      seen.push_back(record.getSerialNumber());
                  }
              }),
              rebuild);
    // Sharing one rebuild must not mean sharing one record: each controller still finds its own
    // card, in order.
    EXPECT_EQ(seen, (std::vector<std::string>{"SK0", "SK1", "SK2", "SK3"}));
    // A controller asked again in the same round rebuilds.
    EXPECT_EQ(commandsOf([&] { controllers[3]->discoverInventory(record); }), rebuild);
    // A new pass starts afresh; an event's rebuild in between: the next
    // controller rebuilds.
    EXPECT_EQ(commandsOf([&] {
                  releaseAll(controllers);
                  controllers = pass();
                  // The sum in steps: controller 0 rebuilds in full, the event adds its drive
                  // rebuild, controller 1 no longer trusts the first one and rebuilds in full,
                  // controller 2 reads that. Two full rebuilds and one drive rebuild.
                  controllers[0]->discoverInventory(record);
                  cache->cacheBuild("PD_EVENT");
                  controllers[1]->discoverInventory(record);
                  controllers[2]->discoverInventory(record);
              }),
              2 * rebuild + driveRebuild);
    // Another thread (an event's walk) never reads this thread's rebuild,
    // but its controllers share one.
    EXPECT_EQ(commandsOf([&] {
                  // join() comes inside the measured work: the commands are counted as soon as the
                  // work returns, and the thread uses controllers by reference.
                  std::thread([&] {
                      qroStorageControllerInfo mine;
                      controllers[2]->discoverInventory(mine);
                      controllers[3]->discoverInventory(mine);
                  }).join();
              }),
              rebuild);
    // These controllers came from pass() and are not in made, so TearDown() would not release
    // them.
    releaseAll(controllers);
}

} // namespace
