#pragma once
// Location interface of the Brio platform family (platform id "1590PID02020001"): GeoIDs r<rack>u<U>p<socket>i<slot>.
// Locations come from the plug-in "libloc0202.so", opened by its bare name
// through the loader's search path. One instance per process, never freed.

#include "physloc/qroPlatformPhysLocInterface.h"

#include <mutex>

class qroBrioPhysLocInterface : public qroPlatformPhysLocInterface {
public:
    // Creates the instance on first use; loads nothing.
    static qroBrioPhysLocInterface* getInstance();

    // Loads the plug-in and binds its entry points once.
    bool Initialize() override;
    void UnInitialize() override;
    std::string getPhysLocLibraryName() override;

    static qroBrioPhysLocInterface* objInstance;
    // Guards creation, Initialize and UnInitialize.
    static std::mutex interfaceLock;

private:
    qroBrioPhysLocInterface();
};

extern "C" qroPhysLocInterface* __qroBrioPhysLocInterface__getInstance();
