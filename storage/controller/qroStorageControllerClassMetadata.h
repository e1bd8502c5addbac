#pragma once
// One record of the controller-class registry: a controller class that the
// factory's discovery may offer PCI devices to.

#include <cstdint>
#include <string>

class ISubject;
class qroStorageController;

struct _QRO_STORAGE_CONTROLLER_CLASS_METADATA {
    std::string className;  // the registry key
    // (pciId, subsysId, pciLocation, firstDiscoveryPass, out): false when the
    // class does not handle the model; true with a new controller in *out
    // (null when none could be made).
    bool (*claimDevice)(uint32_t pciId, uint32_t subsysId, std::string& pciLocation,
                        bool firstDiscoveryPass, qroStorageController** out);
    // Refreshes what the class caches from its vendor interface before a scan.
    void (*refreshVendorInterfaceCache)(ISubject* subject);
};
