// The factory and controller-class registries: filled by static
// registration objects while the program loads, an entry registered again
// replacing the earlier one at the end.

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageControllerFactory.h"

namespace {

// Matches no device: it clears the out pointer and returns false. The load-time test compares this
// function's address, so it has to stay separate from claimAll, which stands for the newer record.
bool claimNothing(uint32_t, uint32_t, std::string&, bool, qroStorageController** out) {
    *out = nullptr;
    return false;
}
bool claimAll(uint32_t, uint32_t, std::string&, bool, qroStorageController** out) {
    *out = nullptr;
    return true;
}
void refreshNothing(ISubject*) {}

// The function-local static is built on the first call, so the factory exists even when that call
// comes during static initialisation. Each call gives the same address, which is what the tests
// search for.
qroStorageControllerFactory& loadTimeFactory() {
    static qroStorageControllerFactory factory("TEST_FACTORY");
    return factory;
}

// Registered during static initialisation, as a controller unit does.
const qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA> classRegistration(
    {"qroTestController", claimNothing, refreshNothing});
// The registry holds the bare pointer. The factory is complete before this object's constructor
// ends, so at exit it is destroyed after this object.
const qroRegistryManager<IqroStorageControllerFactory*> factoryRegistration(&loadTimeFactory());

using ClassRegistry = qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA>;
using FactoryRegistry = qroRegistryManager<IqroStorageControllerFactory*>;

// Other units of the library register their own entries as well; these
// tests look only at their own.
size_t countClass(const std::string& name) {
    size_t n = 0;
    for (const auto& record : ClassRegistry::_registryList())
        n += record.className == name;
    return n;
}

TEST(StorageRegistryTest, LoadTimeRegistrationsAreThereBeforeMain) {
    // Fatal on purpose: with no matching record the loop below would compare nothing and still
    // pass.
    ASSERT_EQ(countClass("qroTestController"), 1u);
    for (const auto& record : ClassRegistry::_registryList()) {
        if (record.className != "qroTestController")
            continue;
        EXPECT_EQ(record.claimDevice, &claimNothing);
        EXPECT_EQ(record.refreshVendorInterfaceCache, &refreshNothing);
    }
    const auto& factories = FactoryRegistry::_registryList();
    EXPECT_EQ(std::count(factories.begin(), factories.end(), &loadTimeFactory()), 1);
}

TEST(StorageRegistryTest, RegisteringAgainReplacesAndMovesToTheEnd) {
    // These are copies, not references, because the registrations below change the live lists.
    auto savedClasses = ClassRegistry::_registryList();
    auto savedFactories = FactoryRegistry::_registryList();

    ClassRegistry other({"qroOtherController", claimAll, refreshNothing});
    // Registered after qroOtherController, so the tail must read qroOtherController,
    // qroTestController. Had the old record been updated in place, it would still stand before the
    // other one.
    ClassRegistry again({"qroTestController", claimAll, refreshNothing});
    const auto& classes = ClassRegistry::_registryList();
    EXPECT_EQ(countClass("qroTestController"), 1u);
    // Guards the index below: size() is unsigned, so with one entry size() - 2 would wrap to a
    // huge number.
    ASSERT_GE(classes.size(), 2u);
    EXPECT_EQ(classes[classes.size() - 2].className, "qroOtherController");
    EXPECT_EQ(classes.back().className, "qroTestController");
    EXPECT_EQ(classes.back().claimDevice, &claimAll) << "the newer record replaces the older";

    qroStorageControllerFactory second("SECOND");
    FactoryRegistry addSecond(&second);
    FactoryRegistry addFirstAgain(&loadTimeFactory());
    const auto& factories = FactoryRegistry::_registryList();
    EXPECT_EQ(std::count(factories.begin(), factories.end(), &loadTimeFactory()), 1);
    ASSERT_GE(factories.size(), 2u);
    EXPECT_EQ(factories[factories.size() - 2], &second);
    EXPECT_EQ(factories.back(), &loadTimeFactory());

    // Puts the load-time entries back for other tests in the process, and drops the pointer to
    // second before that local factory is destroyed.
    ClassRegistry::_registryList() = savedClasses;
    FactoryRegistry::_registryList() = savedFactories;
}

} // namespace
