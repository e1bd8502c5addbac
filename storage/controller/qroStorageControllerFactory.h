#pragma once
// The base controller factory: the controller list with its lock, the
// shutdown observer, initialisation, the list operations and shutdown.
// Family factories derive from it and replace discovery and polling.

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "storage/controller/IqroStorageControllerFactory.h"
#include "storage/controller/qroSubjectShutdownObserver.h"

class qroStorageControllerFactory : public IqroStorageControllerFactory {
public:
    // The observer takes the module name ("STOR_FACT" when empty).
    explicit qroStorageControllerFactory(std::string moduleName);
    // Releases no controller: shutdownFactory gives them up.
    ~qroStorageControllerFactory();
    qroStorageControllerFactory(const qroStorageControllerFactory&) = delete;
    qroStorageControllerFactory& operator=(const qroStorageControllerFactory&) = delete;

    static qroStorageControllerFactory* getInstance();

    // Attaches the observer to subject once; false when the attach fails.
    bool initialize(ISubject* subject) override;
    // Scans /sys/class/scsi_host: groups hosts into controllers by PCI
    // identity and location, lets the registered classes (then the generic
    // controller) claim new ones and retires those whose ports all went;
    // out gets the listed controllers, one reference each. Always 0.
    int discoverControllers(std::vector<IqroStorageController*>& out) override;
    void getControllers(uint8_t familyMask, std::vector<IqroStorageController*>& out) override;
    // Empties the list; each controller not yet removed gets disableEvents
    // and its removal processing, which gives up its list reference.
    void shutdownFactory() override;
    // Asks for a cache build when the times of /sys/class/scsi_host or
    // /sys/class/scsi_device change.
    void poll() override;
    // Takes the controllers of the families out of the list and gives up
    // their list references.
    void deleteControllers(uint8_t familyMask) override;
    // None: claims no model.
    std::vector<ControllerModel>& getSupportedControllerModels() override;

    // First listed controller (removed ones included) that matches; the
    // caller holds controllerListLock.
    IqroStorageController* FindExistingController(uint32_t pciId, uint32_t subsysId, char* pciLocation,
                                                  char* hostPath);

    const qroSubjectShutdownObserver& getShutdownObserver() const { return shutdownObserver; }

protected:
    // Takes the controller at position out of controllerList (lock held) and
    // gives up its list reference through its removal processing: the one
    // way a discovery retires a listed controller. Returns the next position.
    std::vector<IqroStorageController*>::iterator retireController(
        std::vector<IqroStorageController*>::iterator position);

    std::vector<IqroStorageController*> controllerList;  // one list reference each
    std::recursive_mutex controllerListLock;
    struct stat scsiHostStat {};
    struct stat scsiDeviceStat {};
    qroSubjectShutdownObserver shutdownObserver;
    std::atomic<bool> isInitialized{false};
};
