#pragma once
// Where a unit sits: physical locations as 16 upper-case hex digits
// ("FFFFFFFFFFFFFFFF" when unknown) and placement questions about PCI
// devices. One object per process, handed out by qroPhysLocFactory.

#include <string>

class qroPhysLocInterface {
public:
    virtual bool Initialize() = 0;
    virtual void UnInitialize() = 0;
    virtual std::string getPCIeSlotForIOSlot(std::string pciAddress) = 0;
    virtual std::string getPhysLocForIOSlot(std::string pciAddress) = 0;
    virtual std::string getPhysLocForNetworkAdapter(std::string pciAddress) = 0;
    virtual std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) = 0;
    virtual std::string getPhysLocForExternalDrive(std::string pciAddress) = 0;
    virtual std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) = 0;
    virtual int checkPCIDevicesLocatedInSameChassis(std::string pciAddress1, std::string pciAddress2) = 0;
    // 2 on the system board, 3 add-in card, -4 cannot tell.
    virtual int checkIfPCICardIsOnBoard(std::string pciAddress) = 0;
    virtual int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassis) = 0;
    virtual ~qroPhysLocInterface() = default;
    virtual std::string getPhysLocLibraryName() = 0;

protected:
    bool loaded = false;
    void* libHandle = nullptr;
};
