#pragma once
// Location interface used when no platform location library serves the
// host: no location is known ("FFFFFFFFFFFFFFFF"), no slot ("0"), and no
// placement or chassis can be told. Holds no state; never destroyed.

#include "physloc/qroPhysLocInterface.h"

#include <mutex>

class qroMockPhysLocInterface : public qroPhysLocInterface {
public:
    static qroMockPhysLocInterface* getInstance();

    bool Initialize() override;
    void UnInitialize() override;
    std::string getPCIeSlotForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForNetworkAdapter(std::string pciAddress) override;
    std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) override;
    std::string getPhysLocForExternalDrive(std::string pciAddress) override;
    std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) override;
    int checkPCIDevicesLocatedInSameChassis(std::string pciAddress1, std::string pciAddress2) override;
    int checkIfPCICardIsOnBoard(std::string pciAddress) override;
    int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassis) override;
    std::string getPhysLocLibraryName() override;
    virtual std::string getPhysLocForDIMMSlot(std::string slot);

    // Guards creation of the instance, which lives in getSetObjInstance.
    static std::mutex& getInterfaceLock();
    static qroMockPhysLocInterface*& getSetObjInstance();

private:
    qroMockPhysLocInterface() = default;
};

extern "C" qroPhysLocInterface* __qroMockPhysLocInterface__getInstance();
