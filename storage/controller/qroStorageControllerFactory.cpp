/*
 * Keeps a list of storage controllers in which each entry holds one reference. Lookups by family
 * hand out listed controllers with a further reference that the caller must release, while
 * shutdown, deletion by family and retirement take entries off the list and see that the list
 * reference is given up. The list is guarded by a recursive lock, and two helpers rely on their
 * caller to hold it. Initialisation attaches the shutdown observer to a subject and is meant to
 * take effect once.
 */
#include "storage/controller/qroStorageControllerFactory.h"

#include "common/qroLogLine.h"

namespace {

const char* const MODULE = "STOR_FACT";

} // namespace

qroStorageControllerFactory::qroStorageControllerFactory(std::string moduleName)
    : shutdownObserver(moduleName.empty() ? MODULE : moduleName, nullptr) {}

qroStorageControllerFactory::~qroStorageControllerFactory() = default;

qroStorageControllerFactory* qroStorageControllerFactory::getInstance() {
    // Built on the first call; C++ makes that initialisation happen once even when threads race
    // for it.
    static qroStorageControllerFactory instance("");
    return &instance;
}

bool qroStorageControllerFactory::initialize(ISubject* subject) {
    const void* self = this;
    if (isInitialized.load()) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Factory[%p]: Already initialized.", self);
        return true;
    }
    // Working without a subject is allowed and also sets the flag, so a later call that brings one
    // returns early and attaches nothing.
    if (!subject) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Factory[%p]: No shutdown subject specified during initialization process.", self);
    } else {
        qroObservableStatus status = subject->attach(&shutdownObserver, QRO_OBSERVABLE_ASPECT_SUBJECT_SHUTDOWN);
        if (status != QRO_OBSERVABLE_STATUS_SUCCESS) {
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                         "Factory[%p]: Registration with shutdown subject failed (status: %d).", self,
                         static_cast<int>(status));
            // Not initialised: the caller hears of it, and a later call may attach.
            return false;
        }
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Factory[%p]: Successfully registered to receive subject shutdown notification.", self);
    }
    isInitialized.store(true);
    return true;
}

void qroStorageControllerFactory::getControllers(uint8_t familyMask,
                                                 std::vector<IqroStorageController*>& out) {
    out.clear();
    std::lock_guard<std::recursive_mutex> lock(controllerListLock);
    for (IqroStorageController* controller : controllerList) {
        // One shared bit is enough, so a mask of 0 selects nothing.
        if (controller->getFamilyFlags() & familyMask) {
            // Taken while the lock is held, so the list reference can't be given up between the
            // test and the acquire.
            controller->acquire();
            out.push_back(controller);
        }
    }
}

void qroStorageControllerFactory::shutdownFactory() {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Initiating shutdown sequence.");
    std::vector<IqroStorageController*> leaving;
    {
        std::lock_guard<std::recursive_mutex> lock(controllerListLock);
        // The swap empties the list under the lock, and the removal processing then runs on the
        // local copy without holding it.
        leaving.swap(controllerList);
    }
    for (IqroStorageController* controller : leaving) {
        // A controller already removed gave up its list reference then.
        if (controller->isRemoved())
            continue;
        controller->disableEvents();
        controller->processDeviceRemoval();
    }
}

void qroStorageControllerFactory::deleteControllers(uint8_t familyMask) {
    std::lock_guard<std::recursive_mutex> lock(controllerListLock);
    for (auto it = controllerList.begin(); it != controllerList.end();) {
        IqroStorageController* controller = *it;
        if (!(controller->getFamilyFlags() & familyMask)) {
            ++it;
            continue;
        }
        it = controllerList.erase(it);
        // A controller that was already marked removed has given up its list reference before, so
        // releasing it again would drop somebody else's.
        if (controller->markRemoved())
            controller->release();
    }
}

std::vector<IqroStorageControllerFactory::ControllerModel>&
qroStorageControllerFactory::getSupportedControllerModels() {
    // Static because a reference is returned; all callers share this one vector, which has to stay
    // empty.
    static std::vector<ControllerModel> none;
    return none;
}

IqroStorageController* qroStorageControllerFactory::FindExistingController(uint32_t pciId, uint32_t subsysId,
                                                                           char* pciLocation, char* hostPath) {
    // No reference is added, so the pointer is good only as long as the list lock is held or the
    // caller acquires it.
    for (IqroStorageController* controller : controllerList)
        if (controller->isMatchingController(pciId, subsysId, pciLocation, hostPath))
            return controller;
    return nullptr;
}

std::vector<IqroStorageController*>::iterator qroStorageControllerFactory::retireController(
    std::vector<IqroStorageController*>::iterator position) {
    IqroStorageController* controller = *position;
    // The pointer was copied out first because erase invalidates the iterator. The removal
    // processing may drop the last reference, so a caller that still needs the controller must
    // hold its own.
    position = controllerList.erase(position);
    controller->processDeviceRemoval();
    return position;
}
