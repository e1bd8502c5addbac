// The NVMe drive record's payload and copies, and the NVMe inventory store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvme/qroNVMeDiskInfo.h"
#include "nvme/qroNvmeInventoryManager.h"
#include "qroNvmeTestSupport.h"

namespace {

// Compares NVMe drive records by their JSON payload written as compact text, then checks the store
// that keeps controller and drive lists. This helper writes without indentation, and JsonCpp
// orders object members by key, so equal payloads give equal strings. The store tests save lists,
// change them with updateInventory or a backup, and fetch them into the fixture's two vectors. The
// store is shared by the process, so its current lists and its backup are both emptied before each
// test.
std::string text(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

TEST(NvmeDriveRecord, NewRecordPayload) {
    qroNVMeDiskInfo drive;
    // A new record has slot -1, which keeps "not known" apart from slot 0, while the capacities
    // start at 0.
    EXPECT_EQ(text(drive.getVariableData()),
              R"({"Data":{"CapacityBytes":0,"Manufacturer":"","MediaType":"","Model":"",)"
              R"("Oem":{"CapacityBytesDetected":0,"PhysicalLocation":"","Slot":-1},)"
              R"("PartNumber":"","Protocol":"","Revision":"","SerialNumber":""},)"
              R"("EventInfo":"","Type":"Drive"})");
    EXPECT_TRUE(drive.getInventoryData().isNull());
    // Asked through the base type as well, so the answer does not depend on how the caller holds
    // the record.
    EXPECT_TRUE(static_cast<qroNVMeOemInfo&>(drive).getInventoryData().isNull());
    EXPECT_EQ(drive.getState(), QRO_STATE_UNKNOWN);
    EXPECT_EQ(drive.getEventHealth(), QRO_HEALTH_UNKNOWN);
}

TEST(NvmeDriveRecord, PayloadThroughEveryBaseAndSigns) {
    qroNVMeDiskInfo drive;
    drive.setDeviceName("vmhba4");
    drive.setSerialNumber("SN1");
    drive.setCapacityBytes(-1);
    // The largest unsigned 64-bit value. Going through a signed type on the way would turn it into
    // -1, just as CapacityBytes above is meant to print.
    drive.setCapacityBytesDetected(18446744073709551615ULL);
    drive.setSlot(3);
    drive.setPhysicalLocation("00000000000000A4");
    drive.setEventInfoString("text");
    const std::string expected = text(drive.getVariableData());
    EXPECT_EQ(text(static_cast<qroInventoryBase&>(drive).getVariableData()), expected);
    // The base type alone would give just the three-member object checked at the end of this test.
    // Getting the full payload here shows that the call reaches the drive's own version.
    EXPECT_EQ(text(static_cast<qroNVMeOemInfo&>(drive).getVariableData()), expected);
    EXPECT_NE(expected.find(R"("CapacityBytes":-1)"), std::string::npos) << expected;
    EXPECT_NE(expected.find(R"("CapacityBytesDetected":18446744073709551615)"), std::string::npos);
    EXPECT_EQ(expected.find("vmhba4"), std::string::npos) << "no device name in the payload";
    qroNVMeOemInfo oem;
    EXPECT_EQ(text(oem.getVariableData()),
              R"({"CapacityBytesDetected":0,"PhysicalLocation":"","Slot":-1})");
}

TEST(NvmeDriveRecord, CopiesKeepEventStatusAndText) {
    qroNVMeDiskInfo drive;
    drive.setEventState(QRO_STATE_FAILED);
    drive.setEventHealth(QRO_HEALTH_CRITICAL);
    drive.setEventInfoString("alert");
    drive.setSlot(4);
    qroNVMeDiskInfo copy(drive);
    qroNVMeDiskInfo assigned;
    // The object exists already, so this runs the assignment operator, while the copy above runs
    // the copy constructor. Both have to carry the event fields.
    assigned = drive;
    for (const qroNVMeDiskInfo* r : {&copy, &assigned}) {
        EXPECT_EQ(r->getEventState(), QRO_STATE_FAILED);
        EXPECT_EQ(r->getEventHealth(), QRO_HEALTH_CRITICAL);
        EXPECT_EQ(r->getEventInfoString(), "alert");
        EXPECT_EQ(r->getSlot(), 4);
    }
}

// The store is one per process: every test starts it empty.
class NvmeStore : public testing::Test {
protected:
    // The backup has to go too, because fetchBackupInventory prefers it to the current lists.
    // Saving two empty lists counts as having none.
    void SetUp() override {
        store->saveControllerInventory({});
        store->savePhysicalDiskInventory({});
        store->backupInventory({}, {});
    }

    // Starts out running and OK, so a record changed by an update stands out from one left alone.
    static qroStorageControllerInfo controller(const std::string& adapter, const std::string& serial) {
        qroStorageControllerInfo record;
        record.setDeviceName(adapter);
        record.setSerialNumber(serial);
        record.setState(QRO_STATE_RUNNING);
        record.setHealth(QRO_HEALTH_OK);
        return record;
    }
    static qroNVMeDiskInfo drive(const std::string& adapter, const std::string& serial) {
        qroNVMeDiskInfo record;
        record.setDeviceName(adapter);
        record.setSerialNumber(serial);
        record.setState(QRO_STATE_RUNNING);
        record.setHealth(QRO_HEALTH_OK);
        return record;
    }
    // Differs from the records above in both state and health, so a test can see each of them
    // being written.
    static qroNvmeSmartInfo critical(const std::string& serial) {
        qroNvmeSmartInfo smart;
        smart.serialNumber = serial;
        smart.status = {serial, QRO_STATE_FAILED, QRO_HEALTH_CRITICAL};
        return smart;
    }

    qroNvmeInventoryManager* store = qroNvmeInventoryManager::getInstance();
    // Filled by the fetch calls, which replace what an earlier fetch left there.
    std::vector<qroStorageControllerInfo> controllers;
    std::vector<qroNVMeDiskInfo> drives;
};

TEST_F(NvmeStore, BackupIsUsedOnlyWhenBothListsHoldRecords) {
    store->saveControllerInventory({controller("vmhba4", "A")});
    store->savePhysicalDiskInventory({drive("vmhba4", "A")});
    store->fetchBackupInventory(controllers, drives);
    EXPECT_EQ(controllers.at(0).getSerialNumber(), "A") << "no backup yet: the current lists";

    // A backup with controllers but no drives is not used at all. Taking only its controllers
    // would pair B with the drives of A.
    store->backupInventory({controller("vmhba4", "B")}, {});
    store->fetchBackupInventory(controllers, drives);
    EXPECT_EQ(controllers.at(0).getSerialNumber(), "A") << "never mixed";
    EXPECT_EQ(drives.at(0).getSerialNumber(), "A");

    store->backupInventory({controller("vmhba4", "B")}, {drive("vmhba4", "B")});
    store->fetchBackupInventory(controllers, drives);
    EXPECT_EQ(controllers.at(0).getSerialNumber(), "B");
    EXPECT_EQ(drives.at(0).getSerialNumber(), "B");

    // The backup still holds B at this point, but fetchInventory reads the current lists, so the
    // controllers come back empty.
    store->saveControllerInventory({});
    store->fetchInventory(controllers, drives);
    EXPECT_TRUE(controllers.empty()) << "saving an empty list empties it";
}

TEST_F(NvmeStore, UpdateWritesStateAndHealthOfTheAdaptersFirstRecords) {
    qroStorageControllerInfo first = controller("vmhba4", "A");
    // Set to values that the critical update would visibly overwrite if it touched the event
    // fields.
    first.setEventHealth(QRO_HEALTH_OK);
    first.setEventInfoString("old text");
    // Two records share an adapter and a serial number, so only their order decides which one is
    // updated.
    store->saveControllerInventory({first, controller("vmhba4", "A"), controller("vmhba5", "B")});
    store->savePhysicalDiskInventory({drive("vmhba4", "A"), drive("vmhba5", "B")});
    // One call updates both lists, each by its own search for the adapter name.
    store->updateInventory("vmhba4", critical("A"));
    store->fetchInventory(controllers, drives);
    EXPECT_EQ(controllers[0].getState(), QRO_STATE_FAILED);
    EXPECT_EQ(controllers[0].getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(controllers[0].getEventHealth(), QRO_HEALTH_OK) << "event status untouched";
    EXPECT_EQ(controllers[0].getEventInfoString(), "old text");
    EXPECT_EQ(controllers[1].getHealth(), QRO_HEALTH_OK) << "only the first record of the adapter";
    EXPECT_EQ(controllers[2].getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(drives[0].getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(drives[1].getHealth(), QRO_HEALTH_OK);
}

TEST_F(NvmeStore, EmptySerialNumbersDoNotMixUpDevices) {
    // Two drives whose identity could not be read.
    store->saveControllerInventory({controller("vmhba4", ""), controller("vmhba5", "")});
    store->savePhysicalDiskInventory({drive("vmhba4", ""), drive("vmhba5", "")});
    // The search has to go by adapter name. A match on serial number would find the empty one of
    // vmhba4 first and mark the wrong device critical.
    store->updateInventory("vmhba5", critical(""));
    store->fetchInventory(controllers, drives);
    EXPECT_EQ(controllers[0].getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(controllers[1].getHealth(), QRO_HEALTH_CRITICAL);
    EXPECT_EQ(drives[0].getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(drives[1].getHealth(), QRO_HEALTH_CRITICAL);
}

TEST_F(NvmeStore, UnknownAdapterChangesNothingAndSaysSo) {
    // Declared before the log capture, which is built on it and is destroyed first.
    qroTempHostRoot root;
    qroLogCapture log(root);
    store->saveControllerInventory({controller("vmhba4", "A")});
    // The drive list is still empty from SetUp, so the drive search fails on an empty list and the
    // controller search on a list without this adapter. Each failure logs its own message.
    store->updateInventory("vmhba9", critical("Z"));
    store->fetchInventory(controllers, drives);
    EXPECT_EQ(controllers.at(0).getHealth(), QRO_HEALTH_OK);
    EXPECT_EQ(log.find("NVME_INV_MGR", "NVMe controller inventory for vmhba9 not found").size(), 1u);
    EXPECT_EQ(log.find("NVME_INV_MGR", "NVMe drive inventory for vmhba9 not found").size(), 1u);
    // This message names the serial number from the SMART record, although the records are
    // searched by adapter.
    EXPECT_EQ(log.find("NVME_INV_MGR", "Updating NVMe inventory for a particular NVMe device : Z").size(),
              1u);
}

} // namespace
