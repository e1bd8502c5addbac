/*
 * Implements three setters, each of which overwrites its own group of fields and leaves the other
 * groups alone, so they can run in any order and a repeated call replaces the whole group.
 */
#include "nvme/NVMeDeviceV1.h"

#include <utility>

// Strings arrive by value and are moved into the fields, which saves a second copy.
void NVMeDeviceV1::setPCIeProperties(std::string description, int slotNumber,
                                     std::string location) {
    pciDescription = std::move(description);
    slot = slotNumber;
    physicalLocation = std::move(location);
}

// Parameter names differ from the field names, so a plain assignment reaches the field.
void NVMeDeviceV1::setBasicProperties(std::string model, std::string serial, std::string firmware,
                                      std::string address, std::string maker,
                                      int64_t detectedBytes) {
    modelNumber = std::move(model);
    serialNumber = std::move(serial);
    firmwareVersion = std::move(firmware);
    pciAddress = std::move(address);
    manufacturer = std::move(maker);
    capacityBytesDetected = detectedBytes;
}

void NVMeDeviceV1::setExtendedProperties(std::string name, std::string part, int64_t bytes,
                                         std::string protocol, std::string media) {
    modelName = std::move(name);
    partNumber = std::move(part);
    capacityBytes = bytes;
    protocolName = std::move(protocol);
    mediaType = std::move(media);
}
