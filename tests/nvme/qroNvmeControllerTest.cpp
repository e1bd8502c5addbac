// NVMe discovery: two records per adapter from the data source and the
// drive-model table, and passes cut short by a stop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qroUtils.h"
#include "nvme/qroNvmeController.h"
#include "nvme/qroNvmeDriveTable.h"
#include "qroNvmeTestSupport.h"

namespace {

using namespace nvmetest;
using Lines = std::vector<std::string>;

// Each test gets its own runner and controller, so scripted answers, recorded commands and stop
// requests don't carry over. The platform family is the exception: it is a static that outlives
// the fixture, so it is saved and put back around each test.
class NvmeDiscovery : public testing::Test {
protected:
    void SetUp() override {
        // The result is ignored. Calling this before the save means that a value it stores in
        // platformFamily is the one TearDown restores.
        qroUtils::getPlatformFamily();
        savedPlatform = qroUtils::platformFamily;
        // With this family set, the first test expects part numbers from the row's partNumber0202
        // field.
        qroUtils::platformFamily = "1590PID02020001";
    }
    void TearDown() override { qroUtils::platformFamily = savedPlatform; }

    // Counts exact matches of the whole command line, and only those recorded since the last
    // runner.clear().
    size_t count(const std::string& command) const {
        size_t n = 0;
        for (const std::string& c : runner.commands())
            n += c == command ? 1 : 0;
        return n;
    }

    // Declared first, so it is constructed before the runner and controller and destroyed after
    // them.
    qroTempHostRoot root;
    NvmeRunner runner;
    qroNvmeController controller;
    std::string savedPlatform;
};

// Runs a full build, names then controllers then drives, with one drive that has a table row and
// one that has none and is read-only.
TEST_F(NvmeDiscovery, TwoAdaptersGiveTwoRecordsEach) {
    Drive failing = intel();
    failing.readOnly = "true";
    install(runner, {samsung(), failing});
    std::vector<std::string> names;
    controller.discoverNvmeControllers(names);
    // The order matters below: index 0 is the samsung() drive and index 1 the failing one, in both
    // record lists.
    ASSERT_EQ(names, Lines({"vmhba4", "vmhba5"}));

    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    ASSERT_EQ(controller.discoverControllerInventory(controllers, names), 0);
    ASSERT_EQ(controller.discoverPhysicalDiskInventory(drives, names), 0);
    ASSERT_EQ(controllers.size(), 2u);
    ASSERT_EQ(drives.size(), 2u);

    // at() throws if the row is missing, so the test can't pass by comparing against a
    // default-made row.
    const NVME_DEV_LIST& row = nvmeDevListMap.at("MZWLJ3T8HBLS-00007");
    const qroStorageControllerInfo& c = controllers[0];
    EXPECT_EQ(c.getDeviceName(), "vmhba4");
    EXPECT_EQ(c.getModel(), row.modelName) << "the table's model name";
    EXPECT_EQ(c.getSerialNumber(), "S5VWNA0R600123");
    EXPECT_EQ(c.getPartNumber(), row.partNumber0202);
    EXPECT_EQ(c.getFirmwareVersion(), "FWS5VWNA0R600123");
    EXPECT_EQ(c.getProtocol(), "NVMe");
    // The trailing space is part of the expected text.
    EXPECT_EQ(c.getDescription(), "PCI 0000:af:00.0 ");
    EXPECT_EQ(c.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(c.getState(), QRO_STATE_RUNNING);
    EXPECT_EQ(c.getHealth(), QRO_HEALTH_OK);

    const qroNVMeDiskInfo& d = drives[0];
    EXPECT_EQ(d.getDeviceName(), "vmhba4");
    EXPECT_EQ(d.getModel(), "MZWLJ3T8HBLS-00007") << "the drive's own model number";
    EXPECT_EQ(d.getSerialNumber(), c.getSerialNumber());
    EXPECT_EQ(d.getPartNumber(), c.getPartNumber());
    EXPECT_EQ(d.getCapacityBytes(), row.capacityBytes);
    // The detected size is checked as 512 times 7501476528, or 3840755982336 bytes, apart from the
    // table's capacity above. The ULL suffix keeps the product in 64 bits.
    EXPECT_EQ(d.getCapacityBytesDetected(), 512ULL * 7501476528ULL);
    EXPECT_EQ(d.getMediaType(), "SSD");
    EXPECT_EQ(d.getRevision(), "FWS5VWNA0R600123");
    EXPECT_EQ(d.getSlot(), -1);

    // The drive without a table row, in read-only mode.
    EXPECT_EQ(controllers[1].getModel(), "");
    EXPECT_EQ(drives[1].getPartNumber(), "");
    EXPECT_EQ(drives[1].getCapacityBytes(), 0);
    // The casts give both records one pointer type, so the same state and health checks run on the
    // controller and the drive.
    for (const qroStatusInfo* r : {static_cast<const qroStatusInfo*>(&controllers[1]),
                                   static_cast<const qroStatusInfo*>(&drives[1])}) {
        EXPECT_EQ(r->getState(), QRO_STATE_FAILED);
        EXPECT_EQ(r->getHealth(), QRO_HEALTH_CRITICAL);
        EXPECT_EQ(r->getEventHealth(), QRO_HEALTH_UNKNOWN);
    }
    // Each command line once per build: the two passes share their answers.
    EXPECT_EQ(count(LIST), 1u);
    EXPECT_EQ(count(PCI_LIST), 1u);
    EXPECT_EQ(count(CAPACITY_LIST), 1u);
    EXPECT_EQ(count(smartGet("vmhba4")), 1u);
    EXPECT_EQ(count(deviceGet("vmhba4")), 1u);
    // With two adapters this is 3 + 2 * 3 = 9 commands for both passes together.
    EXPECT_EQ(runner.commands().size(), 3u + 2 * 3) << "list, PCI list, capacity list; 3 per adapter";
    EXPECT_FALSE(controller.readFailed("vmhba4"));
}

TEST_F(NvmeDiscovery, EmptyListAndNamesListedTwice) {
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    // An empty name list succeeds without running even the shared list commands.
    EXPECT_EQ(controller.discoverControllerInventory(controllers, {}), 0);
    EXPECT_EQ(controller.discoverPhysicalDiskInventory(drives, {}), 0);
    EXPECT_TRUE(controllers.empty() && drives.empty());
    EXPECT_TRUE(runner.commands().empty());

    install(runner, {samsung()});
    // Names are not merged: a name given twice yields two records, and the second is filled in
    // like the first.
    EXPECT_EQ(controller.discoverControllerInventory(controllers, {"vmhba4", "vmhba4"}), 0);
    EXPECT_EQ(controller.discoverPhysicalDiskInventory(drives, {"vmhba4", "vmhba4"}), 0);
    EXPECT_EQ(controllers.size(), 2u);
    EXPECT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].getSerialNumber(), "S5VWNA0R600123");
}

TEST_F(NvmeDiscovery, AFailedOrKilledCommandMarksItsAdapterAndAKillEndsItsWork) {
    qroLogCapture log(root);
    install(runner, {samsung(), intel()});
    // These overrides come after install(), so they replace the answers it set up for the two
    // commands.
    runner.kill(deviceGet("vmhba4"));
    runner.on(namespaceList("vmhba5"), "", 2);
    std::vector<std::string> names;
    ASSERT_EQ(controller.discoverNvmeControllers(names), 0);
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    // Both passes still return 0 when commands fail; the failure shows through readFailed() and
    // the log instead.
    ASSERT_EQ(controller.discoverControllerInventory(controllers, names), 0);
    ASSERT_EQ(controller.discoverPhysicalDiskInventory(drives, names), 0);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_TRUE(controller.readFailed("vmhba4"));
    EXPECT_TRUE(controller.readFailed("vmhba5"));
    EXPECT_EQ(count(smartGet("vmhba4")), 0u) << "no command after the one killed";
    EXPECT_EQ(count(namespaceList("vmhba4")), 0u);
    EXPECT_EQ(count(smartGet("vmhba5")), 1u) << "a plain failure ends nothing";
    EXPECT_EQ(drives[1].getSerialNumber(), "PHLJ912000Q84P0DGN");
    // One log entry although two passes ran over the adapter.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4: \"" + deviceGet("vmhba4") +
                                               "\" failed (killed by signal 9)").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba5: \"" + namespaceList("vmhba5") +
                                               "\" failed (exit status 2)").size(), 1u);

    // The next build starts afresh.
    install(runner, {samsung(), intel()});
    // Drops the recorded commands but not the answers just installed, so the counts below cover
    // the second build only.
    runner.clear();
    names.clear();
    controllers.clear();
    drives.clear();
    ASSERT_EQ(controller.discoverNvmeControllers(names), 0);
    ASSERT_EQ(controller.discoverControllerInventory(controllers, names), 0);
    ASSERT_EQ(controller.discoverPhysicalDiskInventory(drives, names), 0);
    EXPECT_FALSE(controller.readFailed("vmhba5"));
    EXPECT_EQ(count(namespaceList("vmhba5")), 1u);
}

TEST_F(NvmeDiscovery, APollInTheBuildsTurnReadsTheBuildsAnswers) {
    Drive drive = samsung();
    install(runner, {drive});
    std::vector<std::string> names;
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    controller.discoverNvmeControllers(names);
    controller.discoverControllerInventory(controllers, names);
    controller.discoverPhysicalDiskInventory(drives, names);
    // Changed after the build, so the health value reveals the source: OK means the build's
    // answers, CRITICAL a fresh read.
    drive.readOnly = "true";
    install(runner, {drive});
    runner.clear();

    qroNvmeSmartInfo smart;
    EXPECT_TRUE(controller.fetchNVMeHealthInfo("vmhba4", smart, true));
    EXPECT_EQ(smart.status.health, QRO_HEALTH_OK) << "what the build read";
    EXPECT_TRUE(runner.commands().empty());
    // Without the third argument the adapter is queried again, even though the build's answers are
    // still held.
    EXPECT_TRUE(controller.fetchNVMeHealthInfo("vmhba4", smart));
    EXPECT_EQ(smart.status.health, QRO_HEALTH_CRITICAL);
    controller.forgetBuildAnswers();
    // With the build's answers forgotten, the same call as the first one now has to run commands.
    // The list below therefore holds two pairs, one from this call and one from the call before
    // it; the first call added none.
    EXPECT_TRUE(controller.fetchNVMeHealthInfo("vmhba4", smart, true));
    EXPECT_EQ(runner.commands(), Lines({smartGet("vmhba4"), deviceGet("vmhba4"), smartGet("vmhba4"),
                                        deviceGet("vmhba4")}));
}

TEST_F(NvmeDiscovery, DrivePassWithoutControllerPassDoesNotFail) {
    install(runner, {samsung()});
    std::vector<qroNVMeDiskInfo> drives;
    EXPECT_EQ(controller.discoverPhysicalDiskInventory(drives, {"vmhba4"}), 0);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].getDeviceName(), "vmhba4");
    // The serial number is empty here but filled in when the controller pass runs first, so the
    // drive pass relies on that pass for it.
    EXPECT_EQ(drives[0].getSerialNumber(), "");
}

TEST_F(NvmeDiscovery, StopEndsThePassesAtTheNextAdapter) {
    install(runner, {samsung(), intel()});
    // The stop comes before either pass and stays in force for both: each returns -1, adds no
    // record and runs no command.
    controller.notifyNvmeRMStop();
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
    EXPECT_EQ(controller.discoverControllerInventory(controllers, {"vmhba4", "vmhba5"}), -1);
    EXPECT_EQ(controller.discoverPhysicalDiskInventory(drives, {"vmhba4"}), -1);
    EXPECT_TRUE(controllers.empty() && drives.empty());
    EXPECT_TRUE(runner.commands().empty()) << "no query after the stop";
}

} // namespace
