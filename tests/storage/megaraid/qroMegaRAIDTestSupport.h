#pragma once
// Shared by the MegaRAID controller and factory tests: scenarios of a few
// cards, the factory emptied between tests, and access to the protected
// state of the factory and of a controller.

#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDControllerFactory.h"

#include "qroStoreLibTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

// One card of a scenario, with the sample's 9560-8i ids unless told otherwise.
inline Json::Value qroScenarioCard(uint32_t id, const std::string& serial, const std::string& pci,
                                   const char* device = "0x10e2", const char* subDevice = "0x4010") {
    Json::Value card;
    card["id"] = id;
    card["pci"] = pci;
    card["vendorId"] = "0x1000";
    card["deviceId"] = device;
    card["subVendorId"] = "0x1000";
    card["subDeviceId"] = subDevice;
    card["serial"] = serial;
    card["firmware"] = "5.220.02-3691";
    card["newestSeq"] = 100;
    return card;
}

inline Json::Value qroScenarioOf(const std::vector<Json::Value>& cards) {
    Json::Value scenario(Json::objectValue);
    scenario["controllers"] = Json::Value(Json::arrayValue);
    for (const Json::Value& card : cards)
        scenario["controllers"].append(card);
    return scenario;
}

struct qroFactoryAccess : qroMegaRAIDControllerFactory {
    static std::recursive_mutex& lockOf(qroMegaRAIDControllerFactory* factory) {
        std::recursive_mutex qroStorageControllerFactory::*lock = &qroFactoryAccess::controllerListLock;
        return factory->*lock;
    }
};

// A controller whose records a test may set directly.
struct qroMegaRAIDProbe : qroMegaRAIDController {
    using qroMegaRAIDController::controllerInfo;
    using qroMegaRAIDController::eventFlags;
    using qroMegaRAIDController::logicalDisks;
    using qroMegaRAIDController::physicalDrives;
    using qroMegaRAIDController::prevLogicalDisks;
};

class qroMegaRAIDTest : public qroStoreLibTest {
protected:
    void SetUp() override {
        qroStoreLibTest::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        EXPECT_EQ(qroMegaRAIDController::totalLSICtrls.load(), 0) << "a controller object outlived its test";
        qroStoreLibTest::TearDown();
    }
    // No controller listed, nothing loaded or registered.
    void reset() {
        factory->shutdownFactory();
        qroMegaRAIDControllerFactory::isLSILibLoaded = false;
        qroMegaRAIDController::isLSILibLoaded = false;
        qroMegaRAIDController::isAENRegistered = false;
    }
    // The library now lists these cards (bound again, cache rebuilt).
    void relist(const Json::Value& scenario) {
        ASSERT_EQ(control->load(qroJsonText(scenario).c_str()), 0);
        unbind();
        cache->qroStoreInit();
        cache->cacheBuild("All");
    }
    std::vector<IqroStorageController*> pass(int expected = 0) {
        std::vector<IqroStorageController*> out;
        EXPECT_EQ(factory->discoverControllers(out), expected);
        return out;
    }
    static void releaseAll(std::vector<IqroStorageController*>& controllers) {
        for (IqroStorageController* controller : controllers)
            controller->release();
        controllers.clear();
    }
    static std::vector<std::string> serialsOf(const std::vector<IqroStorageController*>& controllers) {
        std::vector<std::string> serials;
        for (IqroStorageController* controller : controllers)
            serials.push_back(static_cast<qroMegaRAIDController*>(controller)->getDeviceName());
        return serials;
    }

    qroMegaRAIDControllerFactory* factory = qroMegaRAIDControllerFactory::getInstance();
};
