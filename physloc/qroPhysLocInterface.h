#pragma once
// Where a unit sits: physical locations as 16 upper-case hex digits
// ("FFFFFFFFFFFFFFFF" when unknown) and placement questions about PCI
// devices ("%04x:%02x:%02x.%x"). One object per process, handed out by
// qroPhysLocFactory and shared by every thread; callers never free it.

#include <string>

class qroPhysLocInterface {
public:
    // True once the platform's location library is bound (the factory only).
    virtual bool Initialize() = 0;
    virtual void UnInitialize() = 0;
    // The GeoID's I/O slot part ("00" on the system board); "0" when unknown.
    virtual std::string getPCIeSlotForIOSlot(std::string pciAddress) = 0;
    virtual std::string getPhysLocForIOSlot(std::string pciAddress) = 0;
    virtual std::string getPhysLocForNetworkAdapter(std::string pciAddress) = 0;
    virtual std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) = 0;
    virtual std::string getPhysLocForExternalDrive(std::string pciAddress) = 0;
    virtual std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) = 0;
    // 2 same chassis, 1 different, -1 invalid address, -2 unusable GeoID.
    virtual int checkPCIDevicesLocatedInSameChassis(std::string pciAddress1, std::string pciAddress2) = 0;
    // 2 on the system board, 3 add-in card, -4 cannot tell.
    virtual int checkIfPCICardIsOnBoard(std::string pciAddress) = 0;
    // 0 with chassis set; non-zero (chassis untouched) when it cannot be told.
    virtual int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassis) = 0;
    virtual ~qroPhysLocInterface() = default;
    // File name handed to dlopen.
    virtual std::string getPhysLocLibraryName() = 0;

protected:
    bool loaded = false;        // library open and both entry points bound
    void* libHandle = nullptr;  // what dlopen returned
};
