#include "physloc/qroSarnPhysLocInterface.h"

namespace {
// Unit types of libloc0302: pcie_slot, chassis_lan, drive_slot,
// external_drive, chassis_disk_assembly. Drive slots 0 to 3 carry no
// instance; there is one disk assembly per chassis, whatever the box.
const qroPhysLocPlatformTraits sarnTraits = {"SARNPL_INTF", 3, "i", 3, 48, 45, 61, 53, 0, 3, false, false};
} // namespace

qroSarnPhysLocInterface* qroSarnPhysLocInterface::objInstance = nullptr;
std::mutex qroSarnPhysLocInterface::interfaceLock;

qroSarnPhysLocInterface::qroSarnPhysLocInterface() : qroPlatformPhysLocInterface(sarnTraits) {}

qroSarnPhysLocInterface* qroSarnPhysLocInterface::getInstance() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    if (!objInstance)
        objInstance = new qroSarnPhysLocInterface();
    return objInstance;
}

bool qroSarnPhysLocInterface::Initialize() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    return loadLibrary();
}

void qroSarnPhysLocInterface::UnInitialize() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    unloadLibrary();
}

std::string qroSarnPhysLocInterface::getPhysLocLibraryName() { return "libloc0302.so"; }

extern "C" qroPhysLocInterface* __qroSarnPhysLocInterface__getInstance() {
    return qroSarnPhysLocInterface::getInstance();
}
