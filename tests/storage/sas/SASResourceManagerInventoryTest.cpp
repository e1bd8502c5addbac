// One storage build over fake factories: the four served lists hold the
// controller, drive, volume and enclosure objects of every controller in
// discovery order; the previous copy is served while a build runs; failing
// factories and controllers leave what the rules say and hand every
// reference back; enclosures collate by serial, box and part number.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"
#include "qroLogCapture.h"
#include "qroTempHostRoot.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/sas/SASResourceManager.h"
#include "tests/storage/sas/qroFakeStorage.h"

namespace {

using FactoryRegistry = qroRegistryManager<IqroStorageControllerFactory*>;

// The numbers passed to getInventoryJsonObject2(). Type 0 also gives the controllers, while -1 and
// 5 lie just outside the supported range. Keep the values contiguous, because one case loops from
// CONTROLLERS to ENCLOSURES.
enum ListType { CONTROLLERS = 1, DRIVES = 2, VOLUMES = 3, ENCLOSURES = 4 };

// An empty indentation makes the writer put the whole value on one line without spaces. Json
// objects keep their keys sorted, so the text can be compared with a fixed string.
std::string oneLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Cases put fake controllers into a factory, run cacheBuild() on the test's own manager and read
// the lists back through served(). The manager finds its factories through the static registry
// list, which SetUp points at the first factory alone; a case that wants the second one registers
// it itself. Registry, build flag and logger are shared by the whole process, hence the saving and
// clearing around each test.
class StorageInventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FactoryRegistry::_registryList() = {&factory};
        // A static flag: left set, it would make a finished build look as if it were still
        // running.
        SASResourceManager::_cacheBuildInProgress.store(false);
        savedLogger = CPlusPlusLogging::Logger::m_Instance;
    }
    void TearDown() override {
        // Both factories are shut down, whether or not the case registered the second one, before
        // the list that points at them is emptied.
        factory.shutdownFactory();
        second.shutdownFactory();
        FactoryRegistry::_registryList().clear();
        // A capturing logger a test installed stays reachable; the next test
        // starts with the logger it had.
        static auto* installed = new std::vector<CPlusPlusLogging::Logger*>;
        installed->push_back(CPlusPlusLogging::Logger::m_Instance);
        CPlusPlusLogging::Logger::m_Instance = savedLogger;
    }
    // The return code goes to result when the caller wants it: 0 means the current lists were
    // served, 1 that a build is running and the previous copy was used, which is empty before the
    // first build completes.
    std::vector<Json::Value> served(int type, int* result = nullptr) {
        std::vector<Json::Value> records;
        int r = manager.getInventoryJsonObject2(type, records);
        if (result)
            *result = r;
        return records;
    }
    std::vector<std::string> servedField(int type, const char* key) {
        std::vector<std::string> values;
        for (const Json::Value& record : served(type))
            values.push_back(record[key].asString());
        return values;
    }

    qroTempHostRoot root;
    qroFakeStorageFactory factory;
    qroFakeStorageFactory second;
    SASResourceManager manager;
    CPlusPlusLogging::Logger* savedLogger = nullptr;
};

TEST_F(StorageInventoryTest, TwoControllersFillTheFourListsInDiscoveryOrder) {
    // The numbers are drives and volumes, so the two controllers make 2 + 2 = 4 drives and 1 + 2 =
    // 3 volumes in the merged lists.
    qroFakeStorageController* first = factory.add(new qroFakeStorageController("SN0", 2, 1));
    qroFakeStorageController* next = factory.add(new qroFakeStorageController("SN1", 2, 2));
    manager.cacheBuild();

    int result = -1;
    std::vector<Json::Value> controllers = served(CONTROLLERS, &result);
    EXPECT_EQ(result, 0) << "the current lists";
    ASSERT_EQ(controllers.size(), 2u);
    // Comparing the whole record catches a key that was added, dropped or renamed, not just a
    // changed value.
    EXPECT_EQ(oneLine(controllers[0]),
              "{\"FirmwareVersion\":\"5.2.0\",\"Manufacturer\":\"Broadcom\",\"Model\":\"Fake RAID 9560-16i\","
              "\"Oem\":{\"Description\":\"0000:3b:00.0\",\"PhysicalLocation\":\"0001020300000000\"},"
              "\"PartNumber\":\"P-SN0\",\"Protocol\":\"SAS\",\"SerialNumber\":\"SN0\","
              "\"Status\":{\"Health\":\"OK\",\"State\":\"Running\"}}");
    EXPECT_EQ(served(0), controllers) << "type 0 is the controllers too";

    std::vector<Json::Value> drives = served(DRIVES);
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(oneLine(drives[0]),
              "{\"CapacityBytes\":960197124096,\"Manufacturer\":\"Fake\",\"MediaType\":\"SSD\","
              "\"Model\":\"FAKE-SSD-960\",\"Oem\":{\"PhysicalLocation\":\"0001020300000000\",\"Slot\":\"0\"},"
              "\"PartNumber\":\"DP0\",\"Protocol\":\"SATA\",\"Revision\":\"R1\",\"SerialNumber\":\"SN0-D0\","
              "\"Status\":{\"Health\":\"OK\",\"State\":\"Running\"}}");
    // Order is by controller first and by drive within it, so the drives of SN0 come before those
    // of SN1.
    EXPECT_EQ(servedField(DRIVES, "SerialNumber"),
              (std::vector<std::string>{"SN0-D0", "SN0-D1", "SN1-D0", "SN1-D1"}));

    std::vector<Json::Value> volumes = served(VOLUMES);
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(oneLine(volumes[0]),
              "{\"CapacityBytes\":960197124096,\"Drives\":[\"SN0-D0\",\"SN0-D1\"],\"DurableName\":\"SN0-V0\","
              "\"Oem\":{\"DeviceName\":\"\",\"HostControllerPhysicalLocation\":\"0001020300000000\"},"
              "\"Status\":{\"Health\":\"OK\",\"State\":\"Optimal\"},\"VolumeType\":\"RAID1\"}");
    // Index 2 is the second volume of SN1, after SN0's one volume and SN1's first.
    EXPECT_FALSE(volumes[2].isMember("Drives")) << "a volume without members has no Drives key";
    EXPECT_TRUE(served(ENCLOSURES).empty());

    EXPECT_EQ(first->enables, 1);
    EXPECT_EQ(next->enables, 1);
    // A count of 1 is what a controller shows when no build holds it; 2 would mean a reference was
    // kept.
    EXPECT_EQ(first->getReferenceCount(), 1) << "the build gave its references back";
    EXPECT_EQ(next->getReferenceCount(), 1);
    EXPECT_TRUE(manager.cacheReady.load());
}

TEST_F(StorageInventoryTest, UnsupportedTypesLeaveTheCallersVectorAlone) {
    factory.add(new qroFakeStorageController("SN0", 1, 0));
    manager.cacheBuild();
    for (int type : {-1, 5}) {
        // The entry put in beforehand would vanish if the call cleared the vector and would gain
        // company if it appended, so both kinds of change show.
        std::vector<Json::Value> records{Json::Value("keep")};
        EXPECT_EQ(manager.getInventoryJsonObject2(type, records), 0);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].asString(), "keep");
    }
    std::vector<Json::Value> records{Json::Value("keep")};
    EXPECT_EQ(manager.getInventoryJsonObject(records), 0);
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(StorageInventoryTest, PreviousCopyIsServedWhileABuildRuns) {
    qroFakeStorageController* controller = factory.add(new qroFakeStorageController("SN0", 2, 1));
    qroFakeGate gate;
    controller->gate = &gate;
    // The gate is closed before the build thread starts, otherwise the build could run through
    // before the lists are read.
    gate.close();
    auto firstBuild = std::async(std::launch::async, [this] { manager.cacheBuild(); });
    // Once the build has arrived at the gate it is known to be under way, so the reads below
    // cannot come too early or too late.
    ASSERT_TRUE(gate.awaitArrivals(1));
    int result = 0;
    EXPECT_TRUE(served(DRIVES, &result).empty()) << "nothing before the first build completes";
    EXPECT_EQ(result, 1);
    gate.release();
    firstBuild.get();

    // Added between two builds, when nothing is walking the factory. The gate stays on SN0 alone,
    // which is discovered first.
    factory.add(new qroFakeStorageController("SN1", 3, 0));
    gate.close();
    auto secondBuild = std::async(std::launch::async, [this] { manager.cacheBuild(); });
    // Arrivals add up over both builds, so the second build's arrival is number 2.
    ASSERT_TRUE(gate.awaitArrivals(2));
    // Still one controller although two are registered: the new lists appear whole when the build
    // ends and do not grow in view of a reader. Afterwards there are 2 + 3 = 5 drives.
    EXPECT_EQ(served(CONTROLLERS, &result).size(), 1u);
    EXPECT_EQ(result, 1) << "the previous copy";
    EXPECT_EQ(servedField(DRIVES, "SerialNumber"), (std::vector<std::string>{"SN0-D0", "SN0-D1"}));
    gate.release();
    secondBuild.get();
    EXPECT_EQ(served(CONTROLLERS, &result).size(), 2u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(served(DRIVES).size(), 5u);
    // The gate is a local of this test and is gone by the time TearDown runs, so the controller
    // must not keep pointing at it.
    controller->gate = nullptr;
}

// A factory reporting failure contributes nothing, but whatever it put in
// the vector carries references all the same: they are given back.
TEST_F(StorageInventoryTest, FailingFactoryContributesNothingAndGetsItsReferencesBack) {
    // The failing factory comes first, so the record of SN1 shows that the build carried on past
    // the failure.
    FactoryRegistry::_registryList() = {&factory, &second};
    qroFakeStorageController* failed = factory.add(new qroFakeStorageController("SN0", 2, 1));
    second.add(new qroFakeStorageController("SN1", 1, 0));
    factory.failWith = -1;
    manager.cacheBuild();
    // The vector was filled despite the failure; without the hand-back this count would stay at 2.
    EXPECT_EQ(failed->getReferenceCount(), 1);
    EXPECT_EQ(failed->enables, 0);
    EXPECT_EQ(servedField(CONTROLLERS, "SerialNumber"), (std::vector<std::string>{"SN1"}));
    EXPECT_EQ(second.discoveries, 1) << "the next factory is still driven";
}

TEST_F(StorageInventoryTest, NoFactoryGivesEmptyLists) {
    FactoryRegistry::_registryList().clear();
    manager.cacheBuild();
    for (int type = CONTROLLERS; type <= ENCLOSURES; ++type)
        EXPECT_TRUE(served(type).empty());
    // A build that finds nothing still counts as completed, so readers are not left waiting for a
    // machine without controllers.
    EXPECT_TRUE(manager.cacheReady.load());
}

// A row names the step at which the failing controller gives up and what it has contributed by
// then, out of its 2 drives and 1 volume.
struct FailingCase {
    const char* name;
    qroFakeStorageController::FailingStep step;
    size_t controllers, drives, volumes;  // of the failing controller
    int enables;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct. It has to stay in the namespace of FailingCase for that.
void PrintTo(const FailingCase& c, std::ostream* out) { *out << c.name; }

// The rows follow the order of the build: controller, drives, volumes, enclosures, then enabling
// events. Failing at the volumes, for example, leaves the controller and its 2 drives listed, no
// volume, and events not enabled. A step added to the build needs a row at its place here.
const FailingCase FAILING[] = {
    {"Inventory", qroFakeStorageController::INVENTORY, 0, 0, 0, 0},
    {"Drives", qroFakeStorageController::DRIVES, 1, 0, 0, 0},
    {"Volumes", qroFakeStorageController::VOLUMES, 1, 2, 0, 0},
    {"Enclosures", qroFakeStorageController::ENCLOSURES, 1, 2, 1, 0},
    {"None", qroFakeStorageController::NONE, 1, 2, 1, 1},
};

class StorageInventoryFailingTest : public StorageInventoryTest,
                                    public ::testing::WithParamInterface<FailingCase> {};

TEST_P(StorageInventoryFailingTest, AbandonedControllerKeepsWhatCameBefore) {
    const FailingCase& c = GetParam();
    qroFakeStorageController* failing = factory.add(new qroFakeStorageController("BAD", 2, 1));
    // One drive and one volume of its own, which is the + 1 in the counts below. With the Drives
    // row the lists hold 1 + 1 controllers, 0 + 1 drives and 0 + 1 volumes.
    qroFakeStorageController* healthy = factory.add(new qroFakeStorageController("OK", 1, 1));
    failing->failing = c.step;
    manager.cacheBuild();
    EXPECT_EQ(served(CONTROLLERS).size(), c.controllers + 1);
    EXPECT_EQ(served(DRIVES).size(), c.drives + 1);
    EXPECT_EQ(served(VOLUMES).size(), c.volumes + 1);
    EXPECT_EQ(failing->enables, c.enables);
    EXPECT_EQ(healthy->enables, 1) << "the next controller is handled as usual";
    // Giving up halfway must hand the reference back just as a complete pass does.
    EXPECT_EQ(failing->getReferenceCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, StorageInventoryFailingTest, ::testing::ValuesIn(FAILING),
                         [](const ::testing::TestParamInfo<FailingCase>& info) {
                             // The text becomes part of the test name, so GoogleTest wants it
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(StorageInventoryTest, JsonRendersEdgeValuesAsTheyAre) {
    // The base constructor has already made the one drive when this body runs, so index 0 exists
    // and can be overwritten.
    struct Odd : qroFakeStorageController {
        Odd() : qroFakeStorageController("ODD", 1, 0) {
            // This is 2^63 + 1. It does not fit a signed 64-bit number, and a double would lose
            // the final 1, so either detour on the way to JSON would show.
            physicalDrives[0].setCapacityBytes(0x8000000000000001UL);
            physicalDrives[0].setModel("");
            physicalDrives[0].setState(static_cast<QRO_RESOURCE_STATE>(200));
            physicalDrives[0].setHealth(static_cast<QRO_RESOURCE_HEALTH>(9));
        }
    };
    factory.add(new Odd);
    manager.cacheBuild();
    std::vector<Json::Value> drives = served(DRIVES);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0]["CapacityBytes"].asUInt64(), 0x8000000000000001ULL);
    EXPECT_TRUE(drives[0]["CapacityBytes"].isUInt64());
    // Empty text stays in the record as a key with an empty value, unlike the Drives list of a
    // volume, which is left out when empty.
    EXPECT_TRUE(drives[0].isMember("Model"));
    EXPECT_EQ(drives[0]["Model"].asString(), "");
    EXPECT_EQ(drives[0]["Status"]["State"].asString(), "Unknown") << "a byte outside the table";
    EXPECT_EQ(drives[0]["Status"]["Health"].asString(), "Unknown");
}

TEST_F(StorageInventoryTest, RunningWhenEveryControllerHasItsEventsOn) {
    EXPECT_TRUE(manager.isRunning()) << "no controllers";
    qroFakeStorageController* controller = factory.add(new qroFakeStorageController("SN0", 1, 0));
    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
    // Changed after the build and without another one: isRunning() asks the controllers anew
    // rather than relying on what the build saw.
    controller->eventsWork = false;
    EXPECT_FALSE(manager.isRunning());
    // The check takes references of its own while it asks, and must return them even when the
    // answer is false.
    EXPECT_EQ(controller->getReferenceCount(), 1);
}

TEST_F(StorageInventoryTest, RunningCheckGivesUpAfterThreeTriesOfFiveSeconds) {
    factory.add(new qroFakeStorageController("SN0", 1, 0));
    manager.cacheBuild();
    qroLogCapture log(root);
    const double savedScale = qroClock::scale();
    const double scale = 0.02;  // 5 s become 100 ms
    qroClock::setScale(scale);
    // Set by hand with no build behind it, so nothing will clear it during the check and all the
    // tries are used up.
    SASResourceManager::_cacheBuildInProgress.store(true);  // records but, to the check, no JSON yet
    const auto start = std::chrono::steady_clock::now();
    const bool running = manager.isRunning();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The flag and the scale go back before the first assertion, because the ASSERT further down
    // can leave the test early.
    SASResourceManager::_cacheBuildInProgress.store(false);
    qroClock::setScale(savedScale);

    EXPECT_FALSE(running);
    // 15000 ms at scale 0.02 are 300 ms. There is no upper bound, since a busy machine may take
    // longer.
    EXPECT_GE(waited, std::chrono::milliseconds(static_cast<long>(15000 * scale))) << "three waits of 5 seconds";
    std::vector<qroLogCapture::Line> warnings =
        log.find("SAS_RM", "_cacheBuildInProgress = 1,ControllerInventory.size() = 1,retryCount = ");
    ASSERT_EQ(warnings.size(), 3u) << log.dump();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(warnings[i].priority, LOG_WARNING);
        // Tries are counted from 0, so the three warnings carry 0, 1 and 2, in that order.
        EXPECT_NE(warnings[i].text.find("retryCount = " + std::to_string(i)), std::string::npos) << warnings[i].text;
    }
}

TEST_F(StorageInventoryTest, ModelSupportByAnyOrExactSubsystem) {
    // Pairs of PCI id and subsystem id, where subsystem 0 stands for any. The first entry
    // therefore accepts 0x40001000 as well as 0, while the second accepts 0x93611000 and refuses
    // 0x93621000. The last case shows that a matching subsystem does not help when the PCI id is
    // unknown.
    factory.models = {{0x10E21000u, 0u}, {0x005D1000u, 0x93611000u}};
    struct Case {
        uint32_t pciId, subsystemId;
        bool supported;
    } cases[] = {
        {0x10E21000, 0x40001000, true},  {0x10E21000, 0, true},
        {0x005D1000, 0x93611000, true},  {0x005D1000, 0x93621000, false},
        {0x00971000, 0x93611000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SASResourceManager::isControllerModelSupported(c.pciId, c.subsystemId), c.supported)
            << std::hex << c.pciId << " " << c.subsystemId;
}

TEST_F(StorageInventoryTest, FailedDiscoveryAndStatisticsAreLogged) {
    // The file has to be written before initConfigSettings() below, which is what takes the new
    // settings in.
    root.write("/opt/diruze/vital/qro.conf",
               "{\"EnableResources\": [\"All\"], \"LogResourceManagerStatistics\": true}");
    qroConfig::getInstance()->initConfigSettings();
    qroLogCapture log(root);
    // One factory fails and the other succeeds, so a single build produces both the failure line
    // and the statistics.
    FactoryRegistry::_registryList() = {&factory, &second};
    factory.failWith = -1;
    second.add(new qroFakeStorageController("SN1", 1, 0));
    manager.cacheBuild();
    EXPECT_TRUE(log.has(LOG_DEBUG, "SAS_RM", "discoverControllers() completed with -1.")) << log.dump();
    // The expected text stops after "[0." because the measured time differs from run to run; a
    // build of less than a second matches.
    EXPECT_TRUE(log.has(LOG_INFO, "SAS_RM",
                        "Time taken to gather complete inventory from [Fake RAID 9560-16i, SN SN1] @ "
                        "[0000:3b:00.0]: [0."))
        << log.dump();
    EXPECT_FALSE(log.find("SAS_RM", "Printing disk instance 0:    {").empty()) << log.dump();
    // The configuration object is a singleton that outlives this test, so the empty file is read
    // in to keep the statistics from staying on for later ones.
    root.write("/opt/diruze/vital/qro.conf", "{}");
    qroConfig::getInstance()->initConfigSettings();
}

// Location answers for the enclosure collation.
class FakeLocation : public qroPhysLocInterface {
public:
    bool Initialize() override { return true; }
    void UnInitialize() override {}
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string) override { return "FFFFFFFFFFFFFFFF"; }
    std::string getPhysLocForNetworkAdapter(std::string) override { return "FFFFFFFFFFFFFFFF"; }
    std::string getPhysLocForChassisDriveSlot(std::string, int) override { return "FFFFFFFFFFFFFFFF"; }
    std::string getPhysLocForExternalDrive(std::string) override { return "FFFFFFFFFFFFFFFF"; }
    // The answer repeats its arguments, so an expected location such as "BP 0000:3b:00.0 2" shows
    // which address and which box the collation asked with.
    std::string getPhysLocForChassisStorageBackplane(std::string pci, int box) override {
        return "BP " + pci + " " + std::to_string(box);
    }
    // Addresses on bus 3b and 5e share a chassis; others stand alone.
    int checkPCIDevicesLocatedInSameChassis(std::string a, std::string b) override {
        // In "0000:3b:00.0" the two characters from index 5 are the bus, "3b". So 3b with 5e gives
        // 2, same chassis, 3b with 86 gives 1, and an address compared with itself gives 2
        // whatever its bus. Addresses shorter than five characters would make substr throw.
        auto chassis = [](const std::string& pci) { return pci.substr(5, 2) == "3b" || pci.substr(5, 2) == "5e" ? 1 : 0; };
        return a == b || (chassis(a) && chassis(b)) ? 2 : 1;
    }
    int checkIfPCICardIsOnBoard(std::string) override { return -4; }
    int getChassisLocationForIOSlot(std::string, std::string&) override { return -1; }
    std::string getPhysLocLibraryName() override { return ""; }
};

// One enclosure record as a controller reports it, before collation. Cases that give no box number
// use -1, and internal chooses between the two enclosure types.
struct Segment {
    const char* serial;
    const char* part;
    const char* model;
    int box;
    int bays;
    const char* pci;
    bool internal;
};

struct CollationCase {
    const char* name;
    const char* platform;
    // Order matters: the first record of a merged group supplies its serial, part number and
    // location.
    std::vector<Segment> segments;
    // Each collated enclosure as "serial|part|box|bays|segments|location".
    std::vector<std::string> expected;
};

void PrintTo(const CollationCase& c, std::ostream* out) { *out << c.name; }

const char* const BRIO = "1590PID02020001";
const char* const SARN = "1590PID03020101";

// Bays add up and the segment count is the number of records merged into the first: 8 + 4 + 2 bays
// in SameSerialMerges give 14 bays and 2 segments, and a lone record has 0. Under BRIO, records
// also merge by equal box within one chassis or by equal non-empty part number, but two different
// serials keep them apart. Without a box, the "8 SFF" model gives box 1 and "2 SFF" box 2, while a
// reported 3 stays 3. Under SARN neither rule applies, so equal part numbers stay apart.
const CollationCase COLLATION[] = {
    {"SameSerialMerges", SARN,
     {{"EN1", "", "Backplane", 1, 8, "0000:3b:00.0", true}, {"EN1", "", "Backplane", 1, 4, "0000:5e:00.0", true},
      {"EN1", "", "Backplane", 1, 2, "0000:5e:00.0", true}},
     {"EN1||1|14|2|BP 0000:3b:00.0 1"}},
    {"DifferentSerialsStayApart", BRIO,
     {{"EN1", "PN", "Backplane", 1, 8, "0000:3b:00.0", true}, {"EN2", "PN", "Backplane", 1, 8, "0000:3b:00.0", true}},
     {"EN1|PN|1|8|0|BP 0000:3b:00.0 1", "EN2|PN|1|8|0|BP 0000:3b:00.0 1"}},
    {"BrioSameBoxSameChassisMerges", BRIO,
     {{"", "", "Backplane", 2, 8, "0000:3b:00.0", true}, {"", "", "Backplane", 2, 8, "0000:5e:00.0", true}},
     {"||2|16|1|BP 0000:3b:00.0 2"}},
    {"BrioSameBoxOtherChassisStaysApart", BRIO,
     {{"", "", "Backplane", 2, 8, "0000:3b:00.0", true}, {"", "", "Backplane", 2, 8, "0000:86:00.0", true}},
     {"||2|8|0|BP 0000:3b:00.0 2", "||2|8|0|BP 0000:86:00.0 2"}},
    {"BrioSamePartMerges", BRIO,
     {{"", "PN", "Backplane", -1, 8, "0000:3b:00.0", true}, {"EN9", "PN", "Backplane", -1, 8, "0000:5e:00.0", true}},
     {"|PN|-1|16|1|BP 0000:3b:00.0 -1"}},
    {"BrioEmptyPartsStayApart", BRIO,
     {{"", "", "Backplane", -1, 8, "0000:3b:00.0", true}, {"", "", "Backplane", -1, 8, "0000:5e:00.0", true}},
     {"||-1|8|0|BP 0000:3b:00.0 -1", "||-1|8|0|BP 0000:5e:00.0 -1"}},
    {"BrioBoxFromModel", BRIO,
     {{"", "", "HPE 8 SFF Backplane", -1, 8, "0000:3b:00.0", true},
      {"", "", "HPE 2 SFF Backplane", -1, 2, "0000:3b:00.0", true},
      {"", "", "HPE 8 SFF Backplane", 3, 8, "0000:3b:00.0", true}},
     {"||1|8|0|BP 0000:3b:00.0 1", "||2|2|0|BP 0000:3b:00.0 2", "||3|8|0|BP 0000:3b:00.0 3"}},
    {"OtherPlatformSerialOnly", SARN,
     {{"", "PN", "HPE 8 SFF Backplane", -1, 8, "0000:3b:00.0", true},
      {"", "PN", "Backplane", -1, 8, "0000:3b:00.0", false}},
     {"|PN|-1|8|0|BP 0000:3b:00.0 -1", "|PN|-1|8|0|OWN"}},
};

class StorageEnclosureCollationTest : public StorageInventoryTest,
                                      public ::testing::WithParamInterface<CollationCase> {
protected:
    void SetUp() override {
        StorageInventoryTest::SetUp();
        savedLocation = qroPhysLocFactory::pllInterface.load();
        // The global now points at a member of this fixture, so TearDown has to put the old
        // pointer back before the fixture is destroyed.
        qroPhysLocFactory::pllInterface.store(&location);
        qroUtils::systemInformationCached.store(true);
        savedPlatform = qroUtils::platformFamily;
    }
    void TearDown() override {
        qroPhysLocFactory::pllInterface.store(savedLocation);
        qroUtils::platformFamily = savedPlatform;
        StorageInventoryTest::TearDown();
    }
    FakeLocation location;
    qroPhysLocInterface* savedLocation = nullptr;
    std::string savedPlatform;
};

TEST_P(StorageEnclosureCollationTest, SegmentsBecomeEnclosures) {
    const CollationCase& c = GetParam();
    qroUtils::platformFamily = c.platform;
    qroLogCapture debugOn(root);  // the counts are rendered only with debug logging on
    // No drives and no volumes, so the controller has nothing but the enclosures added below.
    qroFakeStorageController* controller = factory.add(new qroFakeStorageController("SN0", 0, 0));
    for (const Segment& s : c.segments) {
        qroStorageEnclosureInfo segment;
        segment.setSerialNumber(s.serial);
        segment.setPartNumber(s.part);
        segment.setModel(s.model);
        segment.setBox(s.box);
        segment.setBayCount(s.bays);
        segment.setControllerPCILocation(s.pci);
        segment.setEnclosureType(s.internal ? QRO_STORAGE_ENCLOSURE_TYPE_CHASSIS_INTERNAL
                                            : QRO_STORAGE_ENCLOSURE_TYPE_EXTERNAL);
        // A marker that shows whose location was used: internal enclosures get theirs from
        // FakeLocation, and "OWN" survives for the external one.
        segment.setPhysicalLocation("OWN");
        controller->addEnclosure(segment);
    }
    manager.cacheBuild();
    std::vector<std::string> got;
    for (const Json::Value& e : served(ENCLOSURES)) {
        const Json::Value& oem = e["Oem"];
        got.push_back(e["SerialNumber"].asString() + "|" + e["PartNumber"].asString() + "|" +
                      std::to_string(oem["Box"].asInt()) + "|" + std::to_string(oem["BayCount"].asInt()) + "|" +
                      std::to_string(oem["SegmentCount"].asInt()) + "|" + oem["PhysicalLocation"].asString());
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, StorageEnclosureCollationTest, ::testing::ValuesIn(COLLATION),
                         [](const ::testing::TestParamInfo<CollationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(StorageInventoryTest, EnclosureCountsAreLeftOutWithoutDebugLogging) {
    qroFakeStorageController* controller = factory.add(new qroFakeStorageController("SN0", 0, 0));
    qroStorageEnclosureInfo segment;
    segment.setSerialNumber("EN1");
    segment.setBayCount(8);
    controller->addEnclosure(segment);
    manager.cacheBuild();
    std::vector<Json::Value> enclosures = served(ENCLOSURES);
    ASSERT_EQ(enclosures.size(), 1u);
    // The bay count was set to 8 and is still missing from the names. This relies on TearDown
    // putting the earlier logger back, because a capturing one left installed would keep debug
    // logging on. Member names come sorted.
    EXPECT_EQ(enclosures[0]["Oem"].getMemberNames(), (std::vector<std::string>{"Box", "PhysicalLocation"}));
}

} // namespace
