// The NVMe data source against canned esxcli output: the exact command lines,
// the fields it picks, and what it does with missing or hostile output.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/qroUtils.h"
#include "nvme/NVMeDeviceV1.h"
#include "nvme/qroNvmeVmwareInterface.h"
#include "qroNvmeTestSupport.h"

namespace {

using namespace nvmetest;
using Lines = std::vector<std::string>;

// The source is one shared instance for all tests, while what belongs to a single pass, such as
// lists already read, failed adapters and counted warnings, goes with the qroNvmeRound a test
// creates. A test that needs a fresh pass therefore makes a new round, not a new source.
class NvmeDataSource : public testing::Test {
protected:
    qroTempHostRoot root;
    NvmeRunner runner;
    qroNvmeVmwareInterface* source = qroNvmeVmwareInterface::getInstance();
};

TEST_F(NvmeDataSource, ListsAdaptersWithOneCommand) {
    runner.on(LIST, "HBA\n--------\nvmhba2\nvmhba3\n");
    std::vector<std::string> names;
    qroNvmeRound round;
    EXPECT_EQ(source->populateNvmeInstances(names, round), 0);
    EXPECT_EQ(names, Lines({"vmhba2", "vmhba3"}));
    // Comparing the whole recorded list proves both the exact command line and that nothing else
    // was run.
    EXPECT_EQ(runner.commands(), Lines({LIST}));
}

TEST_F(NvmeDataSource, NoAdapterLinesIsAnEmptyListAFailedListingIsAFailure) {
    qroLogCapture log(root);
    runner.on(LIST, "HBA\n--------\n");
    std::vector<std::string> names;
    {
        qroNvmeRound round;
        EXPECT_EQ(source->populateNvmeInstances(names, round), 0);
    }
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Found zero NVMe instances").size(), 1u);

    // The partial answer holds a valid adapter line on purpose: names must still be empty
    // afterwards, so the status decides before the text is used.
    runner.on(LIST, "vmhba4\n", 1);  // exit status 1 with a partial answer
    {
        qroNvmeRound round;
        // The raw wait status is passed through, so exit code 1 arrives as 256 and not as 1. A
        // command that could not be opened at all gives -1 below.
        EXPECT_EQ(source->populateNvmeInstances(names, round), 1 << 8);
    }
    runner.failOpen(LIST);
    {
        qroNvmeRound round;
        EXPECT_EQ(source->populateNvmeInstances(names, round), -1);
    }
    EXPECT_TRUE(names.empty()) << "a failed listing names no adapter";
    // The count is still the one from the first listing, so neither failure was also logged as a
    // host without drives.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Found zero NVMe instances").size(), 1u);
}

TEST_F(NvmeDataSource, ListingWithoutItsHeadingIsAFailedListingNotAnEmptyOne) {
    qroLogCapture log(root);
    for (const Output& c : listingsWithoutHeading()) {
        SCOPED_TRACE(c.what);
        runner.on(LIST, c.text);
        std::vector<std::string> names;
        qroNvmeRound round;
        // The command itself exits 0 here, so a status of its own is needed to tell an unusable
        // answer from a host that has no drives. The heading alone makes the difference: with it
        // and no rows, the same call returns 0.
        EXPECT_EQ(source->populateNvmeInstances(names, round), qroNvmeRound::NO_HEADING);
        EXPECT_TRUE(names.empty());
    }
    EXPECT_TRUE(log.find("VMWARE_NVME_INTF", "Found zero NVMe instances").empty());
    EXPECT_EQ(qroNvmeRound::statusText(qroNvmeRound::NO_HEADING),
              "exit status 0 without its heading line or an adapter line");
}

TEST_F(NvmeDataSource, AdapterLinesWithoutTheHeadingAreRead) {
    // An adapter line is proof enough of a listing, whatever stands around it. In the second case
    // only the first word of "vmhba4  Online" becomes the name, and the foreign heading is not
    // taken for an adapter. In the third, the NULs are built with an explicit length, since a
    // plain literal would end at the first one.
    const Output cases[] = {{"rows only", "vmhba4\nvmhba5\n"},
                            {"rows after a foreign heading", "Adapter  Status\n----\nvmhba4  Online\n"
                                                             "vmhba5  Online\n"},
                            {"rows among garbage", std::string(9, '\0') + "\nvmhba4\nq7$ zz\nvmhba5\n"}};
    for (const Output& c : cases) {
        SCOPED_TRACE(c.what);
        runner.on(LIST, c.text);
        std::vector<std::string> names;
        qroNvmeRound round;
        EXPECT_EQ(source->populateNvmeInstances(names, round), 0);
        EXPECT_EQ(names, Lines({"vmhba4", "vmhba5"}));
    }
}

TEST_F(NvmeDataSource, AdapterListedTwiceIsKeptOnceWithAWarning) {
    qroLogCapture log(root);
    runner.on(LIST, "HBA\nvmhba4\nvmhba5\nvmhba4\n");
    std::vector<std::string> names;
    qroNvmeRound round;
    source->populateNvmeInstances(names, round);
    // The first occurrence fixes the position, so the order is that of the listing with the later
    // repeat dropped.
    EXPECT_EQ(names, Lines({"vmhba4", "vmhba5"}));
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4 is listed more than once").size(), 1u);
}

TEST_F(NvmeDataSource, UnsafeAdapterNamesNeverReachACommand) {
    qroLogCapture log(root);
    runner.on(LIST, "HBA\nvmhba4;touch /tmp/x\nvmhba5\n");
    std::vector<std::string> names;
    qroNvmeRound round;
    source->populateNvmeInstances(names, round);
    EXPECT_EQ(names, Lines({"vmhba5"}));
    // The logged name stops at the first blank, because a line is cut to its first word before the
    // name is judged. The bad line costs only itself: vmhba5 after it is still listed.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Ignoring NVMe adapter line [vmhba4;touch]").size(), 1u);

    // Drops the recorded commands, so the loop below sees only those of the two direct calls.
    // These bypass the listing and its filter, which means each of them has to check the name it
    // is given before building a command line from it.
    runner.clear();
    NVMeDeviceV1 device;
    source->fetchNvmeProperties("vmhba4;reboot", device, round);
    qroNvmeSmartInfo smart;
    EXPECT_FALSE(source->getNvmeSmartLogInfo("vmhba4 $(reboot)", smart, round));
    // Commands that do not carry the adapter name are tolerated here, and so is running none; what
    // counts is that no part of the refused name shows up in one.
    for (const std::string& command : runner.commands())
        EXPECT_EQ(command.find("vmhba4"), std::string::npos) << command;
    EXPECT_EQ(smart.status.health, QRO_HEALTH_UNKNOWN);
}

TEST_F(NvmeDataSource, ReadsOneDeviceWithItsExactCommands) {
    install(runner, {samsung(), intel()});
    NVMeDeviceV1 device;
    qroNvmeRound round;
    source->fetchNvmeProperties("vmhba5", device, round);
    // The order matters as well as the set: the device text is read first, then the PCI list, and
    // the capacity list only after the namespaces are known.
    EXPECT_EQ(runner.commands(),
              Lines({deviceGet("vmhba5"), PCI_LIST, namespaceList("vmhba5"), CAPACITY_LIST}))
        << "one capacity list for both namespaces";
    EXPECT_EQ(device.getSerialNumber(), "PHLJ912000Q84P0DGN");
    EXPECT_EQ(device.getModelNumber(), "SSDPE2KX040T8");
    EXPECT_EQ(device.getFirmwareVersion(), "FWPHLJ912000Q84P0DGN");
    EXPECT_EQ(device.getPCIAddress(), "0000:d8:00.0");
    // Both namespaces are summed: 3000592982016 + 1000196759552 = 4000789741568 bytes. The LL
    // suffix keeps the products in 64 bits, since either one overflows a 32-bit int.
    EXPECT_EQ(device.getCapacityBytesDetected(), 4096LL * 732566646 + 4096LL * 244188662);
    EXPECT_EQ(device.getPciDescription(), "PCI 0000:d8:00.0 ") << "no GeoID on this host";
    EXPECT_EQ(device.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(device.getSlot(), -1);

    // Clearing forgets the recorded commands but keeps the canned answers, which the next read
    // still needs. The round is deliberately the same one, as it holds the PCI and capacity lists
    // already read; a new round would run both commands again.
    runner.clear();
    NVMeDeviceV1 other;
    source->fetchNvmeProperties("vmhba4", other, round);
    EXPECT_EQ(runner.commands(), Lines({deviceGet("vmhba4"), namespaceList("vmhba4")}))
        << "the PCI and capacity lists are read once per round";
    EXPECT_EQ(other.getPCIAddress(), "0000:af:00.0");
    EXPECT_EQ(other.getCapacityBytesDetected(), 512LL * 7501476528LL);
}

TEST_F(NvmeDataSource, DeviceTextFields) {
    const std::vector<std::string_view> lines = {"   PCISSVID: 0x1Aa2\n",
                                                 "   Model Number: SAMSUNG MZWLJ3T8HBLS-00007\n",
                                                 "   Firmware Revision:    EPK9CB5Q   \n"};
    // The field getters work on the converted text and not on raw command output, so a test of a
    // single field has to convert its lines the same way first. No command is run for them.
    const std::string text = qroUtils::parseEsxiCommandOutputAsCsv(lines);
    std::string value;
    source->getNvmeSubSystemvendorID("vmhba4", text, value);
    // The 0x prefix is dropped and the case of the digits is kept, so 0x1Aa2 becomes 1Aa2.
    EXPECT_EQ(value, "1Aa2");
    source->getNvmeModelNumber("vmhba4", text, value);
    EXPECT_EQ(value, "SAMSUNG") << "only the first word of a value with blanks";
    source->getNvmeFirmwareVersion("vmhba4", text, value);
    EXPECT_EQ(value, "EPK9CB5Q") << "blanks around the value do not count";

    qroLogCapture log(root);
    source->getNvmeSerialNumber("vmhba4", text, value);
    // The string still held EPK9CB5Q from the call before, so the empty result shows that a
    // missing field clears the output instead of leaving an old value in it.
    EXPECT_EQ(value, "");
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Cound not fetch Serial Number for vmhba4").size(), 1u);
}

TEST_F(NvmeDataSource, PciAddressComesFromTheAdaptersOwnBlock) {
    // The block before the adapter's belongs to a NIC with an address.
    runner.on(PCI_LIST,
              "0000:86:00.1\n   Address: 0000:86:00.1\n   Bus Address: 0000:99:00.0\n"
              "   VMkernel Name: vmnic3\n\n"
              "0000:af:00.0\n   Bus Address: 0000:11:00.0\n   Address: 0000:af:00.0\n"
              "   VMkernel Name: vmhba4\n\n"
              "0000:3b:00.0\n   VMkernel Name: vmhba6\n   Address: 0000:3b:00.0\n");
    std::string address;
    qroNvmeRound round;
    source->getNvmePCIAddress("vmhba4", address, round);
    EXPECT_EQ(address, "0000:af:00.0");
    source->getNvmePCIAddress("vmhba6", address, round);
    // Two wrong results are ruled out here: the address of the block before, 0000:af:00.0, and the
    // same value left in the variable by the previous call.
    EXPECT_EQ(address, "") << "the block has no address line before its name";
    source->getNvmePCIAddress("vmhba7", address, round);
    EXPECT_EQ(address, "");
    // Three lookups in one round share a single read of the list, including the one for an adapter
    // the list does not have.
    EXPECT_EQ(runner.commands(), Lines({PCI_LIST}));
}

TEST_F(NvmeDataSource, CapacityOfSeveralNamespacesAndBadOnes) {
    qroLogCapture log(root);
    // Only ns.a and ns.b can be counted. The name -v would read as an option and ns;id has a
    // character that is refused, ns.c has no capacity row, and the sixth row has no name at all.
    runner.on(namespaceList("vmhba4"),
              "Namespace ID  Status  Device Name\n------  ------  -----\n"
              "1  Online  ns.a\n2  Online  ns.b\n3  Online  -v\n4  Online  ns.c\n5  Online  ns;id\n"
              "6  Online\n");
    // The row for ns.ab checks that names are compared whole: a prefix match for ns.a could pick
    // up its 5000 blocks. The rows are also found without a heading and with single or double
    // blanks between columns.
    runner.on(CAPACITY_LIST, "ns.a  512  512  1000  x\nns.ab  512  512  5000  x\nns.b 4096 4096 10\n");
    // A start value other than zero shows that the method adds to the total it is given, so a
    // caller must initialise it. The result is 7 + 512 * 1000 + 4096 * 10 = 552967.
    int64_t total = 7;
    {
        qroNvmeRound round;
        source->getNvmeCapacityBytesDetected("vmhba4", total, round);
        EXPECT_EQ(total, 7 + 512000 + 40960);
        EXPECT_EQ(runner.commands(), Lines({namespaceList("vmhba4"), CAPACITY_LIST}));
    }
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Device Name missing for Namespace ID : 6").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Could not fetch namespace attributes for ns.c").size(), 1u);
    // The number is that of the rows listed, including the refused, unmatched and nameless ones,
    // not of the namespaces that added to the capacity.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Device : vmhba4, Number of Namespaces : 6").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Refusing to look up the capacity of the namespace name [-v]")
                  .size(), 1u);
    // Two names were refused; the first is written in full and the remaining one only appears in
    // this tally. It is looked up after the round's block has ended, when the count is final.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "1 more warnings of this pass about unsafe namespace names")
                  .size(), 1u)
        << "the second unsafe name is counted, not written";
}

TEST_F(NvmeDataSource, NamespacesWhoseSizesDoNotFitAddNothingAndTheOthersStillCount) {
    qroLogCapture log(root);
    runner.on(namespaceList("vmhba4"),
              "1  Online  ns.a\n2  Online  ns.huge1\n3  Online  ns.huge2\n4  Online  ns.b\n"
              "5  Online  ns.huge3\n");
    // Each huge one is 2^62 bytes: two of them do not fit.
    runner.on(CAPACITY_LIST,
              "ns.a 512 512 1000\nns.huge1 512 512 9007199254740992\n"
              "ns.huge2 512 512 9007199254740992\nns.b 512 512 10\n"
              "ns.huge3 4096 4096 1125899906842624\n");
    int64_t total = 0;
    qroNvmeRound round;
    source->getNvmeCapacityBytesDetected("vmhba4", total, round);
    // The sum is checked before each addition and not once at the end: ns.huge1 still fits and
    // counts, ns.huge2 and ns.huge3 are skipped, and the small ns.b between them is added.
    EXPECT_EQ(total, 512LL * 1000 + (1LL << 62) + 512LL * 10);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "No usable block size and count for namespace ns.huge2")
                  .size(), 1u);
}

TEST_F(NvmeDataSource, NamespaceListedTwiceCountsOnceWithOneWarningPerAdapterAndRound) {
    qroLogCapture log(root);
    install(runner, {samsung(), intel()});
    const std::string heading = "Namespace ID  Status  Device Name\n------------  ------  -----\n";
    // Per pass this list has two repeats, one of the name with a control character and one of the
    // real namespace. The capacity is still that of t10.NVMe____A_1 counted once, as the odd name
    // has no capacity row.
    runner.on(namespaceList("vmhba4"), heading + "1  Online  ns\x01x\n1  Online  ns\x01x\n"
                                                 "1  Online  t10.NVMe____A_1\n1  Online  t10.NVMe____A_1\n");
    runner.on(namespaceList("vmhba5"), heading + "1  Online  t10.NVMe____B_1\n2  Online  t10.NVMe____B_2\n"
                                                 "1  Online  t10.NVMe____B_1\n");
    {
        qroNvmeRound round;
        // Both passes use one round, so the limit on warnings spans them and the second pass
        // writes no fresh first warning.
        for (int pass = 0; pass < 2; ++pass) {  // the controller and the drive pass
            NVMeDeviceV1 samsungDevice, intelDevice;
            source->fetchNvmeProperties("vmhba4", samsungDevice, round);
            source->fetchNvmeProperties("vmhba5", intelDevice, round);
            EXPECT_EQ(samsungDevice.getCapacityBytesDetected(), 512LL * 7501476528LL);
            EXPECT_EQ(intelDevice.getCapacityBytesDetected(), 4096LL * 732566646 + 4096LL * 244188662);
        }
        EXPECT_FALSE(round.failed("vmhba4"));
        EXPECT_FALSE(round.failed("vmhba5"));
    }
    const std::string said = " lists namespace ";
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4" + said).size(), 1u) << log.dump();
    // The control character is written to the log as the four visible characters \x01, so a name
    // from the host cannot put raw control bytes into the log.
    EXPECT_TRUE(log.has(LOG_WARNING, "VMWARE_NVME_INTF",
                        "NVMe adapter vmhba4 lists namespace ns\\x01x more than once"));
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba5" + said + "t10.NVMe____B_1").size(), 1u);
    // Two repeats in each of two passes make four; one was written, which leaves three. For vmhba5
    // one repeat in each pass makes two, which leaves one. The tallies are kept per adapter, so
    // one adapter's repeats do not hide the other's warning.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "3 more warnings of this pass about repeated namespaces of vmhba4")
                  .size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "1 more warnings of this pass about repeated namespaces of vmhba5")
                  .size(), 1u);
    // The line appears once per pass and gives 2 although three rows were listed, so repeats are
    // removed before the namespaces are counted.
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Device : vmhba5, Number of Namespaces : 2").size(), 2u);
}

TEST_F(NvmeDataSource, NoNamespaces) {
    qroLogCapture log(root);
    std::vector<std::string> names;
    qroNvmeRound round;
    // No answer was registered for vmhba4, and the read still returns 0 with nothing found. Below,
    // an answer of only a heading and dashes gives the same result.
    EXPECT_EQ(source->getNamespaceListsForThisDevice("vmhba4", names, round), 0);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "No namespaces identified for vmhba4").size(), 1u);
    runner.on(namespaceList("vmhba5"), "Namespace ID  Status  Device Name\n-----  ----\n");
    EXPECT_EQ(source->getNamespaceListsForThisDevice("vmhba5", names, round), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(NvmeDataSource, AnAnswerWithoutWhatItIsReadForIsAFailedCommandOfTheAdapter) {
    const std::string noFields =
        "(exit status 0 without a Serial Number, Model Number or Firmware Revision line)";
    const std::string noRows = "(exit status 0 without namespace rows)";
    // Each case exits 0 but lacks the one thing it was run for. The garbage namespace list differs
    // from an empty one: it has lines below the heading, and none of them is a usable row.
    const struct {
        const char* what;
        std::string command;
        std::string output;
        std::string said;
    } cases[] = {
        {"device get without its fields", deviceGet("vmhba4"), "   PCIVID: 0x144d\n   Version: 1.3\n",
         noFields},
        {"device get of NULs", deviceGet("vmhba4"), std::string(40, '\0'), noFields},
        {"PCI list without the adapter's block", PCI_LIST,
         "0000:86:00.1\n   Address: 0000:86:00.1\n   VMkernel Name: vmnic3\n",
         "(exit status 0 without a block for vmhba4)"},
        {"namespace list of garbage rows", namespaceList("vmhba4"),
         "Namespace ID  Status  Device Name\n\x01\x02\nzz\n" + std::string(9, '\0') + "\n", noRows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install(runner, {samsung()});
        // This has to follow install(), which registers a good answer for the same command line
        // and would otherwise replace the bad one.
        runner.on(c.command, c.output);
        qroLogCapture log(root);
        {
            qroNvmeRound round;
            NVMeDeviceV1 device;
            source->fetchNvmeProperties("vmhba4", device, round);
            // The second read in the same round meets the same bad answer, as the drive pass does
            // after the controller pass, and must not write the warning again.
            source->fetchNvmeProperties("vmhba4", device, round);
            EXPECT_TRUE(round.failed("vmhba4"));
        }
        const auto said = log.find("VMWARE_NVME_INTF",
                                   "NVMe adapter vmhba4: \"" + c.command + "\" failed " + c.said);
        EXPECT_EQ(said.size(), 1u) << "once per adapter and command line in a round" << log.dump();
        EXPECT_TRUE(log.has(LOG_WARNING, "VMWARE_NVME_INTF", "NVMe adapter vmhba4:"));
    }
}

TEST_F(NvmeDataSource, AWellFormedAnswerWithSomethingToReadIsNoFailure) {
    struct Case {
        const char* what;
        std::string command;
        std::string output;
    } cases[] = {
        {"all of it", "", ""},
        {"a drive without namespaces", namespaceList("vmhba4"),
         "Namespace ID  Status  Device Name\n------------  ------  -----\n"},
        {"a device text without its serial line", deviceGet("vmhba4"),
         "   Model Number: M\n   Firmware Revision: F\n"},
        {"a namespace list with one good row among bad ones", namespaceList("vmhba4"),
         "Namespace ID  Status  Device Name\n1 Online t10.NVMe____A_1\n2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install(runner, {samsung()});
        // An empty command stands for the unchanged answers of install(), the control case of the
        // table.
        if (!c.command.empty())
            runner.on(c.command, c.output);
        qroNvmeRound round;
        NVMeDeviceV1 device;
        source->fetchNvmeProperties("vmhba4", device, round);
        EXPECT_FALSE(round.failed("vmhba4"));
    }
}

TEST_F(NvmeDataSource, NoNamespaceOrNoCapacityRowIsReadAsZeroBytesNotAFailure) {
    const std::string heading = "Device  Physical Blocksize  Logical Blocksize  Logical Block Count\n";
    const struct {
        const char* what;
        std::string command;
        std::string output;
        int64_t detected;
        std::string said;
    } cases[] = {
        {"empty namespace list", namespaceList("vmhba5"), "", 0, "No namespaces identified for vmhba5"},
        {"capacity list without one namespace's row", CAPACITY_LIST,
         heading + "t10.other 512 512 10\nt10.NVMe____B_2 4096 4096 244188662\n", 4096LL * 244188662,
         "Could not fetch namespace attributes for t10.NVMe____B_1"},
        {"capacity list without any row", CAPACITY_LIST, heading, 0,
         "Could not fetch namespace attributes for t10.NVMe____B_1"},
        {"empty capacity list", CAPACITY_LIST, "", 0,
         "Could not fetch namespace attributes for t10.NVMe____B_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install(runner, {intel()});
        runner.on(c.command, c.output);
        qroLogCapture log(root);
        NVMeDeviceV1 device;
        {
            qroNvmeRound round;
            source->fetchNvmeProperties("vmhba5", device, round);
            EXPECT_FALSE(round.failed("vmhba5"));
        }
        EXPECT_EQ(device.getCapacityBytesDetected(), c.detected);
        EXPECT_EQ(device.getSerialNumber(), "PHLJ912000Q84P0DGN") << "the other fields are read";
        EXPECT_EQ(log.find("VMWARE_NVME_INTF", c.said).size(), 1u) << log.dump();
        // A failed command is logged with this prefix, so its absence shows that the gap was
        // reported only by its own message.
        EXPECT_FALSE(log.has(LOG_WARNING, "VMWARE_NVME_INTF", "NVMe adapter vmhba5:"));
    }
}

TEST_F(NvmeDataSource, DebugLinesOfAGarbledNamespaceListAreCutToTheFirstAndACount) {
    qroLogCapture log(root);
    std::string garbage = "Namespace ID  Status  Device Name\n";
    // Every turn adds two bad lines. The three words of "x0 y z0" make a row whose third word, z0,
    // is taken as the device name, while the control characters form a row with an id and no name.
    // That gives 500 messages of each of the three kinds checked below.
    for (int row = 0; row < 500; ++row)
        garbage += "x" + std::to_string(row) + " y z" + std::to_string(row) + "\n\x01\x02\n";
    runner.on(namespaceList("vmhba4"), garbage);
    runner.on(CAPACITY_LIST, "Device  Physical Blocksize\n");
    {
        qroNvmeRound round;
        int64_t total = 0;
        source->getNvmeCapacityBytesDetected("vmhba4", total, round);
        EXPECT_EQ(total, 0);
    }
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "The namespaceID is z0").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Could not fetch namespace attributes for z0").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Device Name missing for Namespace ID : \\x01\\x02").size(),
              1u);
    for (const char* kind : {"namespace ids", "namespaces without a capacity row",
                             "namespace rows without a device name"})
        EXPECT_EQ(log.find("VMWARE_NVME_INTF", "499 more debug lines of this pass about " +
                                                   std::string(kind) + " were left out").size(),
                  1u) << kind;
    // Each kind shrinks from 500 lines to the first one and its tally, so the log stays small
    // however long the garbled list is.
    EXPECT_LT(log.lines().size(), 20u) << log.dump();
}

TEST_F(NvmeDataSource, SmartReadRunsTheLogAndTheDeviceQueryForTheSerialNumber) {
    Drive drive = samsung();
    // This is the one warning flag set, so the failed state and critical health expected below
    // come from the read-only mode.
    drive.readOnly = "true";
    drive.percentageUsed = "7";
    drive.powerOnHours = "12345";
    install(runner, {drive});
    runner.clear();
    qroNvmeSmartInfo smart;
    qroNvmeRound round;
    EXPECT_TRUE(source->getNvmeSmartLogInfo("vmhba4", smart, round));
    // The SMART log carries no serial number, so the device text is queried after it to say which
    // drive the values belong to.
    EXPECT_EQ(runner.commands(), Lines({smartGet("vmhba4"), deviceGet("vmhba4")}));
    EXPECT_EQ(smart.serialNumber, "S5VWNA0R600123");
    EXPECT_EQ(smart.status.driveId, "S5VWNA0R600123");
    EXPECT_TRUE(smart.readOnlyMode);
    EXPECT_EQ(smart.percentageUsed, 7);
    EXPECT_EQ(smart.powerOnHours, 12345);
    EXPECT_EQ(smart.status.state, QRO_STATE_FAILED);
    EXPECT_EQ(smart.status.health, QRO_HEALTH_CRITICAL);
}

TEST_F(NvmeDataSource, UnreadableSmartLogIsAFailureSaidWithItsStatus) {
    struct Case {
        const char* what;
        std::string output;
        int status;
        bool killed;
        const char* said;
    } cases[] = {
        {"non-zero exit", "Unable to get SMART log: device busy\n", 1, false, "(exit status 1)"},
        {"no values", "   Health Information:\n", 0, false, "(no SMART values in its output)"},
        {"killed", "   Read Only Mode: true\n", 0, true, "(killed by signal 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qroLogCapture log(root);
        install(runner, {samsung()});
        runner.on(smartGet("vmhba4"), c.output, c.status);
        if (c.killed)
            runner.kill(smartGet("vmhba4"));
        // Clearing comes after the answers and the kill mark are in place and leaves both
        // untouched; it only makes sure that the command list starts empty.
        runner.clear();
        qroNvmeSmartInfo smart;
        {
            qroNvmeRound round;
            EXPECT_FALSE(source->getNvmeSmartLogInfo("vmhba4", smart, round));
            EXPECT_TRUE(round.failed("vmhba4"));
        }
        // The drive is still named by its device text; after a kill no
        // further command of the adapter runs.
        EXPECT_EQ(runner.commands(), c.killed ? Lines({smartGet("vmhba4")})
                                              : Lines({smartGet("vmhba4"), deviceGet("vmhba4")}));
        // The serial number comes from the device query, which is skipped after a kill, so it
        // stays empty in that case.
        EXPECT_EQ(smart.serialNumber, c.killed ? "" : "S5VWNA0R600123");
        EXPECT_EQ(smart.status.state, QRO_STATE_UNKNOWN);
        EXPECT_EQ(smart.status.health, QRO_HEALTH_UNKNOWN);
        const auto said = log.find("VMWARE_NVME_INTF", "NVMe adapter vmhba4: \"" + smartGet("vmhba4") +
                                                         "\" failed " + c.said);
        EXPECT_EQ(said.size(), 1u) << log.dump();
    }
}

TEST_F(NvmeDataSource, AHealthReadWithoutTheDrivesDeviceTextIsNoReading) {
    install(runner, {samsung()});
    // The SMART log itself is still answered with good values. Without the serial number they
    // cannot be tied to a drive, so the call returns false and the adapter counts as failed for
    // the round.
    runner.on(deviceGet("vmhba4"), "", 1);
    qroNvmeSmartInfo smart;
    qroNvmeRound round;
    EXPECT_FALSE(source->getNvmeSmartLogInfo("vmhba4", smart, round));
    EXPECT_TRUE(round.failed("vmhba4"));
    EXPECT_EQ(smart.serialNumber, "");
}

} // namespace
