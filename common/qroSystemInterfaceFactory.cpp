#include "common/qroSystemInterfaceFactory.h"

#include "common/qroVmwareOSInterface.h"

// Set while the library loads, so the interface exists before any thread.
qroOSInterface* qroSystemInterfaceFactory::systemInterface = qroVmwareOSInterface::getInstance();

qroOSInterface* qroSystemInterfaceFactory::getSystemInterface() {
    // A static initialiser of another unit may ask before ours has run.
    if (!systemInterface)
        systemInterface = qroVmwareOSInterface::getInstance();
    return systemInterface;
}
