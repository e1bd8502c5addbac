// Drive and volume rebuilds: the state and RAID tables, sizes, members,
// clamped counts, and what a failing command leaves behind.

#include "qroStoreLibTestSupport.h"

namespace {

using SL = qroStoreLibInterface;

TEST(StoreLibTables, DriveStates) {
    const struct {
        uint16_t code;
        const char* text;
        uint32_t health;
    } cases[] = {{0, "Online", 1},   {2, "Online", 1},  {24, "Online", 1},  {32, "Online", 1},
                 {64, "Online", 1},  {1, "Unconfigured bad", 4},            {16, "Offline", 4},
                 {17, "Failed", 4},  {20, "Rebuild", 1}, {80, "Unknown", 3}, {0xFFFF, "Unknown", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(SL::getFWStateString(c.code), c.text) << c.code;
        EXPECT_EQ(SL::getHealth(c.code), c.health) << c.code;
    }
}

TEST(StoreLibTables, VolumeStates) {
    const struct {
        uint16_t code;
        const char* text;
        uint32_t health;
    } cases[] = {{0, "Offline", 4}, {1, "Partially degraded", 2}, {2, "Degraded", 2},
                 {3, "Optimal", 1}, {7, "Undefined", 3},          {255, "Undefined", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(SL::getLDStateString(c.code), c.text) << c.code;
        EXPECT_EQ(SL::getLDHealth(c.code), c.health) << c.code;
    }
}

TEST(StoreLibTables, RaidLevels) {
    const struct {
        uint8_t primary, secondary, span;
        const char* text;
    } cases[] = {
        {0, 0, 1, "RAID0"},  {1, 0, 1, "RAID1"},      {3, 0, 1, "RAID3"},  {5, 0, 0, "RAID5"},
        {6, 0, 1, "RAID6"},  {15, 0, 1, "SingleDisk"}, {17, 0, 1, "PRL11"}, {0, 0, 2, "RAID00"},
        {1, 0, 2, "RAID10"}, {5, 0, 3, "RAID50"},     {6, 0, 2, "RAID60"}, {17, 0, 4, "PRL11 with Spanning"},
        {3, 0, 2, ""},       {15, 0, 2, ""},          {2, 0, 1, ""},       {2, 3, 1, ""},
        {0, 3, 1, "SRL 3"},  {1, 3, 2, "SRL 3"},      {15, 3, 1, "SRL 3"}, {17, 3, 8, "SRL 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SL::getRAIDLevelString(c.primary, 0x5A, c.secondary, c.span), c.text)
            << int(c.primary) << "/" << int(c.secondary) << "/" << int(c.span);
    EXPECT_EQ(SL::BASIC_RAID_TYPES.size(), 7u);
    EXPECT_EQ(SL::HYBRID_RAID_TYPES.size(), 5u);
}

class StoreLibRebuild : public qroStoreLibTest {
protected:
    static Json::Value fault(const char* text) {
        Json::Value f;
        std::string errors;
        EXPECT_TRUE(qroJson::parse(text, f, errors)) << errors;
        return f;
    }
    // The sample with a second, recognised controller holding a copy of
    // the first one's drives and volumes.
    static Json::Value twoControllers() {
        Json::Value s = qroSampleScenario();
        s["controllers"].resize(1);
        Json::Value second = s["controllers"][0];
        second["id"] = 1;
        second["pci"] = "0000:3b:00.0";
        second["serial"] = "SKC-SECOND";
        s["controllers"].append(second);
        return s;
    }
};

// Sizes in 64 bits; a volume's block size falls back to 512 whenever the
// library gives none (a failed member or drive query, or a member reporting
// 0); a drive reporting block size 0 has no capacity.
TEST_F(StoreLibRebuild, SizesAndBlockSizes) {
    Json::Value s = qroSampleScenario();
    Json::Value& c = s["controllers"][0];
    c["volumes"][0]["blocks"] = 1000000000;  // members report 512-byte blocks
    c["volumes"][1]["blocks"] = "0x40000000000";  // 2^42 blocks: 2^31 MiB and more
    c["drives"][4]["blockSize"] = 0;             // drive 12, first member of volume 1
    c["drives"][1]["blockSize"] = 4096;          // drive 9
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    std::vector<SL::LD_INFO> volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].size, 511999737856ull);
    EXPECT_EQ(volumes[1].size, (1ull << 42) * 512);
    ASSERT_NE(drive(0, 12), nullptr);
    EXPECT_EQ(drive(0, 12)->capacity, 0u);
    EXPECT_EQ(drive(0, 9)->capacity, 2344225968ull * 4096);

    // The member query failing for volume 0: 512, not the status.
    c["drives"][0]["blockSize"] = 4096;
    s["faults"].append(fault(R"({"type": 3, "command": 11, "target": 0, "status": "0x8002"})"));
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    cache->cacheBuild("LD_EVENT");
    volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].size, 511999737856ull);
    EXPECT_TRUE(volumes[0].members.empty());  // the same query gives the members
    EXPECT_EQ(volumes[1].members, (std::vector<std::string>{"ZBS1ABCD", "WFK0E5F6"}));
}

// Counts larger than their buffers are read only as far as the buffer goes.
TEST_F(StoreLibRebuild, CountsAreClampedToTheirBuffers) {
    Json::Value s = qroSampleScenario();
    s["faults"].append(fault(R"({"type": 1, "command": 4, "ctrl": 0, "count": "0xFFFFFFFF"})"));
    s["faults"].append(fault(R"({"type": 1, "command": 13, "ctrl": 0, "count": 100000})"));
    s["faults"].append(fault(R"({"type": 3, "command": 11, "count": 70000})"));
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    // Entries past the real ones are zero: device id 0 and target 0, each
    // kept once, with one line per list.
    EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), 6u);
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "CtrlId [0]: library reported 4294967295 drives, more than the list holds; reading the first 256."));
    EXPECT_EQ(log.find("LSI_INTERF", "CtrlId [0]: drive list repeats 249 entries; each drive is kept once.").size(),
              1u);
    const std::vector<SL::LD_INFO> volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].targetId, 1u);
    EXPECT_EQ(log.find("LSI_INTERF", "CtrlId [0]: volume list repeats 254 entries; each volume is kept once.").size(),
              1u);
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "CtrlId [0]: library reported 100000 volumes, more than the list holds; reading the first 256."));
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF", "CtrlId [0]: library reported 70000 volume members"));
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0].members, (std::vector<std::string>{"WFK0A1B2", "WFK0C3D4"}));
}

// A failed drive list keeps that controller's drives; a failed volume list
// keeps its volumes; a failing volume is skipped; the other controllers are
// rebuilt all the same.
TEST_F(StoreLibRebuild, FailuresKeepWhatCameBefore) {
    Json::Value s = twoControllers();
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    ASSERT_EQ(cache->getPDInventoryForCtrl(0).size(), 6u);

    // Controller 0 loses a drive and a volume, but its lists cannot be read;
    // controller 1 loses the same and can.
    for (int id = 0; id < 2; ++id) {
        s["controllers"][id]["drives"].resize(5);
        s["controllers"][id]["volumes"].resize(1);
    }
    s["faults"].append(fault(R"({"type": 1, "command": 4, "ctrl": 0, "status": "0x800A"})"));
    s["faults"].append(fault(R"({"type": 1, "command": 13, "ctrl": 0, "status": "0x8002"})"));
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    log.clear();
    cache->cacheBuild("All");
    EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), 6u);
    EXPECT_EQ(cache->getLDInventoryForCtrl(0).size(), 2u);
    EXPECT_EQ(cache->getPDInventoryForCtrl(1).size(), 5u);
    EXPECT_EQ(cache->getLDInventoryForCtrl(1).size(), 1u);
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "Unable to fetch PD list: Invalid Controller ID"));
    EXPECT_TRUE(log.has(LOG_ERR, "LSI_INTERF",
                        "An Error occurred in gathering list of logical drives from storelib library"));

    // The first volume's information failing: skipped, the second kept,
    // and the next controller rebuilt.
    s = twoControllers();
    s["faults"].append(fault(R"({"type": 3, "command": 0, "ctrl": 0, "target": 0, "status": "0x8002"})"));
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    log.clear();
    cache->cacheBuild("All");
    const std::vector<SL::LD_INFO> volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].targetId, 1u);
    EXPECT_EQ(cache->getLDInventoryForCtrl(1).size(), 2u);
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "CtrlId [0]: FireLDInfo failed: (rval=[0x8002], targetId=[0x0], i=[0], LD count=[2])"));
}

// Drives whose information fails or is marked unsupported get no record;
// a member without a record is left out of the volume's members.
TEST_F(StoreLibRebuild, DrivesLeftOut) {
    Json::Value s = qroSampleScenario();
    s["controllers"][0]["drives"][0]["notSupported"] = true;  // drive 8
    s["faults"].append(fault(R"({"type": 2, "command": 0, "device": 13, "status": "0x8002", "times": 1})"));
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    const std::vector<SL::PD_INFO> list = cache->getPDInventoryForCtrl(0);
    std::vector<uint32_t> ids;
    for (const auto& d : list)
        ids.push_back(d.deviceId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{9, 10, 11, 12}));
    const std::vector<SL::LD_INFO> volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].members, std::vector<std::string>{"WFK0C3D4"});
    EXPECT_EQ(volumes[1].members, std::vector<std::string>{"ZBS1ABCD"});
}

// A listed drive whose information fails keeps its last record while its
// card is listed, rebuild after rebuild; one never read is left out; one
// line per drive and rebuild either way. Another card under the same id
// hands on nothing.
TEST_F(StoreLibRebuild, FailedDriveInformationKeepsTheLastRecord) {
    Json::Value s = qroSampleScenario();
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    ASSERT_NE(drive(0, 13), nullptr);
    Json::Value failing = s;
    Json::Value added = s["controllers"][0]["drives"][0];
    added["deviceId"] = 14;
    added["slot"] = 7;
    added["serial"] = "WFK0NEW1";
    failing["controllers"][0]["drives"].append(added);
    failing["faults"].append(fault(R"({"type": 2, "command": 0, "ctrl": 0, "device": 13, "status": "0x8002"})"));
    failing["faults"].append(fault(R"({"type": 2, "command": 0, "ctrl": 0, "device": 14, "status": "0x802c"})"));
    ASSERT_EQ(control->load(qroJsonText(failing).c_str()), 0);
    for (const char* locale : {"All", "PD_EVENT"}) {
        SCOPED_TRACE(locale);
        log.clear();
        cache->cacheBuild(locale);
        std::vector<uint32_t> ids;
        for (const auto& d : cache->getPDInventoryForCtrl(0))
            ids.push_back(d.deviceId);
        EXPECT_EQ(ids, (std::vector<uint32_t>{8, 9, 10, 11, 12, 13}));
        ASSERT_NE(drive(0, 13), nullptr);
        EXPECT_EQ(drive(0, 13)->serialNumber, "WFK0E5F6");
        EXPECT_EQ(drive(0, 13)->state, "Failed");
        const char* const kept = "CtrlId [0]: drive information failed for device 13 (status 0x8002); its last "
                                 "record is kept.";
        const char* const leftOut = "CtrlId [0]: drive information failed for device 14 (status 0x802c); the drive "
                                    "is left out.";
        EXPECT_EQ(log.find("LSI_INTERF", kept).size(), 1u);
        EXPECT_EQ(log.find("LSI_INTERF", leftOut).size(), 1u);
    }
    const std::vector<SL::LD_INFO> volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].members, (std::vector<std::string>{"ZBS1ABCD", "WFK0E5F6"}));

    // Another card listed under id 0: the pulled card's drive is not handed on.
    failing["controllers"][0]["serial"] = "SKC-OTHER";
    failing["controllers"][0]["pci"] = "0000:5e:00.0";
    ASSERT_EQ(control->load(qroJsonText(failing).c_str()), 0);
    cache->cacheBuild("All");
    EXPECT_EQ(drive(0, 13), nullptr);
    EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), 5u);
}

TEST_F(StoreLibRebuild, InterfaceTypes) {
    Json::Value s;
    Json::Value c;
    c["id"] = 0;
    c["deviceId"] = "0x10e2";
    const char* names[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe"};
    for (int i = 0; i < 6; ++i) {
        Json::Value d;
        d["deviceId"] = i;
        d["slot"] = i;
        d["interface"] = names[i];
        d["serial"] = std::string("  S ") + std::to_string(i) + "\t";
        d["logD0Signature"] = "";
        c["drives"].append(d);
    }
    s["controllers"].append(c);
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    const std::vector<SL::PD_INFO> list = cache->getPDInventoryForCtrl(0);
    ASSERT_EQ(list.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i].interfaceType, names[i]);
        EXPECT_EQ(list[i].serialNumber, "S" + std::to_string(i));
    }
}

} // namespace
