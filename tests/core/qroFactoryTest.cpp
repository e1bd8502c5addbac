// The factory maps kinds 0 to 4 to the process's manager singletons and
// every other kind to null.

#include <gtest/gtest.h>

#include "adapters/fc/FCResourceManager.h"
#include "adapters/nic/NICResourceManager.h"
#include "core/HostResourceManager.h"
#include "core/qroFactory.h"
#include "nvme/NVMeResourceManager.h"
#include "storage/sas/SASResourceManager.h"

namespace {

// Compares pointers from the factory with those from each manager's own getInstance. The array
// position is the kind, so index 1 must be the host manager.
TEST(qroFactoryTest, KindsMapToTheirSingletons) {
    qroFactory factory;
    const qroResourceManager* expected[] = {
        FCResourceManager::getInstance(), HostResourceManager::getInstance(),
        SASResourceManager::getInstance(), NICResourceManager::getInstance(),
        NVMeResourceManager::getInstance()};
    for (int kind = 0; kind < 5; ++kind) {
        EXPECT_EQ(factory.createInstance(kind), expected[kind]) << "kind " << kind;
        // A second, temporary factory must give the same pointer, so the mapping does not depend
        // on one factory object.
        EXPECT_EQ(qroFactory().createInstance(kind), expected[kind]) << "kind " << kind;
    }
}

TEST(qroFactoryTest, OtherKindsHaveNoManager) {
    // 5 is the first kind past the last manager and -1 lies below the range.
    for (int kind : {5, 6, 7, 100, -1})
        EXPECT_EQ(qroFactory().createInstance(kind), nullptr) << "kind " << kind;
}

} // namespace
