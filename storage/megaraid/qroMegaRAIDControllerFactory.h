#pragma once
// The MegaRAID controller factory, registered at load: one controller object
// per controller the storage library lists, kept across passes by serial
// number, retired when the library stops listing it. It initialises the
// library on first use.
//
// Controllers are retired after the factory's lock is released: the last
// retirement undoes the library's event registration, which waits for
// running event callbacks, and those take the factory's lock.

#include <atomic>
#include <vector>

#include "storage/controller/qroStorageControllerFactory.h"
#include "storage/megaraid/qroStoreLibInterface.h"

class qroMegaRAIDController;

class qroMegaRAIDControllerFactory : public qroStorageControllerFactory {
public:
    static qroMegaRAIDControllerFactory* getInstance();

    // 0 with out replaced by the listed controllers (one reference each for
    // the caller); -1 and out untouched when the library cannot be initialised.
    int discoverControllers(std::vector<IqroStorageController*>& out) override;
    void shutdownFactory() override;
    // MegaRAID changes arrive as library events and through discovery.
    void poll() override {}
    std::vector<ControllerModel>& getSupportedControllerModels() override;

    using qroStorageControllerFactory::getControllers;
    // The MegaRAID controllers, one reference each for the caller.
    void getControllers(std::vector<IqroStorageController*>& out);

    // Every listed controller becomes not detected.
    void resetControllerDetection();

    // This factory has initialised the library and built its cache.
    static std::atomic<bool> isLSILibLoaded;

protected:
    qroMegaRAIDControllerFactory();

private:
    void createController(const qroStoreLibInterface::CTRL_INFO& record);
};
