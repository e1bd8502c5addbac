// The library cache over the sample host's scenario: records, locales,
// the controller rules, and the getters' lock-then-previous-snapshot rule.

#include "qroStoreLibTestSupport.h"

#include "storage/megaraid/qroSASLSIEvent.h"

#include <atomic>
#include <thread>

namespace {

using Ctrl = qroStoreLibInterface::CTRL_INFO;

class StoreLibCache : public qroStoreLibTest {};

TEST_F(StoreLibCache, AllRebuildOverTheSampleScenario) {
    ASSERT_EQ(bind(qroSampleScenarioOneKnownCard()), 1);
    cache->cacheBuild("All");

    // A SAS3516 in vmhba1 is not a recognised chipset: left out, with the line.
    const std::vector<Ctrl> controllers = cache->getControllerCollection();
    ASSERT_EQ(controllers.size(), 1u);
    const Ctrl& c = controllers[0];
    EXPECT_EQ(c.controllerId, 0u);
    EXPECT_EQ(c.serialNumber, "SKC4060812");
    EXPECT_EQ(c.firmwareVersion, "5.220.02-3691");
    EXPECT_EQ(c.pciId, 0x10E21000u);
    EXPECT_EQ(c.subsysId, 0x40101000u);
    EXPECT_EQ(c.interface, "SAS/SATA/NVMe");
    EXPECT_EQ(c.pciLocation, "0000:18:00.0");
    EXPECT_TRUE(log.has(LOG_INFO, "LSI_INTERF",
                        "Skipping the controller as chipset is not recognized. (vendorID= \t\t\t\t   0x1000, "
                        "chipsetID= 0x00141000"));

    struct DriveCase {
        uint32_t deviceId;
        const char* serial;
        const char* model;
        const char* revision;
        const char* vendor;
        const char* interface;
        const char* media;
        uint32_t enclosure, slot;
        uint64_t capacity;
        const char* state;
        uint32_t health;
    };
    const DriveCase expected[] = {
        {8, "WFK0A1B2", "ST1200MM0009", "N004", "SEAGATE", "SAS", "HDD", 252, 1, 2344225968ull * 512, "Online", 1},
        {9, "WFK0C3D4", "ST1200MM0009", "N004", "SEAGATE", "SAS", "HDD", 252, 2, 2344225968ull * 512, "Online", 1},
        {10, "X0L0A0001TRV", "KPM6XRUG1T92", "0105", "KIOXIA", "SAS", "SSD", 252, 3, 3750748848ull * 512, "Online", 1},
        {11, "S6A1NA0R123456", "SAMSUNGMZ7L3960", "JXTC", "TRV", "SATA", "SSD", 252, 4, 1875385008ull * 512, "Online", 1},
        {12, "ZBS1ABCD", "ST2000NM000B", "SN02", "ATA", "SATA", "HDD", 252, 5, 3907029168ull * 512, "Online", 1},
        {13, "WFK0E5F6", "ST2000NM017B", "TN05", "SEAGATE", "SAS", "HDD", 252, 6, 3907029168ull * 512, "Failed", 4},
    };
    const std::vector<qroStoreLibInterface::PD_INFO> list = cache->getPDInventoryForCtrl(0);
    ASSERT_EQ(list.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& d = list[i];
        const DriveCase& e = expected[i];
        SCOPED_TRACE(e.serial);
        EXPECT_EQ(d.deviceId, e.deviceId);
        EXPECT_EQ(d.serialNumber, e.serial);
        EXPECT_EQ(d.model, e.model);
        EXPECT_EQ(d.firmwareRevision, e.revision);
        EXPECT_EQ(d.vendor, e.vendor);
        EXPECT_EQ(d.interfaceType, e.interface);
        EXPECT_EQ(d.mediaType, e.media);
        EXPECT_EQ(d.enclosureId, e.enclosure);
        EXPECT_EQ(d.slotNumber, e.slot);
        EXPECT_EQ(d.capacity, e.capacity);
        EXPECT_EQ(d.state, e.state);
        EXPECT_EQ(d.health, e.health);
    }
    // The left-out controller's drives are still listed under its id.
    EXPECT_EQ(cache->getPDInventoryForCtrl(1).size(), 2u);
    EXPECT_TRUE(cache->getPDInventoryForCtrl(7).empty());

    const std::vector<qroStoreLibInterface::LD_INFO> volumes = cache->getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].targetId, 0u);
    EXPECT_EQ(volumes[0].raidLevel, "RAID1");
    EXPECT_EQ(volumes[0].state, "Optimal");
    EXPECT_EQ(volumes[0].health, 1u);
    EXPECT_EQ(volumes[0].durableName, "600062b20c4a7f002f5e1a4b8c9d0e10");
    EXPECT_EQ(volumes[0].size, (2343174144ull * 512) >> 20 << 20);
    EXPECT_EQ(volumes[0].members, (std::vector<std::string>{"WFK0A1B2", "WFK0C3D4"}));
    EXPECT_EQ(volumes[1].state, "Degraded");
    EXPECT_EQ(volumes[1].health, 2u);
    EXPECT_EQ(volumes[1].members, (std::vector<std::string>{"ZBS1ABCD", "WFK0E5F6"}));
    EXPECT_TRUE(cache->getLDInventoryForCtrl(1).empty());

    EXPECT_EQ(cache->getControllerID("0000:18:00.0"), 0u);
    EXPECT_EQ(cache->getControllerID("0000:d9:00.0"), 0xFFFFFFFFu);
    EXPECT_EQ(cache->getControllerInventory(0).serialNumber, "SKC4060812");
    const Ctrl unknown = cache->getControllerInventory(5);
    EXPECT_EQ(unknown.controllerId, 0xFFFFFFFFu);
    EXPECT_EQ(unknown.pciId, 0u);
    EXPECT_EQ(unknown.subsysId, 0u);
    EXPECT_TRUE(unknown.serialNumber.empty() && unknown.firmwareVersion.empty() && unknown.pciLocation.empty());
}

// Each locale rebuilds its part; an unknown locale (or another letter case)
// takes the lock and rebuilds nothing.
TEST_F(StoreLibCache, LocalesRebuildTheirPart) {
    // Every SATA drive answers its log page, so no retry counter changes the count.
    Json::Value s = qroSampleScenarioOneKnownCard();
    s["controllers"][0]["drives"][4]["logD0Signature"] = "";
    s["controllers"][1]["drives"][0]["logD0Signature"] = "";
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    const struct {
        const char* locale;
        std::vector<std::string> first;  // the first commands
        size_t total;
    } cases[] = {
        {"ALL_EVENT", {"0/3", "6/3", "6/3", "1/0", "1/11", "6/3", "6/3", "1/0", "1/4"}, 32},
        {"All", {"0/3"}, 32},
        {"CTRL_EVENT", {"0/3", "6/3", "6/3", "1/0", "1/11", "6/3", "6/3", "1/0"}, 8},
        {"PD_EVENT", {"1/4", "2/0", "2/0"}, 14},
        {"LD_EVENT", {"1/13", "3/0", "3/11", "2/0", "3/11", "3/0"}, 10},
        {"BBU_EVENT", {}, 0},
        {"ENCLOSURE_EVENT", {}, 0},
        {"all", {}, 0},
        {"pd_event", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        control->clear();
        log.clear();
        cache->cacheBuild(c.locale);
        const std::vector<std::string> names = commandNames();
        EXPECT_EQ(names.size(), c.total);
        ASSERT_GE(names.size(), c.first.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.first.size()), c.first);
        EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "qroStoreLibInterface::cacheBuild()"));
        EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "qroStoreLibInterface::cacheBuild() complete"));
        EXPECT_EQ(cache->getControllerCollection().size(), 1u);
        EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), 6u);
        EXPECT_EQ(cache->getLDInventoryForCtrl(0).size(), 2u);
    }
}

TEST_F(StoreLibCache, ControllerRules) {
    Json::Value s;
    const struct {
        uint32_t id, highByte;
        const char* device;
        const char* subDevice;
        const char* serial;
    } cards[] = {
        {0, 0, "0x10e2", "0x4000", "SK-16I"},
        {1, 0, "0x10e2", "0x4020", "SK-OTHER"},
        {2, 0, "0x005d", "0x9361", "SK-3108"},
        {3, 0, "0x0016", "0x9460", "SK-UNKNOWN"},
        {4, 1, "0x005d", "0x9361", "SK-FOREIGN"},
        {5, 0, "0x005d", "0x9361", "S123456789012345678901234567890XYZ"},  // no NUL within the page
    };
    for (const auto& card : cards) {
        Json::Value c;
        c["id"] = card.id;
        c["highByte"] = card.highByte;
        c["deviceId"] = card.device;
        c["subVendorId"] = "0x1000";
        c["subDeviceId"] = card.subDevice;
        c["serial"] = card.serial;
        c["pci"] = "0000:3b:00.0";
        s["controllers"].append(c);
    }
    // The firmware version runs to its NUL, however long.
    const std::string firmware = "5.220.02-3691-WITH-A-SUFFIX-PAST-THIRTY-TWO";
    s["controllers"][0]["firmware"] = firmware;
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("CTRL_EVENT");
    const std::vector<Ctrl> list = cache->getControllerCollection();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].firmwareVersion, firmware);
    EXPECT_EQ(list[0].interface, "SAS/SATA/NVMe");
    EXPECT_EQ(list[1].interface, "SAS/SATA");
    EXPECT_EQ(list[2].interface, "SAS/SATA");
    // A foreign entry keeps only its low 24 bits and gets no serial number.
    EXPECT_EQ(list[3].controllerId, 4u);
    EXPECT_EQ(list[3].serialNumber, "");
    EXPECT_EQ(list[3].pciLocation, "0000:3b:00.0");
    // The serial number is read within the page: 30 characters from byte 2.
    EXPECT_EQ(list[4].serialNumber, "S12345678901234567890123456789");
    // Commands for the foreign controller carry its whole entry.
    bool foreignAddressed = false;
    for (const slCommand& c : commands())
        foreignAddressed |= c.u32(4) == (1u << 24 | 4);
    EXPECT_TRUE(foreignAddressed);
}

// A failing controller-information command never lists a blank controller:
// a card that had a record keeps it while it is listed (and its serial
// number, where it can be read, still fits), one that had none is no card;
// one whose serial number alone cannot be read is listed without it; a
// failing PCI command leaves the PCI location empty.
TEST_F(StoreLibCache, FailingControllerCommands) {
    Json::Value s = qroSampleScenarioOneKnownCard();
    s["controllers"].resize(1);
    Json::Value second = s["controllers"][0];
    second["id"] = 1;
    s["controllers"].append(second);
    Json::Value third = second;
    third["id"] = 2;
    s["controllers"].append(third);
    const Json::Value good = s;
    auto withFaults = [](Json::Value scenario, std::vector<const char*> faults) {
        for (const char* f : faults)
            qroAddFault(scenario, f);
        return scenario;
    };
    ASSERT_EQ(bind(withFaults(s, {R"({"type": 1, "command": 0, "ctrl": 0, "status": "0x8002"})",
                                  R"({"type": 6, "command": 3, "ctrl": 1, "detail": "0x010E0301", "status": "0x8002"})",
                                  R"({"type": 1, "command": 11, "ctrl": 2, "status": "0x8002"})"})),
              1);
    cache->cacheBuild("CTRL_EVENT");
    std::vector<Ctrl> list = cache->getControllerCollection();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].controllerId, 1u);
    EXPECT_EQ(list[0].serialNumber, "");
    EXPECT_EQ(list[0].pciId, 0x10E21000u);
    EXPECT_EQ(list[0].pciLocation, "0000:18:00.0");
    EXPECT_EQ(list[1].controllerId, 2u);
    EXPECT_EQ(list[1].serialNumber, "SKC4060812");
    EXPECT_EQ(list[1].pciLocation, "");
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "No controller information for controller list entries 0 (status 0x8002); they are no "
                        "controllers and get no further command."));
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "CtrlId [1]: serial number read failed (status 0x8002); it is listed without a serial "
                        "number."));

    // Read once, then failing: the last record stays, also through a rebuild
    // of the whole cache, with one line per rebuild.
    ASSERT_EQ(control->load(qroJsonText(good).c_str()), 0);
    cache->cacheBuild("CTRL_EVENT");
    ASSERT_EQ(cache->getControllerCollection().size(), 3u);
    ASSERT_EQ(control->load(qroJsonText(withFaults(good, {R"({"type": 1, "command": 0, "ctrl": 0, "status": "0x8002"})"}))
                                .c_str()),
              0);
    log.clear();
    cache->cacheBuild("All");
    list = cache->getControllerCollection();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].controllerId, 0u);
    EXPECT_EQ(list[0].serialNumber, "SKC4060812");
    EXPECT_EQ(list[0].pciId, 0x10E21000u);
    EXPECT_EQ(list[0].pciLocation, "0000:18:00.0");
    EXPECT_EQ(log.find("LSI_INTERF",
                       "CtrlId [0]: controller information failed (status 0x8002); its last record is kept.")
                  .size(),
              1u);

    // Another card in its place (another serial number): left out.
    Json::Value other = good;
    other["controllers"][0]["serial"] = "SKC-OTHER";
    ASSERT_EQ(control->load(
                  qroJsonText(withFaults(other, {R"({"type": 1, "command": 0, "ctrl": 0, "status": "0x8002"})"})).c_str()),
              0);
    cache->cacheBuild("CTRL_EVENT");
    list = cache->getControllerCollection();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].controllerId, 1u);
}

// An entry whose controller information fails is no card for that pass:
// no drive, volume or PCI command goes to it and the event registration
// leaves it out, with one warning while the list answers so; a card that
// had a record keeps it (and its drives), unless the library calls the id
// no controller, as for a card pulled from a list that counts past its end.
TEST_F(StoreLibCache, EntriesThatAnswerNoControllerInformation) {
    Json::Value s = qroSampleScenarioOneKnownCard();
    s["controllers"].resize(1);
    Json::Value second = s["controllers"][0];
    second["id"] = 1;
    second["serial"] = "SKC-1";
    second["pci"] = "0000:31:00.0";
    s["controllers"].append(second);
    Json::Value failing = s;
    qroAddFault(failing, R"({"type": 1, "command": 0, "ctrl": 1, "status": "0x8002"})");
    auto commandsFor = [this](uint32_t ctrl) {
        std::vector<std::string> names;
        for (const slCommand& c : commands())
            if (c.type() != 0 && c.u32(4) == ctrl)
                names.push_back(std::to_string(c.type()) + "/" + std::to_string(c.command()));
        return names;
    };
    const std::string noCard = "No controller information for controller list entries 1 (status 0x8002)";

    // Never read: no card, asked nothing past its controller information.
    ASSERT_EQ(bind(failing), 1);
    for (int build = 0; build < 2; ++build) {
        log.clear();
        control->clear();
        cache->cacheBuild("All");
        ASSERT_EQ(cache->getControllerCollection().size(), 1u);
        EXPECT_TRUE(cache->getPDInventoryForCtrl(1).empty());
        EXPECT_EQ(commandsFor(1), (std::vector<std::string>{"6/3", "6/3", "1/0"}));
        EXPECT_EQ(cache->listedControllerEntries(), std::vector<uint32_t>{0});
        EXPECT_EQ(log.find("LSI_INTERF", noCard).size(), build == 0 ? 1u : 0u);
        EXPECT_TRUE(log.find("LSI_INTERF", "An Error occurred in gathering list of logical drives").empty());
    }
    control->clear();
    ASSERT_TRUE(qroSASLSIEvent::getInstance()->RegisterForAEN([](QRO_SAS_EVENT_DETAIL*) {}));
    EXPECT_TRUE(commandsFor(1).empty());
    EXPECT_EQ(qroSASLSIEvent::getInstance()->UnregisterForAEN(), 0u);

    // Read once, then failing: its record and drives stay.
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    cache->cacheBuild("All");
    ASSERT_EQ(control->load(qroJsonText(failing).c_str()), 0);
    log.clear();
    cache->cacheBuild("All");
    ASSERT_EQ(cache->getControllerCollection().size(), 2u);
    EXPECT_EQ(cache->getControllerInventory(1).serialNumber, "SKC-1");
    EXPECT_EQ(cache->getPDInventoryForCtrl(1).size(), 6u);
    EXPECT_EQ(cache->listedControllerEntries(), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "CtrlId [1]: controller information failed (status 0x8002); its last record is kept."));
    EXPECT_TRUE(log.find("LSI_INTERF", noCard).empty());

    // Card 0 pulled from a list that counts two: the entry past the real
    // list reads id 0, which the library calls no controller.
    Json::Value pulled = s;
    pulled["controllers"][0]["present"] = false;
    qroAddFault(pulled, R"({"type": 0, "command": 3, "count": 2})");
    ASSERT_EQ(control->load(qroJsonText(pulled).c_str()), 0);
    log.clear();
    cache->cacheBuild("All");
    const std::vector<Ctrl> list = cache->getControllerCollection();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].serialNumber, "SKC-1");
    EXPECT_TRUE(cache->getPDInventoryForCtrl(0).empty());
    EXPECT_TRUE(cache->getLDInventoryForCtrl(0).empty());
    EXPECT_EQ(cache->listedControllerEntries(), std::vector<uint32_t>{1});
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "No controller information for controller list entries 0 (status 0x800a)"));
}

// A card whose serial number cannot be read (its safe-id or manufacturing
// page failing) while its controller information answers keeps its last
// good record while it is listed with the same PCI ids and location; one
// never read whole is listed without a serial number, with its drives; one
// line per card and rebuild.
TEST_F(StoreLibCache, FailingSerialNumberRead) {
    Json::Value good = qroSampleScenarioOneKnownCard();
    good["controllers"].resize(1);
    for (uint32_t id = 1; id < 3; ++id) {
        Json::Value card = good["controllers"][0];
        card["id"] = id;
        card["serial"] = "SKC-" + std::to_string(id);
        card["pci"] = "0000:" + std::to_string(30 + id) + ":00.0";
        good["controllers"].append(card);
    }
    auto failingSerials = [](Json::Value scenario) {
        for (const char* f : {R"({"type": 6, "command": 3, "ctrl": 1, "detail": "0x010E0301", "status": "0x8002"})",
                              R"({"type": 6, "command": 3, "ctrl": 2, "detail": "0x01160300", "status": "0x800A"})"})
            qroAddFault(scenario, f);
        return scenario;
    };
    auto lines = [this](uint32_t id, const char* status, const char* outcome) {
        return log
            .find("LSI_INTERF", "CtrlId [" + std::to_string(id) + "]: serial number read failed (status " + status +
                                    "); " + outcome)
            .size();
    };
    auto serialsOf = [this] {
        std::vector<std::string> serials;
        for (const Ctrl& c : cache->getControllerCollection())
            serials.push_back(c.serialNumber);
        return serials;
    };

    // Failing from the start: listed without a serial number.
    ASSERT_EQ(bind(failingSerials(good)), 1);
    log.clear();
    cache->cacheBuild("All");
    EXPECT_EQ(serialsOf(), (std::vector<std::string>{"SKC4060812", "", ""}));
    EXPECT_EQ(cache->getControllerInventory(1).pciLocation, "0000:31:00.0");
    EXPECT_EQ(cache->getControllerInventory(2).pciId, 0x10E21000u);
    EXPECT_EQ(cache->getPDInventoryForCtrl(1).size(), 6u);
    EXPECT_EQ(cache->getLDInventoryForCtrl(2).size(), 2u);
    EXPECT_EQ(lines(1, "0x8002", "it is listed without a serial number."), 1u);
    EXPECT_EQ(lines(2, "0x800a", "it is listed without a serial number."), 1u);

    // Read once, then failing: the last records stay, rebuild after rebuild,
    // and so do the cards' drives.
    ASSERT_EQ(control->load(qroJsonText(good).c_str()), 0);
    cache->cacheBuild("All");
    ASSERT_EQ(serialsOf(), (std::vector<std::string>{"SKC4060812", "SKC-1", "SKC-2"}));
    ASSERT_EQ(control->load(qroJsonText(failingSerials(good)).c_str()), 0);
    for (int build = 0; build < 2; ++build) {
        log.clear();
        cache->cacheBuild("All");
        EXPECT_EQ(serialsOf(), (std::vector<std::string>{"SKC4060812", "SKC-1", "SKC-2"}));
        EXPECT_EQ(cache->getControllerInventory(1).pciLocation, "0000:31:00.0");
        EXPECT_EQ(cache->getPDInventoryForCtrl(1).size(), 6u);
        EXPECT_EQ(lines(1, "0x8002", "its last record is kept."), 1u);
        EXPECT_EQ(lines(2, "0x800a", "its last record is kept."), 1u);
    }

    // Another card under id 1 (another PCI location): its own record,
    // without a serial number; a pulled card leaves.
    Json::Value other = good;
    other["controllers"][1]["pci"] = "0000:5e:00.0";
    other["controllers"][2]["present"] = false;
    ASSERT_EQ(control->load(qroJsonText(failingSerials(other)).c_str()), 0);
    cache->cacheBuild("All");
    EXPECT_EQ(serialsOf(), (std::vector<std::string>{"SKC4060812", ""}));
    EXPECT_EQ(cache->getControllerInventory(1).pciLocation, "0000:5e:00.0");
    EXPECT_TRUE(cache->getPDInventoryForCtrl(2).empty());
}

// The controller list failing says nothing about the cards: the controllers,
// drives and volumes listed before stay.
TEST_F(StoreLibCache, FailingControllerList) {
    Json::Value s = qroSampleScenarioOneKnownCard();
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    Json::Value fault;
    fault["type"] = 0;
    fault["command"] = 3;
    fault["status"] = "0x8002";
    s["faults"].append(fault);
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    log.clear();
    cache->cacheBuild("All");
    EXPECT_EQ(cache->getControllerCollection().size(), 1u);
    EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), 6u);
    EXPECT_EQ(cache->getLDInventoryForCtrl(0).size(), 2u);
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                        "Controller list command failed (status 0x8002); the controllers listed before are kept."));
}

TEST_F(StoreLibCache, NotInitialisedLibraryIsNotRebuilt) {
    unbind();
    control->clear();
    cache->cacheBuild("All");
    EXPECT_EQ(control->commands(), 0u);
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "MR library was not initialized hence cancelling cache build"));
}

// A getter during a slow rebuild waits three tries and then gets the copy
// from before that rebuild; the cache lock is not held by it.
TEST_F(StoreLibCache, GetterDuringSlowRebuildGetsPreviousSnapshot) {
    Json::Value s = qroSampleScenarioOneKnownCard();
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    // The next rebuild sees a changed library and is slow on its drive list.
    s["controllers"][0]["serial"] = "SKC-NEW";
    s["controllers"][0]["drives"].resize(2);
    Json::Value slow;
    slow["type"] = 1;
    slow["command"] = 4;
    slow["delayMs"] = 1500;
    s["faults"].append(slow);
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    qroClock::setScale(0.01);  // three tries: about 60 ms

    std::atomic<bool> started{false};
    std::thread rebuild([&] {
        started = true;
        cache->cacheBuild("All");
    });
    while (!started)
        std::this_thread::yield();
    // Wait until the rebuild holds the lock.
    while (qroStoreLibInterface::cache_lock.try_lock()) {
        qroStoreLibInterface::cache_lock.unlock();
        std::this_thread::yield();
    }
    log.clear();
    const std::vector<Ctrl> controllers = cache->getControllerCollection();
    const std::vector<qroStoreLibInterface::PD_INFO> list = cache->getPDInventoryForCtrl(0);
    rebuild.join();

    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].serialNumber, "SKC4060812");  // from before the running rebuild
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(log.find("LSI_INTERF", "Failed to acquire lock.").size(), 2u);
    // Once it is done, the new state.
    EXPECT_EQ(cache->getControllerCollection()[0].serialNumber, "SKC-NEW");
    EXPECT_EQ(cache->getPDInventoryForCtrl(0).size(), 2u);
}

TEST_F(StoreLibCache, ResetSerialRetryCount) {
    Json::Value s = qroSampleScenarioOneKnownCard();
    s["controllers"][0]["drives"][1].removeMember("vpdSerial");  // device 9: no serial anywhere
    ASSERT_EQ(bind(s), 1);
    cache->cacheBuild("All");
    cache->cacheBuild("PD_EVENT");
    ASSERT_NE(drive(0, 9), nullptr);
    EXPECT_EQ(drive(0, 9)->serialRetryCount, 2u);
    cache->resetSerialRetryCount(0, 9);
    EXPECT_EQ(drive(0, 9)->serialRetryCount, 0u);
    cache->resetSerialRetryCount(0, 99);  // no such drive, no such controller: nothing
    cache->resetSerialRetryCount(9, 9);
    cache->cacheBuild("PD_EVENT");
    EXPECT_EQ(drive(0, 9)->serialRetryCount, 1u);
}

} // namespace
