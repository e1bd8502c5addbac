/*
 * Exercises the qroUtils helpers that run commands and make sense of their output. Output is split
 * into pieces, the pieces are joined into one comma-marked text, and values are taken from that
 * text by pattern; other helpers check addresses and adapter names, read ids from a saved device
 * list and list directories. Where canned output, an exit status or the record of issued commands
 * matters, a fake runner replaces the real one simply by being alive, as it is never handed to the
 * code under test. Files live under a temporary host root made anew for each test that needs one.
 */
#include "common/qroUtils.h"

#include "qroFakeCommandRunner.h"
#include "qroTempHostRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path as seen on the host; root.write and root.path place it below the temporary root.
const char* const HW_LIST = "/opt/diruze/tmp/qro_hwlist.txt";

// Builds one device entry: a header line with nothing but the address, indented fields, and an
// empty line that ends the block. Text in extra follows the ids and must bring its own newline.
std::string block(const std::string& address, const std::string& vendor, const std::string& device,
                  const std::string& subVendor, const std::string& subDevice,
                  const std::string& extra = "") {
    return address + "\n   Address: " + address + "\n   Vendor ID: " + vendor +
           "\n   Device ID: " + device + "\n   SubVendor ID: " + subVendor +
           "\n   SubDevice ID: " + subDevice + "\n" + extra + "\n";
}

}  // namespace

TEST(qroUtilsCommands, RunnerSplitsOutputAtNewlinesAndLongLines) {
    qroTempHostRoot root;
    // A piece holds at most 2047 characters, newline included. The line of 3000 characters thus
    // comes back as 2047 and then 953 plus the newline, and a line of exactly 2047 leaves its
    // newline as a piece of its own. Callers cannot take each element for a whole line.
    const struct {
        std::string output;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"one\ntwo\n", {"one\n", "two\n"}},
        {"no newline at end", {"no newline at end"}},
        {std::string(3000, 'x') + "\n", {std::string(2047, 'x'), std::string(953, 'x') + "\n"}},
        {std::string(2047, 'y') + "\n", {std::string(2047, 'y'), "\n"}},
    };
    for (const auto& c : cases) {
        root.write("/out.txt", c.output);
        // No fake runner exists in this test, so cat really runs on the file.
        EXPECT_EQ(c.expected, qroUtils::executeCliCommandAndFetchOutput("cat " + root.path("/out.txt")))
            << c.output.substr(0, 40);
    }
}

TEST(qroUtilsCommands, RunnerGivesNothingWhenTheCommandCannotStart) {
    qroFakeCommandRunner runner;
    runner.failOpen("localcli");
    EXPECT_TRUE(qroUtils::executeCliCommandAndFetchOutput("localcli system version get").empty());
    // The attempt is recorded even though the command did not start.
    EXPECT_EQ(std::vector<std::string>{"localcli system version get"}, runner.commands());
}

TEST(qroUtilsCommands, CsvFormOfOutputLines) {
    // A line is trimmed at both ends, split at its first colon and written as " ,key: value".
    // Later colons belong to the value, as in a:b:c, and a blank before the colon stays, as in
    // "Serial Number : X1". A line without a colon gets " , " in front instead, with a blank after
    // the comma.
    const struct {
        std::vector<std::string> lines;
        std::string csv;
    } cases[] = {
        {{}, ""},
        {{"   Vendor ID: 0x1000\n", "   Device ID: 0x005f\n"}, " ,Vendor ID: 0x1000 ,Device ID: 0x005f"},
        {{"abc"}, " , abc"},
        {{"Serial Number :  X1 "}, " ,Serial Number : X1"},
        {{"Key:"}, " ,Key: "},
        {{"Key: a:b:c\n"}, " ,Key: a:b:c"},
        {{"\n"}, " , \n"},  // one character is never trimmed
        {{""}, " , "},
        {{":"}, " ,: "},
        {{std::string(2047, 'z')}, " , " + std::string(2047, 'z')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.csv, qroUtils::parseEsxiCommandOutputAsCsv(c.lines))
            << (c.lines.empty() ? "<none>" : c.lines[0]);
    }
}

TEST(qroUtilsCommands, ValueExtractor) {
    // The pattern has to cover both key and value; the result is the part of the match behind the
    // colon and blank. The comma in front ties a pattern to the start of a key: without it,
    // "Vendor ID" would also match inside "SubVendor ID".
    const std::string csv = " ,Vendor ID: 0x1000 ,Device ID: 0x005f ,Serial Number: S5VW ,Empty: ";
    const struct {
        const char* pattern;
        const char* value;
    } cases[] = {
        {",Vendor ID: 0x[A-Za-z0-9]{4}", "0x1000"},
        {",Device ID: 0x[A-Za-z0-9]{4}", "0x005f"},
        {",Serial Number: \\S+", "S5VW"},
        {",vendor ID: 0x[A-Za-z0-9]{4}", ""},  // case matters
        {",Model Number: \\S+", ""},            // absent
        {"[", ""},                              // does not compile
        {",Empty: ", ""},                       // ends right after the blank
        {"Vendor", ""},                         // no colon in the match
        {"x*", ""},                             // empty match
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, qroUtils::getValueByRegexFromLocalcli(csv, c.pattern)) << c.pattern;
    }
    EXPECT_EQ("", qroUtils::getValueByRegexFromLocalcli("", ",Vendor ID: \\S+"));
}

TEST(qroUtilsCommands, RegexIntoCallersBuffers) {
    // The pattern is compiled into the caller's regex, which the caller must free after a match
    // and after a failed match alike.
    regex_t regex;
    regmatch_t matches[3];
    ASSERT_TRUE(qroUtils::executeRegexExpAndFetchOutput("r001i02s03", "^r([0-9]{3})i([0-9]{2})", regex,
                                                        matches, 3));
    // Entry 0 is the whole match, so the groups start at 1. In r001i02s03 the first group runs
    // from offset 1 up to but not including 4, and the second starts at 5, behind the i.
    EXPECT_EQ(1, matches[1].rm_so);
    EXPECT_EQ(4, matches[1].rm_eo);
    EXPECT_EQ(5, matches[2].rm_so);
    regfree(&regex);

    // 99 lies outside the text matched next, so the zero found afterwards can only come from the
    // clearing.
    matches[1].rm_so = 99;
    EXPECT_FALSE(qroUtils::executeRegexExpAndFetchOutput("abc", "^z", regex, matches, 3));
    EXPECT_EQ(0, matches[1].rm_so);  // cleared before matching
    regfree(&regex);

    // Nothing was compiled here, so no regfree comes before the variable is used again.
    EXPECT_FALSE(qroUtils::executeRegexExpAndFetchOutput("abc", "(", regex, matches, 3));
    EXPECT_TRUE(qroUtils::executeRegexExpAndFetchOutput("abc", "b", regex, nullptr, 0));
    regfree(&regex);
}

TEST(qroUtilsCommands, PciAddressValidator) {
    // The function number after the dot is a single digit from 0 to 7, so .7 passes and .8 does
    // not. The whole text has to match: anything behind a valid address is refused, even a lone
    // newline.
    const struct {
        const char* address;
        bool valid;
        const char* lowered;
    } cases[] = {
        {"0000:3b:00.0", true, "0000:3b:00.0"},
        {"0000:3B:00.7", true, "0000:3b:00.7"},
        {"abcd:ef:1f.3", true, "abcd:ef:1f.3"},
        {"0000:3b:00.8", false, ""},
        {"0000:3b:00", false, ""},
        {"0000:3b:00.00", false, ""},
        {"0000-3b:00.0", false, ""},
        {"0000:3g:00.0", false, ""},
        {"NotAvailable", false, ""},
        {"", false, ""},
        {"0000:3b:00.0/' /x; touch /tmp/p #", false, ""},
        {"0000:3b:00.0\n", false, ""},
    };
    for (const auto& c : cases) {
        std::string lowered;
        EXPECT_EQ(c.valid, qroUtils::isValidPciAddress(c.address, &lowered)) << c.address;
        if (c.valid) {
            EXPECT_EQ(c.lowered, lowered);
        }
    }
}

TEST(qroUtilsCommands, AdapterNameValidator) {
    // getPCIString puts the name between single quotes in a grep command, where a quote inside the
    // name would end the argument early. Letters, digits, '-', '_' and '.' pass.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"vmhba2", true}, {"vmnic0", true}, {"a-b_c.d", true}, {"", false},
        {"vmhba2'", false}, {"vmhba2; rm -rf /", false}, {"vm hba", false}, {"$(id)", false},
        {"vmhba\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, qroUtils::isValidAdapterName(c.name)) << c.name;
    }
}

// Each test gets its own root, so a saved list written by one is not there for the next.
class qroUtilsPciListTest : public ::testing::Test {
protected:
    qroTempHostRoot root;
};

TEST_F(qroUtilsPciListTest, IdsOfTheBlockWhoseHeaderIsTheAddress) {
    // The first block mentions the address in a field line, and a block with
    // the same address text but another function follows; only the block
    // headed by the address counts, for both lookups alike.
    root.write(HW_LIST,
               block("0000:00:00.0", "0x8086", "0x2020", "0x8086", "0x0000",
                     "   Dependent Device: PCI 0000:3b:00.1\n") +
                   block("0000:3b:00.0", "0x1077", "0x2261", "0x1077", "0x029b") +
                   block("0000:3b:00.1", "0x1077", "0x2262", "0x1590", "0x00aa") +
                   block("0000:3b:00.1", "0xdead", "0xbeef", "0xdead", "0xbeef"));
    // Two blocks are headed 0000:3b:00.1, and the ids of the first are expected, never 0xdead. The
    // upper-case address finds the lower-case header.
    const struct {
        const char* address;
        std::tuple<std::string, std::string> ids;
        std::tuple<std::string, std::string> subIds;
    } cases[] = {
        {"0000:3b:00.1", {"0x1077", "0x2262"}, {"0x1590", "0x00aa"}},
        {"0000:3B:00.1", {"0x1077", "0x2262"}, {"0x1590", "0x00aa"}},
        {"0000:3b:00.0", {"0x1077", "0x2261"}, {"0x1077", "0x029b"}},
        {"0000:00:00.0", {"0x8086", "0x2020"}, {"0x8086", "0x0000"}},
        {"0000:3b:0010", {"", ""}, {"", ""}},  // '.' is no wildcard
        {"0000:5e:00.0", {"", ""}, {"", ""}},  // not listed
        {"NotAvailable", {"", ""}, {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ids, qroUtils::get_vendor_device(c.address)) << c.address;
        EXPECT_EQ(c.subIds, qroUtils::get_subvendor_subdevice(c.address)) << c.address;
        // With true the general lookup gives the sub ids, the same pair as the call above.
        EXPECT_EQ(c.subIds, qroUtils::getHardwarePciIdPair(c.address, true)) << c.address;
    }
}

TEST_F(qroUtilsPciListTest, MissingFieldsAndMissingListGiveEmptyIds) {
    // Device ID and SubVendor ID are absent, and the SubDevice ID is too short. Each half of a
    // pair is settled by itself, so the vendor is still returned next to an empty device.
    root.write(HW_LIST, "0000:3b:00.0\n   Vendor ID: 0x1077\n   SubDevice ID: 0x12\n\n");
    EXPECT_EQ(std::make_tuple(std::string("0x1077"), std::string("")),
              qroUtils::get_vendor_device("0000:3b:00.0"));
    // An id must have four characters after "0x".
    EXPECT_EQ(std::make_tuple(std::string(""), std::string("")),
              qroUtils::get_subvendor_subdevice("0000:3b:00.0"));
    unlink(root.path(HW_LIST).c_str());
    EXPECT_EQ(std::make_tuple(std::string(""), std::string("")),
              qroUtils::get_vendor_device("0000:3b:00.0"));
}

TEST_F(qroUtilsPciListTest, LookUpReadsTheSavedListItselfWithinBounds) {
    // Serves only as a recorder: no recorded command means that the list was read directly as a
    // file.
    qroFakeCommandRunner runner;
    root.write(HW_LIST, "0000:3b:00.1 \t\n   SubVendor ID:\n   SubDevice ID: 0x00aa\n\n");
    // Trailing blanks after the header still match; an empty id is empty.
    EXPECT_EQ(std::make_tuple(std::string(""), std::string("0x00aa")),
              qroUtils::get_subvendor_subdevice("0000:3B:00.1"));
    // The empty value must not be filled from the following line, where 0x00aa stands.
    EXPECT_EQ("", qroUtils::getHardwarePciField("0000:3b:00.1", "SubVendor ID"));
    EXPECT_TRUE(runner.commands().empty());

    // A list larger than any command output kept is not read.
    std::string huge = "0000:3b:00.1\n   Vendor ID: 0x1077\n\n";
    // Padding with newlines brings the file to one byte over the limit while the wanted entry
    // stays at the very start. The empty result therefore shows that the whole file is refused and
    // not just cut off.
    huge.resize(qroHost::kMaxCommandOutput + 1, '\n');
    root.write(HW_LIST, huge);
    EXPECT_EQ("", qroUtils::getHardwarePciField("0000:3b:00.1", "Vendor ID"));
}

TEST_F(qroUtilsPciListTest, UnsafeAddressRunsNoCommand) {
    qroFakeCommandRunner runner;
    EXPECT_EQ(std::make_tuple(std::string(""), std::string("")),
              qroUtils::get_vendor_device("0000:3b:00.0/' /etc/passwd; touch /tmp/x #"));
    EXPECT_TRUE(runner.commands().empty());
}

TEST(qroUtilsCommands, AdapterPciString) {
    qroFakeCommandRunner runner;
    runner.on("localcli storage core adapter list | grep -i 'vmhba2'",
              "vmhba2    qlnativefc  link-up  fc.2000:2100  (0000:3b:00.0) QLogic Corp\n");
    runner.on("localcli storage core adapter list | grep -i 'vmhba9'", "");
    runner.on("localcli storage core adapter list | grep -i 'vmhba7'", "vmhba7 ) odd ( text\n");
    // A result of 1 does not mean that an address was found: it is also given for no output, for
    // an unusable line and for a refused name. Only a changed text tells success. The vmhba7 line
    // has its closing bracket before the opening one, so there is nothing to cut out between them.
    const struct {
        const char* name;
        int result;
        const char* text;
    } cases[] = {
        {"vmhba2", 1, "0000:3b:00.0"},
        {"vmhba9", 1, "before"},
        {"vmhba7", 1, "before"},
        {"vmhba2' ; reboot '", 1, "before"},
    };
    for (const auto& c : cases) {
        std::string text = "before";
        EXPECT_EQ(c.result, qroUtils::getPCIString(c.name, text)) << c.name;
        EXPECT_EQ(c.text, text) << c.name;
    }
    EXPECT_EQ(3u, runner.commands().size());  // the unsafe name ran nothing

    // Takes precedence over the answer registered above for the same command.
    runner.failOpen("localcli storage core adapter list");
    std::string text = "before";
    EXPECT_EQ(-1, qroUtils::getPCIString("vmhba2", text));
    EXPECT_EQ("before", text);
}

TEST(qroUtilsCommands, DirectoryListings) {
    qroTempHostRoot root;
    root.write("/d/b", "");
    root.write("/d/a", "");
    root.write("/p/0000:3b:00.0", "");
    root.write("/p/pci0000:00", "");
    root.write("/i/mlx5_ib0", "");
    root.write("/i/eth0", "");
    root.write("/n/nvme0n1", "");
    root.write("/n/nvme0n2", "");
    root.write("/n/ctrl", "");
    ASSERT_EQ(0, symlink(root.path("/d").c_str(), root.path("/link").c_str()));

    // The x shows what happens to names already in the list: dirList puts the new ones ahead of it
    // in ascending order, while the namespace listing adds them behind it in descending order.
    std::list<std::string> names{"x"};
    // The result counts the directory entries read, "." and ".." included, so two files give 4.
    EXPECT_EQ(4, qroUtils::dirList(root.path("/d"), names));
    EXPECT_EQ((std::list<std::string>{"a", "b", "x"}), names);

    names = {"x"};
    EXPECT_EQ(4, qroUtils::dirListNvmeNameSpaces(root.path("/d"), "", names));
    EXPECT_EQ((std::list<std::string>{"x", "b", "a"}), names);

    names = {};
    // The count is taken before the filter: ctrl is dropped from the names but still counted,
    // giving 3 + 2 = 5. An empty prefix, as above, lets every name through.
    EXPECT_EQ(5, qroUtils::dirListNvmeNameSpaces(root.path("/n"), "nvme0", names));
    EXPECT_EQ((std::list<std::string>{"nvme0n2", "nvme0n1"}), names);

    names = {};
    EXPECT_EQ(4, qroUtils::dirPciList(root.path("/p"), names));
    EXPECT_EQ((std::list<std::string>{"0000:3b:00.0"}), names);

    names = {};
    EXPECT_EQ(4, qroUtils::dirListIB(root.path("/i"), names));
    EXPECT_EQ((std::list<std::string>{"mlx5_ib0"}), names);

    // A link is not followed, except by the namespace listing.
    names = {};
    // A link gives 0, which differs from the -1 of a missing directory.
    EXPECT_EQ(0, qroUtils::dirList(root.path("/link"), names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(4, qroUtils::dirListNvmeNameSpaces(root.path("/link"), "", names));

    // No leading '/': taken from the root directory.
    names = {};
    EXPECT_EQ(4, qroUtils::dirList(root.path("/d").substr(1), names));

    names = {"x"};
    // On failure the list keeps what it held.
    EXPECT_EQ(-1, qroUtils::dirList(root.path("/missing"), names));
    EXPECT_EQ((std::list<std::string>{"x"}), names);
}

TEST(qroUtilsCommands, RunnerGivesTheExitStatus) {
    qroFakeCommandRunner runner;
    // The last argument is the exit code. Output of a failing command is still handed to the
    // caller.
    runner.on("localcli storage san fc list", "Adapter: vmhba2\n", 1);
    int status = 0;
    EXPECT_EQ(std::vector<std::string>{"Adapter: vmhba2\n"},
              qroUtils::executeCliCommandAndFetchOutput("localcli storage san fc list", &status));
    // The status has the form that wait gives, with the exit code in the second byte: code 1 reads
    // as 256. It has to be decoded, for instance with WEXITSTATUS, before it is compared with an
    // exit code.
    EXPECT_EQ(1 << 8, status);
    runner.failOpen("localcli hardware");
    EXPECT_TRUE(qroUtils::executeCliCommandAndFetchOutput("localcli hardware pci list", &status).empty());
    // A command that could not start gives -1 in place of a wait status.
    EXPECT_EQ(-1, status);
}
