// The generic controller: its reference count and deferred delete, the
// removal that gives up the list reference once, and the accessors.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "storage/controller/qroStorageController.h"

namespace {

// These tests follow a generic controller through its life by counting destructor runs. A
// controller starts with one reference, acquire() and release() move the count, and the release
// that brings it to zero deletes the object, so those built with new end with release() and not
// delete. processDeviceRemoval() gives up one reference itself, which is why the removal tests
// first acquire a second. The counter belongs to the test and must outlive the controller, whose
// destructor writes to it through a reference. Ports, defaults and the events bit are checked on
// plain local objects.
class CountedController : public qroStorageController {
public:
    explicit CountedController(std::atomic<int>& destroyed) : destroyed(destroyed) {
        chipsetID = 0x005D1000;
        boardID = 0x93611000;
        pciLocation = "0000:3b:00.0";
    }
    ~CountedController() override { ++destroyed; }
    void addDrive(const std::string& serial) {
        qroDiskInfo drive;
        drive.setSerialNumber(serial);
        physicalDrives.push_back(drive);
    }

private:
    std::atomic<int>& destroyed;
};

TEST(StorageControllerTest, FreshObject) {
    qroStorageController controller;
    EXPECT_TRUE(controller.getNewDevice());
    EXPECT_FALSE(controller.getFoundOnFirstDiscoveryPass());
    EXPECT_EQ(controller.getPortListSize(), 0u);
    EXPECT_EQ(controller.getFamilyFlags(), 0);
    EXPECT_EQ(controller.getPciLocation(), "");
    EXPECT_FALSE(controller.isRemoved());
    EXPECT_EQ(controller.getReferenceCount(), 1);
    EXPECT_EQ(controller.getInventory().getState(), QRO_STATE_UNKNOWN);
    EXPECT_EQ(controller.getLogicalDeviceName("vd0"), "");
}

TEST(StorageControllerTest, DeletePortKeepsTheOrderOfTheRest) {
    qroStorageController controller;
    for (std::string name : {"/sys/class/scsi_host/host1", "/sys/class/scsi_host/host2",
                             "/sys/class/scsi_host/host3"})
        controller.addPort(name);
    controller.deletePort(0);
    EXPECT_EQ(controller.getPortVector(),
              (std::vector<std::string>{"/sys/class/scsi_host/host2", "/sys/class/scsi_host/host3"}));
    std::string renamed = "/sys/class/scsi_host/host9";
    // After the deletion host2 has moved to index 0 and host3 to index 1, so this replaces host3.
    controller.setPort(1, renamed);
    EXPECT_EQ(controller.getPort(1), renamed);
    controller.clearPortList();
    EXPECT_EQ(controller.getPortListSize(), 0u);
}

TEST(StorageControllerTest, MatchesByIdsAndLocationNotHostPath) {
    std::atomic<int> destroyed{0};
    CountedController* controller = new CountedController(destroyed);
    char location[] = "0000:3b:00.0";
    char other[] = "0000:5e:00.0";
    char host[] = "/sys/class/scsi_host/host0";
    EXPECT_TRUE(controller->isMatchingController(0x005D1000, 0x93611000, location, host));
    // A null host path is accepted, as the path takes no part in the match.
    EXPECT_TRUE(controller->isMatchingController(0x005D1000, 0x93611000, location, nullptr));
    EXPECT_FALSE(controller->isMatchingController(0x005D1000, 0x93611000, other, host));
    // Zero is compared like any other id and is no wildcard.
    EXPECT_FALSE(controller->isMatchingController(0x005D1000, 0, location, host));
    controller->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(StorageControllerTest, BaseDiscoveryHandsOverWhatTheControllerHolds) {
    std::atomic<int> destroyed{0};
    // The deleter calls release(), and does so even when an ASSERT leaves the test early. The
    // counter is declared first and is therefore destroyed after the controller.
    std::unique_ptr<CountedController, void (*)(CountedController*)> controller(
        new CountedController(destroyed), [](CountedController* c) { c->release(); });
    controller->addDrive("D0");
    controller->addDrive("D1");
    qroStorageControllerInfo record;
    EXPECT_EQ(controller->discoverInventory(record), 0);
    EXPECT_EQ(record.getChipsetID(), 0x005D1000u);
    std::vector<qroDiskInfo> drives;
    EXPECT_EQ(controller->discoverPhysicalDiskInventory(drives), 0);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].getSerialNumber(), "D1");
    std::vector<qroLogicalDiskInfo> volumes;
    std::vector<qroStorageEnclosureInfo> enclosures;
    // Holding no volumes or enclosures is success with an empty list, not an error.
    EXPECT_EQ(controller->discoverLogicalDiskInventory(volumes), 0);
    EXPECT_EQ(controller->discoverStorageEnclosureInventory(enclosures), 0);
    EXPECT_TRUE(volumes.empty());
    EXPECT_TRUE(enclosures.empty());
}

TEST(StorageControllerReferenceTest, LastReleaseRunsTheMostDerivedDestructor) {
    std::atomic<int> destroyed{0};
    // Held through the interface, so the count shows that the delete reaches the derived
    // destructor. The references go 1, 2, 1, 0.
    IqroStorageController* controller = new CountedController(destroyed);
    controller->acquire();
    controller->release();
    EXPECT_EQ(destroyed, 0);
    controller->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(StorageControllerReferenceTest, RemovalWhileAnotherHolderRemainsDefersTheDelete) {
    std::atomic<int> destroyed{0};
    IqroStorageController* controller = new CountedController(destroyed);  // the list's reference
    controller->acquire();                                                // the manager's
    // Takes the count from 2 to 1. The later acquire makes it 2 again, and the second of the two
    // releases at the end brings the delete.
    controller->processDeviceRemoval();
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(controller->isRemoved());
    EXPECT_FALSE(controller->enableEvents());
    EXPECT_FALSE(controller->disableEvents());
    controller->acquire();  // still possible on a removed controller
    EXPECT_EQ(controller->getReferenceCount(), 2);
    controller->release();
    controller->release();
    EXPECT_EQ(destroyed, 1);
}

// A second removal must not give up a reference the list no longer holds:
// without the test-and-set it frees the controller under the manager's
// reference (ASan: use after free, then double free).
TEST(StorageControllerReferenceTest, SecondRemovalReleasesNothing) {
    std::atomic<int> destroyed{0};
    IqroStorageController* controller = new CountedController(destroyed);
    controller->acquire();
    controller->processDeviceRemoval();
    // The first call took the count from 2 to 1; this one must leave it there, because the
    // remaining reference is the manager's.
    controller->processDeviceRemoval();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(controller->getReferenceCount(), 1);
    controller->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(StorageControllerTest, EventsBitFollowsEnableAndDisable) {
    // Reaches the inherited flag word under the controller's lock. The checks below compare the
    // whole word, so a further bit set by enableEvents() would fail them.
    struct Probe : qroStorageController {
        uint32_t flags() {
            std::lock_guard<std::recursive_mutex> lock(controllerLock);
            return eventFlags;
        }
    } controller;
    EXPECT_TRUE(controller.enableEvents());
    EXPECT_EQ(controller.flags(), qroStorageController::EVENT_ENABLED);
    EXPECT_TRUE(controller.disableEvents());
    EXPECT_EQ(controller.flags(), 0u);
    // This still answers true with the bit clear, so it does not tell which of enableEvents() and
    // disableEvents() ran last.
    EXPECT_TRUE(controller.isEventsEnabled());
    EXPECT_EQ(controller.formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_ONLINE),
              "The storage controller port(s) are now online.");
}

} // namespace
