// The MegaRAID controller factory over the storage-library stand-in: one
// object per card across passes, new cards, retirement (once, outside the
// factory's lock), identity of cards without serial numbers, the count of
// live controllers, and the supported models.

#include "qroMegaRAIDTestSupport.h"

#include "common/qroSyslog.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/sas/SASResourceManager.h"

#include <algorithm>
#include <future>

namespace {

const char* const A = "0000:18:00.0";
const char* const B = "0000:3b:00.0";
const char* const C = "0000:5e:00.0";

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class MegaRAIDFactory : public qroMegaRAIDTest {};

TEST_F(MegaRAIDFactory, PassesKeepOneObjectPerCardAndAppendNewOnes) {
    ASSERT_EQ(bind(qroScenarioOf({qroScenarioCard(0, "SKA", A), qroScenarioCard(1, "SKB", B)})), 1);
    std::vector<IqroStorageController*> first = pass();
    EXPECT_EQ(serialsOf(first), (std::vector<std::string>{"SKA", "SKB"}));
    EXPECT_EQ(log.find("LSI_FACTORY", "First inventory build").size(), 1u) << log.dump();
    EXPECT_EQ(qroMegaRAIDController::totalLSICtrls.load(), 2);

    std::vector<IqroStorageController*> second = pass();
    EXPECT_EQ(second, first) << "the same objects in the same order";
    // One message for each of the two cards, both from the second pass: the first pass had no
    // earlier objects to find.
    EXPECT_EQ(log.find("LSI_FACTORY", "Controller instance exists in inventory.").size(), 2u);

    relist(qroScenarioOf({qroScenarioCard(0, "SKA", A), qroScenarioCard(1, "SKB", B), qroScenarioCard(2, "SKC", C)}));
    std::vector<IqroStorageController*> third = pass();
    ASSERT_EQ(serialsOf(third), (std::vector<std::string>{"SKA", "SKB", "SKC"}));
    EXPECT_EQ(third[0], first[0]);
    EXPECT_EQ(third[1], first[1]);
    // The list holds interface pointers, so the cast is needed to reach the library id. It must be
    // 2, the id given to SKC in the scenario.
    EXPECT_EQ(static_cast<qroMegaRAIDController*>(third[2])->getLibraryControllerId(), 2u);
    EXPECT_EQ(qroMegaRAIDController::totalLSICtrls.load(), 3);
    // The caller's reference and the list's.
    EXPECT_EQ(third[2]->getReferenceCount(), 2);

    // Each pass adds a reference to each object it hands out, so all three lists must be released
    // although they share pointers.
    releaseAll(first);
    releaseAll(second);
    releaseAll(third);
}

TEST_F(MegaRAIDFactory, AVanishedCardIsRetiredExactlyOnce) {
    ASSERT_EQ(bind(qroScenarioOf({qroScenarioCard(0, "SKA", A), qroScenarioCard(1, "SKB", B)})), 1);
    std::vector<IqroStorageController*> first = pass();
    ASSERT_EQ(first.size(), 2u);
    IqroStorageController* gone = first[1];  // our reference keeps it readable

    relist(qroScenarioOf({qroScenarioCard(0, "SKA", A)}));
    std::vector<IqroStorageController*> second = pass();
    EXPECT_EQ(serialsOf(second), (std::vector<std::string>{"SKA"}));
    EXPECT_TRUE(gone->isRemoved());
    // Before the second pass the object had two references, the list's and the one in first.
    // Retirement takes away the list's.
    EXPECT_EQ(gone->getReferenceCount(), 1) << "the list's reference went, ours stays";
    EXPECT_EQ(qroMegaRAIDController::totalLSICtrls.load(), 1);

    // The library's list has not changed. A second retirement would drop the count of references
    // on gone, and the count of live controllers from 1 to 0.
    std::vector<IqroStorageController*> third = pass();
    EXPECT_EQ(serialsOf(third), (std::vector<std::string>{"SKA"}));
    EXPECT_EQ(gone->getReferenceCount(), 1) << "retired a second time";
    EXPECT_EQ(qroMegaRAIDController::totalLSICtrls.load(), 1);

    // Back again: a new object.
    relist(qroScenarioOf({qroScenarioCard(0, "SKA", A), qroScenarioCard(1, "SKB", B)}));
    std::vector<IqroStorageController*> fourth = pass();
    ASSERT_EQ(serialsOf(fourth), (std::vector<std::string>{"SKA", "SKB"}));
    // The comparison means something only while gone is still held: once freed, its address could
    // be used again for the new object.
    EXPECT_NE(fourth[1], gone);

    // Gives up the last reference to gone, so it has to come after the final use of that pointer.
    releaseAll(first);
    releaseAll(second);
    releaseAll(third);
    releaseAll(fourth);
}

// Cards pulled and added while the library runs (it is not started again):
// every pass addresses the cards of the list it reads, and holds exactly the
// cards present, each with its own record and drives.
TEST_F(MegaRAIDFactory, CardsPulledAndAddedWhileTheLibraryRuns) {
    // The cards share drive id 8 and volume target 0, so only the serial numbers differ. An answer
    // taken from the wrong card therefore shows up as a wrong serial.
    auto card = [](uint32_t id, const std::string& serial, const char* pci) {
        Json::Value c = qroScenarioCard(id, serial, pci, "0x005d", "0x9361");
        Json::Value d;
        d["deviceId"] = 8;
        d["slot"] = 1;
        d["state"] = 24;
        d["serial"] = serial + "-D1";
        d["blocks"] = 1000;
        c["drives"].append(d);
        Json::Value v;
        v["targetId"] = 0;
        v["members"].append(8);
        c["volumes"].append(v);
        return c;
    };
    const Json::Value a = card(0, "SKA", A), b = card(1, "SKB", B), c = card(2, "SKC", C);
    // The cards listed before and after the change, and the serials the second pass must give, in
    // that order.
    struct Case {
        const char* what;
        std::vector<Json::Value> before, after;
        std::vector<std::string> present;
    };
    const Case cases[] = {
        {"pull first", {a, b, c}, {b, c}, {"SKB", "SKC"}},
        {"pull middle", {a, b, c}, {a, c}, {"SKA", "SKC"}},
        {"pull last", {a, b, c}, {a, b}, {"SKA", "SKB"}},
        {"add", {a, b}, {a, b, c}, {"SKA", "SKB", "SKC"}},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.what);
        reset();
        ASSERT_EQ(bind(qroScenarioOf(x.before)), 1);
        std::vector<IqroStorageController*> first = pass();
        ASSERT_EQ(first.size(), x.before.size());
        releaseAll(first);

        // Loads the changed list through control while the library stays bound, in place of
        // another bind.
        ASSERT_EQ(control->load(qroJsonText(qroScenarioOf(x.after)).c_str()), 0);
        // The ids a command may name after the change: for "pull first" these are 1 and 2, so a
        // command for 0 would fail.
        std::vector<uint32_t> live;
        for (const Json::Value& card : x.after)
            live.push_back(card["id"].asUInt());
        std::vector<IqroStorageController*> second = pass();
        EXPECT_EQ(serialsOf(second), x.present);
        for (IqroStorageController* listed : second) {
            qroMegaRAIDController* controller = static_cast<qroMegaRAIDController*>(listed);
            qroStorageControllerInfo record;
            ASSERT_EQ(controller->discoverInventory(record), 0);
            // The object's name serves as the expected serial from here on: an object named SKB
            // must read a record for SKB and a drive SKB-D1.
            EXPECT_EQ(record.getSerialNumber(), controller->getDeviceName());
            EXPECT_NE(record.getModel(), "");
            std::vector<qroDiskInfo> drives;
            controller->discoverPhysicalDiskInventory(drives);
            ASSERT_EQ(drives.size(), 1u);
            EXPECT_EQ(drives[0].getSerialNumber(), controller->getDeviceName() + "-D1");
            std::vector<qroLogicalDiskInfo> volumes;
            controller->discoverLogicalDiskInventory(volumes);
            ASSERT_EQ(volumes.size(), 1u);
            // The volume lists its member by device id 8; the controller must turn that into the
            // serial of its own drive.
            EXPECT_EQ(volumes[0].getPhysicalDisk(0), controller->getDeviceName() + "-D1");
        }
        // Controller, drive, volume and pass-through commands only for listed cards.
        for (const slCommand& command : commands()) {
            // Type 0 is left out of the check; for the other types the value at u32(4) is compared
            // with the listed controller ids.
            if (command.type() != 0) {
                EXPECT_NE(std::find(live.begin(), live.end(), command.u32(4)), live.end())
                    << int(command.type()) << "/" << int(command.command()) << " for 0x" << std::hex << command.u32(4);
            }
        }
        releaseAll(second);
    }
}

// Two passes run over an unchanged list, so a difference between them comes only from how records
// are matched to existing objects.
TEST_F(MegaRAIDFactory, CardsAreTheSameBySerialNumberOrWithoutOneByLibraryId) {
    struct Case {
        const char* what;
        std::string first, second;  // serial numbers of cards 0 and 1
        size_t kept;                // objects after a later pass
    };
    const Case cases[] = {
        {"two serial numbers", "SKA", "SKB", 2},
        // Both records match the first object: the second is retired.
        {"one serial number twice", "SKA", "SKA", 1},
        {"no serial numbers", "", "", 2},
        {"one without", "", "SKB", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        ASSERT_EQ(bind(qroScenarioOf({qroScenarioCard(0, c.first, A), qroScenarioCard(1, c.second, B)})), 1);
        std::vector<IqroStorageController*> first = pass();
        // Even one serial number used twice gives two objects on the first pass; the count falls
        // to 1 only on the later one.
        EXPECT_EQ(first.size(), 2u);
        std::vector<IqroStorageController*> later = pass();
        // Two cards without serials stay at 2 because their library ids, 0 and 1, differ. If empty
        // serials counted as equal, one would be retired.
        EXPECT_EQ(later.size(), c.kept);
        for (size_t i = 0; i < later.size(); ++i)
            EXPECT_EQ(later[i], first[i]);
        releaseAll(first);
        releaseAll(later);
    }
}

TEST_F(MegaRAIDFactory, LibraryThatCannotStartIsRetriedOnTheNextPass) {
    Json::Value failing = qroScenarioOf({qroScenarioCard(0, "SKA", A)});
    failing["initStatus"] = 0x8001;
    ASSERT_EQ(bind(failing), 0);
    // The single null entry is a marker: a failed pass must neither clear the caller's list nor
    // add to it.
    std::vector<IqroStorageController*> out{nullptr};
    EXPECT_EQ(factory->discoverControllers(out), -1);
    EXPECT_EQ(out.size(), 1u) << "the caller's list is left as it was";
    EXPECT_FALSE(qroMegaRAIDControllerFactory::isLSILibLoaded);
    EXPECT_EQ(log.find("LSI_FACTORY", "Issue occurred in discovering LSI MR inventory.").size(), 1u);

    relist(qroScenarioOf({qroScenarioCard(0, "SKA", A)}));
    std::vector<IqroStorageController*> first = pass();
    EXPECT_EQ(serialsOf(first), (std::vector<std::string>{"SKA"}));
    // Still one message after both passes, so the failed attempt did not count as the first build.
    EXPECT_EQ(log.find("LSI_FACTORY", "First inventory build").size(), 1u);
    releaseAll(first);
}

TEST_F(MegaRAIDFactory, RetirementCountsLiveObjectsNotTheLibrarysList) {
    ASSERT_EQ(bind(qroScenarioOf({qroScenarioCard(0, "SKA", A), qroScenarioCard(1, "SKB", B)})), 1);
    std::vector<IqroStorageController*> first = pass();
    ASSERT_EQ(first.size(), 2u);
    // Set by hand so that the retirement code has something to unregister; the test then watches
    // when the flag is cleared.
    qroMegaRAIDController::isAENRegistered = true;  // as if a callback were registered

    // The library stops listing SKB; an event reads SKA's record before
    // the next pass retires SKB.
    relist(qroScenarioOf({qroScenarioCard(0, "SKA", A)}));
    qroStorageControllerInfo record;
    // If this read reset the live count to the library's list, it would be 1. Retiring SKB would
    // then bring it to 0 and unregister the callback while SKA is still in use.
    EXPECT_EQ(first[0]->discoverInventory(record), 0);
    std::vector<IqroStorageController*> second = pass();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(qroMegaRAIDController::isAENRegistered) << "unregistered while SKA lives";
    EXPECT_TRUE(log.find("STOR_MR", "No more LSI MegaRAID controllers remaining.").empty());

    releaseAll(first);
    releaseAll(second);
    // Shutting down retires SKA, the last live controller. Only now does the count reach 0, and
    // the unregistering and its two messages follow once each.
    factory->shutdownFactory();
    EXPECT_FALSE(qroMegaRAIDController::isAENRegistered);
    EXPECT_EQ(log.find("STOR_MR", "Unregistering AEN for all LSI MegaRAID controllers.").size(), 1u);
    EXPECT_EQ(log.find("STOR_MR", "No more LSI MegaRAID controllers remaining.").size(), 1u);
}

TEST_F(MegaRAIDFactory, TheLastRetirementRunsWithTheFactoryLockFree) {
    ASSERT_EQ(bind(qroScenarioOf({qroScenarioCard(0, "SKA", A)})), 1);
    std::vector<IqroStorageController*> first = pass();
    ASSERT_EQ(first.size(), 1u);
    // Drops the caller's reference early, leaving the list's as the one that retirement gives up.
    releaseAll(first);

    // The unregistration waits for running event callbacks, which take
    // the factory's lock: another thread must be able to take it then.
    std::recursive_mutex& factoryLock = qroFactoryAccess::lockOf(factory);
    int probes = 0;
    bool lockFree = false;
    // The sink runs on each log message, which lets the test look at the lock at the very moment
    // the last retirement is reported.
    qroSyslog::setSink([&](int, const std::string& text) {
        if (text.find("No more LSI MegaRAID controllers remaining.") == std::string::npos)
            return;
        ++probes;
        // The async policy forces a separate thread, and get() waits for its answer. With
        // try_lock, a held lock gives false at once; a plain lock would leave both threads waiting
        // for each other.
        lockFree = std::async(std::launch::async, [&factoryLock] {
                       if (!factoryLock.try_lock())
                           return false;
                       factoryLock.unlock();
                       return true;
                   }).get();
    });
    // Only a card the cache does not keep (a 9460): the library starts,
    // and lists no MegaRAID controller.
    relist(qroScenarioOf({qroScenarioCard(1, "SKZ", B, "0x0014", "0x9460")}));
    std::vector<IqroStorageController*> second = pass();
    // The sink refers to local variables, so it is taken off before they go out of scope.
    qroSyslog::setSink(nullptr);
    EXPECT_TRUE(second.empty());
    // Shows that the probe ran, and just once: lockFree starts as false and would not tell a held
    // lock from a message that never came.
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(lockFree) << "retired under the factory's lock";
}

TEST_F(MegaRAIDFactory, SupportedModelsAreTheSixCardsEveryTime) {
    const std::vector<IqroStorageControllerFactory::ControllerModel> expected = {
        {0x005D1000, 0x93631000}, {0x005D1000, 0x9A631000}, {0x005D1000, 0},
        {0x10E21000, 0x40101000}, {0x10E21000, 0x40001000}, {0x10E21000, 0},
    };
    EXPECT_EQ(factory->getSupportedControllerModels(), expected);
    // Asked a second time to show that a call does not add to the list or reorder it.
    EXPECT_EQ(factory->getSupportedControllerModels(), expected);
    // This pair is not in the list above; it is accepted through the entry with the same first
    // number and 0 as the second, which stands for any value.
    EXPECT_TRUE(SASResourceManager::isControllerModelSupported(0x10E21000, 0x12345678));
    // No entry has this first number, so the 0 entries do not help it.
    EXPECT_FALSE(SASResourceManager::isControllerModelSupported(0x00141000, 0x94601000));
}

TEST_F(MegaRAIDFactory, GetControllersHandsOutTheMegaRAIDFamily) {
    ASSERT_EQ(bind(qroScenarioOf({qroScenarioCard(0, "SKA", A), qroScenarioCard(1, "SKB", B)})), 1);
    std::vector<IqroStorageController*> first = pass();
    // Starts with a null entry to show that getControllers replaces what the list held: the result
    // equals first, without the null.
    std::vector<IqroStorageController*> listed{nullptr};
    factory->getControllers(listed);
    EXPECT_EQ(listed, first);
    std::vector<IqroStorageController*> none;
    // Asking for another family must give an empty list, although two MegaRAID controllers are
    // present.
    factory->getControllers(QRO_STORAGE_FAMILY_INTEL_CHIPSET_SATA_RAID, none);
    EXPECT_TRUE(none.empty());
    releaseAll(first);
    // getControllers hands out references of its own, so its list is released in addition to the
    // one from the pass.
    releaseAll(listed);
}

} // namespace
