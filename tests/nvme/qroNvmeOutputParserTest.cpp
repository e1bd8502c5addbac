// Reading the NVMe commands' output: names allowed into command lines, the
// lines and words that count, the adapter's own PCI block and the SMART rules.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nvme/qroNvmeOutputParser.h"

namespace {

using P = qroNvmeOutputParser;
using Lines = std::vector<std::string>;
using Output = P::Lines;  // output lines, as views

// Feeds literal command output to the static functions of qroNvmeOutputParser and fixes which
// lines and words they accept. Name checks come first, because accepted names go into further
// command lines. The list functions then sort lines into names, refused or incomplete ones, and
// repeats, adding to vectors that the caller owns. Capacity, PCI block and number tests cover
// picking one device's data out of output that also mentions others. The last part turns seven
// SMART words into flags, counters, state and health.
TEST(NvmeNames, OnlySafeAdapterAndNamespaceNamesPass) {
    for (const char* good : {"vmhba0", "vmhba4", "vmhba1234"})
        EXPECT_TRUE(P::isSafeAdapterName(good)) << good;
    // The whole string has to be vmhba followed by digits. Even a trailing line end fails, so it
    // must be stripped before the check.
    for (const char* bad : {"", "vmhba", "vmhba4 ", " vmhba4", "vmhba4;reboot", "vmhba4$(id)",
                            "vmhbaX", "xvmhba4", "vmhba4\n", "VMHBA4", "vmhba-1"})
        EXPECT_FALSE(P::isSafeAdapterName(bad)) << bad;
    for (const char* good : {"t10.NVMe____SAMSUNG_MZWLJ3T8HBLS2D00007_1", "eui.0025:38-a1", "a"})
        EXPECT_TRUE(P::isSafeNamespaceName(good)) << good;
    // A leading dash would be read as an option by the command, while a dash inside a name is
    // fine. Spaces, quotes, and characters such as ; | $ * have a meaning to a shell.
    for (const char* bad : {"", "-v", "--include=x", "t10.a b", "t10;id", "t10|cat", "t10'x",
                            "t10$x", "t10/x", "t10*"})
        EXPECT_FALSE(P::isSafeNamespaceName(bad)) << bad;
}

TEST(NvmeAdapterList, TakesVmhbaLinesInOrderWithoutLineEndsAndRefusesUnsafeOnes) {
    // The entry already present shows that names are appended and the vector is not cleared.
    std::vector<std::string> names{"kept"}, refused, repeated;
    // Headings, dashes and "x vmhba9" are skipped silently because their first word does not begin
    // with vmhba. "vmhba3;reboot" does begin so but fails the name check, and is reported as
    // refused.
    P::adapterNames({"HBA Name  Status  Signature\n", "--------\n",
                     "vmhba2    Online  nvmeMgmt-nvme00af0000\n", "\tvmhba3\r\n", "vmhba3;reboot\n",
                     "x vmhba9\n", "\n", "   \n"},
                    names, refused, repeated);
    EXPECT_EQ(names, Lines({"kept", "vmhba2", "vmhba3"})) << "the first word of a line, as awk's $1";
    EXPECT_EQ(refused, Lines({"vmhba3;reboot"}));
    EXPECT_TRUE(repeated.empty());
}

TEST(NvmeAdapterList, AnAdapterListedAgainIsKeptOnce) {
    std::vector<std::string> names, refused, repeated;
    // Line ends are removed before comparing, so the last entry is a repeat too. Each further
    // listing is reported, which gives two entries for vmhba4.
    P::adapterNames({"vmhba4\n", "vmhba5\n", "vmhba4\n", "vmhba4\r\n"}, names, refused, repeated);
    EXPECT_EQ(names, Lines({"vmhba4", "vmhba5"}));
    EXPECT_EQ(repeated, Lines({"vmhba4", "vmhba4"}));
}

TEST(NvmeLogText, BytesThatAreNotPrintableAreEscapedAndLongTextCut) {
    EXPECT_EQ(P::printable("ns.a_1"), "ns.a_1");
    // The backslash is escaped as well, so an escape in the output cannot be confused with the
    // same characters in the input.
    EXPECT_EQ(P::printable(std::string("a\x1b[2Jb\n\xff\\", 9)), "a\\x1B[2Jb\\x0A\\xFF\\x5C");
    // The limit applies to the text before the dots: 300 characters become 200 plus three dots.
    EXPECT_EQ(P::printable(std::string(300, 'x')), std::string(200, 'x') + "...");
}

TEST(NvmeNamespaceList, ThirdWordIsTheNameHeadingsAndDashesSkipped) {
    std::vector<std::string> names, missing, repeated;
    // Two rows have a third word and two do not, which makes the count 4 and the names 2. Rows
    // without a name go to missing as their text without the line end.
    int count = P::namespaceNames({"Namespace ID  Status  Device Name\n", "------  ------\n",
                                   "1   Online   t10.A_1\n", "  2\tOnline\tt10.A_2  extra\n",
                                   "3 Online\n", "\n"},
                                  names, missing, repeated);
    EXPECT_EQ(count, 4) << "the short line and the empty line count as namespace lines";
    EXPECT_EQ(names, Lines({"t10.A_1", "t10.A_2"}));
    EXPECT_EQ(missing, Lines({"3", ""}));
    EXPECT_TRUE(repeated.empty());
}

TEST(NvmeNamespaceList, ANamespaceListedAgainIsKeptOnce) {
    // A name from before the call counts as seen, so the row for t10.A_0 is a repeat although it
    // appears once in this output.
    std::vector<std::string> names{"t10.A_0"}, missing, repeated;
    int count = P::namespaceNames({"1 Online t10.A_1\n", "2 Online t10.A_2\n", "1 Online t10.A_1\n",
                                   "1 Online t10.A_1\r\n", "0 Online t10.A_0\n"},
                                  names, missing, repeated);
    EXPECT_EQ(names, Lines({"t10.A_0", "t10.A_1", "t10.A_2"}));
    EXPECT_EQ(repeated, Lines({"t10.A_1", "t10.A_1", "t10.A_0"}));
    EXPECT_EQ(count, 2) << "a repeated row is no further namespace";
    EXPECT_TRUE(missing.empty());
}

TEST(NvmeCapacity, OnlyTheNamespacesOwnRowCounts) {
    // A text search for t10.A_1 also finds t10.A_10 and xt10.A_1. Only the row whose first word
    // equals the name may be used, or another namespace's size would be reported.
    const Output grep = {"t10.A_10  512  512  99  1 MiB  512n\n", "t10.A_1  512  512  1000  1 MiB\n",
                        "xt10.A_1  512  512  77\n"};
    std::vector<std::string> words = P::capacityRowWords(grep, "t10.A_1");
    ASSERT_EQ(words.size(), 6u);
    int64_t bytes = -1;
    EXPECT_TRUE(P::namespaceBytes(words, bytes));
    // The third word is the block size and the fourth the number of blocks: 512 * 1000 = 512000.
    EXPECT_EQ(bytes, 512000);
    EXPECT_TRUE(P::capacityRowWords(grep, "t10.A").empty());
}

TEST(NvmeCapacity, SizesPastThirtyTwoBitsAndUnusableWords) {
    struct Case {
        Lines words;
        bool usable;
        int64_t bytes;
    };
    // Words that do not read as a number count as 0 and the row stays usable, so a true result can
    // come with 0 bytes. Negative values, a product past 64 bits and fewer than four words make
    // the row unusable. Partly numeric words are read up to the first other character: 12x gives
    // 12 * 512 = 6144.
    const Case cases[] = {
        {{"n", "512", "512", "7501476528"}, true, 3840755982336LL},
        {{"n", "4096", "4096", "732566646"}, true, 3000592982016LL},
        {{"n", "512", "abc", "1000"}, true, 0},         // block size not a number: 0
        {{"n", "512", "512", "12x"}, true, 6144},       // reading stops at the x
        {{"n", "512", "-512", "10"}, false, 0},         // negative
        {{"n", "512", "2147483647", "9223372036854775807"}, false, 0},  // product too big
        {{"n", "512", "99999999999", "1"}, true, 0},    // block size past 32 bits reads as 0
        {{"n", "512", "512"}, false, 0},                 // three words
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that bytes is set to 0 even when the function returns false.
        int64_t bytes = -1;
        EXPECT_EQ(P::namespaceBytes(c.words, bytes), c.usable) << testing::PrintToString(c.words);
        EXPECT_EQ(bytes, c.bytes) << testing::PrintToString(c.words);
    }
}

TEST(NvmePciBlock, TheAdaptersOwnBlockOnlyNeverTheDeviceBefore) {
    // grep -B 20 output whose first lines belong to the device listed before.
    const std::string grep =
        "   Address: 0000:86:00.1\n   VMkernel Name: vmnic3\n   Passthru Capable: true\n\n"
        "0000:af:00.0\n   Address: 0000:af:00.0\n   Segment: 0x0000\n   VMkernel Name: vmhba4\n"
        "0000:b0:00.0\n   Address: 0000:b0:00.0\n   VMkernel Name: vmhba4\n";
    // The block runs from the Address line to the VMkernel Name line and leaves out the bare
    // address heading. The second block naming vmhba4 is ignored. The result holds views into
    // grep, so that string has to outlive it.
    EXPECT_EQ(P::pciBlockOfAdapter(grep, "vmhba4"),
              Output({"   Address: 0000:af:00.0\n", "   Segment: 0x0000\n",
                     "   VMkernel Name: vmhba4\n"}));

    // Without the address line in the excerpt nothing of the block before is taken.
    const std::string cut =
        "   Address: 0000:86:00.1\n--\n   Segment: 0x0000\n   VMkernel Name: vmhba4";
    // The -- line is what grep prints between separate groups of matches. Collecting past it would
    // give this adapter the address 0000:86:00.1 of another device.
    EXPECT_EQ(P::pciBlockOfAdapter(cut, "vmhba4"),
              Output({"   Segment: 0x0000\n", "   VMkernel Name: vmhba4"}))
        << "the last line needs no line end";

    // The name must be the whole value of the VMkernel Name line.
    EXPECT_TRUE(P::pciBlockOfAdapter({"   VMkernel Name: vmhba40\n"}, "vmhba4").empty());
    // The right value under another label does not identify the adapter.
    EXPECT_TRUE(P::pciBlockOfAdapter({"   Dependent Device: vmhba4\n"}, "vmhba4").empty());
    EXPECT_TRUE(P::pciBlockOfAdapter({}, "vmhba4").empty());
}

TEST(NvmeNumbers, StreamExtractionRules) {
    EXPECT_EQ(P::readInt64("12345"), 12345);
    EXPECT_EQ(P::readInt64("  7"), 7);
    EXPECT_EQ(P::readInt64("7%"), 7);
    // Reading is decimal and stops at the x, which leaves the leading 0.
    EXPECT_EQ(P::readInt64("0x1F"), 0);
    EXPECT_EQ(P::readInt64("abc"), 0);
    EXPECT_EQ(P::readInt64(""), 0);
    // A value that does not fit gives 0, not the largest int64 that stream extraction would store.
    EXPECT_EQ(P::readInt64("99999999999999999999"), 0);
    EXPECT_EQ(P::readInt64("8589934592"), 8589934592LL);
}

// The SMART words (ids 0 to 6) and what they make of the record.
struct SmartCase {
    const char* name;
    // The position decides the meaning: spare, temperature, reliability, read-only, backup, then
    // percentage used and power-on hours. An empty word stands for a value that was not found.
    Lines values;
    QRO_RESOURCE_STATE state;
    QRO_RESOURCE_HEALTH health;
};
// GoogleTest finds this by argument type, so it must stay in the namespace of SmartCase. Without
// it a failure would print the raw bytes of the case.
void PrintTo(const SmartCase& c, std::ostream* out) { *out << c.name; }

// Read-only or a failed backup means failed and critical, while temperature, reliability or spare
// alone means degraded and warning. The worse result wins when both kinds are set. "true" counts
// in any letter case and other words count as not set. One flag word that was read is enough for
// running and OK, but with no flag words the result is unknown, even if the counters are there.
const SmartCase SMART_CASES[] = {
    {"AllFalse", {"false", "false", "false", "false", "false", "0", "0"}, QRO_STATE_RUNNING,
     QRO_HEALTH_OK},
    {"ReadOnlyAndTemperature", {"false", "true", "false", "true", "false", "1", "2"},
     QRO_STATE_FAILED, QRO_HEALTH_CRITICAL},
    {"BackupFailed", {"false", "false", "false", "false", "TRUE", "1", "2"}, QRO_STATE_FAILED,
     QRO_HEALTH_CRITICAL},
    {"TemperatureOnly", {"false", "True", "false", "false", "false", "1", "2"},
     QRO_STATE_DEGRADED, QRO_HEALTH_WARNING},
    {"ReliabilityOnly", {"false", "false", "true", "false", "false", "1", "2"},
     QRO_STATE_DEGRADED, QRO_HEALTH_WARNING},
    {"SpareOnly", {"true", "false", "false", "false", "false", "1", "2"}, QRO_STATE_DEGRADED,
     QRO_HEALTH_WARNING},
    {"YesAndOneAreNotTrue", {"yes", "1", "false", "false", "false", "1", "2"}, QRO_STATE_RUNNING,
     QRO_HEALTH_OK},
    {"SomeFlagLinesMissing", {"", "", "", "false", "", "", ""}, QRO_STATE_RUNNING, QRO_HEALTH_OK},
    {"LogNotRead", {"", "", "", "", "", "", ""}, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
    {"OnlyCountersRead", {"", "", "", "", "", "5", "6"}, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
    {"NoWordsAtAll", {}, QRO_STATE_UNKNOWN, QRO_HEALTH_UNKNOWN},
};

class NvmeSmartRules : public testing::TestWithParam<SmartCase> {};

TEST_P(NvmeSmartRules, StateAndHealth) {
    qroNvmeSmartInfo smart;
    P::fillSmartValues(GetParam().values, smart);
    EXPECT_EQ(smart.status.state, GetParam().state);
    EXPECT_EQ(smart.status.health, GetParam().health);
}

INSTANTIATE_TEST_SUITE_P(Table, NvmeSmartRules, testing::ValuesIn(SMART_CASES),
                         [](const testing::TestParamInfo<SmartCase>& info) {
                             // The name becomes part of the test name, so each must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(NvmeSmartValues, FlagsAndCountersEachFromTheirOwnWord) {
    qroNvmeSmartInfo smart;
    P::fillSmartValues({"true", "false", "TRUE", "false", "true", "7", "12345"}, smart);
    EXPECT_TRUE(smart.availableSpareBelowThreshold);
    EXPECT_FALSE(smart.temperatureWarning);
    EXPECT_TRUE(smart.reliabilityDegraded);
    EXPECT_FALSE(smart.readOnlyMode);
    EXPECT_TRUE(smart.volatileMemoryBackupFailed);
    EXPECT_EQ(smart.percentageUsed, 7);
    EXPECT_EQ(smart.powerOnHours, 12345);

    // Reuses the filled record to show that a second reading replaces the first: the 7 from before
    // does not survive the unreadable word.
    P::fillSmartValues({"false", "false", "false", "false", "false", "0x1F", "9"}, smart);
    EXPECT_EQ(smart.percentageUsed, 0) << "a hexadecimal word gives 0";
    EXPECT_EQ(smart.powerOnHours, 9);
}

} // namespace
