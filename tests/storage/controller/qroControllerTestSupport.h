#pragma once
// What the controller tests share: a generic controller whose state a test
// may set and read, and the storage events and requests it caused, as the
// in-process RMC and the storage manager's flags saw them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qroClock.h"
#include "common/qroUtils.h"
#include "core/qroJsonAggregator.h"
#include "physloc/qroPhysLocFactory.h"
#include "physloc/qroPhysLocInterface.h"
#include "qroFakeCommandRunner.h"
#include "storage/controller/qroStorageController.h"
#include "storage/sas/SASResourceManager.h"
#include "tests/core/qroSentDocuments.h"
#include "tests/fakes/ipmi/qroFakeRmc.h"

// The generic controller with its state open to the test.
class qroTestController : public qroStorageController {
public:
    using qroStorageController::boardID;
    using qroStorageController::chipsetID;
    using qroStorageController::controllerInfo;
    using qroStorageController::eventFlags;
    using qroStorageController::familyFlags;
    using qroStorageController::foundOnFirstDiscoveryPass;
    using qroStorageController::lastControllerEventKind;
    using qroStorageController::logicalDisks;
    using qroStorageController::pciLocation;
    using qroStorageController::physicalDrives;
    using qroStorageController::prevControllerInfo;
    using qroStorageController::prevLogicalDisks;
    using qroStorageController::prevPhysicalDrives;
};

// Events reach the in-process RMC (the first push counts as made); the
// storage manager's push and rebuild requests start cleared.
class qroStorageEventCapture {
public:
    qroStorageEventCapture() {
        qroClock::setScale(0.001);
        runner.on("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        qroJsonAggregator::firstInventoryPushComplete.store(true);
        clearRequests();
    }
    ~qroStorageEventCapture() { qroJsonAggregator::firstInventoryPushComplete.store(false); }

    static void clearRequests() {
        SASResourceManager::sendInventoryToRMC = false;
        SASResourceManager::refreshCache = false;
    }
    static bool pushRequested() { return SASResourceManager::sendInventoryToRMC; }
    static bool rebuildRequested() { return SASResourceManager::refreshCache; }

    // Every event document sent so far, in order.
    std::vector<Json::Value> events() const {
        std::vector<Json::Value> out;
        for (const std::string& text : sentPayloads(rmc, "MPEventGen"))
            out.push_back(parseDocument(text));
        return out;
    }
    std::vector<int> ids() const {
        std::vector<int> out;
        for (const Json::Value& e : events())
            out.push_back(e["ID"].asInt());
        return out;
    }

    qroFakeCommandRunner runner;
    qroFakeRmc rmc;
};

inline qroDiskInfo qroTestDrive(const std::string& link, const std::string& location, const std::string& serial,
                                QRO_RESOURCE_STATE state = QRO_STATE_RUNNING) {
    qroDiskInfo d;
    d.setOSSCSILink(link);
    d.setPhysicalLocation(location);
    d.setSerialNumber(serial);
    d.setState(state);
    d.setHealth(state == QRO_STATE_RUNNING ? QRO_HEALTH_OK : QRO_HEALTH_CRITICAL);
    return d;
}

// A location service that knows every drive bay and I/O slot, while it
// lives: bay b is "00000000000001" and b in two hex digits, a slot
// "0000000000000A00"; unknown bays (negative) have no location.
class qroTestPhysLoc : public qroPhysLocInterface {
public:
    qroTestPhysLoc() : previous_(qroPhysLocFactory::pllInterface.exchange(this)) {}
    ~qroTestPhysLoc() override { qroPhysLocFactory::pllInterface.store(previous_); }

    bool Initialize() override { return true; }
    void UnInitialize() override {}
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string) override { return "0000000000000A00"; }
    std::string getPhysLocForNetworkAdapter(std::string) override { return "FFFFFFFFFFFFFFFF"; }
    std::string getPhysLocForChassisDriveSlot(std::string, int bay) override {
        if (bay < 0)
            return "FFFFFFFFFFFFFFFF";
        char text[17];
        snprintf(text, sizeof text, "00000000000001%02X", bay & 0xFF);
        return text;
    }
    std::string getPhysLocForExternalDrive(std::string) override { return "FFFFFFFFFFFFFFFF"; }
    std::string getPhysLocForChassisStorageBackplane(std::string, int) override { return "FFFFFFFFFFFFFFFF"; }
    int checkPCIDevicesLocatedInSameChassis(std::string, std::string) override { return -3; }
    int checkIfPCICardIsOnBoard(std::string) override { return -1; }
    int getChassisLocationForIOSlot(std::string, std::string&) override { return -1; }
    std::string getPhysLocLibraryName() override { return "test"; }

private:
    qroPhysLocInterface* previous_;
};
