#include "physloc/qroBrioPhysLocInterface.h"

namespace {
// Unit types of libloc0202: io_slot, chassis_lan, drive_bay, external_drive,
// storage_backplane. Bays 1 to 10 carry the controller's slot as instance;
// a backplane is told apart by its box (1 or 2).
const qroPhysLocPlatformTraits brioTraits = {"BRIOPL_INTF", 4, "u", 3, 59, 56, 69, 64, 1, 10, true, true};
} // namespace

qroBrioPhysLocInterface* qroBrioPhysLocInterface::objInstance = nullptr;
std::mutex qroBrioPhysLocInterface::interfaceLock;

qroBrioPhysLocInterface::qroBrioPhysLocInterface() : qroPlatformPhysLocInterface(brioTraits) {}

qroBrioPhysLocInterface* qroBrioPhysLocInterface::getInstance() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    if (!objInstance)
        objInstance = new qroBrioPhysLocInterface();
    return objInstance;
}

bool qroBrioPhysLocInterface::Initialize() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    return loadLibrary();
}

void qroBrioPhysLocInterface::UnInitialize() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    unloadLibrary();
}

std::string qroBrioPhysLocInterface::getPhysLocLibraryName() { return "libloc0202.so"; }

extern "C" qroPhysLocInterface* __qroBrioPhysLocInterface__getInstance() {
    return qroBrioPhysLocInterface::getInstance();
}
