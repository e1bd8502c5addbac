#pragma once
// Location interface over a location plug-in: the GeoID of a PCI address
// (from the foundation's GeoID map) becomes a request record that the
// platform family's plug-in encodes. The chassis questions are answered from
// the GeoID alone. The platform families differ only in the traits below.
//
// Queries take no lock: they read the GeoID map (complete before the first
// resource manager runs) and the entry points (bound before the factory hands
// the interface out). Loading and unloading run under the subclass's lock.

#include "physloc/qroPhysLocInterface.h"
#include "plugins/physloc/physloc.h"

#include <cstddef>
#include <string>
#include <vector>

struct qroPhysLocPlatformTraits {
    const char* moduleTag;
    // 4: rack, U position, CPU socket, I/O slot; 3: rack, U position, slot.
    size_t geoIDParts;
    // Written between rack and U position in the chassis text.
    const char* chassisUPrefix;
    physloc_type_t ioSlotType;
    physloc_type_t chassisLanType;
    physloc_type_t driveBayType;
    physloc_type_t externalDriveType;
    physloc_type_t backplaneType;
    int firstBay;
    int lastBay;
    // Drive bay instance: the controller's I/O slot, or else no text at all.
    bool bayInstanceIsIOSlot;
    // Backplane instance: the box (1 or 2); otherwise the box is not read.
    bool backplaneByBox;
};

using qroPhysLocInitDataFn = physloc_rtn_t (*)(physloc_data_t*, uint8_t);
using qroPhysLocEncodeFn = physloc_rtn_t (*)(const physloc_data_t*, physloc_t*);

class qroPlatformPhysLocInterface : public qroPhysLocInterface {
public:
    std::string getPCIeSlotForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForNetworkAdapter(std::string pciAddress) override;
    std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) override;
    std::string getPhysLocForExternalDrive(std::string pciAddress) override;
    std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) override;
    int checkPCIDevicesLocatedInSameChassis(std::string pciAddress1, std::string pciAddress2) override;
    int checkIfPCICardIsOnBoard(std::string pciAddress) override;
    int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassis) override;

    // The location text of one unit; status (may be null) gets the plug-in's
    // code, or 1 when the GeoID cannot be encoded. instance "NA": none.
    virtual std::string physlocEncode(std::string pciAddress, std::vector<std::string> geoIDParts,
                                      physloc_type_t type, physloc_rtn_t* status, std::string instance);

protected:
    explicit qroPlatformPhysLocInterface(const qroPhysLocPlatformTraits& traits) : traits(traits) {}

    // Steps of Initialize and UnInitialize; the caller holds its lock.
    bool loadLibrary();
    void unloadLibrary();

    qroPhysLocInitDataFn physlocInitData = nullptr;
    qroPhysLocEncodeFn physlocEncodeEntry = nullptr;

private:
    // GeoID parts of a valid address. The map's keys are lower case: an
    // address in upper case has none.
    std::vector<std::string> geoIDParts(const std::string& pciAddress) const;
    // The same, false (and a log line naming the unit) when the split is not
    // the family's.
    bool splitGeoID(const std::string& pciAddress, const char* unit, std::vector<std::string>& parts) const;
    const std::string& slotPart(const std::vector<std::string>& parts) const { return parts[traits.geoIDParts - 1]; }

    const qroPhysLocPlatformTraits& traits;
};
