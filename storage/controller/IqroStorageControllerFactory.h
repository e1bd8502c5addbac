#pragma once
// A finder of storage controllers of the kinds it handles. Factories live
// for the whole process and are never deleted through this interface.

#include <cstdint>
#include <tuple>
#include <vector>

#include "storage/controller/ISubject.h"
#include "storage/controller/IqroStorageController.h"

class IqroStorageControllerFactory {
public:
    // (PCI id, subsystem id): device << 16 | vendor, subsystem device << 16
    // | subsystem vendor; a subsystem id of 0 stands for any subsystem.
    using ControllerModel = std::tuple<uint32_t, uint32_t>;

    virtual bool initialize(ISubject* subject) = 0;
    // Replaces out by the factory's controllers, each with one reference the
    // caller releases; negative on failure.
    virtual int discoverControllers(std::vector<IqroStorageController*>& out) = 0;
    // The listed controllers whose family shares a bit with the mask, each
    // with one reference the caller releases.
    virtual void getControllers(uint8_t familyMask, std::vector<IqroStorageController*>& out) = 0;
    virtual void shutdownFactory() = 0;
    virtual void poll() = 0;
    virtual void deleteControllers(uint8_t familyMask) = 0;
    virtual std::vector<ControllerModel>& getSupportedControllerModels() = 0;

protected:
    IqroStorageControllerFactory() = default;
    ~IqroStorageControllerFactory() = default;
};
