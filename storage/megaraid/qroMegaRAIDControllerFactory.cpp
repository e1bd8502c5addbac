#include "storage/megaraid/qroMegaRAIDControllerFactory.h"

#include "common/qroLogLine.h"
#include "physloc/qroIOLoadingHelper.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/controller/qroStorageCatalogue.h"
#include "storage/megaraid/qroMegaRAIDController.h"

using qrolog::Level;

namespace {

const char* const MODULE = "LSI_FACTORY";

qroMegaRAIDController* asMegaRAID(IqroStorageController* controller) {
    return static_cast<qroMegaRAIDController*>(controller);
}

// A controller's identity across passes is its serial number; a controller
// without one is known by the library's controller id instead, so two
// cards without serial numbers are never taken for one another.
bool isSameController(const qroMegaRAIDController* controller, const qroStoreLibInterface::CTRL_INFO& record) {
    if (record.serialNumber.empty())
        return controller->getDeviceName().empty() && controller->getLibraryControllerId() == record.controllerId;
    return controller->getDeviceName() == record.serialNumber;
}

} // namespace

// The factory registry holds this factory before any thread runs.
static qroRegistryManager<IqroStorageControllerFactory*> registration(qroMegaRAIDControllerFactory::getInstance());

std::atomic<bool> qroMegaRAIDControllerFactory::isLSILibLoaded{false};

qroMegaRAIDControllerFactory::qroMegaRAIDControllerFactory() : qroStorageControllerFactory(MODULE) {
    // A storage stop ends a rebuild between two library commands: a slow
    // library must not hold the daemon's shutdown for a whole pass.
    qroStoreLibInterface::getInstance()->setStopCheck(
        [this] { return shutdownObserver.isSubjectShutdownInitiated(); });
}

qroMegaRAIDControllerFactory* qroMegaRAIDControllerFactory::getInstance() {
    static qroMegaRAIDControllerFactory instance;
    return &instance;
}

std::vector<IqroStorageControllerFactory::ControllerModel>&
qroMegaRAIDControllerFactory::getSupportedControllerModels() {
    static std::vector<ControllerModel> models = {
        {0x005D1000, 0x93631000},  // MegaRAID SAS 9361-4i
        {0x005D1000, 0x9A631000},  // MegaRAID SAS 9361-4i in JBOD mode
        {0x005D1000, 0},           // any board with the SAS-3 3108 chip
        {0x10E21000, 0x40101000},  // MegaRAID 9560-8i
        {0x10E21000, 0x40001000},  // MegaRAID 9560-16i
        {0x10E21000, 0},           // any board with the SAS39xx chip
    };
    return models;
}

void qroMegaRAIDControllerFactory::getControllers(std::vector<IqroStorageController*>& out) {
    out.clear();
    getControllers(QRO_STORAGE_FAMILY_MEGARAID, out);
}

void qroMegaRAIDControllerFactory::resetControllerDetection() {
    std::lock_guard<std::recursive_mutex> lock(controllerListLock);
    for (IqroStorageController* controller : controllerList)
        asMegaRAID(controller)->setDeviceDetected(false);
}

void qroMegaRAIDControllerFactory::createController(const qroStoreLibInterface::CTRL_INFO& record) {
    // Its first reference is the list's.
    qroMegaRAIDController* controller = new qroMegaRAIDController();
    controller->setLibraryControllerId(record.controllerId);
    controller->setDeviceName(record.serialNumber);
    controller->setDeviceDetected(true);
    controllerList.push_back(controller);
}

int qroMegaRAIDControllerFactory::discoverControllers(std::vector<IqroStorageController*>& out) {
    qrolog::line(Level::Debug, MODULE, __LINE__, "qroMegaRAIDControllerFactory::discoverControllers");
    resetControllerDetection();
    std::vector<IqroStorageController*> retiring;
    {
        std::lock_guard<std::recursive_mutex> lock(controllerListLock);
        qrolog::line(Level::Debug, MODULE, __LINE__, "Discovering LSI MR controllers instances list");
        qroStoreLibInterface* library = qroStoreLibInterface::getInstance();
        qroMegaRAIDController::beginRound();
        if (!isLSILibLoaded) {
            if (!library->qroStoreInit()) {
                qrolog::line(Level::Debug, MODULE, __LINE__, "Issue occurred in discovering LSI MR inventory.");
                return -1;
            }
            isLSILibLoaded = true;
        }
        // Every pass reads the cards as the library lists them now, so that
        // a card pulled or added is seen in this pass's inventory; the
        // controllers of the pass read the same rebuild.
        library->cacheBuild("All");
        qroMegaRAIDController::noteFullRebuild();

        const std::vector<qroStoreLibInterface::CTRL_INFO> records = library->getControllerCollection();
        if (controllerList.empty()) {
            qrolog::line(Level::Debug, MODULE, __LINE__, "First inventory build");
            for (const qroStoreLibInterface::CTRL_INFO& record : records) {
                qrolog::line(Level::Debug, MODULE, __LINE__, "discoverControllers ID = %d SN = %s",
                             static_cast<int>(record.controllerId), record.serialNumber.c_str());
                createController(record);
            }
            qroIOLoadingHelper::updateServerIOLoadingTable();
        } else {
            for (const qroStoreLibInterface::CTRL_INFO& record : records) {
                qrolog::line(Level::Debug, MODULE, __LINE__, "discoverControllers ID = %d SN = %s",
                             static_cast<int>(record.controllerId), record.serialNumber.c_str());
                qroMegaRAIDController* known = nullptr;
                for (IqroStorageController* controller : controllerList) {
                    if (isSameController(asMegaRAID(controller), record)) {
                        known = asMegaRAID(controller);
                        break;
                    }
                }
                if (known) {
                    known->setDeviceDetected(true);
                    known->setLibraryControllerId(record.controllerId);
                    qrolog::line(Level::Debug, MODULE, __LINE__, "Controller instance exists in inventory.");
                } else {
                    createController(record);
                    qroIOLoadingHelper::updateServerIOLoadingTable();
                }
            }
            // Out of the list now, retired once the lock is released.
            for (auto it = controllerList.begin(); it != controllerList.end();) {
                if (asMegaRAID(*it)->getDeviceDetected()) {
                    ++it;
                    continue;
                }
                retiring.push_back(*it);
                it = controllerList.erase(it);
            }
        }

        qrolog::line(Level::Debug, MODULE, __LINE__, "size of _controllerList is %zu", controllerList.size());
        out = controllerList;
        for (IqroStorageController* controller : out)
            controller->acquire();
    }
    // Each gives up the list's reference it carried.
    for (IqroStorageController* controller : retiring)
        controller->processDeviceRemoval();
    return 0;
}

void qroMegaRAIDControllerFactory::shutdownFactory() {
    qrolog::line(Level::Debug, MODULE, __LINE__, "Shutting down MegaRAID controllers factory.");
    qroStorageControllerFactory::shutdownFactory();
}
