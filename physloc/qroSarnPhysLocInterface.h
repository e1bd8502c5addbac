#pragma once
// Location interface of the Sarn platform family (platform ids "1590PID03020101", "1590PID03020102"): GeoIDs r<rack>i<U>s<slot>, no CPU socket.
// Locations come from the plug-in "libloc0302.so", opened by its bare name
// through the loader's search path. One instance per process, never freed.

#include "physloc/qroPlatformPhysLocInterface.h"

#include <mutex>

class qroSarnPhysLocInterface : public qroPlatformPhysLocInterface {
public:
    // Creates the instance on first use; loads nothing.
    static qroSarnPhysLocInterface* getInstance();

    // Loads the plug-in and binds its entry points once.
    bool Initialize() override;
    void UnInitialize() override;
    std::string getPhysLocLibraryName() override;

    static qroSarnPhysLocInterface* objInstance;
    // Guards creation, Initialize and UnInitialize.
    static std::mutex interfaceLock;

private:
    qroSarnPhysLocInterface();
};

extern "C" qroPhysLocInterface* __qroSarnPhysLocInterface__getInstance();
