// Drive health over canned SG_IO pages: the error log, temperatures against
// the drive's limit and SSD wear decide state, health and text; pages a
// drive does not support are not asked for again; a changed serial number,
// a missing or unopenable SCSI generic device and the protocol decide before
// any page. And the drive's manufacturer from sysfs and its vendor log.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "qroControllerTestSupport.h"
#include "qroFakeSgIo.h"
#include "qroSysfsTree.h"
#include "qroTempHostRoot.h"
#include "storage/scsi/qroSgIo.h"
#include "tests/storage/scsi/qroScsiTestSupport.h"

namespace {

using namespace qroScsiTest;

// The first three bytes of a SCSI LOG SENSE command. The third byte carries the page code in its
// low six bits and asks for current cumulative values with 0x40, so page 0x2F becomes 0x40 | 0x2F
// = 0x6F, page 0x0D becomes 0x4D and page 0x11 becomes 0x51.
const qroBytes kLogSense2F = {0x4D, 0x00, 0x6F};
const qroBytes kLogSense0D = {0x4D, 0x00, 0x4D};
const qroBytes kLogSense11 = {0x4D, 0x00, 0x51};
// ATA PASS-THROUGH (16), opcode 0x85, around a log read. Byte 8 is the log address, here 0x04 for
// Device Statistics, and byte 10 the page within that log: 5 for temperatures, 7 for SSD wear. The
// array ends at the page number, because that is the last byte that tells two of these reads
// apart.
qroBytes statisticsPage(std::uint8_t page) { return {0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0x04, 0, page}; }
// The same pass-through with log address 3 in byte 8. The 0x08 in byte 1, against 0x09 above,
// leaves the extended-command bit clear.
const qroBytes kErrorLog = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0x03};
const qroBytes kVendorD0 = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0xD0};

// Each statistic is an eight-byte little-endian value whose top byte holds flags. The current
// temperature therefore starts at byte 8 with its flags in byte 15, and the specified maximum
// starts at byte 88 with its flags in byte 95. The 0x80 is the "supported" bit. Byte 2 repeats the
// page number, 5.
qroSgIoReply sataTemperature(int current, int maximum) {
    return qroSgIoReply::ok(bytesAt(512, {{0, 1}, {2, 5}, {8, static_cast<uint8_t>(current)}, {15, 0x80},
                                          {88, static_cast<uint8_t>(maximum)}, {95, 0x80}}));
}
// Byte 2 repeats the page number, 7, and byte 8 holds the percentage used.
qroSgIoReply sataWear(int wear) { return qroSgIoReply::ok(bytesAt(16, {{0, 1}, {2, 7}, {8, static_cast<uint8_t>(wear)}})); }
// The count goes into byte 2 and comes back as the number of errors in the event text.
qroSgIoReply sataErrors(int count) { return qroSgIoReply::ok(bytesAt(512, {{0, 1}, {2, static_cast<uint8_t>(count)}})); }
// The page length in byte 3 excludes the four-byte header: 4 + 12 = 16 bytes, two parameters of
// six bytes each. Parameter 0 has the current temperature in byte 9, parameter 1 (its code ends in
// byte 11) the reference temperature in byte 15, which the controller uses as the drive's limit.
qroSgIoReply sasTemperature(int current, int reference) {
    return qroSgIoReply::ok(bytesAt(16, {{0, 0x0D}, {3, 12}, {9, static_cast<uint8_t>(current)}, {11, 1},
                                         {15, static_cast<uint8_t>(reference)}}));
}
// One parameter of four data bytes (byte 7) behind the header: the additional sense code, its
// qualifier and the drive's own temperature reading. Both codes zero means no exception is
// reported.
qroSgIoReply sasExceptions(uint8_t asc, uint8_t ascq, uint8_t temp) {
    return qroSgIoReply::ok(bytesAt(12, {{0, 0x2F}, {3, 8}, {7, 4}, {8, asc}, {9, ascq}, {10, temp}}));
}
// Parameter 1 of the page, with the percentage used in its last byte: 4 + 8 = 12 bytes.
qroSgIoReply sasWear(int wear) {
    return qroSgIoReply::ok(bytesAt(12, {{0, 0x11}, {3, 8}, {5, 1}, {11, static_cast<uint8_t>(wear)}}));
}

// A printf format, so arguments must come in the order wear, current, maximum, errors. A value
// that was not read appears as -1, as with the wear of an HDD.
const std::string WITH_TEMPS = "[SSD Wear percentage (%d); Threshold (95)], [Current Temp (%d C); Max Operating "
                               "Temperature (%d C)], [%d errors reported in Summary SMART error log / Informational "
                               "Exceptions log page.]";

// The fixed text is 185 characters including its four %d. Four eleven-character integers would
// bring it to 221, so 256 bytes hold any result; a longer format needs a larger buffer.
std::string ruleText(int wear, int current, int maximum, int errors) {
    char text[256];
    snprintf(text, sizeof text, WITH_TEMPS.c_str(), wear, current, maximum, errors);
    return text;
}

// The address has to stay the same as the one in sataHost(), which places its SCSI host on this
// function.
qroSysfsTree::Pci lewisburgFunction() {
    qroSysfsTree::Pci f;
    f.address = "0000:00:17.0";
    f.vendor = 0x8086, f.device = 0x2826, f.subsystemVendor = 0x8086, f.subsystemDevice = 0x35d8;
    return f;
}
// The host number is the first part of a SCSI link: disks at "2:0:x:0" need host 2.
qroSysfsTree::Host sataHost(int number, int ata) {
    qroSysfsTree::Host h;
    h.number = number, h.pci = "0000:00:17.0", h.ata = ata;
    return h;
}
// The sg name is taken as given, so that tests can pass an empty or malformed one.
qroSysfsTree::Disk disk(const char* name, const char* sg, const char* block) {
    qroSysfsTree::Disk d;
    d.name = name, d.sg = sg, d.block = block;
    return d;
}

// Keeps one descriptor open on the fake "sg2" during each test. TearDown() runs before the members
// are destroyed, so the fake still exists when the descriptor is closed.
class DriveHealth : public ::testing::Test {
protected:
    // The record carries the fixture's descriptor, so the controller has no need to open the drive
    // itself; tests of that path overwrite it with -1. The serial number S1 is the "last known"
    // one that a serial page in sysfs is compared with.
    qroDiskInfo drive(const char* protocol, const char* media, int ataRevision = 0x0FF0) {
        qroDiskInfo d;
        d.setOSSCSILink("2:0:0:0");
        d.setSerialNumber("S1");
        d.setProtocol(protocol);
        d.setMediaType(media);
        d.setATAMajorRevision(ataRevision);
        d.setOSSGHandle(fd);
        return d;
    }
    void SetUp() override {
        fd = qroSgIo::open("sg2");
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { qroSgIo::close(fd); }

    qroTempHostRoot root;
    qroStorageEventCapture capture;
    qroFakeSgIo sg;
    qroTestController controller;
    int fd = -1;
};

// One row: the identity of the drive, a function that loads the canned pages into the row's own
// fake, and the expected outcome.
struct HealthCase {
    const char* name;
    const char* protocol;
    const char* media;
    int ataRevision;
    std::function<void(qroFakeSgIo&)> replies;
    QRO_RESOURCE_STATE state;
    QRO_RESOURCE_HEALTH health;
    std::string text;
};

// An HDD is not judged by wear, and its text shows -1 there. The failing rows also expect a return
// value of 0: the outcome is reported through the drive record, not the return code.
TEST_F(DriveHealth, PagesDecideStateHealthAndText) {
    const HealthCase cases[] = {
        {"healthy SATA SSD", "SATA", "SSD", 0x0FF0,
         [](qroFakeSgIo& s) {
             // Each reading stays below its limit: wear 12 against 95, 35 C against 70 C, no
             // errors. Nothing is wrong, so the text stays empty.
             s.answer(statisticsPage(7), sataWear(12));
             s.answer(statisticsPage(5), sataTemperature(35, 70));
             s.answer(kErrorLog, sataErrors(0));
         },
         QRO_STATE_RUNNING, QRO_HEALTH_OK, ""},
        {"worn SATA SSD", "SATA", "SSD", 0x0FF0,
         [](qroFakeSgIo& s) {
             // Wear equal to the threshold already counts: 95 against 95 gives the warning, though
             // temperature and error log are fine.
             s.answer(statisticsPage(7), sataWear(95));
             s.answer(statisticsPage(5), sataTemperature(35, 70));
             s.answer(kErrorLog, sataErrors(0));
         },
         QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING, ruleText(95, 35, 70, 0)},
        {"hot SATA drive", "ATA", "HDD", 0x0FF0,
         [](qroFakeSgIo& s) {
             // One degree above the drive's own maximum is enough for a warning.
             s.answer(statisticsPage(5), sataTemperature(71, 70));
             s.answer(kErrorLog, sataErrors(0));
         },
         QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING, ruleText(-1, 71, 70, 0)},
        {"old SATA disk with errors, temperatures not asked", "SATA", "HDD", 0x00F0,
         [](qroFakeSgIo& s) {
             // This page would report 99 C against a limit of 10 C. It is there to be ignored:
             // with revision mask 0x00F0 the temperatures are skipped, and the expected text has
             // no temperature part at all.
             s.answer(statisticsPage(5), sataTemperature(99, 10));
             s.answer(kErrorLog, sataErrors(3));
         },
         QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING,
         "[SSD Wear percentage (-1); Threshold (95)], [3 errors reported in Summary SMART error log / Informational "
         "Exceptions log page.]"},
        {"SATA error log unreadable", "SATA", "HDD", 0x00F0,
         [](qroFakeSgIo& s) { s.answer(kErrorLog, qroSgIoReply::failedIoctl(EIO)); }, QRO_STATE_FAILED,
         QRO_HEALTH_CRITICAL, "Failed to read Summary SMART Error Log from disk drive."},
        {"healthy SAS SSD", "SAS", "SSD", 0,
         [](qroFakeSgIo& s) {
             s.answer(kLogSense11, sasWear(3));
             s.answer(kLogSense0D, sasTemperature(40, 65));
             s.answer(kLogSense2F, sasExceptions(0, 0, 40));
         },
         QRO_STATE_RUNNING, QRO_HEALTH_OK, ""},
        {"hot SAS drive", "SAS", "HDD", 0,
         [](qroFakeSgIo& s) {
             // The limit is the reference temperature from the drive's page, 70 C here, not a
             // constant in the controller.
             s.answer(kLogSense0D, sasTemperature(75, 70));
             s.answer(kLogSense2F, sasExceptions(0, 0, 75));
         },
         QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING, ruleText(-1, 75, 70, 0)},
        {"SAS drive without a temperature page: unit temperature, no maximum", "SAS", "HDD", 0,
         [](qroFakeSgIo& s) {
             // Sense key 5 (illegal request) refuses the temperature page. The 40 C then comes
             // from the exceptions page and the maximum stays -1. That -1 must not be compared as
             // a limit, or 40 > -1 would turn a healthy drive into a warning.
             s.answer(kLogSense0D, qroSgIoReply::checkCondition(0x05));
             s.answer(kLogSense2F, sasExceptions(0, 0, 40));
         },
         QRO_STATE_RUNNING, QRO_HEALTH_OK, ""},
        {"SAS drive reporting an exception", "SAS", "HDD", 0,
         [](qroFakeSgIo& s) {
             s.answer(kLogSense0D, qroSgIoReply::checkCondition(0x05));
             // Sense code and qualifier are joined into one number, 0x5D10, and printed in decimal
             // as the error count: 0x5D * 256 + 0x10 = 23824.
             s.answer(kLogSense2F, sasExceptions(0x5D, 0x10, 40));
         },
         QRO_STATE_PREDICTIVE_FAILURE, QRO_HEALTH_WARNING, ruleText(-1, 40, -1, 0x5D10)},
        {"SAS exceptions page unreadable", "SAS", "HDD", 0,
         [](qroFakeSgIo& s) { s.answer(kLogSense2F, qroSgIoReply::failedIoctl(EIO)); }, QRO_STATE_FAILED,
         QRO_HEALTH_CRITICAL, "Failed to read Informational Exceptions log page from disk drive."},
        {"no protocol", "", "HDD", 0, [](qroFakeSgIo&) {}, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL,
         "Unable to determine the transport protocol of the disk drive."},
        {"FC", "FC", "HDD", 0, [](qroFakeSgIo&) {}, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN,
         "Unknown transport protocol (FC) for disk drive. (SCSI link: 2:0:0:0)"},
    };
    for (const HealthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each row keeps the answers of one case out of the next.
        qroFakeSgIo replies;
        c.replies(replies);
        qroDiskInfo d = drive(c.protocol, c.media, c.ataRevision);
        // Opened after the row's fake exists, replacing the fixture's descriptor that drive() put
        // in the record.
        d.setOSSGHandle(qroSgIo::open("sg2"));
        EXPECT_EQ(controller.discoverPhysicalDiskStatus(d), 0);
        EXPECT_EQ(d.getState(), c.state);
        EXPECT_EQ(d.getHealth(), c.health);
        EXPECT_EQ(d.getEventInfoString(), c.text);
        qroSgIo::close(d.getOSSGHandle());
        EXPECT_EQ(replies.openCount(), 0u) << "a descriptor it did not open stays the caller's";
    }
}

TEST_F(DriveHealth, UnsupportedStatisticsPagesAreNotAskedForAgain) {
    // Two different refusals, illegal request (0x05) and aborted command (0x0B), both have to
    // clear the page's "supported" flag. Losing these pages does not count against the drive,
    // which stays running on its clean error log.
    sg.answer(statisticsPage(7), qroSgIoReply::checkCondition(0x05, 0x24));
    sg.answer(statisticsPage(5), qroSgIoReply::checkCondition(0x0B));
    sg.answer(kErrorLog, sataErrors(0));
    // The same record goes through both passes because the flags live in it; a new record would
    // start by asking again.
    qroDiskInfo d = drive("SATA", "SSD");
    controller.discoverPhysicalDiskStatus(d);
    EXPECT_FALSE(d.getIfSSDWearPageSupported());
    EXPECT_FALSE(d.getIfTempPageSupported());
    EXPECT_EQ(d.getState(), QRO_STATE_RUNNING);

    // Forgets the first pass, so that the checks below see the second one alone.
    sg.clearRequests();
    controller.discoverPhysicalDiskStatus(d);
    // Byte 8 of the pass-through command is the log address, 0x04 for Device Statistics. The size
    // check keeps short commands from being read past their end.
    for (const qroSgIoRequest& r : sg.requests())
        EXPECT_NE(r.cdb.size() > 10 ? r.cdb[8] : 0, 0x04) << "no Device Statistics read";
    EXPECT_EQ(sg.requests().size(), 1u) << "only the error log";
}

TEST_F(DriveHealth, ChangedSerialNumberDecidesBeforeAnyPage) {
    qroSysfsTree tree(root.dir());
    tree.pci(lewisburgFunction());
    tree.host(sataHost(2, 3));
    qroSysfsTree::Disk changed = disk("2:0:0:0", "sg2", "sda");
    // The padding is deliberate: the event text below expects "S2" without the spaces.
    const std::string page = qroSysfsTree::serialPage("  S2  ");
    changed.vpd80.assign(page.begin(), page.end());
    tree.disk(changed);
    tree.build();
    qroDiskInfo d = drive("SATA", "SSD");
    controller.discoverPhysicalDiskStatus(d);
    EXPECT_EQ(d.getState(), QRO_STATE_OFFLINE);
    EXPECT_EQ(d.getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(d.getEventInfoString(),
              "Detected change in disk serial number (Current serial number: S2; Last known serial number: S1).");
    // A swapped drive makes the known inventory stale, so a rebuild is asked for. No page is read,
    // although the record holds an open descriptor.
    EXPECT_TRUE(capture.rebuildRequested());
    EXPECT_TRUE(sg.requests().empty());
}

TEST_F(DriveHealth, WithoutADescriptorTheDriveIsOpenedForTheLookAndClosedAgain) {
    // Four disks on one host: a usable node, no node, a name that is not a plain sg number, and a
    // node whose open fails.
    qroSysfsTree tree(root.dir());
    tree.pci(lewisburgFunction());
    tree.host(sataHost(2, 3));
    tree.disk(disk("2:0:0:0", "sg7", "sda"));
    tree.disk(disk("2:0:1:0", "", "sdb"));
    tree.disk(disk("2:0:2:0", "sg../../x", "sdc"));
    tree.disk(disk("2:0:3:0", "sg9", "sdd"));
    tree.build();
    sg.answer(kErrorLog, sataErrors(0));
    sg.missing("sg9");

    qroDiskInfo d = drive("SATA", "HDD", 0);
    // A handle of -1 tells the controller to find the node through sysfs. The request recorded
    // below must name sg7, the node behind this link, and not the fixture's sg2.
    d.setOSSGHandle(-1);
    controller.discoverPhysicalDiskStatus(d);
    EXPECT_EQ(d.getState(), QRO_STATE_RUNNING);
    ASSERT_FALSE(sg.requests().empty());
    EXPECT_EQ(sg.requests()[0].node, "sg7");

    // Not having a usable node and failing to open one are different outcomes: the first is
    // OFFLINE without a rebuild, the second FAILED with one. Both are critical.
    const struct {
        const char* link;
        QRO_RESOURCE_STATE state;
        std::string text;
        bool rebuild;
    } cases[] = {
        {"2:0:1:0", QRO_STATE_OFFLINE, "SCSI generic device for SCSI link 2:0:1:0 not available.", false},
        // A name that is no SCSI generic node is never opened.
        {"2:0:2:0", QRO_STATE_OFFLINE, "SCSI generic device for SCSI link 2:0:2:0 not available.", false},
        {"2:0:3:0", QRO_STATE_FAILED,
         "Unable to open SCSI generic device /dev/sg9 (SCSI link: 2:0:3:0). Error number: " + std::to_string(ENOENT) +
             ".",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Rebuild requests add up in the capture, so they are cleared to judge each row by itself.
        capture.clearRequests();
        sg.clearRequests();
        qroDiskInfo other = drive("SATA", "HDD", 0);
        other.setOSSCSILink(c.link);
        other.setOSSGHandle(-1);
        controller.discoverPhysicalDiskStatus(other);
        EXPECT_EQ(other.getState(), c.state);
        EXPECT_EQ(other.getHealth(), QRO_HEALTH_CRITICAL);
        EXPECT_EQ(other.getEventInfoString(), c.text);
        EXPECT_EQ(capture.rebuildRequested(), c.rebuild);
        EXPECT_TRUE(sg.requests().empty());
    }
    // The controller opened sg7 itself above; a count of one shows that it closed that descriptor
    // again.
    EXPECT_EQ(sg.openCount(), 1u) << "only the fixture's own descriptor";
}

TEST_F(DriveHealth, ManufacturerFromVendorTextOrTheMakersSignature) {
    qroSysfsTree tree(root.dir());
    tree.pci(lewisburgFunction());
    tree.host(sataHost(2, 3));
    qroSysfsTree::Disk sas = disk("2:0:1:0", "sg3", "sdb");
    // The trailing blank pads the vendor to the eight characters of the SCSI inquiry field; the
    // result is expected without it.
    sas.vendor = "SEAGATE ";
    tree.disk(disk("2:0:0:0", "sg2", "sda")).disk(sas);
    tree.build();

    std::string maker;
    // The signature sits at byte 24 of the vendor log, and byte 1 repeats the log address 0xD0.
    // This signature wins over the vendor text.
    sg.answer(kVendorD0, qroSgIoReply::ok(withText(bytesAt(512, {{1, 0xD0}}), 24, "KXD0")));
    controller.discoverPhysicalDiskManufacturer(drive("SATA", "SSD"), maker);
    EXPECT_EQ(maker, "TRV");

    // Emptied before each call, so a result left from the previous one cannot satisfy the next
    // check.
    maker.clear();
    // The log can be read but holds no known signature, so the answer is the plain "ATA".
    sg.answer(kVendorD0, qroSgIoReply::ok(withText(bytesAt(512, {{1, 0xD0}}), 24, "ABCD")));
    controller.discoverPhysicalDiskManufacturer(drive("SATA", "SSD"), maker);
    EXPECT_EQ(maker, "ATA");

    maker.clear();
    qroDiskInfo other = drive("SAS", "HDD");
    other.setOSSCSILink("2:0:1:0");
    controller.discoverPhysicalDiskManufacturer(other, maker);
    EXPECT_EQ(maker, "SEAGATE");

    maker.clear();
    // No disk in the tree has this link, so there is no vendor text and the result stays empty.
    other.setOSSCSILink("9:0:0:0");
    controller.discoverPhysicalDiskManufacturer(other, maker);
    EXPECT_EQ(maker, "");
}

} // namespace
