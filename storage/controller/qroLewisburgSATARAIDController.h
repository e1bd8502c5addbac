#pragma once
// The SATA controller of the Intel Lewisburg chipset in RAID mode: the
// generic sysfs controller with its firmware from mdadm's platform report,
// "SATA" as its protocol, ports ordered by SCSI host number and trimmed to
// the platform's count, drive slots from ATA port numbers, its own event
// texts and its own drive-list synchronisation.

#include <cstddef>
#include <string>

#include "storage/controller/qroStorageController.h"

class ISubject;

class qroLewisburgSATARAIDController : public qroStorageController {
public:
    // Claims the catalogue's Intel chipset SATA RAID models (family 1).
    static bool claimDevice(uint32_t pciId, uint32_t subsysId, std::string& pciLocation, bool firstDiscoveryPass,
                            qroStorageController** out);
    // Nothing is cached from a vendor interface.
    static void refreshVendorInterfaceCache(ISubject* subject);

    int discoverInventory(qroStorageControllerInfo& info) override;
    // mdadm's platform version for this PCI location; malloc'ed, or null.
    char* discoverFirmwareVersion() override;
    // Slot from the ATA port number; -1 (Slot "-1") when unknown.
    int discoverPhysicalDiskSlotNumber(qroDiskInfo& drive) override;
    // Orders and trims the ports once per discovery, then the generic folding.
    void computeControllerStatus() override;
    std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) override;
    // Pairs drives by location, slot or SCSI link; drives that went away
    // are reported and dropped.
    void synchronizePhysicalDrivesInventory() override;

    // By platform: 8 on Brio, 4 on Sarn, 0 elsewhere.
    size_t getMaxSupportedControllerPorts();
    int getDiskSlotNumberFromATADeviceNumber(qroDiskInfo& drive);

private:
    bool portListSorted = false;
};
