/*
 * Answers location questions with fixed values that mean unknown, so callers need no special case
 * for a host without a location library. One object is created on the first getInstance call and
 * shared from then on. The lock and the pointer live in function-local statics, and the extern "C"
 * function hands out that same object as the base type.
 */
#include "physloc/qroMockPhysLocInterface.h"

namespace {
const char* const unknownLocation = "FFFFFFFFFFFFFFFF";
}

std::mutex& qroMockPhysLocInterface::getInterfaceLock() {
    static std::mutex lock;
    return lock;
}

qroMockPhysLocInterface*& qroMockPhysLocInterface::getSetObjInstance() {
    static qroMockPhysLocInterface* instance = nullptr;
    return instance;
}

qroMockPhysLocInterface* qroMockPhysLocInterface::getInstance() {
    std::lock_guard<std::mutex> lock(getInterfaceLock());
    // The reference lets the assignment below reach the stored pointer; a plain copy would leave
    // it null and create another object on the next call.
    qroMockPhysLocInterface*& instance = getSetObjInstance();
    if (!instance)
        instance = new qroMockPhysLocInterface();
    return instance;
}

bool qroMockPhysLocInterface::Initialize() { return true; }
void qroMockPhysLocInterface::UnInitialize() {}
std::string qroMockPhysLocInterface::getPCIeSlotForIOSlot(std::string) { return "0"; }
std::string qroMockPhysLocInterface::getPhysLocForIOSlot(std::string) { return unknownLocation; }
std::string qroMockPhysLocInterface::getPhysLocForNetworkAdapter(std::string) { return unknownLocation; }
std::string qroMockPhysLocInterface::getPhysLocForChassisDriveSlot(std::string, int) { return unknownLocation; }
std::string qroMockPhysLocInterface::getPhysLocForExternalDrive(std::string) { return unknownLocation; }
std::string qroMockPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string, int) { return unknownLocation; }
// Negative, so a caller testing for 2 or 1 learns neither that the devices share a chassis nor
// that they do not.
int qroMockPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string, std::string) { return -3; }
int qroMockPhysLocInterface::checkIfPCICardIsOnBoard(std::string) { return -4; }
int qroMockPhysLocInterface::getChassisLocationForIOSlot(std::string, std::string&) { return -4; }
std::string qroMockPhysLocInterface::getPhysLocLibraryName() { return "Mock-PL library"; }
std::string qroMockPhysLocInterface::getPhysLocForDIMMSlot(std::string) { return unknownLocation; }

extern "C" qroPhysLocInterface* __qroMockPhysLocInterface__getInstance() {
    return qroMockPhysLocInterface::getInstance();
}
