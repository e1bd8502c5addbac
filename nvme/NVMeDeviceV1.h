/*
 * Stores what three setters deliver and hands it back through getters, one field each. A getter
 * called before its setter returns an empty string or zero, so callers cannot tell a value that
 * was never set from one set to empty. Nothing here locks, so threads that share an object must
 * coordinate outside it.
 */
#pragma once
// The NVMe drive property holder: set by the data source and the drive-model
// look-up, read by discovery. No logic of its own.

#include "nvme/INvmeDevice.h"

class NVMeDeviceV1 : public INvmeDevice {
public:
    std::string getDeviceClass() override { return std::string(); }
    void setPCIeProperties(std::string pciDescription, int slot,
                           std::string physicalLocation) override;
    void setBasicProperties(std::string modelNumber, std::string serialNumber,
                            std::string firmwareVersion, std::string pciAddress,
                            std::string manufacturer, int64_t capacityBytesDetected) override;
    void setExtendedProperties(std::string modelName, std::string partNumber,
                               int64_t capacityBytes, std::string protocolName,
                               std::string mediaType) override;
    // The string getters return copies, so a result stays valid after a later setter call or the
    // end of the object.
    std::string getModelNumber() override { return modelNumber; }
    std::string getSerialNumber() override { return serialNumber; }
    std::string getFirmwareVersion() override { return firmwareVersion; }
    std::string getPCIAddress() override { return pciAddress; }
    std::string getManufacturer() override { return manufacturer; }
    int64_t getCapacityBytesDetected() override { return capacityBytesDetected; }
    std::string getModelName() override { return modelName; }
    std::string getPartNumber() override { return partNumber; }
    int64_t getCapacityBytes() override { return capacityBytes; }
    std::string getProtocolName() override { return protocolName; }
    std::string getMediaType() override { return mediaType; }
    std::string getPciDescription() override { return pciDescription; }
    int getSlot() override { return slot; }
    std::string getPhysicalLocation() override { return physicalLocation; }

private:
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareVersion;
    std::string pciAddress;
    std::string manufacturer;
    // The numeric fields need their initializers, because without them a new object could hold
    // indeterminate values; the strings start empty by themselves.
    int64_t capacityBytesDetected = 0;
    std::string modelName;
    std::string partNumber;
    int64_t capacityBytes = 0;
    std::string protocolName;
    std::string mediaType;
    std::string pciDescription;
    // Zero is also the value before setPCIeProperties has run, so it does not prove that a slot
    // was reported.
    int slot = 0;
    std::string physicalLocation;
};
