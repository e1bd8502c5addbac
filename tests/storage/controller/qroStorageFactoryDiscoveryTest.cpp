// The base factory over a sysfs fixture tree: SCSI hosts grouped into
// controllers, claimed through the class registry (a slotted test class for
// the SmartRAID model here) or the generic controller, their records and
// drives discovered; between two builds a drive removed and one added gives
// the placeholder, the events and the push request, and the directory poll
// asks for a rebuild. A failed listing keeps what is known; an empty one
// means the drives or the controllers are gone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "qroControllerTestSupport.h"
#include "qroFakeSgIo.h"
#include "qroLogCapture.h"
#include "qroSysfsTree.h"
#include "qroTempHostRoot.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/controller/qroStorageControllerFactory.h"
#include "storage/controller/qroSubjectShutdownNotifier.h"
#include "tests/storage/scsi/qroScsiTestSupport.h"

namespace {

using namespace qroScsiTest;

// A tree of SCSI hosts and disks is written below a temporary root, faked SCSI replies stand
// behind it, and the factory is run over both as often as a test needs builds. Between two builds
// a test edits the tree or deletes directories, then checks which controllers, drives,
// placeholders and events come out. Events start with enableEvents(), so tests note how many ids
// exist after it and count from there. The controllers a discovery returns carry references that
// the fixture holds until the next discovery or the end of the test.
const char* const SMART = "0000:3b:00.0";

// The generic controller with a slot per SCSI target (target t is bay t+1),
// so its drives have a place.
class SlottedController : public qroTestController {
public:
    // Refuses by returning false with *out null when the ids are no SmartRAID model. On a claim
    // the caller receives a new controller with its one reference. The first flag is kept because
    // enableEvents() announces a controller found after the first pass.
    static bool claim(uint32_t pciId, uint32_t subsysId, std::string& location, bool first,
                      qroStorageController** out) {
        *out = nullptr;
        if (!getStorageControllerModel(pciId, subsysId, QRO_STORAGE_FAMILY_SMARTRAID, nullptr))
            return false;
        auto* c = new SlottedController;
        c->chipsetID = pciId;
        c->boardID = subsysId;
        c->familyFlags = QRO_STORAGE_FAMILY_SMARTRAID;
        c->pciLocation = location;
        c->foundOnFirstDiscoveryPass = first;
        *out = c;
        return true;
    }
    static void refresh(ISubject*) { ++refreshes; }
    // Link "0:0:1:0" has target 1 and gives slot "2". A link that does not yield four numbers
    // returns -1 and leaves the slot as it was, so such a drive gets no bay from here.
    int discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) override {
        int h, c, t, l;
        if (sscanf(drive.getOSSCSILink().c_str(), "%d:%d:%d:%d", &h, &c, &t, &l) != 4)
            return -1;
        drive.setSlot(std::to_string(t + 1));
        return 0;
    }
    static int refreshes;
};
int SlottedController::refreshes = 0;

// Constructing this global enters the class into the registry before main runs, so each factory in
// these tests finds it.
qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA> slotted(
    _QRO_STORAGE_CONTROLLER_CLASS_METADATA{"SlottedController", SlottedController::claim, SlottedController::refresh});

qroSysfsTree::Pci smartRaid() {
    qroSysfsTree::Pci f;
    f.address = SMART;
    // The controller reports each pair as one number with the device in the high half: 0x028F and
    // 0x9005 give chipset id 0x028F9005, 0x1200 and 0x9005 give board id 0x12009005.
    f.vendor = 0x9005, f.device = 0x028F, f.subsystemVendor = 0x9005, f.subsystemDevice = 0x1200;
    f.bridges = {"0000:3a:00.0"};
    return f;
}
// Hosts share one PCI address unless a test changes it, which is what makes them ports of one
// controller. The tracer text comes back as the controller's serial number.
qroSysfsTree::Host sasHost(int number) {
    qroSysfsTree::Host h;
    h.number = number, h.pci = SMART, h.procName = "smartpqi";
    h.firmware = "1.98-0", h.boardTracer = "7C25H618MP4";
    return h;
}
// The block name takes the digits of the sg name, "sg1" giving "sd1". The vendor is padded to
// eight characters as in an INQUIRY reply; the discovered manufacturer is expected without the
// blank.
qroSysfsTree::Disk sasDisk(const std::string& name, const std::string& sg, const std::string& serial) {
    qroSysfsTree::Disk d;
    d.name = name, d.sg = sg, d.block = "sd" + sg.substr(2);
    d.vendor = "SEAGATE ", d.model = "ST1200MM0009", d.rev = "N003";
    const std::string page = qroSysfsTree::serialPage(serial);
    d.vpd80.assign(page.begin(), page.end());
    return d;
}

class FactoryDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        qroUtils::getPlatformFamily();
        tree.pci(smartRaid()).host(sasHost(0)).host(sasHost(1));
        tree.disk(sasDisk("0:0:0:0", "sg0", "S0")).disk(sasDisk("0:0:1:0", "sg1", "S1"));
        tree.build();
        // Healthy SAS hard disks.
        sg.answer({0x1A}, qroSgIoReply::ok(bytesAt(12, {{4, 0x99}, {5, 6}, {6, 0x06}})));
        sg.answer({0x12, 0x01, 0xB1}, qroSgIoReply::ok(bytesAt(64, {{1, 0xB1}, {3, 0x3C}, {4, 0x1C}, {5, 0x20}})));
        sg.answer({0x4D, 0x00, 0x4D},
                  qroSgIoReply::ok(bytesAt(16, {{0, 0x0D}, {3, 12}, {9, 35}, {11, 1}, {15, 60}})));
        sg.answer({0x4D, 0x00, 0x6F}, qroSgIoReply::ok(bytesAt(12, {{0, 0x2F}, {3, 8}, {7, 4}, {10, 35}})));
    }
    void TearDown() override {
        // The factory shuts down while the fixture still holds its references, so those
        // controllers stay alive through the shutdown and go afterwards.
        factory.shutdownFactory();
        for (IqroStorageController* c : held)
            c->release();
        // A capturing logger a test installed stays reachable; the next test
        // starts with the logger it had.
        static auto* installed = new std::vector<CPlusPlusLogging::Logger*>;
        installed->push_back(CPlusPlusLogging::Logger::m_Instance);
        CPlusPlusLogging::Logger::m_Instance = savedLogger;
    }

    // Gives back the references of the last discovery before it asks again. The returned vector is
    // a plain copy that owns nothing: its pointers are good until the next discover() or TearDown,
    // and a test that needs one longer must acquire it.
    std::vector<IqroStorageController*> discover() {
        for (IqroStorageController* c : held)
            c->release();
        held.clear();
        EXPECT_EQ(factory.discoverControllers(held), 0);
        return held;
    }

    qroTempHostRoot root;
    qroStorageEventCapture capture;
    qroTestPhysLoc physloc;
    qroFakeSgIo sg;
    // Built from root's directory, so root has to be declared before it.
    qroSysfsTree tree{root.dir()};
    qroStorageControllerFactory factory{"TEST_FACT"};
    std::vector<IqroStorageController*> held;
    CPlusPlusLogging::Logger* savedLogger = CPlusPlusLogging::Logger::m_Instance;
};

TEST_F(FactoryDiscovery, HostsBecomePortsOfOneControllerWithItsRecordAndDrives) {
    // The counter is static and grows across tests, so only the difference is checked.
    const int refreshesBefore = SlottedController::refreshes;
    std::vector<IqroStorageController*> found = discover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(SlottedController::refreshes, refreshesBefore + 1) << "class caches refreshed before the scan";
    IqroStorageController* c = found[0];
    ASSERT_NE(dynamic_cast<SlottedController*>(c), nullptr) << "claimed through the class registry";
    EXPECT_EQ(c->getPciLocation(), SMART) << "the function nearest the host, behind its bridge";
    EXPECT_EQ(c->getChipsetID(), 0x028F9005u);
    EXPECT_EQ(c->getBoardID(), 0x12009005u);
    EXPECT_EQ(c->getPortVector(),
              (std::vector<std::string>{"/sys/class/scsi_host/host0", "/sys/class/scsi_host/host1"}));
    EXPECT_TRUE(capture.pushRequested()) << "a new controller";

    qroStorageControllerInfo info;
    EXPECT_EQ(c->discoverInventory(info), 0);
    EXPECT_EQ(info.getModel(), "Adaptec SmartRAID 3154-24i Controller");
    EXPECT_EQ(info.getPartNumber(), "1590-S3154-24I");
    EXPECT_EQ(info.getFirmwareVersion(), "1.98-0");
    EXPECT_EQ(info.getSerialNumber(), "7C25H618MP4");
    EXPECT_EQ(info.getProtocol(), "SAS/SATA");
    EXPECT_EQ(info.getState(), QRO_STATE_RUNNING);
    EXPECT_EQ(info.getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(info.getPhysicalLocation(), "0000000000000A00");
    EXPECT_EQ(info.getDescription(), std::string("PCI ") + SMART);
    ASSERT_EQ(info.getControllerPortListSize(), 2u);
    EXPECT_EQ(info.getControllerPort(1).getOSInstanceName(), "/sys/class/scsi_host/host1");
    EXPECT_EQ(info.getControllerPort(1).getDriverName(), "smartpqi");
    EXPECT_EQ(info.getControllerPort(1).getATADeviceNumber(), -1);

    std::vector<qroDiskInfo> drives;
    EXPECT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].getOSSCSILink(), "0:0:0:0");
    EXPECT_EQ(drives[0].getOSDeviceName(), "/dev/sg0");
    EXPECT_EQ(drives[0].getSerialNumber(), "S0");
    EXPECT_EQ(drives[0].getProtocol(), "SAS");
    EXPECT_EQ(drives[0].getMediaType(), "HDD");
    EXPECT_EQ(drives[0].getModel(), "ST1200MM0009");
    EXPECT_EQ(drives[0].getManufacturer(), "SEAGATE");
    // The tree's default size, as sasDisk() sets none: 1953525168 sectors of 512 bytes are
    // 1000204886016 bytes.
    EXPECT_EQ(drives[0].getCapacityBytes(), 1953525168UL * 512);
    EXPECT_EQ(drives[1].getSlot(), "2");
    EXPECT_EQ(drives[1].getPhysicalLocation(), "0000000000000102");
    EXPECT_EQ(drives[1].getState(), QRO_STATE_RUNNING);
    for (const qroDiskInfo& d : drives)
        EXPECT_EQ(d.getOSSGHandle(), -1) << "no descriptor leaves the pass";
    for (const qroDiskInfo& d : c->getPhysicalDrivesInventory())
        EXPECT_EQ(d.getOSSGHandle(), -1);
    EXPECT_EQ(sg.openCount(), 0u) << "every descriptor of the pass is closed";
    EXPECT_TRUE(capture.ids().empty()) << "events are not on before the first build ends";
}

TEST_F(FactoryDiscovery, ADriveRemovedAndOneAddedBetweenBuilds) {
    std::vector<IqroStorageController*> found = discover();
    ASSERT_EQ(found.size(), 1u);
    IqroStorageController* c = found[0];
    qroStorageControllerInfo info;
    std::vector<qroDiskInfo> drives;
    c->discoverInventory(info);
    c->discoverPhysicalDiskInventory(drives);
    c->enableEvents();  // announces a controller found after the first pass
    const size_t announced = capture.ids().size();
    // The first poll records the state of the directories; a later one asks for a rebuild when
    // they differ from it.
    factory.poll();  // the baseline
    capture.clearRequests();

    tree.removeDisk("0:0:1:0");
    // Target 2 is bay 3, which was empty, so S2 counts as a new drive and S1 as a removed one. At
    // target 1 it would have been a swap at one place, which gives 540 events and no placeholder.
    tree.disk(sasDisk("0:0:2:0", "sg2", "S2"));
    tree.build();
    // Sets both times of the directory to 1000 seconds after the epoch. The edit above may fall
    // into the same clock tick as the baseline; this makes the directory's time differ for
    // certain.
    struct timespec past[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, root.path("/sys/class/scsi_device").c_str(), past, 0);
    factory.poll();
    EXPECT_TRUE(capture.rebuildRequested()) << "the SCSI devices changed";

    found = discover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0]->getNewDevice());
    found[0]->discoverInventory(info);
    EXPECT_EQ(found[0]->discoverPhysicalDiskInventory(drives), 0);
    std::vector<std::string> serials;
    for (const qroDiskInfo& d : drives)
        serials.push_back(d.getSerialNumber());
    EXPECT_EQ(serials, (std::vector<std::string>{"S0", "S2"})) << "the caller never sees placeholders";

    const std::vector<qroDiskInfo> kept = found[0]->getPhysicalDrivesInventory();
    // The two present drives come first and S1's placeholder is appended, hence index 2 below.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_TRUE(kept[2].getDeviceMissing());
    EXPECT_EQ(kept[2].getSerialNumber(), "S1");
    EXPECT_EQ(kept[2].getState(), QRO_STATE_OFFLINE);
    EXPECT_EQ(kept[2].getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(kept[2].getOSSGHandle(), -1) << "a placeholder carries no descriptor of an earlier pass";
    EXPECT_TRUE(capture.pushRequested());
    const std::vector<Json::Value> events = capture.events();
    ASSERT_EQ(events.size(), announced + 1) << "538 for the drive that went; a running new drive raises none";
    EXPECT_EQ(events.back()["ID"].asInt(), 538);
    EXPECT_EQ(events.back()["PhysicalLocation"].asString(), "0000000000000102");
    EXPECT_EQ(events.back()["VariableData"]["Data"]["SerialNumber"].asString(), "S1");
}

TEST_F(FactoryDiscovery, AFailedListingKeepsWhatIsKnown) {
    std::vector<IqroStorageController*> found = discover();
    ASSERT_EQ(found.size(), 1u);
    qroStorageControllerInfo info;
    std::vector<qroDiskInfo> drives;
    found[0]->discoverInventory(info);
    found[0]->discoverPhysicalDiskInventory(drives);
    found[0]->enableEvents();
    const size_t announced = capture.ids().size();
    capture.clearRequests();

    // Deleting the directory itself makes the listing fail with errno 2. An empty directory would
    // list without error and mean that the drives are gone, which is the case the next test makes.
    ASSERT_EQ(std::system(("rm -rf '" + root.path("/sys/class/scsi_device") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("rm -rf '" + root.path("/sys/class/scsi_host") + "'").c_str()), 0);
    qroLogCapture log(root);
    found = discover();
    ASSERT_EQ(found.size(), 1u) << "the controller is not retired";
    EXPECT_FALSE(found[0]->isRemoved());
    EXPECT_EQ(found[0]->getPortListSize(), 2u);
    EXPECT_EQ(found[0]->discoverPhysicalDiskInventory(drives), 0);
    EXPECT_EQ(drives.size(), 2u) << "no drive vanished";
    EXPECT_EQ(found[0]->getPhysicalDrivesInventory().size(), 2u) << "no placeholders";
    EXPECT_FALSE(capture.pushRequested());
    EXPECT_EQ(capture.ids().size(), announced) << "no removal events from a read error";
    EXPECT_TRUE(log.has(LOG_WARNING, "STOR_FACT", "Unable to list /sys/class/scsi_host/ (errno 2)")) << log.dump();
    EXPECT_TRUE(log.has(LOG_WARNING, "STOR_CTLR",
                        std::string(SMART) + ": Unable to list /sys/class/scsi_device/ (errno 2)"))
        << log.dump();
}

TEST_F(FactoryDiscovery, EmptyListingsMeanTheDrivesAndThenTheControllerAreGone) {
    std::vector<IqroStorageController*> found = discover();
    ASSERT_EQ(found.size(), 1u);
    IqroStorageController* c = found[0];
    // The next discover() releases the fixture's reference and the retirement gives up the
    // factory's. This third one keeps the object valid for isRemoved(), until the release at the
    // end.
    c->acquire();  // kept past its retirement
    qroStorageControllerInfo info;
    std::vector<qroDiskInfo> drives;
    c->discoverInventory(info);
    c->discoverPhysicalDiskInventory(drives);
    c->enableEvents();
    const size_t announced = capture.ids().size();
    capture.clearRequests();

    ASSERT_EQ(std::system(("rm -rf '" + root.path("/sys/class/scsi_device") + "'").c_str()), 0);
    root.mkdirs("/sys/class/scsi_device");
    EXPECT_EQ(c->discoverPhysicalDiskInventory(drives), 0);
    EXPECT_TRUE(drives.empty());
    const std::vector<qroDiskInfo> kept = c->getPhysicalDrivesInventory();
    ASSERT_EQ(kept.size(), 2u) << "a placeholder for each drive";
    for (const qroDiskInfo& d : kept) {
        EXPECT_TRUE(d.getDeviceMissing());
        EXPECT_EQ(d.getState(), QRO_STATE_OFFLINE);
        EXPECT_EQ(d.getHealth(), QRO_HEALTH_CRITICAL);
    }
    EXPECT_TRUE(capture.pushRequested());
    std::vector<int> ids = capture.ids();
    // Skips the ids announced earlier; what remains must be one 538 for each of the two drives.
    EXPECT_EQ(std::vector<int>(ids.begin() + static_cast<long>(announced), ids.end()), (std::vector<int>{538, 538}));

    capture.clearRequests();
    ASSERT_EQ(std::system(("rm -rf '" + root.path("/sys/class/scsi_host") + "'").c_str()), 0);
    root.mkdirs("/sys/class/scsi_host");
    found = discover();
    EXPECT_TRUE(found.empty()) << "retired";
    EXPECT_TRUE(c->isRemoved());
    EXPECT_TRUE(capture.pushRequested());
    ids = capture.ids();
    EXPECT_EQ(ids.back(), 398) << "the controller goes offline; its drives were already gone";
    // Two 538 from the drives and one 398 from the controller; retiring it reports the
    // placeholders no second time.
    EXPECT_EQ(ids.size(), announced + 3);
    c->release();
}

TEST_F(FactoryDiscovery, AControllerThatLosesAllItsPortsIsRetired) {
    ASSERT_EQ(discover().size(), 1u);
    tree.removeHost(0);
    tree.build();
    capture.clearRequests();
    std::vector<IqroStorageController*> found = discover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getPortListSize(), 1u) << "one port left";
    EXPECT_FALSE(capture.pushRequested());

    IqroStorageController* old = found[0];
    old->acquire();  // kept past its retirement
    tree.removeHost(1);
    tree.pci([] {
        // The same card model with the same tracer text at another address, so the location alone
        // makes it a different controller.
        qroSysfsTree::Pci other = smartRaid();
        other.address = "0000:5e:00.0";
        other.bridges.clear();
        return other;
    }());
    qroSysfsTree::Host moved = sasHost(4);
    moved.pci = "0000:5e:00.0";
    tree.host(moved);
    tree.build();
    found = discover();
    ASSERT_EQ(found.size(), 1u);
    // Comparing addresses means something only because old is still held: had it been freed, the
    // new controller could have been placed at the same address.
    EXPECT_NE(found[0], old);
    EXPECT_EQ(found[0]->getPciLocation(), "0000:5e:00.0");
    EXPECT_TRUE(old->isRemoved());
    EXPECT_TRUE(capture.pushRequested());
    old->release();
}

TEST_F(FactoryDiscovery, HostsTheFactoryCannotPlaceAreSkipped) {
    // A model nobody claims, a host without PCI identity files and one whose
    // link names no PCI address.
    qroSysfsTree::Pci unknown = smartRaid();
    unknown.address = "0000:af:00.0";
    unknown.bridges.clear();
    // With this vendor the ids match no SmartRAID model, so the registered class refuses the host.
    unknown.vendor = 0x1234;
    tree.pci(unknown);
    qroSysfsTree::Host nobody = sasHost(7);
    nobody.pci = "0000:af:00.0";
    tree.host(nobody);
    tree.build();
    root.mkdirs("/sys/devices/virtual/host9/scsi_host/host9");
    // The target is relative to /sys/class/scsi_host, so two steps up lead to /sys and on to
    // /sys/devices/virtual, a path without a PCI address in it.
    ASSERT_EQ(symlink("../../devices/virtual/host9/scsi_host/host9", root.path("/sys/class/scsi_host/host9").c_str()), 0);
    std::vector<IqroStorageController*> found = discover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getPciLocation(), SMART);
}

TEST(FactoryInitialise, AFailedAttachFailsAndALaterOneMaySucceed) {
    qroStorageControllerFactory factory("TEST_FACT");
    qroSubjectShutdownNotifier finished("DONE");
    finished.signalSubjectShutdown();
    // The notifier has already signalled its shutdown and takes no observer. The refusal must
    // leave the factory uninitialised, or the second attempt would not attach to live.
    EXPECT_FALSE(factory.initialize(&finished)) << "the attach was refused";
    qroSubjectShutdownNotifier live("LIVE");
    EXPECT_TRUE(factory.initialize(&live));
    EXPECT_EQ(factory.getShutdownObserver().getSubject(), &live);
    // Once initialised, the call succeeds without needing a subject, so a null one is accepted
    // here.
    EXPECT_TRUE(factory.initialize(nullptr)) << "already initialised";
}

} // namespace
