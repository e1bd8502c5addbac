// Storage events and test events as the RMC receives them: the record's
// payload, module and source, the location only where one is carried, the
// canned records of every storage test id, and locations that are not 16
// hex digits replaced by "FFFFFFFFFFFFFFFF".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "common/qroClock.h"
#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"
#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/sas/SASResourceManager.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

namespace {

// Cases raise events through the static methods of SASResourceManager and read back what reached
// the fake RMC. SetUp opens the gate that lets events out, firstInventoryPushComplete, and
// TearDown closes it again and puts platformFamily back, since both are static and outlive a test.
// The running count in seen links sends to checks, so one case can raise many events and look at
// them in turn.
class StorageEvents : public ::testing::Test {
protected:
    void SetUp() override {
        qroClock::setScale(0.001);
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        qroUtils::getPlatformFamily();  // cached once; the cases below replace it
        // Saved after the lookup above, so TearDown puts back the looked-up family rather than
        // whatever stood there before it.
        savedPlatform = qroUtils::platformFamily;
        qroJsonAggregator::firstInventoryPushComplete.store(true);
    }
    void TearDown() override {
        qroJsonAggregator::firstInventoryPushComplete.store(false);
        qroUtils::platformFamily = savedPlatform;
    }

    // The one event document sent since the last call.
    Json::Value onlyEvent() {
        // The list holds the MPEventGen documents since the fake RMC was made, so the new one sits
        // at index seen. After two reads seen is 2, the size has to be 3 and sent[2] is returned.
        std::vector<std::string> sent = sentPayloads(rmc, "MPEventGen");
        EXPECT_EQ(sent.size(), seen + 1);
        // EXPECT does not stop the test, so this guard keeps the index below in range. The caller
        // gets a null value, whose fields read as 0 or empty text and fail its own checks.
        if (sent.size() != seen + 1)
            return Json::Value();
        return parseDocument(sent[seen++]);
    }

    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
    std::string savedPlatform;
    size_t seen = 0;
};

TEST_F(StorageEvents, DriveEventCarriesLocationAndTheDrivePayload) {
    qroDiskInfo drive;
    drive.setSerialNumber("S1");
    drive.setEventInfoString("gone");
    SASResourceManager::generateEvent(538, "0123456789ABCDEF", true, drive);
    Json::Value event = onlyEvent();
    EXPECT_EQ(event["ID"].asInt(), 538);
    EXPECT_EQ(event["Source"].asString(), "QRO");
    EXPECT_EQ(event["PhysicalLocation"].asString(), "0123456789ABCDEF");
    // Compared as text: a number that went through the parser may come back signed where the
    // original was unsigned, and Json::Value equality looks at the type as well.
    EXPECT_EQ(event["VariableData"].toStyledString(), drive.getVariableData().toStyledString());
}

TEST_F(StorageEvents, VolumeEventHasNoLocation) {
    qroLogicalDiskInfo volume;
    volume.setDurableName("D1");
    SASResourceManager::generateEvent(683, false, volume);
    Json::Value event = onlyEvent();
    EXPECT_EQ(event["ID"].asInt(), 683);
    // Asked with isMember because operator[] on a non-const Json::Value would create the missing
    // key.
    EXPECT_FALSE(event.isMember("PhysicalLocation"));
    EXPECT_EQ(event["VariableData"]["Type"].asString(), "Volume");
    EXPECT_EQ(event["VariableData"]["Data"]["DurableName"].asString(), "D1");
}

TEST_F(StorageEvents, EventsBeforeTheFirstPushAreDroppedAndTheCallerReturns) {
    // SetUp opened the gate; closing it here puts both calls below on the dropping path. A call
    // that waited for the push instead would never come back, as nothing in this test sets the
    // flag.
    qroJsonAggregator::firstInventoryPushComplete.store(false);
    qroDiskInfo drive;
    SASResourceManager::generateEvent(540, "0123456789ABCDEF", false, drive);
    SASResourceManager::generateTestEvent(397, "0123456789ABCDEF", false);
    EXPECT_TRUE(sentPayloads(rmc, "MPEventGen").empty());
}

struct TestEventCase {
    int id;
    const char* type;
    const char* field;  // a field of "Data" that tells the canned record
    const char* value;
};

TEST_F(StorageEvents, EveryStorageTestIdRaisesItsCannedRecord) {
    // A family outside the platform table used further down, so these rows do not hinge on the
    // host the test runs on.
    qroUtils::platformFamily = "other";
    const TestEventCase cases[] = {
        {397, "Controller", "Model", "Intel C600/X79 series chipset SATA RAID Controller"},
        {398, "Controller", "FirmwareVersion", "5.0.0.1139"},
        {538, "Drive", "SerialNumber", "4KT7WRN2"},
        {539, "Drive", "Model", "QX72000530KT"},
        {540, "Drive", "Revision", "SN03"},
        {681, "Volume", "DurableName", "600605B05E21D93F4A7C08B6D1E2F37A"},
        {683, "Volume", "VolumeType", "RAID1"},
        {1179, "Controller", "Model", "Adaptec SmartRAID 3154-24i Controller"},
        {1180, "Controller", "SerialNumber", "7C25H618MP4"},
        {1181, "Controller", "FirmwareVersion", "1.98-0"},
        {1182, "Controller", "Protocol", "SAS/SATA"},
        {1183, "Controller", "Model", "Adaptec SmartRAID 3154-24i Controller"},
        {1385, "Volume", "DurableName", "600605B05E21D93F4A7C08B6D1E2F37A"},
        {1387, "Volume", "VolumeType", "RAID1"},
        {1388, "Volume", "DurableName", "600605B05E21D93F4A7C08B6D1E2F37A"},
    };
    // onlyEvent() moves on by one document per row, so an id that sends nothing, or sends twice,
    // fails under its own trace.
    for (const TestEventCase& c : cases) {
        SCOPED_TRACE(c.id);
        SASResourceManager::generateTestEvent(c.id, "00000102030405FF", false);
        Json::Value event = onlyEvent();
        EXPECT_EQ(event["ID"].asInt(), c.id);
        EXPECT_EQ(event["Source"].asString(), "QRO-CLI");
        EXPECT_EQ(event["PhysicalLocation"].asString(), "00000102030405FF");
        const Json::Value& payload = event["VariableData"];
        EXPECT_EQ(payload["Type"].asString(), c.type);
        EXPECT_EQ(payload["EventInfo"].asString(), "Injected Event");
        // A field missing from the record reads as empty text, which matches no row, so a renamed
        // key fails here too.
        EXPECT_EQ(payload["Data"][c.field].asString(), c.value);
    }
}

TEST_F(StorageEvents, CannedDriveAndVolumeCarryTheirWholeRecord) {
    SASResourceManager::generateTestEvent(538, "0000010203040506", false);
    // Held by value: onlyEvent() returns a temporary, and a reference to a member inside it would
    // dangle after this statement.
    const Json::Value drive = onlyEvent()["VariableData"]["Data"];
    // Read as 64 bits, since 1000204886016 is far above the 32-bit limit of 4294967295.
    EXPECT_EQ(drive["CapacityBytes"].asUInt64(), 1000204886016ULL);
    EXPECT_EQ(drive["MediaType"].asString(), "HDD");
    EXPECT_EQ(drive["Protocol"].asString(), "SAS/SATA");
    EXPECT_EQ(drive["Manufacturer"].asString(), "TRV");
    EXPECT_EQ(drive["PartNumber"].asString(), "");
    EXPECT_EQ(drive["Oem"]["Slot"].asString(), "2");
    EXPECT_EQ(drive["Oem"]["PhysicalLocation"].asString(), "0000010203040506");

    SASResourceManager::generateTestEvent(683, "FFFFFFFFFFFFFFFF", false);
    const Json::Value volume = onlyEvent()["VariableData"]["Data"];
    EXPECT_EQ(volume["CapacityBytes"].asUInt64(), 999653638144ULL);
    ASSERT_EQ(volume["Drives"].size(), 1u);
    EXPECT_EQ(volume["Oem"]["DeviceName"].asString(), "/dev/sde");
    // The location handed in shows up inside the volume's own record as well, here under the host
    // controller's key.
    EXPECT_EQ(volume["Oem"]["HostControllerPhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
}

TEST_F(StorageEvents, CannedControllerDescriptionFollowsThePlatform) {
    // The description depends on both the family and the id: under 1590PID02020001, id 1181 gives
    // the device at 24:00.0 and id 397 the one at 00:17.0. An unlisted or empty family gives an
    // empty description.
    const struct {
        const char* platform;
        int id;
        const char* description;
    } cases[] = {
        {"1590PID02020001", 1181, "PCI 0000:24:00.0 r001u01p0i03"},
        {"1590PID03020102", 1180, "PCI 0000:24:00.0 r001i01s03"},
        {"1590PID03020101", 1179, "PCI 0000:24:00.0 r001i01s03"},
        {"1590PID09990001", 1181, ""},
        {"1590PID02020001", 397, "PCI 0000:00:17.0 r001u01p0i00"},
        {"1590PID03020101", 398, "PCI 0000:00:17.0 r001i01s00"},
        {"", 397, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + std::to_string(c.id));
        qroUtils::platformFamily = c.platform;
        SASResourceManager::generateTestEvent(c.id, "0000000000000001", false);
        EXPECT_EQ(onlyEvent()["VariableData"]["Data"]["Oem"]["Description"].asString(), c.description);
    }
}

TEST_F(StorageEvents, OnlyASixteenDigitHexLocationIsUsed) {
    // Lower-case digits pass and keep their case. Lengths 15 and 17 fail, and so do two rows of
    // exactly 16 characters: one ends in G, the other in a quote and a brace, which a length check
    // alone would let into the JSON text.
    const std::pair<const char*, const char*> cases[] = {
        {"0123456789ABCDEF", "0123456789ABCDEF"},
        {"0123456789abcdef", "0123456789abcdef"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
        {"", "FFFFFFFFFFFFFFFF"},
        {"0123456789ABCDE", "FFFFFFFFFFFFFFFF"},
        {"0123456789ABCDEF0", "FFFFFFFFFFFFFFFF"},
        {"0123456789ABCDEG", "FFFFFFFFFFFFFFFF"},
        {"0123456789ABCD\"}", "FFFFFFFFFFFFFFFF"},
        {"NotAvailable", "FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        SASResourceManager::generateTestEvent(540, c.first, false);
        Json::Value event = onlyEvent();
        EXPECT_EQ(event["PhysicalLocation"].asString(), c.second);
        // The replacement has to reach both places that carry the location, the event itself and
        // the drive record inside it.
        EXPECT_EQ(event["VariableData"]["Data"]["Oem"]["PhysicalLocation"].asString(), c.second);
    }
}

TEST_F(StorageEvents, AnIdOutsideTheStorageTableRaisesNothing) {
    // The gate is open here, so the silence comes from the ids: 1184 is one past the last
    // controller id in the table above, 1183.
    SASResourceManager::generateTestEvent(708, "0123456789ABCDEF", false);
    SASResourceManager::generateTestEvent(1184, "0123456789ABCDEF", false);
    EXPECT_TRUE(sentPayloads(rmc, "MPEventGen").empty());
}

} // namespace
