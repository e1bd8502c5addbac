// Binding of the storage library: load, initialisation and its statuses,
// the controller list, retries after failures, unload.

#include "qroStoreLibTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <chrono>

#include "qroManualClock.h"

namespace {

using SL = qroStoreLibInterface;

class StoreLibBinding : public qroStoreLibTest {
protected:
    // The scenario with the initialisation answering this status.
    Json::Value failingInit(uint32_t status) {
        Json::Value s = qroSampleScenarioOneKnownCard();
        s["initStatus"] = status;
        return s;
    }
};

TEST_F(StoreLibBinding, InitialisesOnceAndTakesTheControllerList) {
    Json::Value s = qroSampleScenarioOneKnownCard();
    s["simulation"] = true;
    ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
    unbind();
    log.clear();
    EXPECT_EQ(cache->qroStoreInit(), 1);
    EXPECT_EQ(commandNames(), std::vector<std::string>{"0/0"});
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "Library loaded for MegaRAID SAS Controller."));
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "InitializeLibraryMR successful"));
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF", "MegaRAID SAS Controller is running under Simulation Mode."));
    EXPECT_EQ(SL::initializeMRsuccessful, 1);
    EXPECT_EQ(SL::libMRPresent, 1);
    EXPECT_EQ(SL::gCtrlList[0], 2);
    EXPECT_EQ(SL::gCtrlList[2], 0);  // the simulation flag is not merged
    EXPECT_EQ(SL::gCtrlList[4], 0);
    EXPECT_EQ(SL::gCtrlList[8], 1);
    // Bound: later calls do nothing.
    control->clear();
    EXPECT_EQ(cache->qroStoreInit(), 1);
    EXPECT_EQ(control->commands(), 0u);
}

TEST_F(StoreLibBinding, NoControllersGivesZeroOnceThenBound) {
    ASSERT_EQ(control->load("{}"), 0);
    unbind();
    EXPECT_EQ(cache->qroStoreInit(), 0);
    EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF", "No LSI MR controllers found"));
    EXPECT_EQ(cache->qroStoreInit(), 1);
    EXPECT_EQ(control->commands(), 1u);
    cache->cacheBuild("All");
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"0/0", "0/3"}));
    EXPECT_TRUE(cache->getControllerCollection().empty());
}

// A process that never makes a control call (the daemon on a host tree)
// has no record of its commands kept, or it would grow with every command
// for the process's life. Checked in a fresh process, where no control
// call has been made yet.
TEST_F(StoreLibBinding, CommandsAreRecordedOnlyForControlCallers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto recorded = [this] {
                unbind();
                cache->qroStoreInit();
                return control->commands() > 0 && control->command(0, nullptr, nullptr, 0, nullptr) >= 0;
            };
            const bool before = recorded();
            control->clear();
            const bool after = recorded();
            std::exit(!before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A failed initialisation leaves the library unbound (not reported as
// bound), closed, and tried again at most once a minute.
TEST_F(StoreLibBinding, FailedInitialisationIsRetriedAfterAMinute) {
    qroManualClock clock;  // the minute passes only when the test says so
    const struct {
        uint32_t status;
        const char* line;  // null: no debug line for it
    } cases[] = {
        {0x8002, "InitializeLibraryMR failed _FAILED"},
        {0x802C, "InitializeLibraryMR failed _NOT_PRESENT"},
        {0x801E, "InitializeLibraryMR failed:LIBSYSFS_NOT_PRESENT"},
        {0x802B, "User Access level incorrect, administrator privilege required"},
        {0x1234, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(control->load(qroJsonText(failingInit(c.status)).c_str()), 0);
        unbind();
        log.clear();
        EXPECT_EQ(cache->qroStoreInit(), 0);
        char failed[96];
        snprintf(failed, sizeof failed, "InitLib failed for MegaRAID SAS Controller!! (status 0x%x)", c.status);
        EXPECT_TRUE(log.has(LOG_ERR, "LSI_INTERF", failed)) << failed;
        EXPECT_EQ(log.find("LSI_INTERF", "InitLib failed").size(), 1u);
        if (c.line)
            EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", c.line));
        else
            EXPECT_TRUE(log.find("LSI_INTERF", "InitializeLibraryMR").empty());
        EXPECT_EQ(SL::pfnProcessLibCommandMR, nullptr);
        EXPECT_EQ(SL::libMRPresent, 0);
        EXPECT_EQ(SL::dllInstanceMR, nullptr);
        EXPECT_EQ(SL::initializeMRsuccessful, 0);
        // Within the minute: no new attempt.
        EXPECT_EQ(cache->qroStoreInit(), 0);
        EXPECT_EQ(control->commands(), 1u);
        cache->cacheBuild("All");
        EXPECT_EQ(control->commands(), 1u);
    }
    // The library answers again: after the minute it binds.
    ASSERT_EQ(control->load(qroJsonText(qroSampleScenarioOneKnownCard()).c_str()), 0);
    EXPECT_EQ(cache->qroStoreInit(), 0);
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(cache->qroStoreInit(), 1);
    EXPECT_EQ(SL::initializeMRsuccessful, 1);
    cache->cacheBuild("All");
    EXPECT_EQ(cache->getControllerCollection().size(), 1u);
}

// Counts beyond the 64 entries of a controller list are clamped, and the
// empty entries read past the real list are id 0 at most once: a card with
// id 0 is kept wherever the list holds it, with its drives and volumes, and
// an id 0 that answers no controller information is no card: it gets no
// command past that one (and the serial number read before it), and one
// warning while the list stays so.
TEST_F(StoreLibBinding, ControllerCountsAreClampedToTheList) {
    const struct {
        const char* what;
        std::vector<uint32_t> ids;  // the real list
        int count;                  // reported by the initialisation and the list command
        uint32_t repeats;           // entries past the real list that repeat one before them
        bool emptyEntry;            // an empty entry past the real list names id 0 once
    } cases[] = {
        {"ids from 0, count past the buffer", {0, 1}, 1000, 62, false},
        {"ids from 1", {1, 2}, 4, 1, true},
        {"ids from 0", {0, 1}, 2, 0, false},
        {"ids from 1, one too many", {1, 2}, 3, 0, true},
        {"id 0 after id 1", {1, 0}, 2, 0, false},
        {"no card, count past it", {}, 2, 1, true},
        {"id 0 after id 1, count past it", {1, 0}, 4, 2, false},
        {"ids far apart", {5, 9}, 64, 61, true},
        {"id 0 alone, count past it", {0}, 3, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value s;
        s["controllers"] = Json::arrayValue;
        const Json::Value card = qroSampleScenario()["controllers"][0];
        for (uint32_t id : c.ids) {
            Json::Value listed = card;
            listed["id"] = id;
            listed["pci"] = "0000:" + std::to_string(18 + id) + ":00.0";
            listed["serial"] = "SKC-" + std::to_string(id);
            s["controllers"].append(listed);
        }
        for (int command : {0, 3}) {
            Json::Value fault;
            fault["type"] = 0;
            fault["command"] = command;
            fault["count"] = c.count;
            s["faults"].append(fault);
        }
        ASSERT_EQ(control->load(qroJsonText(s).c_str()), 0);
        unbind();
        log.clear();
        EXPECT_EQ(cache->qroStoreInit(), c.ids.empty() && !c.emptyEntry ? 0 : 1);
        std::vector<uint32_t> entries = c.ids;
        if (c.emptyEntry)
            entries.push_back(0);
        EXPECT_EQ(cache->listedControllerEntries(), entries);
        std::vector<uint32_t> indexed;
        for (const auto& entry : cache->getCtrlList())
            indexed.push_back(entry.second);
        EXPECT_EQ(indexed, entries);
        const std::string repeats = "Controller list names " + std::to_string(c.repeats) +
                                    " controller ids more than once; each is kept once.";
        EXPECT_EQ(log.find("LSI_INTERF", repeats).size(), c.repeats ? 2u : 0u);
        EXPECT_TRUE(log.find("LSI_INTERF", "empty entries").empty());
        if (c.count > 64) {
            EXPECT_TRUE(log.has(LOG_WARNING, "LSI_INTERF",
                                "Storage library reported 1000 controllers; the list holds 64"));
            EXPECT_TRUE(
                log.has(LOG_WARNING, "LSI_INTERF", "Controller list reports 1000 controllers; the list holds 64"));
        }

        const std::string noCard = "No controller information for controller list entries 0 (status 0x800a); they "
                                   "are no controllers and get no further command.";
        for (int build = 0; build < 2; ++build) {
            SCOPED_TRACE("rebuild " + std::to_string(build));
            control->clear();
            log.clear();
            cache->cacheBuild("All");
            std::vector<uint32_t> cached;
            for (const auto& controller : cache->getControllerCollection())
                cached.push_back(controller.controllerId);
            EXPECT_EQ(cached, c.ids);
            for (uint32_t id : c.ids) {
                EXPECT_EQ(cache->getControllerInventory(id).serialNumber, "SKC-" + std::to_string(id));
                EXPECT_EQ(cache->getPDInventoryForCtrl(id).size(), 6u) << id;
                EXPECT_EQ(cache->getLDInventoryForCtrl(id).size(), 2u) << id;
            }
            EXPECT_EQ(cache->listedControllerEntries(), c.ids);
            // An entry that is no card is asked its serial number and its
            // controller information, and nothing more.
            for (const slCommand& command : commands()) {
                if (command.type() == 0 || std::find(c.ids.begin(), c.ids.end(), command.u32(4)) != c.ids.end())
                    continue;
                const std::string name = std::to_string(command.type()) + "/" + std::to_string(command.command());
                EXPECT_TRUE(name == "6/3" || name == "1/0") << name << " for " << command.u32(4);
            }
            EXPECT_EQ(log.find("LSI_INTERF", noCard).size(), c.emptyEntry && build == 0 ? 1u : 0u);
            EXPECT_TRUE(log.find("LSI_INTERF", "An Error occurred in gathering list of logical drives").empty());
            EXPECT_TRUE(log.find("LSI_INTERF", "Unable to fetch PD list").empty());
        }
    }
}

// The unload operations exit and close the library; nothing can call into
// it afterwards, and a later qroStoreInit binds it again.
TEST_F(StoreLibBinding, UnloadAndBindAgain) {
    ASSERT_EQ(bind(qroSampleScenarioOneKnownCard()), 1);
    cache->unloadDLL(1);  // neither 0 nor 255: stays
    EXPECT_EQ(cache->selectedCtrlIndex, -1);
    EXPECT_EQ(SL::libMRPresent, 1);
    cache->unloadDLL(255);
    EXPECT_EQ(commandNames(), std::vector<std::string>{"0/9"});
    EXPECT_TRUE(log.has(LOG_DEBUG, "LSI_INTERF", "UnInitializeLibrary successful"));
    EXPECT_EQ(SL::libMRPresent, 0);
    EXPECT_EQ(SL::pfnProcessLibCommandMR, nullptr);
    EXPECT_EQ(SL::initializeMRsuccessful, 0);
    uint8_t frame[40] = {1, 0};
    EXPECT_EQ(cache->ProcessLibCommandCall(frame), 0x8001u);
    cache->unloadDLLs();  // nothing bound: nothing to do
    EXPECT_EQ(control->commands(), 1u);

    EXPECT_EQ(cache->qroStoreInit(), 1);
    cache->cacheBuild("All");
    EXPECT_EQ(cache->getControllerCollection().size(), 1u);
}

// The scenario files parse; a malformed one is refused with a line, not half-loaded.
TEST_F(StoreLibBinding, ScenarioFiles) {
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QRO_SOURCE_DIR) + "/tests/fakes/storelib/scenarios")) {
        if (entry.path().extension() != ".json")
            continue;
        ++files;
        EXPECT_EQ(control->load(entry.path().c_str()), 0) << entry.path();
    }
    EXPECT_GE(files, 3u);
    for (const char* bad : {"{\"controllers\": 5}", "{\"controllers\": [{\"id\": \"0xZZ\"}]}", "{bad",
                            "{\"controllers\": [{\"drives\": [{\"slot\": 256}]}]}", "/no/such/file.json"})
        EXPECT_EQ(control->load(bad), -1) << bad;
}

// Without libstorelib.so on the loader's path: one error line, 0, and no
// new attempt within the minute. The loader reads its path only at start,
// so this runs in a child started without the stand-in's folder.
TEST(StoreLibMissing, LoadFailureIsLoggedOnceAndNotRetriedAtOnce) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const char* saved = getenv("LD_LIBRARY_PATH");
    const std::string path = saved ? saved : "";
    setenv("LD_LIBRARY_PATH", "/nonexistent", 1);
    EXPECT_EXIT(
        {
            qroTempHostRoot root;
            qroLogCapture log(root);
            qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
            int bad = 0;
            bad |= cache->qroStoreInit() != 0;
            bad |= (cache->qroStoreInit() != 0) << 1;
            bad |= (log.find("LSI_INTERF", "Failed to load library for monitoring MegaRAID devices.").size() != 1) << 2;
            bad |= (!log.has(LOG_ERR, "LSI_INTERF", "Failed to load library for monitoring MegaRAID devices. If you "
                                                    "need QRO to monitor this class of devices, then kindly remove "
                                                    "and install storelib package and restart qro.service."))
                   << 3;
            bad |= (log.find("LSI_INTERF", "Error occurred while loading MegaRAID lib dlerror = ").size() != 1) << 4;
            bad |= (qroStoreLibInterface::doNotRetryLibLoad != 1) << 5;
            cache->cacheBuild("All");
            bad |= (!log.has(LOG_DEBUG, "LSI_INTERF", "MR library was not initialized hence cancelling cache build"))
                   << 6;
            std::_Exit(bad);
        },
        ::testing::ExitedWithCode(0), "");
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
}

// A library without the entry point: closed again, 0, and tried again only
// after a minute.
TEST(StoreLibMissing, LibraryWithoutEntryPointIsClosed) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const char* saved = getenv("LD_LIBRARY_PATH");
    const std::string path = saved ? saved : "";
    setenv("LD_LIBRARY_PATH", QRO_BINARY_DIR "/tests/fakes/storelib/noentry", 1);
    EXPECT_EXIT(
        {
            qroTempHostRoot root;
            qroLogCapture log(root);
            qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
            int bad = 0;
            bad |= cache->qroStoreInit() != 0;
            bad |= (!log.has(LOG_DEBUG, "LSI_INTERF", "Unable to get Entry Point function address Exiting.")) << 1;
            bad |= (qroStoreLibInterface::dllInstanceMR != nullptr || qroStoreLibInterface::libMRPresent != 0) << 2;
            bad |= (cache->qroStoreInit() != 0) << 3;
            bad |= (log.find("LSI_INTERF", "Library loaded for MegaRAID SAS Controller.").size() != 1) << 4;
            std::_Exit(bad);
        },
        ::testing::ExitedWithCode(0), "");
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
}

} // namespace
