/*
 * Fills in a drive's catalogue details from its model number. supplementAdditionalNvmeProperties
 * takes that number from the device, runs the getters one after another on local values and hands
 * the results back in a single setExtendedProperties call. The object holds no state of its own;
 * the look-ups read the constant drive table.
 */
#include "nvme/qroIOMatrixInterface.h"

#include <cstring>

#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "nvme/qroNvmeDriveTable.h"

namespace {

const char* const MODULE = "IOMATRIX_INTF";

// The match is exact, so "SSDPE2KE016T8" and "SSDPE2KE016T8O" need a row each. The pointer refers
// into the constant map and is null for an unknown model.
const NVME_DEV_LIST* rowOf(const std::string& modelNumber) {
    auto found = nvmeDevListMap.find(modelNumber);
    return found == nvmeDevListMap.end() ? nullptr : &found->second;
}

// Stops at the array's end, so a text that fills all N characters without a terminator is not read
// past.
template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

} // namespace

qroIOMatrixInterface* qroIOMatrixInterface::getInstance() {
    static qroIOMatrixInterface instance;
    return &instance;
}

void qroIOMatrixInterface::getNvmeProtocolName(std::string& protocol) { protocol = "NVMe"; }

void qroIOMatrixInterface::getNvmeMediaType(std::string& mediaType) { mediaType = "SSD"; }

void qroIOMatrixInterface::getNvmeModelName(std::string modelNumber, std::string& modelName) {
    const NVME_DEV_LIST* row = rowOf(modelNumber);
    if (row == nullptr) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Unable to fetch Model Name for Model : %s", modelNumber.c_str());
        return;
    }
    modelName = field(row->modelName);
}

void qroIOMatrixInterface::getNvmePartNumber(std::string modelNumber, std::string& partNumber) {
    const NVME_DEV_LIST* row = rowOf(modelNumber);
    if (row == nullptr) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Unable to fetch Part Number for Model : %s", modelNumber.c_str());
        return;
    }
    const std::string platform = qroUtils::getPlatformFamily();
    if (platform == "1590PID02020001")
        partNumber = field(row->partNumber0202);
    else if (platform == "1590PID03020102" || platform == "1590PID03020101")
        partNumber = field(row->partNumber0302);
}

void qroIOMatrixInterface::getNvmeCapacityBytes(std::string modelNumber, int64_t& capacityBytes) {
    const NVME_DEV_LIST* row = rowOf(modelNumber);
    if (row == nullptr) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Unable to fetch capacity bytes for Model : %s", modelNumber.c_str());
        return;
    }
    capacityBytes = row->capacityBytes;
}

void qroIOMatrixInterface::supplementAdditionalNvmeProperties(INvmeDevice& device) {
    // A model without a row leaves these starting values in place: the device then gets empty
    // names and capacity 0, but still "NVMe" and "SSD".
    std::string modelName;
    std::string partNumber;
    int64_t capacityBytes = 0;
    std::string protocol;
    std::string mediaType;
    const std::string modelNumber = device.getModelNumber();
    getNvmeModelName(modelNumber, modelName);
    getNvmePartNumber(modelNumber, partNumber);
    getNvmeCapacityBytes(modelNumber, capacityBytes);
    getNvmeProtocolName(protocol);
    getNvmeMediaType(mediaType);
    device.setExtendedProperties(modelName, partNumber, capacityBytes, protocol, mediaType);
}
