// The generic controller's drive discovery over a sysfs fixture and canned
// drive replies: which entries are its drives, the ATA path through
// IDENTIFY DEVICE (serial, model, revision, SATA capability, media), the
// SCSI path through the transport protocol and rotation rate, and the
// entries it skips, each with its descriptor closed.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "qroControllerTestSupport.h"
#include "qroFakeSgIo.h"
#include "qroSysfsTree.h"
#include "qroTempHostRoot.h"
#include "tests/storage/scsi/qroScsiTestSupport.h"

namespace {

using namespace qroScsiTest;

// Ties the fixture together: the controller, its PCI function and hosts 2 and 3 share this
// address, and a drive belongs to the controller through it.
const char* const CHIPSET = "0000:00:17.0";
// An ATA PASS-THROUGH (16) command that carries IDENTIFY DEVICE, whose ATA command code is the
// closing 0xEC.
const qroBytes kIdentify = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC};
// The opcode alone; a full MODE SENSE (6) command has six bytes.
const qroBytes kModeSense6 = {0x1A};
// INQUIRY with the vital product data bit set and page B1, which reports the rotation rate.
const qroBytes kVpdB1 = {0x12, 0x01, 0xB1};

// IDENTIFY DEVICE data: texts in ATA byte order, and three words.
qroBytes identify(const std::string& serial, const std::string& model, const std::string& revision,
                  unsigned rotation, unsigned capabilities, unsigned major) {
    qroBytes data(512, 0);
    // Pads with blanks to the full field, or cuts a longer text, then swaps each pair. SN-1 at
    // word 10 puts N, S, 1 and - into bytes 20 to 23. The expected serial has no blanks, so the
    // reader has to trim the padding.
    auto text = [&](unsigned firstWord, unsigned words, const std::string& value) {
        std::string padded = value;
        padded.resize(2 * words, ' ');
        for (unsigned i = 0; i < 2 * words; i += 2) {
            data[2 * firstWord + i] = static_cast<uint8_t>(padded[i + 1]);
            data[2 * firstWord + i + 1] = static_cast<uint8_t>(padded[i]);
        }
    };
    text(10, 10, serial);
    text(23, 4, revision);
    text(27, 20, model);
    // Numeric words are stored low byte first: 0x1C20 becomes 0x20 and then 0x1C.
    auto word = [&](unsigned index, unsigned value) {
        data[2 * index] = value & 0xFF;
        data[2 * index + 1] = (value >> 8) & 0xFF;
    };
    // Word 217 is the rotation rate, where 1 means no rotating medium; word 76 holds the SATA
    // capabilities, and word 80 the major version.
    word(217, rotation);
    word(76, capabilities);
    word(80, major);
    return data;
}

qroSysfsTree::Disk disk(const std::string& name, const std::string& sg) {
    qroSysfsTree::Disk d;
    // The block name takes the digits of the generic one, so sg2 gets sd2. The empty case is split
    // off because substr(2) throws on an empty string.
    d.name = name, d.sg = sg, d.block = sg.empty() ? "" : "sd" + sg.substr(2);
    return d;
}

class DriveDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        qroSysfsTree::Pci chipset;
        chipset.address = CHIPSET;
        chipset.vendor = 0x8086, chipset.device = 0x2826;
        qroSysfsTree::Pci other;
        other.address = "0000:00:17.1";  // the controller's address followed by more than a slash
        tree.pci(chipset).pci(other);
        for (int host : {2, 3}) {
            qroSysfsTree::Host h;
            // Host 2 gets ATA number 3 and host 3 gets 4. The numbers differ from the host's own,
            // so mixing them up would show.
            h.number = host, h.pci = CHIPSET, h.ata = host + 1;
            tree.host(h);
        }
        qroSysfsTree::Host stranger;
        stranger.number = 4, stranger.pci = "0000:00:17.1";
        tree.host(stranger);
        // The controller is set up by hand, without a factory. The chipset id joins device 2826
        // and vendor 8086 as on the PCI function above.
        controller.pciLocation = CHIPSET;
        controller.chipsetID = 0x28268086;
    }

    // Rebuilds the tree first, so changes a test made since the last pass are in place. The open
    // count checked here is that of the fixture's own fake; a test with a local one has to check
    // that itself.
    std::vector<qroDiskInfo> discover() {
        tree.build();
        std::vector<qroDiskInfo> drives;
        EXPECT_EQ(controller.discoverPhysicalDiskInventory(drives), 0);
        EXPECT_EQ(sg.openCount(), 0u) << "every descriptor of the pass is closed";
        return drives;
    }

    qroTempHostRoot root;
    qroStorageEventCapture capture;
    qroFakeSgIo sg;
    // Built from the root directory, so it must stay declared after root: members are initialised
    // in the order of their declaration.
    qroSysfsTree tree{root.dir()};
    qroTestController controller;
};

// The vendor text padded to eight characters marks a drive as ATA. Capability words 0 and FFFF do
// not raise the protocol to SATA. Rotation 1 gives SSD, 0x1C20 (7200) gives HDD, and 0 or FFFF
// leaves the media empty. If IDENTIFY fails, the drive is still listed, with the sysfs model and
// no serial.
TEST_F(DriveDiscovery, AtaDrivesAreReadThroughIdentify) {
    const struct {
        const char* name;
        const char* vendor;
        std::optional<qroBytes> identifyData;  // nullopt: IDENTIFY fails
        const char* protocol;
        const char* media;
        const char* serial;
        const char* model;
    } cases[] = {
        {"SATA SSD", "ATA     ", identify("SN-1", "QX72000530KT", "SN03", 1, 0x1F0E, 0x0FF0), "SATA", "SSD", "SN-1",
         "QX72000530KT"},
        {"SATA disk at 7200 rpm", "ATA     ", identify("SN-2", "MODEL-2", "R2", 0x1C20, 0x1F0E, 0x01F0), "SATA",
         "HDD", "SN-2", "MODEL-2"},
        {"capability word 0 keeps ATA, rotation 0 no media", "ATA     ", identify("SN-3", "M3", "R3", 0, 0, 0), "ATA",
         "", "SN-3", "M3"},
        {"capability word FFFF keeps ATA", "ATA     ", identify("SN-4", "M4", "R4", 0xFFFF, 0xFFFF, 0), "ATA", "",
         "SN-4", "M4"},
        {"IDENTIFY fails: ATA, sysfs identity", "ATA     ", std::nullopt, "ATA", "", "", "QX72000530KT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so that no reply is carried over from the case before.
        qroFakeSgIo replies;
        if (c.identifyData)
            replies.answer(kIdentify, qroSgIoReply::ok(*c.identifyData));
        else
            replies.answer(kIdentify, qroSgIoReply::failedIoctl(EIO));
        // The cases reuse one address, so the drive of the previous case has to go first.
        tree.removeDisk("2:0:0:0");
        qroSysfsTree::Disk d = disk("2:0:0:0", "sg2");
        d.vendor = c.vendor;
        tree.disk(d);
        std::vector<qroDiskInfo> drives = discover();
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].getProtocol(), c.protocol);
        EXPECT_EQ(drives[0].getMediaType(), c.media);
        EXPECT_EQ(drives[0].getSerialNumber(), c.serial);
        EXPECT_EQ(drives[0].getModel(), c.model);
        // The drive sits on host 2, which SetUp gave ATA number 3.
        EXPECT_EQ(drives[0].getATADeviceNumber(), 3);
        EXPECT_EQ(drives[0].getOSDeviceName(), "/dev/sg2");
        // The handle is closed once the pass is over, so the drive must not keep the old
        // descriptor number.
        EXPECT_EQ(drives[0].getOSSGHandle(), -1);
        EXPECT_EQ(drives[0].getSlot(), "-1") << "the generic controller knows no slot";
        EXPECT_EQ(replies.openCount(), 0u);
    }
}

// The protocol comes from the mode page and the media from page B1. The rate is high byte first:
// 0x3A98 is 15000 and gives HDD, 1 gives SSD, and 0 gives no media. The last case shows that the
// ATA test needs the blanks: a bare ATA takes this path.
TEST_F(DriveDiscovery, OtherDrivesTakeProtocolAndMediaFromScsiPages) {
    const struct {
        const char* name;
        const char* vendor;
        uint8_t protocolId;
        uint8_t rotationHigh, rotationLow;
        const char* protocol;
        const char* media;
    } cases[] = {
        {"SAS SSD", "SEAGATE ", 6, 0, 1, "SAS", "SSD"},
        {"SAS disk", "SEAGATE ", 6, 0x3A, 0x98, "SAS", "HDD"},
        {"rate not reported", "SEAGATE ", 6, 0, 0, "SAS", ""},
        {"identifier 15 stays as 0xf", "SEAGATE ", 15, 0, 1, "0xf", "SSD"},
        {"ATA without the blanks: the protocol query decides", "ATA", 6, 0, 1, "SAS", "SSD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qroFakeSgIo replies;
        // The page starts after the four-byte mode header: 0x99 is page 19 with its top bit set,
        // then the page length 6, then the protocol identifier in byte 6.
        replies.answer(kModeSense6, qroSgIoReply::ok(bytesAt(12, {{4, 0x99}, {5, 6}, {6, c.protocolId}})));
        // The rate stands in bytes 4 and 5, and the page length 0x3C is the 64 bytes less the four
        // of the header.
        replies.answer(kVpdB1, qroSgIoReply::ok(bytesAt(64, {{1, 0xB1}, {3, 0x3C}, {4, c.rotationHigh},
                                                             {5, c.rotationLow}})));
        tree.removeDisk("2:0:0:0");
        qroSysfsTree::Disk d = disk("2:0:0:0", "sg2");
        d.vendor = c.vendor;
        tree.disk(d);
        std::vector<qroDiskInfo> drives = discover();
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].getProtocol(), c.protocol);
        EXPECT_EQ(drives[0].getMediaType(), c.media);
    }
}

TEST_F(DriveDiscovery, OnlyItsOwnDirectAccessDrivesInByteOrder) {
    // Each of the next three drives is on the right host and fails for one reason of its own: a
    // logical volume's model, SCSI type 1 (tape), and no generic device node.
    qroSysfsTree::Disk logical = disk("3:0:1:0", "sg5");
    logical.model = "Logical Volume X";
    qroSysfsTree::Disk tape = disk("3:0:2:0", "sg6");
    tape.type = "1";
    qroSysfsTree::Disk noGeneric = disk("3:0:3:0", "");
    noGeneric.block = "sdz";
    tree.disk(disk("2:0:0:0", "sg2")).disk(disk("3:0:0:0", "sg3")).disk(logical).disk(tape).disk(noGeneric);
    tree.disk(disk("4:0:0:0", "sg4"));  // behind 0000:00:17.1
    // A two-digit host number, to tell byte order from numeric order.
    qroSysfsTree::Host tenth;
    tenth.number = 10, tenth.pci = CHIPSET, tenth.ata = 1;
    tree.host(tenth).disk(disk("10:0:0:0", "sg10"));
    std::vector<qroDiskInfo> drives = discover();
    std::vector<std::string> links;
    for (const qroDiskInfo& d : drives)
        links.push_back(d.getOSSCSILink());
    // Links are compared as text, so 10:0:0:0 comes before 2:0:0:0 because the character 1 sorts
    // before 2.
    EXPECT_EQ(links, (std::vector<std::string>{"10:0:0:0", "2:0:0:0", "3:0:0:0"}));
    // 1953525168 sectors of 512 bytes make 1000204886016 bytes; a result of 1953525168 would mean
    // the sector count was passed on as it is.
    EXPECT_EQ(drives[1].getCapacityBytes(), 1953525168UL * 512);
}

// A controller that rejects a drive still closes its descriptor.
class Rejecting : public qroTestController {
public:
    // Turns down one drive of two, so the test also shows that the pass goes on to the next drive
    // after a rejection.
    bool validatePhysicalDisk(qroDiskInfo& drive) override { return drive.getOSSCSILink() != "2:0:0:0"; }
};

TEST_F(DriveDiscovery, ARejectedDriveIsLeftOutWithItsDescriptorClosed) {
    Rejecting rejecting;
    // SetUp prepared the fixture's controller, not this one, so it needs its own address. For the
    // same reason the test builds the tree itself and does not call discover().
    rejecting.pciLocation = CHIPSET;
    tree.disk(disk("2:0:0:0", "sg2")).disk(disk("3:0:0:0", "sg3"));
    tree.build();
    std::vector<qroDiskInfo> drives;
    rejecting.discoverPhysicalDiskInventory(drives);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].getOSSCSILink(), "3:0:0:0");
    EXPECT_EQ(sg.openCount(), 0u);
}

TEST_F(DriveDiscovery, ARemovedControllerAnswersWithItsLastDrives) {
    tree.disk(disk("2:0:0:0", "sg2"));
    ASSERT_EQ(discover().size(), 1u);
    // Removal releases one reference. Without this extra one the count of a controller that is a
    // fixture member, not a heap object, could reach zero.
    controller.acquire();
    controller.processDeviceRemoval();  // gives up the reference just taken
    // With the drive gone from sysfs a fresh scan would find nothing, so the one drive returned
    // below has to come from the earlier pass.
    tree.removeDisk("2:0:0:0");
    tree.build();
    // Drops the requests of the first discovery, so that the last check sees just what was sent
    // after the removal.
    sg.clearRequests();
    std::vector<qroDiskInfo> drives;
    controller.discoverPhysicalDiskInventory(drives);
    EXPECT_EQ(drives.size(), 1u);
    EXPECT_TRUE(sg.requests().empty()) << "nothing is asked";
}

} // namespace
