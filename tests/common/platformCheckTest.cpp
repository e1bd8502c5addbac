/*
 * Checks how the fixed installation paths and the card manufacturer are filled, with the
 * manufacturer read from an SMBIOS image that each test may place under a temporary host root.
 * platformCheck and the SMBIOS layer both keep process-wide state, so the fixture resets them
 * around each test. Log messages are caught by a sink, and their number shows how often a read of
 * the table was attempted.
 */
#include "common/platformCheck.h"

#include "common/qroSyslog.h"
#include "common/smbios.h"
#include "qroTempHostRoot.h"
#include "tests/fakes/smbios/qroSmbiosImage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <syslog.h>
#include <vector>

namespace {

struct Message {
    int priority;
    std::string text;
};

// Each test starts with no SMBIOS table loaded and no manufacturer known.
class PlatformCheckTest : public ::testing::Test {
protected:
    // cardManufacturer() returns a reference to the stored value, so clearing it here resets the
    // module itself. The table is unloaded as well, or a test would see the image of the one
    // before it.
    void SetUp() override {
        SmBiosDeinit();
        platformCheck::cardManufacturer().clear();
        qroSyslog::setSink([this](int priority, const std::string& text) { messages.push_back({priority, text}); });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture and adds to its messages, so it has to be
        // removed before the fixture is destroyed.
        qroSyslog::setSink(nullptr);
        SmBiosDeinit();
    }
    void device(const qroSmbiosImage& image) {
        std::vector<uint8_t> bytes = image.image();
        // The image must be written before the first call that starts SMBIOS, since a table that
        // is already loaded is not replaced by a new file.
        root.write(SMBIOS_DEVICE_PATH, std::string(bytes.begin(), bytes.end()));
    }
    static qroSmbiosImage::SystemInfo system(const char* manufacturer) {
        qroSmbiosImage::SystemInfo info;
        info.manufacturer = manufacturer;
        info.family = "1590PID02020001";
        return info;
    }
    // Demands the exact count as well as the form: each message must be at LOG_INFO and match the
    // pattern from start to end. Callers pass the running total, because messages are never
    // cleared within a test.
    bool onlyStartFailures(size_t count) const {
        static const std::regex line("Error starting SMBIOS table, Error : [0-9]+ , Reason : .+");
        if (messages.size() != count) return false;
        for (const Message& m : messages) {
            if (m.priority != LOG_INFO || !std::regex_match(m.text, line)) return false;
        }
        return true;
    }

    qroTempHostRoot root;
    std::vector<Message> messages;
};

TEST_F(PlatformCheckTest, PathsAreFixedTexts) {
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/diruze");
    EXPECT_EQ(platformCheck::getStartupFilePath() + "QROStartStop.txt", "/opt/diruze/vital/trvQROStartStop.txt");
    platformCheck::setDirectoryPath();
    EXPECT_EQ(platformCheck::payloadPath(), "/opt/diruze");
    EXPECT_EQ(platformCheck::qroStartupFile(), "/opt/diruze/vital/trv");
}

TEST_F(PlatformCheckTest, NoDeviceLogsOnEveryRunAndKeepsThePaths) {
    // The paths are process-wide and may be filled from an earlier test; clearing them proves that
    // setDirectoryPath() sets them even when SMBIOS fails.
    platformCheck::payloadPath().clear();
    platformCheck::qroStartupFile().clear();
    platformCheck::setDirectoryPath();
    EXPECT_TRUE(onlyStartFailures(1));
    EXPECT_EQ(platformCheck::payloadPath(), "/opt/diruze");
    EXPECT_EQ(platformCheck::qroStartupFile(), "/opt/diruze/vital/trv");
    // The manufacturer stays empty, so each ask tries SMBIOS again.
    EXPECT_EQ(platformCheck::getCardManufacturer(), "");
    // An empty manufacturer is not remembered as an answer. One failure from setDirectoryPath()
    // and one from each of these two calls make the three expected below.
    EXPECT_EQ(platformCheck::getCardManufacturer(), "");
    EXPECT_TRUE(onlyStartFailures(3));
    // The paths are filled already: asking for them reads nothing.
    platformCheck::getDirectoryPath();
    EXPECT_TRUE(onlyStartFailures(3));
}

struct ImageCase {
    const char* name;
    std::vector<const char*> manufacturers;  // one type-1 record each
    bool withSlot;
    std::string expected;
    std::vector<std::string> warnings;
};

// Makes a failure report show the case name instead of the bytes of the record.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

// Without a type 1 record the table itself starts normally, so the message is a warning about the
// record and not a start failure.
const ImageCase kImages[] = {
    {"OneSystemRecord", {"TRV"}, true, "TRV", {}},
    {"FirstOfSeveral", {"TRV", "Other Maker"}, false, "TRV", {}},
    {"NoSystemRecord", {}, true, "", {"Unable to fetch smbios type 1 record"}},
};

class PlatformCheckImageTest : public PlatformCheckTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(PlatformCheckImageTest, ManufacturerFromTheFirstSystemRecord) {
    const ImageCase& c = GetParam();
    qroSmbiosImage image;
    for (const char* m : c.manufacturers) image.systemInfo(system(m));
    if (c.withSlot) image.slot("PCIe Slot 1", "0000:3b:00.0");
    device(image);

    platformCheck::setDirectoryPath();
    EXPECT_EQ(platformCheck::cardManufacturer(), c.expected);
    std::vector<std::string> warnings;
    for (const Message& m : messages) {
        EXPECT_EQ(m.priority, LOG_WARNING) << m.text;
        warnings.push_back(m.text);
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/diruze");
}

INSTANTIATE_TEST_SUITE_P(Images, PlatformCheckImageTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// The first read fills the manufacturer. Unloading the table then forces setDirectoryPath() to
// read the empty file, which fails and logs once but must not wipe the known value. The getter
// afterwards answers from memory, so the count stays at 1.
TEST_F(PlatformCheckTest, ManufacturerSurvivesALaterFailure) {
    device(qroSmbiosImage().systemInfo(system("TRV")));
    EXPECT_EQ(platformCheck::getCardManufacturer(), "TRV");
    EXPECT_TRUE(messages.empty());

    SmBiosDeinit();
    root.write(SMBIOS_DEVICE_PATH, "");  // unreadable table
    platformCheck::setDirectoryPath();
    EXPECT_EQ(platformCheck::getCardManufacturer(), "TRV");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].priority, LOG_INFO);
}

} // namespace
