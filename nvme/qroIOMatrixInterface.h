#pragma once
// Look-up of what the host does not report about an NVMe drive (model name,
// part number, nominal capacity, protocol and media type) in the drive-model
// table, by the drive's own model number.

#include <cstdint>
#include <string>

#include "nvme/INvmeDevice.h"

class qroIOMatrixInterface {
public:
    static qroIOMatrixInterface* getInstance();

    void getNvmeProtocolName(std::string& protocol);
    void getNvmeMediaType(std::string& mediaType);
    // Each leaves its out value unchanged when the model has no row.
    void getNvmeModelName(std::string modelNumber, std::string& modelName);
    // The column of the platform family; unchanged on any other platform.
    void getNvmePartNumber(std::string modelNumber, std::string& partNumber);
    void getNvmeCapacityBytes(std::string modelNumber, int64_t& capacityBytes);
    void supplementAdditionalNvmeProperties(INvmeDevice& device);
};
