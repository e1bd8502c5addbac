// The Lewisburg SATA RAID controller: claimed by its catalogue family
// through the class record registered at load, firmware from the sample
// host's fake mdadm, "SATA" as protocol, ports ordered by host number and
// trimmed per platform, drive slots from ATA port numbers, its event texts,
// and its drive synchronisation.

#include <gtest/gtest.h>

#include <algorithm>

#include "qroControllerTestSupport.h"
#include "qroDaemonHost.h"
#include "qroFakeSgIo.h"
#include "qroSysfsTree.h"
#include "qroTempHostRoot.h"
#include "storage/controller/qroLewisburgSATARAIDController.h"
#include "storage/controller/qroMdadmPlatform.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageControllerFactory.h"

namespace {

// Platform family strings, assigned straight to qroUtils::platformFamily. In the tests below the
// two Sarn values behave alike: the port list is cut to four, while Brio keeps its six.
const char* const BRIO = "1590PID02020001";
const char* const SARN = "1590PID03020101";
const char* const SARN_B = "1590PID03020102";
// Source of the host tree that the discovery test copies into a temporary root; the command log is
// read back from that copy.
const std::string SAMPLE = std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample";

class TestLewisburg : public qroLewisburgSATARAIDController {
public:
    using qroStorageController::controllerInfo;
    using qroStorageController::eventFlags;
    using qroStorageController::physicalDrives;
    using qroStorageController::prevPhysicalDrives;

    // Adds one port to both lists the controller keeps, the path names and the port records, under
    // the same name and in the same order. Entry i of both lists has to describe one port, so
    // filling just one of them would start a test from a state that breaks this rule.
    void addPortWithAta(int host, int ata) {
        std::string name = "/sys/class/scsi_host/host" + std::to_string(host);
        addPort(name);
        qroStorageControllerPortInfo port;
        port.setOSInstanceName(name);
        port.setATADeviceNumber(ata);
        // Running, so that the generic status folding finds the ports online and picks the
        // matching event text.
        port.setState(QRO_STATE_RUNNING);
        controllerInfo.addControllerPort(port);
    }
};

// platformFamily is a static shared by the whole process. The fixture saves it and restores it
// after each test, also when an ASSERT ends the body early, so one test's platform does not leak
// into the next.
class PlatformCase : public ::testing::Test {
protected:
    void SetUp() override {
        // Called before the copy is taken, so whatever the getter stores in the static is part of
        // what TearDown puts back.
        qroUtils::getPlatformFamily();
        saved = qroUtils::platformFamily;
    }
    void TearDown() override { qroUtils::platformFamily = saved; }
    std::string saved;
};

TEST(LewisburgClass, RegisteredAtLoadAndClaimsOnlyItsFamily) {
    const auto& classes = qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA>::_registryList();
    auto record = std::find_if(classes.begin(), classes.end(), [](const _QRO_STORAGE_CONTROLLER_CLASS_METADATA& r) {
        return r.className == "qroLewisburgSATARAIDController";
    });
    ASSERT_NE(record, classes.end());
    EXPECT_EQ(record->claimDevice, &qroLewisburgSATARAIDController::claimDevice);
    // find_if is content with the first of several records; the count shows there is exactly one.
    EXPECT_EQ(std::count_if(classes.begin(), classes.end(),
                            [](const _QRO_STORAGE_CONTROLLER_CLASS_METADATA& r) {
                                return r.className == "qroLewisburgSATARAIDController";
                            }),
              1);

    std::string location = "0000:00:17.0";
    // A non-null marker, not a real object: the refusing call has to overwrite it with null, and a
    // pointer left as it was would be noticed. It must not be dereferenced.
    qroStorageController* object = reinterpret_cast<qroStorageController*>(1);
    EXPECT_FALSE(qroLewisburgSATARAIDController::claimDevice(0x10E21000, 0x40101000, location, false, &object))
        << "a MegaRAID row is another family";
    EXPECT_EQ(object, nullptr);
    // Device and vendor share one number, device in the upper half: 0x28268086 is device 2826 of
    // vendor 8086, the same pair the sample host test builds. The subsystem value comes back whole
    // as the board id, and the true argument comes back as found on the first pass.
    ASSERT_TRUE(qroLewisburgSATARAIDController::claimDevice(0x28268086, 0x12345678, location, true, &object))
        << "the Intel row matches any subsystem";
    ASSERT_NE(dynamic_cast<qroLewisburgSATARAIDController*>(object), nullptr);
    EXPECT_EQ(object->getFamilyFlags(), 1);
    EXPECT_EQ(object->getPciLocation(), location);
    EXPECT_TRUE(object->getFoundOnFirstDiscoveryPass());
    EXPECT_EQ(object->getBoardID(), 0x12345678u);
    object->release();
}

// A version is paired with a controller text after it, and the first version wins when two come
// before one controller. An empty version still makes a pair, so the size is 1, but versionFor
// answers null for it. A controller with no version before it makes no pair.
TEST(MdadmPlatform, VersionsPairWithTheControllersAfterThem) {
    const struct {
        const char* name;
        std::string output;
        const char* location;
        const char* version;  // nullptr: none
        size_t pairs;
    } cases[] = {
        {"two versions, one controller: the first version",
         "        Version : 1.0\n        Version : 2.0\n I/O Controller : /sys/devices/pci0000:00/0000:00:17.0 (SATA)\n",
         "0000:00:17.0", "1.0", 1},
        {"anywhere in the controller text", "Version : 5.5\n\nController : x 0000:00:11.5 y\n", "0000:00:11.5", "5.5",
         1},
        {"empty version", "Version : \nController : 0000:00:17.0\n", "0000:00:17.0", nullptr, 1},
        {"no such controller", "Version : 5.5\nController : 0000:00:11.5\n", "0000:00:17.0", nullptr, 1},
        {"controller before any version", "Controller : 0000:00:17.0\n", "0000:00:17.0", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qroMdadmPlatform table;
        table.parse(c.output);
        EXPECT_EQ(table.size(), c.pairs);
        const char* found = table.versionFor(c.location);
        if (c.version)
            EXPECT_STREQ(found, c.version);
        else
            EXPECT_EQ(found, nullptr);
    }
    std::string many;
    // Twelve pairs at device numbers 10 to 21, versions v0 to v11. The table holds ten: i = 9 at
    // 0000:00:19.0 is the last one kept, and i = 10 at 0000:00:20.0 is dropped.
    for (int i = 0; i < 12; ++i)
        many += "Version : v" + std::to_string(i) + "\nController : 0000:00:" + std::to_string(10 + i) + ".0\n";
    qroMdadmPlatform table;
    table.parse(many);
    EXPECT_EQ(table.size(), 10u);
    EXPECT_STREQ(table.versionFor("0000:00:19.0"), "v9");
    EXPECT_EQ(table.versionFor("0000:00:20.0"), nullptr) << "the eleventh pair is not kept";
}

// The hosts are added scrambled, with 9 and 10 among them because a text sort would put host10
// before host9. On the Sarn platforms the cut to four comes after the sort: host2 to host5 remain,
// not the first four added.
TEST_F(PlatformCase, PortsOrderedByHostNumberAndTrimmedPerPlatform) {
    const struct {
        const char* platform;
        std::vector<std::string> ports;
    } cases[] = {
        {SARN, {"host2", "host3", "host4", "host5"}},
        {SARN_B, {"host2", "host3", "host4", "host5"}},
        {BRIO, {"host2", "host3", "host4", "host5", "host9", "host10"}},
        {"other", {"host2", "host3", "host4", "host5", "host9", "host10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        qroUtils::platformFamily = c.platform;
        TestLewisburg controller;
        for (int host : {10, 3, 9, 2, 5, 4})
            controller.addPortWithAta(host, host + 1);
        controller.computeControllerStatus();
        std::vector<std::string> names, records;
        for (const std::string& p : controller.getPortVector())
            names.push_back(p.substr(p.rfind('/') + 1));
        for (const auto& p : controller.controllerInfo.getControllerPortVector())
            records.push_back(p.getOSInstanceName().substr(p.getOSInstanceName().rfind('/') + 1));
        EXPECT_EQ(names, c.ports);
        EXPECT_EQ(records, c.ports) << "entry i of both lists is one port";

        // Once per discovery: a port added now is neither sorted nor trimmed.
        controller.addPortWithAta(1, 0);
        controller.computeControllerStatus();
        // Another sort would move host1 to the front, so finding it at the back shows that the
        // second call left the order alone.
        EXPECT_EQ(controller.getPortVector().back(), "/sys/class/scsi_host/host1");
    }
}

// The sort has to be stable for names that carry no number. zeta before alpha rules out a fallback
// to the alphabet, and /x/host has the prefix but no digits.
TEST_F(PlatformCase, NamesWithoutAHostNumberSortLastInTheirOrder) {
    qroUtils::platformFamily = "other";
    TestLewisburg controller;
    for (const char* name : {"/x/zeta", "/sys/class/scsi_host/host10", "/x/alpha", "/sys/class/scsi_host/host9",
                             "/x/host", "/x/mid"}) {
        std::string n = name;
        controller.addPort(n);
        qroStorageControllerPortInfo port;
        port.setOSInstanceName(n);
        controller.controllerInfo.addControllerPort(port);
    }
    controller.computeControllerStatus();
    EXPECT_EQ(controller.getPortVector(),
              (std::vector<std::string>{"/sys/class/scsi_host/host9", "/sys/class/scsi_host/host10", "/x/zeta",
                                        "/x/alpha", "/x/host", "/x/mid"}));
}

// The slot is the distance from the lowest known ATA number of the ports. On Sarn, ports 3 and 5
// with drive 5 give 5 - 3 = 2, and the port at -1 is ignored; on Brio one is added, so 4 - 2 + 1 =
// 3. The answer is -1 for another platform, for a drive number no port has, such as 4 beside 3 and
// 5, and when the drive or all the ports lack a number.
TEST_F(PlatformCase, SlotFromTheAtaPortNumber) {
    const struct {
        const char* platform;
        std::vector<int> portAta;
        int driveAta;
        int slot;
    } cases[] = {
        {BRIO, {2, 3, 4, 5}, 4, 3}, {SARN, {2, 3, 4, 5}, 4, 2}, {SARN_B, {2, 3, 4, 5}, 4, 2},
        {"other", {2, 3, 4, 5}, 4, -1}, {SARN, {-1, 3, 5}, 5, 2}, {SARN, {-1, 3, 5}, 4, -1},
        {SARN, {-1, -1}, 4, -1}, {SARN, {2, 3}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " ata " + std::to_string(c.driveAta));
        qroUtils::platformFamily = c.platform;
        TestLewisburg controller;
        int host = 0;
        for (int ata : c.portAta)
            controller.addPortWithAta(host++, ata);
        qroDiskInfo drive;
        drive.setATADeviceNumber(c.driveAta);
        // A stale slot to be overwritten: on failure the drive must end with "-1" and not keep
        // "7".
        drive.setSlot("7");
        EXPECT_EQ(controller.getDiskSlotNumberFromATADeviceNumber(drive), c.slot);
        EXPECT_EQ(controller.discoverPhysicalDiskSlotNumber(drive), c.slot < 0 ? -1 : 0);
        EXPECT_EQ(drive.getSlot(), std::to_string(c.slot));
    }
}

// The threshold in the down text is one less than the total. Brio has a fixed 7 of 8 even though
// no port was added here; the other platform counts the ports present, so none gives an empty text
// and three give 2 of 3.
TEST_F(PlatformCase, EventTextsNameTheIntelController) {
    qroUtils::platformFamily = BRIO;
    TestLewisburg controller;
    EXPECT_EQ(controller.formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_ONLINE),
              "All ports of the Intel SATA RAID controller are now online.");
    EXPECT_EQ(controller.formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_DEGRADED), "");
    EXPECT_EQ(controller.formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_DOWN),
              "At least 7 of 8 ports of the Intel SATA RAID controller have gone offline or will be removed from "
              "the system, or have been in recovery state for >= 60 seconds.");
    qroUtils::platformFamily = "other";
    EXPECT_EQ(controller.formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_DOWN), "");
    for (int host : {2, 3, 4})
        controller.addPortWithAta(host, host);
    EXPECT_EQ(controller.formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_DOWN),
              "At least 2 of 3 ports of the Intel SATA RAID controller have gone offline or will be removed from "
              "the system, or have been in recovery state for >= 60 seconds.");

    // The generic folding counts only the ports there are, with these texts.
    controller.computeControllerStatus();
    EXPECT_EQ(controller.controllerInfo.getEventInfoString(),
              "All ports of the Intel SATA RAID controller are now online.");
}

// Claimed by the base factory on a fixture with its PCI id, firmware from the
// sample host's mdadm, ports ordered and trimmed, drive slots mapped.
TEST_F(PlatformCase, DiscoveredOnTheSampleHostWithMdadmFirmware) {
    // The host files must be in place before the factory looks for controllers, so the sample tree
    // is copied first, then the PCI function, the SCSI hosts and the disk are described and
    // build() is called.
    qroTempHostRoot root;
    qroCopyHostTree(SAMPLE, root);
    qroTestPhysLoc physloc;
    qroFakeSgIo sg;
    qroUtils::platformFamily = SARN;
    qroSysfsTree tree(root.dir());
    qroSysfsTree::Pci chipset;
    chipset.address = "0000:00:17.0";
    chipset.vendor = 0x8086, chipset.device = 0x2826, chipset.subsystemVendor = 0x8086, chipset.subsystemDevice = 0x35d8;
    tree.pci(chipset);
    for (int host : {2, 3, 4, 5, 6, 7}) {
        qroSysfsTree::Host h;
        // Hosts 2 to 7 get ATA numbers 3 to 8. After the cut to hosts 2 to 5 the base for drive
        // slots is 3.
        h.number = host, h.pci = chipset.address, h.ata = host + 1;
        tree.host(h);
    }
    qroSysfsTree::Disk disk;
    // The leading 4 is the SCSI host number, which ties the drive to host4 and so to ATA port 5.
    disk.name = "4:0:0:0", disk.sg = "sg1", disk.block = "sdb";
    const std::string page = qroSysfsTree::serialPage("S1");
    disk.vpd80.assign(page.begin(), page.end());
    tree.disk(disk);
    tree.build();

    qroStorageControllerFactory factory("");
    std::vector<IqroStorageController*> found;
    factory.discoverControllers(found);
    ASSERT_EQ(found.size(), 1u);
    auto* controller = dynamic_cast<qroLewisburgSATARAIDController*>(found[0]);
    ASSERT_NE(controller, nullptr);
    // Discovering the controller does not cut the port list; the six become four during
    // discoverInventory below.
    EXPECT_EQ(controller->getPortListSize(), 6u);

    qroStorageControllerInfo info;
    controller->discoverInventory(info);
    EXPECT_EQ(info.getModel(), "Intel C600/X79 series chipset SATA RAID Controller");
    EXPECT_EQ(info.getFirmwareVersion(), "5.5.0.1028");
    EXPECT_EQ(info.getProtocol(), "SATA");
    EXPECT_EQ(controller->getInventory().getProtocol(), "SAS/SATA") << "the controller's own record keeps the generic";
    EXPECT_EQ(controller->getPortListSize(), 4u) << "four ports on this platform";
    ASSERT_EQ(info.getControllerPortListSize(), 4u);
    EXPECT_EQ(info.getControllerPort(0).getATADeviceNumber(), 3);
    EXPECT_EQ(info.getState(), QRO_STATE_RUNNING);
    EXPECT_EQ(info.getEventInfoString(), "All ports of the Intel SATA RAID controller are now online.");
    EXPECT_NE(root.read("/var/log/commands.log").find("mdadm --detail-platform"), std::string::npos);

    std::vector<qroDiskInfo> drives;
    controller->discoverPhysicalDiskInventory(drives);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].getATADeviceNumber(), 5);
    EXPECT_EQ(drives[0].getSlot(), "2") << "ATA port 5 against the base 3 on Sarn";
    // Slot 2 run through the test location service, which appends the bay as two hex digits:
    // 00000000000001 and 02.
    EXPECT_EQ(drives[0].getPhysicalLocation(), "0000000000000102");
    EXPECT_EQ(drives[0].getProtocol(), "ATA") << "IDENTIFY is not answered here";

    // The tool ran once for the process.
    controller->discoverInventory(info);
    const std::string log = root.read("/var/log/commands.log");
    // First and last mention at one position mean a single run, since the earlier check showed
    // that the log has one. The second discoverInventory therefore did not start the tool again.
    EXPECT_EQ(log.find("mdadm"), log.rfind("mdadm"));
    for (IqroStorageController* c : found)
        c->release();
    factory.shutdownFactory();
}

// again has neither a known place nor a serial, so the link 2:0:0:0 is what pairs it with its
// predecessor. The missing serial, capacity, slot and place are taken from there, and so are the
// longer model, of which the new one is the beginning, and SATA in place of ATA.
TEST(LewisburgSync, DrivesPairByPlaceOrLinkAndGoneDrivesAreDropped) {
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    TestLewisburg controller;
    controller.eventFlags = qroStorageController::EVENT_DRIVE_STATUS_BY_SUBCLASS;  // no events; the list only

    qroDiskInfo previous = qroTestDrive("2:0:0:0", "0000000000000101", "S1");
    previous.setModel("QX72000530KT-LONG");
    previous.setProtocol("SATA");
    previous.setCapacityBytes(1000);
    previous.setSlot("1");
    qroDiskInfo gone = qroTestDrive("3:0:0:0", "0000000000000102", "S2");
    controller.prevPhysicalDrives = {previous, gone};
    qroDiskInfo again = qroTestDrive("2:0:0:0", "FFFFFFFFFFFFFFFF", "");
    again.setModel("QX72000530KT");
    again.setProtocol("ATA");
    controller.physicalDrives = {again};
    controller.synchronizePhysicalDrivesInventory();

    ASSERT_EQ(controller.physicalDrives.size(), 1u) << "the drive that went is not kept";
    const qroDiskInfo& d = controller.physicalDrives[0];
    EXPECT_EQ(d.getSerialNumber(), "S1");
    EXPECT_EQ(d.getModel(), "QX72000530KT-LONG");
    EXPECT_EQ(d.getProtocol(), "SATA");
    EXPECT_EQ(d.getCapacityBytes(), 1000u);
    EXPECT_EQ(d.getSlot(), "1");
    EXPECT_EQ(d.getPhysicalLocation(), "0000000000000101");
    // The capture cleared this request when it was built, so it was set by the synchronisation.
    EXPECT_TRUE(capture.pushRequested()) << "a drive went away";
    // The finished list becomes the previous one for the next round, down from two entries to one.
    EXPECT_EQ(controller.prevPhysicalDrives.size(), 1u);
}

// Link and place match but the serial went from S1 to S9, so this is another drive in the same
// bay. The change yields the single event 540, and unlike in the test above the empty model is not
// filled from the predecessor.
TEST(LewisburgSync, AReplacedDriveRaisesTheSerialChangeThenItsOwnEvent) {
    qroTempHostRoot root;
    qroStorageEventCapture capture;
    TestLewisburg controller;
    controller.eventFlags = qroStorageController::EVENT_ENABLED;
    qroDiskInfo old = qroTestDrive("2:0:0:0", "0000000000000101", "S1");
    old.setModel("OLD");
    controller.prevPhysicalDrives = {old};
    qroDiskInfo fresh = qroTestDrive("2:0:0:0", "0000000000000101", "S9", QRO_STATE_FAILED);
    controller.physicalDrives = {fresh};
    controller.synchronizePhysicalDrivesInventory();
    EXPECT_EQ(capture.ids(), (std::vector<int>{540}))
        << "the predecessor's copy; the new drive's own status is read again (no SCSI generic device: Offline, "
           "against Offline)";
    EXPECT_EQ(controller.physicalDrives[0].getModel(), "") << "nothing of another drive is carried over";
    EXPECT_TRUE(capture.pushRequested());
}

} // namespace
