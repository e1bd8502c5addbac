// The base controller factory: initialisation against the shutdown subject,
// the family-masked hand-out with one reference each, and every way a
// controller leaves the list (retire, delete, shutdown, and these at once)
// giving up its list reference exactly once. Run under ASan, a double
// release shows as a use after free and a missing one as a leak.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "storage/controller/qroStorageController.h"
#include "storage/controller/qroStorageControllerFactory.h"
#include "storage/controller/qroSubjectShutdownNotifier.h"

namespace {

// Counts destructions in a counter outside the object, since the object is gone when the test
// looks. That counter must outlive the controller, so the tests declare it before the factory.
// Calls to disableEvents are counted inside, and can be read only while somebody still holds a
// reference.
class CountedController : public qroStorageController {
public:
    CountedController(std::atomic<int>& destroyed, uint8_t family) : destroyed(destroyed) {
        familyFlags = family;
    }
    ~CountedController() override { ++destroyed; }
    bool disableEvents() override {
        ++disables;
        return qroStorageController::disableEvents();
    }
    std::atomic<int> disables{0};

private:
    std::atomic<int>& destroyed;
};

class TestFactory : public qroStorageControllerFactory {
public:
    TestFactory() : qroStorageControllerFactory("TEST_FACTORY") {}
    // The new controller's first reference belongs to the list. The returned pointer is borrowed:
    // it stays valid only while the list or another holder keeps a reference.
    CountedController* add(std::atomic<int>& destroyed, uint8_t family = 2) {
        auto* controller = new CountedController(destroyed, family);
        std::lock_guard<std::recursive_mutex> lock(controllerListLock);
        controllerList.push_back(controller);
        return controller;
    }
    // The way a discovery retires a controller that has gone.
    bool retire(IqroStorageController* controller) {
        std::lock_guard<std::recursive_mutex> lock(controllerListLock);
        for (auto it = controllerList.begin(); it != controllerList.end(); ++it) {
            // Compares addresses without using the controller, so asking for one that another
            // thread already took off the list ends in false.
            if (*it == controller) {
                // This takes the entry off the list under the held lock. The loop returns at once
                // and never advances an iterator whose element may be gone.
                retireController(it);
                return true;
            }
        }
        return false;
    }
    size_t size() {
        std::lock_guard<std::recursive_mutex> lock(controllerListLock);
        return controllerList.size();
    }
};

void releaseAll(std::vector<IqroStorageController*>& controllers) {
    for (IqroStorageController* controller : controllers)
        controller->release();
    // The pointers carry no reference after the loop, so they are dropped before the vector is
    // used again.
    controllers.clear();
}

TEST(StorageControllerFactoryTest, InitializeAttachesOnce) {
    // Declared before the factories, so it is destroyed after them and their observers never point
    // to a subject that has gone.
    qroSubjectShutdownNotifier subject("SAS_RM");
    TestFactory factory;
    EXPECT_EQ(factory.getShutdownObserver().getObserverName(), "TEST_FACTORY");
    EXPECT_TRUE(factory.initialize(&subject));
    // A repeated call succeeds without a second attachment, as the count of 1 shows.
    EXPECT_TRUE(factory.initialize(&subject));
    EXPECT_EQ(subject.getObserverCount(), 1u);
    EXPECT_EQ(factory.getShutdownObserver().getSubject(), &subject);
    subject.signalSubjectShutdown();
    EXPECT_TRUE(factory.getShutdownObserver().isSubjectShutdownInitiated());

    TestFactory late;
    // The subject has already signalled its shutdown, so it takes no new observer, and the factory
    // keeps no pointer to it.
    EXPECT_FALSE(late.initialize(&subject)) << "a refused attach fails the initialisation";
    EXPECT_EQ(late.getShutdownObserver().getSubject(), nullptr);
    TestFactory alone;
    // Working without a subject is allowed and counts as success.
    EXPECT_TRUE(alone.initialize(nullptr));
}

TEST(StorageControllerFactoryTest, NamesItsObserverAfterTheModuleOrStorFact) {
    EXPECT_EQ(qroStorageControllerFactory::getInstance()->getShutdownObserver().getObserverName(), "STOR_FACT");
    EXPECT_TRUE(qroStorageControllerFactory::getInstance()->getSupportedControllerModels().empty());
}

TEST(StorageControllerFactoryTest, GetControllersHandsOutTheMaskedFamiliesWithAReferenceEach) {
    std::atomic<int> destroyed{0};
    TestFactory factory;
    CountedController* megaraid = factory.add(destroyed, 2);
    CountedController* chipset = factory.add(destroyed, 1);
    // The vector starts with an entry that holds no reference. Mask 0 selects no family and must
    // still clear it, without releasing the pointer.
    std::vector<IqroStorageController*> out{megaraid};
    factory.getControllers(0, out);
    EXPECT_TRUE(out.empty());
    factory.getControllers(2, out);
    EXPECT_EQ(out, (std::vector<IqroStorageController*>{megaraid}));
    // One reference for the list and one for the vector.
    EXPECT_EQ(megaraid->getReferenceCount(), 2);
    releaseAll(out);
    factory.getControllers(0xFF, out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(chipset->getReferenceCount(), 2);
    releaseAll(out);
    // Gives up the list's references, the last ones after both releaseAll calls, so both
    // controllers are destroyed here.
    factory.shutdownFactory();
    EXPECT_EQ(destroyed, 2);
}

TEST(StorageControllerFactoryTest, DeletedControllerLivesUntilItsHolderReleases) {
    std::atomic<int> destroyed{0};
    TestFactory factory;
    factory.add(destroyed, 2);
    factory.add(destroyed, 1);
    std::vector<IqroStorageController*> held;
    factory.getControllers(2, held);
    // Takes the family 2 controller off the list and gives up the list's reference. The one in
    // held remains, so its count goes from 2 to 1 and it lives on until releaseAll.
    factory.deleteControllers(2);
    EXPECT_EQ(factory.size(), 1u);
    EXPECT_EQ(destroyed, 0);
    releaseAll(held);
    EXPECT_EQ(destroyed, 1);
    factory.shutdownFactory();
    EXPECT_EQ(destroyed, 2);
}

TEST(StorageControllerFactoryTest, ShutdownDisablesAndRemovesEveryControllerOnce) {
    std::atomic<int> destroyed{0};
    TestFactory factory;
    CountedController* first = factory.add(destroyed);
    CountedController* second = factory.add(destroyed);
    std::vector<IqroStorageController*> held;
    factory.discoverControllers(held);
    factory.shutdownFactory();
    // The second call finds an empty list and must neither disable nor release again; the counts
    // of 1 below would show it.
    factory.shutdownFactory();
    EXPECT_EQ(factory.size(), 0u);
    EXPECT_EQ(destroyed, 0) << "the manager's references keep them alive";
    // Reading the controllers after the shutdown is allowed because held still has a reference to
    // each.
    EXPECT_TRUE(first->isRemoved());
    EXPECT_EQ(first->disables, 1);
    EXPECT_EQ(second->disables, 1);
    releaseAll(held);
    EXPECT_EQ(destroyed, 2);
}

TEST(StorageControllerFactoryTest, RetiredControllerLeavesTheListAndLivesWhileHeld) {
    std::atomic<int> destroyed{0};
    TestFactory factory;
    CountedController* gone = factory.add(destroyed);
    factory.add(destroyed);
    std::vector<IqroStorageController*> held;
    factory.discoverControllers(held);
    ASSERT_TRUE(factory.retire(gone));
    EXPECT_EQ(factory.size(), 1u);
    EXPECT_TRUE(gone->isRemoved());
    EXPECT_EQ(destroyed, 0);
    // Only the other controller is still listed. The retired one must not lose a second reference
    // here, or it would be destroyed before held releases it.
    factory.shutdownFactory();
    releaseAll(held);
    EXPECT_EQ(destroyed, 2);
}

// A controller whose removal already ran while it was listed gave up its
// list reference then; shutdown must not give it up again.
TEST(StorageControllerFactoryTest, ShutdownAfterRemovalReleasesNothingMore) {
    std::atomic<int> destroyed{0};
    TestFactory factory;
    CountedController* controller = factory.add(destroyed);
    std::vector<IqroStorageController*> held;
    factory.getControllers(0xFF, held);
    // The count falls from 2 to 1 here, and the remaining reference belongs to held. One more
    // release by the shutdown would destroy the controller and make the first check below fail.
    controller->processDeviceRemoval();
    factory.shutdownFactory();
    EXPECT_EQ(destroyed, 0);
    // The shutdown also skips disabling events on a controller that is already removed.
    EXPECT_EQ(controller->disables, 0);
    releaseAll(held);
    EXPECT_EQ(destroyed, 1);
}

// Retire, delete, hand-out and shutdown racing over one list: every
// controller is destroyed exactly once.
TEST(StorageControllerFactoryTest, RetireAndShutdownTogetherReleaseEachControllerOnce) {
    // How the threads interleave changes from run to run, so one round could miss a bad order.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> destroyed{0};
        TestFactory factory;
        std::vector<CountedController*> made;
        // Odd indexes get family 1 and even ones family 2, eight of each, so the deleter and the
        // retirer compete for the eight of family 1.
        for (int i = 0; i < 16; ++i)
            made.push_back(factory.add(destroyed, i % 2 ? 1 : 2));
        std::vector<IqroStorageController*> held;
        // These references keep the pointers in made valid for the whole race, whichever thread
        // takes a controller off the list.
        factory.discoverControllers(held);

        std::thread retirer([&] {
            for (CountedController* controller : made)
                factory.retire(controller);
        });
        std::thread deleter([&] { factory.deleteControllers(1); });
        std::thread poller([&] {
            for (int i = 0; i < 20; ++i) {
                std::vector<IqroStorageController*> polled;
                factory.getControllers(0xFF, polled);
                // A controller may be removed by another thread between the hand-out and this
                // call, so poll has to work on a removed one. The reference just taken keeps it
                // alive.
                for (IqroStorageController* controller : polled)
                    controller->poll();
                releaseAll(polled);
            }
        });
        factory.shutdownFactory();
        retirer.join();
        deleter.join();
        poller.join();
        factory.shutdownFactory();

        // With one held reference per controller left, a double release during the race would
        // already have destroyed one. A missing release shows after releaseAll, as a count below
        // 16.
        EXPECT_EQ(destroyed, 0);
        releaseAll(held);
        ASSERT_EQ(destroyed, 16);
    }
}

} // namespace
