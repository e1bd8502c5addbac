// The NVMe device property holder and the drive-model table look-ups.

#include <gtest/gtest.h>

#include <string>

#include "common/qroUtils.h"
#include "nvme/NVMeDeviceV1.h"
#include "nvme/qroIOMatrixInterface.h"
#include "nvme/qroNvmeDriveTable.h"
#include "qroNvmeTestSupport.h"

namespace {

// Checks the empty NVMeDeviceV1 holder and the look-ups that fill it from nvmeDevListMap, a table
// keyed by model number. The model number picks the row, and the platform family picks which part
// number column of that row is used. That family is not passed to the look-up but lives in
// qroUtils::platformFamily, which the whole process shares. The fixture therefore saves it before
// each test and puts it back afterwards, while the tests overwrite it freely in between.
class NvmeDriveModel : public testing::Test {
protected:
    void SetUp() override {
        qroUtils::getPlatformFamily();  // read once; the tests set it afterwards
        saved = qroUtils::platformFamily;
    }
    void TearDown() override { qroUtils::platformFamily = saved; }

    // The extended properties a look-up gives a device of this model.
    NVMeDeviceV1 supplemented(const std::string& model, const std::string& platform) {
        // The look-up below takes only the device, so the platform has to be in place before the
        // call. It stays set until the next assignment or TearDown.
        qroUtils::platformFamily = platform;
        NVMeDeviceV1 device;
        device.setBasicProperties(model, "SN", "FW", "0000:af:00.0", "Maker", 5);
        qroIOMatrixInterface::getInstance()->supplementAdditionalNvmeProperties(device);
        return device;
    }

    // As a member it exists before SetUp runs and outlives the log capture that a test body builds
    // on it.
    qroTempHostRoot root;
    std::string saved;
};

TEST_F(NvmeDriveModel, UntouchedDeviceIsEmpty) {
    NVMeDeviceV1 device;
    // Reading through the interface reference checks what callers see that know only INvmeDevice.
    INvmeDevice& base = device;
    EXPECT_EQ(base.getDeviceClass(), "");
    for (const std::string& text :
         {base.getModelNumber(), base.getSerialNumber(), base.getFirmwareVersion(),
          base.getPCIAddress(), base.getManufacturer(), base.getModelName(), base.getPartNumber(),
          base.getProtocolName(), base.getMediaType(), base.getPciDescription(),
          base.getPhysicalLocation()})
        EXPECT_EQ(text, "");
    EXPECT_EQ(base.getCapacityBytesDetected(), 0);
    EXPECT_EQ(base.getCapacityBytes(), 0);
    EXPECT_EQ(base.getSlot(), 0);
}

TEST_F(NvmeDriveModel, PartNumberByPlatformFamily) {
    // The expected values come from the row itself, so the test checks which column is chosen, not
    // the part number text. at() throws, and so fails the test, if the model leaves the table.
    const NVME_DEV_LIST& row = nvmeDevListMap.at("MZWLJ3T8HBLS-00007");
    struct Case {
        const char* platform;
        std::string part;
    };
    // The 0202 platform takes one column and both 0302 platforms share the other. An unlisted or
    // empty family gives no part number, yet model name and capacity are still filled, as they do
    // not depend on the platform.
    const Case cases[] = {{"1590PID02020001", row.partNumber0202},
                          {"1590PID03020101", row.partNumber0302},
                          {"1590PID03020102", row.partNumber0302},
                          {"1590PID09990001", ""},
                          {"", ""}};
    for (const Case& c : cases) {
        NVMeDeviceV1 device = supplemented("MZWLJ3T8HBLS-00007", c.platform);
        EXPECT_EQ(device.getPartNumber(), c.part) << c.platform;
        EXPECT_EQ(device.getModelName(), row.modelName) << c.platform;
        EXPECT_EQ(device.getCapacityBytes(), row.capacityBytes) << c.platform;
        EXPECT_EQ(device.getProtocolName(), "NVMe");
        EXPECT_EQ(device.getMediaType(), "SSD");
    }
    // With equal columns the cases above could not tell a right choice from a wrong one.
    EXPECT_NE(std::string(row.partNumber0202), row.partNumber0302);
}

TEST_F(NvmeDriveModel, OnlyTheWholeModelNumberMatches) {
    qroLogCapture log(root);
    // The near misses differ from a real key by letter case, one character less, one more, or a
    // leading space. Protocol and media type are set even so, because they need no row.
    for (const char* model : {"mzwlj3t8hbls-00007", "MZWLJ3T8HBLS-0000", "MZWLJ3T8HBLS-00007X",
                              " MZWLJ3T8HBLS-00007", "SSDPE2KX040T8", ""}) {
        NVMeDeviceV1 device = supplemented(model, "1590PID02020001");
        EXPECT_EQ(device.getModelName(), "") << model;
        EXPECT_EQ(device.getPartNumber(), "") << model;
        EXPECT_EQ(device.getCapacityBytes(), 0) << model;
        EXPECT_EQ(device.getProtocolName(), "NVMe") << model;
        EXPECT_EQ(device.getMediaType(), "SSD") << model;
    }
    // Model name, part number and capacity each log their own failure. The count is exactly one
    // because this model is looked up once in the loop.
    EXPECT_EQ(log.find("IOMATRIX_INTF", "Unable to fetch Model Name for Model : SSDPE2KX040T8").size(), 1u);
    EXPECT_EQ(log.find("IOMATRIX_INTF", "Unable to fetch Part Number for Model : SSDPE2KX040T8").size(), 1u);
    EXPECT_EQ(log.find("IOMATRIX_INTF", "Unable to fetch capacity bytes for Model : SSDPE2KX040T8").size(),
              1u);
}

TEST_F(NvmeDriveModel, LookUpsLeaveOutValuesAloneWithoutARow) {
    // Starting values other than the defaults tell an untouched output from one that was cleared.
    std::string text = "keep";
    int64_t bytes = 9;
    qroIOMatrixInterface* matrix = qroIOMatrixInterface::getInstance();
    matrix->getNvmeModelName("nope", text);
    matrix->getNvmePartNumber("nope", text);
    matrix->getNvmeCapacityBytes("nope", bytes);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(bytes, 9);
    qroUtils::platformFamily = "1590PID09990001";
    matrix->getNvmePartNumber("MZWLJ3T8HBLS-00007", text);
    EXPECT_EQ(text, "keep") << "a platform without a column leaves the part number";
}

TEST_F(NvmeDriveModel, TableShape) {
    // Adding or removing a row fails here on purpose to check: the 14, and the 3 pairs below if
    // records are shared, must change with the table.
    EXPECT_EQ(nvmeDevListMap.size(), 14u);
    // Three pairs of model numbers share one record.
    auto same = [](const NVME_DEV_LIST& a, const NVME_DEV_LIST& b) {
        // Turning one side into std::string makes == compare characters, even where the fields are
        // plain char pointers.
        return std::string(a.modelName) == b.modelName && a.capacityBytes == b.capacityBytes &&
               std::string(a.partNumber0202) == b.partNumber0202 &&
               std::string(a.partNumber0302) == b.partNumber0302;
    };
    int pairs = 0;
    // Starting b after a visits each pair once and never compares a row with itself, which makes
    // 91 comparisons for 14 rows.
    for (auto a = nvmeDevListMap.begin(); a != nvmeDevListMap.end(); ++a)
        for (auto b = std::next(a); b != nvmeDevListMap.end(); ++b)
            pairs += same(a->second, b->second) ? 1 : 0;
    EXPECT_EQ(pairs, 3);
    EXPECT_EQ(supplemented("MZWLJ1T9HBJR-00007", "1590PID03020101").getPartNumber(),
              supplemented("MZWLJ1T9HBJR-00AU3", "1590PID03020101").getPartNumber());
    // The boot controller reports its name as the model number.
    EXPECT_NE(supplemented("BOOT-NVME-RAID1", "1590PID02020001").getModelName(), "");
}

} // namespace
