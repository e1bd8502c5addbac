// The renderings of every storage inventory record, as compact JSON text
// (members sorted by name, numbers with their signedness).

#include "storage/model/qroDiskInfo.h"
#include "storage/model/qroLogicalDiskExtInfo.h"
#include "storage/model/qroLogicalDiskInfo.h"
#include "storage/model/qroStorageControllerInfo.h"
#include "storage/model/qroStorageEnclosureInfo.h"

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// An empty indentation makes the writer put everything on one line without spaces. A null value
// comes out as the text "null", which is what the empty inventories below are compared with.
std::string text(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Works the serial number into other fields, so "SNA" gives "PN-SNA" and "event SNA". Two drives
// in one rendering can then be told apart, and a field taken from the wrong drive shows.
qroDiskInfo filledDrive(const std::string& serial, const std::string& slot) {
    qroDiskInfo drive;
    drive.setSerialNumber(serial);
    drive.setPartNumber("PN-" + serial);
    drive.setModel("QV1200");
    // Needs more than 32 bits, so a narrowed capacity would change the text.
    drive.setCapacityBytes(1200243695616UL);
    drive.setProtocol("SAS");
    drive.setMediaType("HDD");
    drive.setRevision("A3C0");
    drive.setManufacturer("Quantor");
    drive.setSlot(slot);
    drive.setPhysicalLocation("0102030405060708");
    drive.setEventInfoString("event " + serial);
    // Never rendered.
    drive.setState(QRO_STATE_ONLINE);
    drive.setHealth(QRO_HEALTH_OK);
    drive.setOSDeviceName("naa.5000");
    drive.setOSSGHandle(7);
    drive.setATADeviceNumber(3);
    return drive;
}

qroLogicalDiskInfo filledVolume() {
    qroLogicalDiskInfo volume;
    volume.setDurableName("600605b0");
    volume.setRAIDLevel("RAID1");
    // At 2^64 - 1 the signedness matters: written as a signed number, it would come out as -1.
    volume.setCapacityBytes(18446744073709551615UL);
    std::string a = "SNA", b = "SNB";
    // The order of these two calls is the order expected in the "Drives" array.
    volume.addPhysicalDisk(a);
    volume.addPhysicalDisk(b);
    volume.setDeviceName("vmhba2:C2:T0:L0");
    volume.setHostControllerPhysicalLocation("00000000000000A1");
    volume.setEventInfoString("volume degraded");
    // Never rendered.
    volume.setDescription("boot");
    volume.setLogicalDiskID("0");
    volume.setState(QRO_STATE_DEGRADED);
    return volume;
}

// Pairs a way to produce a value with its exact text. The record is built inside render, so cases
// share no state and their order does not matter.
struct RenderCase {
    const char* name;
    // Kept as a function so the record is built and rendered only when the test reaches the case,
    // not while the table is set up.
    std::function<Json::Value()> render;
    const char* expected;
};

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid.
const std::vector<RenderCase>& renderCases() {
    // Neighbouring raw strings in an entry join into one literal; the breaks between them are not
    // part of the expected text. Members must be written in sorted order, whatever order the
    // setters are called in.
    static const std::vector<RenderCase> cases = {
        {"status part, all zero", [] { return qroStatusInfo().getVariableData(); },
         R"({"Health":"Unknown","State":"Unknown"})"},
        {"status part inventory, last names",
         [] {
             // Uses the last entry of both name tables, where a table that is one too short would
             // show first.
             qroStatusInfo status;
             status.setState(QRO_STATE_UNCONFIGURED_BAD);
             status.setHealth(QRO_HEALTH_WARNING);
             return status.getInventoryData();
         },
         R"({"Health":"Warning","State":"Unconfigured bad"})"},
        {"status part ignores the event pair",
         [] {
             // State and health are left unset, so any event value that leaked into the status
             // part would replace "Unknown" in the text.
             qroStatusInfo status;
             status.setEventState(QRO_STATE_FAILED);
             status.setEventHealth(QRO_HEALTH_CRITICAL);
             return status.getVariableData();
         },
         R"({"Health":"Unknown","State":"Unknown"})"},
        {"drive status part", [] { return qroDiskStatusInfo().getVariableData(); },
         R"({"Health":"Unknown","State":"Unknown"})"},
        {"drive status part inventory", [] { return qroDiskStatusInfo().getInventoryData(); }, "null"},
        {"controller location part",
         [] {
             // Both fields are plain strings here: the location is rendered exactly as stored,
             // with no conversion to a number.
             qroIOControllerPhyLoc location;
             location.setPhysicalLocation("FFFFFFFFFFFFFFFF");
             location.setDescription("0000:3b:00.0");
             return location.getVariableData();
         },
         R"({"Description":"0000:3b:00.0","PhysicalLocation":"FFFFFFFFFFFFFFFF"})"},
        {"controller location part inventory", [] { return qroIOControllerPhyLoc().getInventoryData(); },
         "null"},
        {"drive location part, new", [] { return qroDiskPhyLoc().getVariableData(); },
         R"({"PhysicalLocation":"","Slot":"-1"})"},
        {"drive location part inventory", [] { return qroDiskPhyLoc().getInventoryData(); }, "null"},
        {"port", [] { return qroStorageControllerPortInfo().getVariableData(); }, "null"},
        {"port inventory", [] { return qroStorageControllerPortInfo().getInventoryData(); }, "null"},
        {"controller, new", [] { return qroStorageControllerInfo().getVariableData(); },
         R"({"Data":{"FirmwareVersion":"","Manufacturer":"","Model":"","Oem":{"Description":"",)"
         R"("PhysicalLocation":""},"PartNumber":"","Protocol":"","SerialNumber":""},"EventInfo":"",)"
         R"("Type":"Controller"})"},
        {"controller, filled",
         [] {
             qroStorageControllerInfo controller;
             controller.setModel("MegaRAID 9560-8i");
             controller.setSerialNumber("SK01");
             controller.setPartNumber("05-50077");
             controller.setFirmwareVersion("5.220");
             controller.setProtocol("SAS, SATA, NVMe");
             controller.setManufacturer("Broadcom");
             controller.setPhysicalLocation("0000000000000301");
             controller.setDescription("PCI 0000:3b:00.0");
             controller.setEventInfoString("controller failed");
             // Never rendered.
             controller.setDeviceName("vmhba2");
             // Chipset, state and the port added below leave no trace in the expected text.
             // Rendering one of them would change the payload and break this case.
             controller.setChipsetID(0x10E21000);
             controller.setState(QRO_STATE_FAILED);
             qroStorageControllerPortInfo port;
             controller.addControllerPort(port);
             return controller.getVariableData();
         },
         R"({"Data":{"FirmwareVersion":"5.220","Manufacturer":"Broadcom","Model":"MegaRAID 9560-8i",)"
         R"("Oem":{"Description":"PCI 0000:3b:00.0","PhysicalLocation":"0000000000000301"},)"
         R"("PartNumber":"05-50077","Protocol":"SAS, SATA, NVMe","SerialNumber":"SK01"},)"
         R"("EventInfo":"controller failed","Type":"Controller"})"},
        {"controller inventory", [] { return qroStorageControllerInfo().getInventoryData(); }, "null"},
        {"drive, new", [] { return qroDiskInfo().getVariableData(); },
         R"({"Data":{"CapacityBytes":0,"Manufacturer":"","MediaType":"","Model":"",)"
         R"("Oem":{"PhysicalLocation":"","Slot":"-1"},"PartNumber":"","Protocol":"","Revision":"",)"
         R"("SerialNumber":""},"EventInfo":"","Type":"Drive"})"},
        {"drive, filled", [] { return filledDrive("SNA", "4").getVariableData(); },
         R"({"Data":{"CapacityBytes":1200243695616,"Manufacturer":"Quantor","MediaType":"HDD",)"
         R"("Model":"QV1200","Oem":{"PhysicalLocation":"0102030405060708","Slot":"4"},)"
         R"("PartNumber":"PN-SNA","Protocol":"SAS","Revision":"A3C0","SerialNumber":"SNA"},)"
         R"("EventInfo":"event SNA","Type":"Drive"})"},
        {"drive, largest capacity",
         [] {
             // Picks out the single member, so the expected text is the bare number. It has to be
             // written unsigned to keep all twenty digits.
             qroDiskInfo drive;
             drive.setCapacityBytes(18446744073709551615UL);
             return drive.getVariableData()["Data"]["CapacityBytes"];
         },
         "18446744073709551615"},
        {"drive inventory", [] { return filledDrive("SNA", "4").getInventoryData(); }, "null"},
        {"volume OEM part",
         [] {
             qroLogicalDiskOEMInfo oem;
             oem.setDeviceName("vmhba2:C2:T0:L0");
             oem.setHostControllerPhysicalLocation("00000000000000A1");
             return oem.getVariableData();
         },
         R"({"DeviceName":"vmhba2:C2:T0:L0","HostControllerPhysicalLocation":"00000000000000A1"})"},
        {"volume OEM part inventory", [] { return qroLogicalDiskOEMInfo().getInventoryData(); }, "null"},
        {"volume, new", [] { return qroLogicalDiskInfo().getVariableData(); },
         R"({"Data":{"CapacityBytes":0,"DurableName":"","Oem":{"DeviceName":"",)"
         R"("HostControllerPhysicalLocation":""},"VolumeType":""},"EventInfo":"","Type":"Volume"})"},
        {"volume, two members in order", [] { return filledVolume().getVariableData(); },
         R"({"Data":{"CapacityBytes":18446744073709551615,"Drives":["SNA","SNB"],)"
         R"("DurableName":"600605b0","Oem":{"DeviceName":"vmhba2:C2:T0:L0",)"
         R"("HostControllerPhysicalLocation":"00000000000000A1"},"VolumeType":"RAID1"},)"
         R"("EventInfo":"volume degraded","Type":"Volume"})"},
        {"volume inventory", [] { return filledVolume().getInventoryData(); }, "null"},
        {"extended volume, new", [] { return qroLogicalDiskExtInfo().getVariableData(); },
         R"({"Data":{"CapacityBytes":0,"DurableName":"","Oem":{"DeviceName":"",)"
         R"("HostControllerPhysicalLocation":""},"VolumeType":""},"EventInfo":"","Type":"Volume"})"},
        {"extended volume, full member drives, own OEM part unused",
         [] {
             qroLogicalDiskExtInfo ext;
             // Base fields, event text and the OEM part of the rendering come from this embedded
             // volume.
             ext.LogicalDisk = filledVolume();
             // Full drive objects take the place of the volume's two serial numbers in "Drives".
             // Each has the shape of the "Data" part of a drive payload, without "EventInfo" or
             // the outer "Type".
             ext.PhysicalDisks = {filledDrive("SNA", "0"), filledDrive("SNB", "1")};
             // The extended record has OEM setters of its own, but the expected "Oem" still shows
             // the embedded volume's values. To change the output, set them on LogicalDisk.
             ext.setDeviceName("ignored");
             ext.setHostControllerPhysicalLocation("ignored");
             return ext.getVariableData();
         },
         R"({"Data":{"CapacityBytes":18446744073709551615,"Drives":[)"
         R"({"CapacityBytes":1200243695616,"Manufacturer":"Quantor","MediaType":"HDD","Model":"QV1200",)"
         R"("Oem":{"PhysicalLocation":"0102030405060708","Slot":"0"},"PartNumber":"PN-SNA",)"
         R"("Protocol":"SAS","Revision":"A3C0","SerialNumber":"SNA"},)"
         R"({"CapacityBytes":1200243695616,"Manufacturer":"Quantor","MediaType":"HDD","Model":"QV1200",)"
         R"("Oem":{"PhysicalLocation":"0102030405060708","Slot":"1"},"PartNumber":"PN-SNB",)"
         R"("Protocol":"SAS","Revision":"A3C0","SerialNumber":"SNB"}],)"
         R"("DurableName":"600605b0","Oem":{"DeviceName":"vmhba2:C2:T0:L0",)"
         R"("HostControllerPhysicalLocation":"00000000000000A1"},"VolumeType":"RAID1"},)"
         R"("EventInfo":"volume degraded","Type":"Volume"})"},
        {"extended volume inventory", [] { return qroLogicalDiskExtInfo().getInventoryData(); }, "null"},
    };
    return cases;
}

TEST(InventoryModelJson, EveryRecordKindRendersItsGoldenText) {
    // The expected text is a C string and the result a std::string, so the comparison is by
    // content. A failure prints the case name and the loop goes on with the rest.
    for (const RenderCase& c : renderCases())
        EXPECT_EQ(c.expected, text(c.render())) << c.name;
}

// State and health bytes that no writer should store, but a device or a
// cast might: they render as "Unknown" rather than reading past the tables.
TEST(InventoryModelJson, BytesOutsideTheNameTablesRenderUnknown) {
    // The pairs sit on the edges of the tables: 24 and 3 are the last named values, 25 and 4 the
    // first without a name, and 255 the largest byte. The pair 15/200 shows that the lookups are
    // independent: a bad health does not hide the valid state "Online".
    const struct {
        // Plain unsigned numbers can hold values that have no enumerator, and they print as digits
        // in a failure message.
        unsigned state, health;
        const char* expected;
    } cases[] = {
        {0, 0, R"({"Health":"Unknown","State":"Unknown"})"},
        {24, 3, R"({"Health":"Warning","State":"Unconfigured bad"})"},
        {25, 4, R"({"Health":"Unknown","State":"Unknown"})"},
        {255, 255, R"({"Health":"Unknown","State":"Unknown"})"},
        {15, 200, R"({"Health":"Unknown","State":"Online"})"},
    };
    for (const auto& c : cases) {
        qroStatusInfo status;
        // The cast is what lets a number without an enumerator reach the setter.
        status.setState(static_cast<QRO_RESOURCE_STATE>(c.state));
        status.setHealth(static_cast<QRO_RESOURCE_HEALTH>(c.health));
        EXPECT_EQ(c.expected, text(status.getVariableData())) << c.state << "/" << c.health;
        // For this part the inventory rendering equals the payload, so both have to handle the
        // unnamed values alike.
        EXPECT_EQ(c.expected, text(status.getInventoryData())) << c.state << "/" << c.health;
    }
}

// A record handed around as its root renders its own payload, not a part's.
TEST(InventoryModelJson, RecordsRenderTheirOwnPayloadThroughTheRoot) {
    // The table below stores references to these four records, so they must be declared before it
    // and outlive it.
    const qroDiskInfo drive = filledDrive("SNA", "4");
    const qroStorageControllerInfo controller;
    const qroLogicalDiskInfo volume = filledVolume();
    const qroStorageEnclosureInfo enclosure;
    const struct {
        // A reference to the root keeps the dynamic type. A copy by value would cut the record
        // down to its base and lose the override being tested.
        const qroInventoryBase& record;
        const char* type;
    } cases[] = {{drive, "Drive"}, {controller, "Controller"}, {volume, "Volume"}, {enclosure, "StorageEnclosure"}};
    for (const auto& c : cases) {
        // Records inherit from parts that have a getVariableData of their own, so the virtual call
        // through the root must end in the complete record's version.
        const Json::Value payload = c.record.getVariableData();
        // This is the outer "Type", which names the kind of record. An enclosure has a second
        // "Type" inside "Data" with its own value, such as "Backplane".
        EXPECT_EQ(c.type, payload["Type"].asString());
        EXPECT_TRUE(payload.isMember("Data")) << c.type;
        // Event text must be a string even when empty, as in the new controller and enclosure
        // here. A missing member would read as null and fail.
        EXPECT_TRUE(payload["EventInfo"].isString()) << c.type;
    }
}

// A subclass that overrides a getter changes what the parts render.
TEST(InventoryModelJson, RenderingsReadThroughTheVirtualGetters) {
    // Replaces getters without setting any field, so the new values can reach the output only if
    // the rendering calls the getters instead of reading the members.
    struct Overriding : qroDiskInfo {
        std::string getSlot() const override { return "bay-9"; }
        std::string getModel() const override { return "override"; }
        // A drive payload does not contain the state, so this override is checked through the
        // status part instead.
        QRO_RESOURCE_STATE getState() const override { return QRO_STATE_REBUILD; }
    } drive;
    const Json::Value payload = drive.getVariableData();
    EXPECT_EQ("bay-9", payload["Data"]["Oem"]["Slot"].asString());
    EXPECT_EQ("override", payload["Data"]["Model"].asString());
    // The qualified name selects the status part's rendering instead of the drive's. Inside it
    // getState is still called virtually, so the override applies.
    EXPECT_EQ("Rebuild", drive.qroStatusInfo::getVariableData()["State"].asString());
}

// Enclosure renderings, with the bay and segment counts only while debug
// logging is on.
class EnclosureJson : public ::testing::Test {
protected:
    // The logger is global to the process, so the previous one has to be put back or later tests
    // would run with this test's debug setting.
    void TearDown() override { CPlusPlusLogging::Logger::m_Instance = saved; }

    // Switches the debug setting by replacing the global logger. Call it before rendering, because
    // the enclosure output depends on the setting in force at that moment.
    void useDebugLog(bool on) {
        // The file has to be written before the configuration object below is built from it. A
        // further call in the same test writes the same path again.
        root.write("/etc/enclosure-test.conf",
                   std::string("{\"EnableDebugLog\": ") + (on ? "true" : "false") +
                       ", \"QROLogLocation\": \"syslog\", \"DebugLogLocation\": \"syslog\"}");
        qroConfig config(root.path("/etc/enclosure-test.conf"));
        // Kept reachable: loggers are never freed while the process runs.
        static auto* loggers = new std::vector<CPlusPlusLogging::Logger*>;
        // Each call adds a logger and keeps the earlier ones, so a pointer to a previous logger
        // stays usable after the switch.
        loggers->push_back(new CPlusPlusLogging::Logger(config));
        CPlusPlusLogging::Logger::m_Instance = loggers->back();
    }

    // Static because it needs nothing from the fixture. Both tests start from the same record, so
    // differences in their output come from the logger alone.
    static qroStorageEnclosureInfo enclosure() {
        qroStorageEnclosureInfo record;
        record.setFirmwareVersion("0312");
        record.setModel("Backplane 8SFF");
        record.setType("Backplane");
        record.setPartNumber("BP-8");
        record.setSerialNumber("EN01");
        record.setBox(1);
        record.setPhysicalLocation("0000000000000B01");
        // The bay and segment counts are set in both tests, so their absence with debug logging
        // off is due to the setting and not to empty fields.
        record.setBayCount(8);
        record.setSegmentCount(2);
        record.setState(QRO_STATE_ONLINE);
        record.setHealth(QRO_HEALTH_OK);
        // Never rendered.
        record.setControllerPCILocation("0000:3b:00.0");
        record.setEnclosureType(QRO_STORAGE_ENCLOSURE_TYPE_CHASSIS_INTERNAL);
        return record;
    }

    // Each test gets a fresh fixture and with it a fresh directory tree for its configuration
    // file.
    qroTempHostRoot root;
    // Initialised when the fixture is constructed, before the test body can call useDebugLog.
    // Taken any later, it would remember the replacement instead of the previous logger.
    CPlusPlusLogging::Logger* saved = CPlusPlusLogging::Logger::getInstance();
};

TEST_F(EnclosureJson, DebugLogOff) {
    // Must come before the table below, whose values are rendered while it is being initialised
    // and not in the loop.
    useDebugLog(false);
    const qroStorageEnclosureInfo record = enclosure();
    // Qualified calls render the OEM part alone, while the plain ones render the whole record. The
    // inventory, which is "null" for drives, controllers and volumes, has content here: it
    // includes "Status", which the payload leaves out, and has no "Data" wrapper.
    const struct {
        const char* name;
        Json::Value value;
        const char* expected;
    } cases[] = {
        {"OEM part", record.qroStorageEnclosureOEMInfo::getVariableData(),
         R"({"Box":1,"PhysicalLocation":"0000000000000B01"})"},
        {"OEM part inventory", record.qroStorageEnclosureOEMInfo::getInventoryData(),
         R"({"Box":1,"PhysicalLocation":"0000000000000B01"})"},
        {"inventory", record.getInventoryData(),
         R"({"FirmwareVersion":"0312","Model":"Backplane 8SFF","Oem":{"Box":1,)"
         R"("PhysicalLocation":"0000000000000B01"},"PartNumber":"BP-8","SerialNumber":"EN01",)"
         R"("Status":{"Health":"OK","State":"Online"},"Type":"Backplane"})"},
        {"payload", record.getVariableData(),
         R"({"Data":{"FirmwareVersion":"0312","Model":"Backplane 8SFF","Oem":{"Box":1,)"
         R"("PhysicalLocation":"0000000000000B01"},"PartNumber":"BP-8","SerialNumber":"EN01",)"
         R"("Type":"Backplane"},"EventInfo":"","Type":"StorageEnclosure"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, text(c.value)) << c.name;
}

TEST_F(EnclosureJson, DebugLogOnAddsTheCounts) {
    useDebugLog(true);
    const qroStorageEnclosureInfo record = enclosure();
    // One text serves for the three checks because the same OEM part is embedded in each
    // rendering. The counts are not appended at the end but sorted in: "BayCount" comes before
    // "Box" and "SegmentCount" last.
    const char* oem = R"({"BayCount":8,"Box":1,"PhysicalLocation":"0000000000000B01","SegmentCount":2})";
    EXPECT_EQ(oem, text(record.qroStorageEnclosureOEMInfo::getVariableData()));
    // In the inventory "Oem" sits at the top level; in the payload it is one level down, under
    // "Data".
    EXPECT_EQ(oem, text(record.getInventoryData()["Oem"]));
    EXPECT_EQ(oem, text(record.getVariableData()["Data"]["Oem"]));
}

}  // namespace
