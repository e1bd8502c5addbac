/*
 * Declares an interface that is filled in separate steps: values read from the host go in through
 * setBasicProperties, and those of the drive-model table through setExtendedProperties. The two
 * capacities stay apart, so a reader can compare the detected size with the listed one.
 */
#pragma once
// Properties of one NVMe drive: identity, PCI placement and detected
// capacity from the host, and what the drive-model table adds.

#include <cstdint>
#include <string>

#include "nvme/PCIeDevice.h"

class INvmeDevice : public PCIeDevice {
public:
    virtual void setBasicProperties(std::string modelNumber, std::string serialNumber,
                                    std::string firmwareVersion, std::string pciAddress,
                                    std::string manufacturer, int64_t capacityBytesDetected) = 0;
    virtual void setExtendedProperties(std::string modelName, std::string partNumber,
                                       int64_t capacityBytes, std::string protocolName,
                                       std::string mediaType) = 0;
    // The one getter with a default: an implementation that does not override it reports an empty
    // model number, while leaving out one of the others keeps the class abstract.
    virtual std::string getModelNumber() { return std::string(); }
    virtual std::string getSerialNumber() = 0;
    virtual std::string getFirmwareVersion() = 0;
    virtual std::string getPCIAddress() = 0;
    virtual std::string getManufacturer() = 0;
    virtual int64_t getCapacityBytesDetected() = 0;
    virtual std::string getModelName() = 0;
    virtual std::string getPartNumber() = 0;
    virtual int64_t getCapacityBytes() = 0;
    virtual std::string getProtocolName() = 0;
    virtual std::string getMediaType() = 0;
    virtual std::string getPciDescription() = 0;
    virtual int getSlot() = 0;
    virtual std::string getPhysicalLocation() = 0;
};
