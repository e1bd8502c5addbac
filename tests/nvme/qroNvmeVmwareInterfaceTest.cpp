// The NVMe data source against canned esxcli output: the exact command lines,
// the fields it picks, and what it does with missing or hostile output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qroUtils.h"
#include "nvme/NVMeDeviceV1.h"
#include "nvme/qroNvmeVmwareInterface.h"
#include "qroNvmeTestSupport.h"

namespace {

using namespace nvmetest;
using Lines = std::vector<std::string>;

class NvmeDataSource : public testing::Test {
protected:
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    qroNvmeVmwareInterface* source = qroNvmeVmwareInterface::getInstance();
};

TEST_F(NvmeDataSource, ListsAdaptersWithOneCommand) {
    runner.on(LIST, "HBA\n--------\nvmhba2\nvmhba3\n");
    std::vector<std::string> names;
    source->populateNvmeInstances(names);
    EXPECT_EQ(names, Lines({"vmhba2", "vmhba3"}));
    EXPECT_EQ(runner.commands(), Lines({LIST}));
}

TEST_F(NvmeDataSource, NoAdapterLinesOrNoOutputLeaveTheListEmpty) {
    qroLogCapture log(root);
    runner.on(LIST, "HBA\n--------\n");
    std::vector<std::string> names;
    source->populateNvmeInstances(names);
    EXPECT_TRUE(names.empty());
    runner.failOpen(LIST);
    source->populateNvmeInstances(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Found zero NVMe instances").size(), 2u);
}

TEST_F(NvmeDataSource, UnsafeAdapterNamesNeverReachACommand) {
    qroLogCapture log(root);
    runner.on(LIST, "HBA\nvmhba4;touch /tmp/x\nvmhba5\n");
    std::vector<std::string> names;
    source->populateNvmeInstances(names);
    EXPECT_EQ(names, Lines({"vmhba5"}));
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Ignoring NVMe adapter line [vmhba4;touch /tmp/x]").size(), 1u);

    runner.clear();
    NVMeDeviceV1 device;
    source->fetchNvmeProperties("vmhba4;reboot", device);
    qroNvmeSmartInfo smart;
    source->getNvmeSmartLogInfo("vmhba4 $(reboot)", smart);
    for (const std::string& command : runner.commands())
        EXPECT_EQ(command.find("vmhba4"), std::string::npos) << command;
    EXPECT_EQ(smart.status.health, QRO_HEALTH_UNKNOWN);
}

TEST_F(NvmeDataSource, ReadsOneDeviceWithItsExactCommands) {
    install(runner, {intel()});
    NVMeDeviceV1 device;
    source->fetchNvmeProperties("vmhba5", device);
    EXPECT_EQ(runner.commands(),
              Lines({deviceGet("vmhba5"), pciList("vmhba5"), namespaceList("vmhba5"),
                     capacity("t10.NVMe____B_1"), capacity("t10.NVMe____B_2")}));
    EXPECT_EQ(device.getSerialNumber(), "PHLJ912000Q84P0DGN");
    EXPECT_EQ(device.getModelNumber(), "SSDPE2KX040T8");
    EXPECT_EQ(device.getFirmwareVersion(), "FWPHLJ912000Q84P0DGN");
    EXPECT_EQ(device.getPCIAddress(), "0000:d8:00.0");
    EXPECT_EQ(device.getCapacityBytesDetected(), 4096LL * 732566646 + 4096LL * 244188662);
    EXPECT_EQ(device.getPciDescription(), "PCI 0000:d8:00.0 ") << "no GeoID on this host";
    EXPECT_EQ(device.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(device.getSlot(), -1);
}

TEST_F(NvmeDataSource, DeviceTextFields) {
    const std::string text = qroUtils::parseEsxiCommandOutputAsCsv(
        {"   PCISSVID: 0x1Aa2\n", "   Model Number: SAMSUNG MZWLJ3T8HBLS-00007\n",
         "   Firmware Revision:    EPK9CB5Q   \n"});
    std::string value;
    source->getNvmeSubSystemvendorID("vmhba4", text, value);
    EXPECT_EQ(value, "1Aa2");
    source->getNvmeModelNumber("vmhba4", text, value);
    EXPECT_EQ(value, "SAMSUNG") << "only the first word of a value with blanks";
    source->getNvmeFirmwareVersion("vmhba4", text, value);
    EXPECT_EQ(value, "EPK9CB5Q") << "blanks around the value do not count";

    qroLogCapture log(root);
    source->getNvmeSerialNumber("vmhba4", text, value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Cound not fetch Serial Number for vmhba4").size(), 1u);
}

TEST_F(NvmeDataSource, PciAddressComesFromTheAdaptersOwnBlock) {
    // The lines before the adapter's block belong to a NIC with an address.
    runner.on(pciList("vmhba4"),
              "   Address: 0000:86:00.1\n   Bus Address: 0000:99:00.0\n   VMkernel Name: vmnic3\n\n"
              "0000:af:00.0\n   Bus Address: 0000:11:00.0\n   Address: 0000:af:00.0\n"
              "   VMkernel Name: vmhba4\n");
    std::string address;
    source->getNvmePCIAddress("vmhba4", address);
    EXPECT_EQ(address, "0000:af:00.0");

    runner.on(pciList("vmhba6"), "   Address: 0000:86:00.1\n\n0000:3b:00.0\n   VMkernel Name: vmhba6\n");
    source->getNvmePCIAddress("vmhba6", address);
    EXPECT_EQ(address, "") << "the block has no address line of its own";
}

TEST_F(NvmeDataSource, CapacityOfSeveralNamespacesAndBadOnes) {
    qroLogCapture log(root);
    runner.on(namespaceList("vmhba4"),
              "Namespace ID  Status  Device Name\n------  ------  -----\n"
              "1  Online  ns.a\n2  Online  ns.b\n3  Online  -v\n4  Online  ns.c\n5  Online  ns;id\n"
              "6  Online\n");
    runner.on(capacity("ns.a"), "ns.a  512  512  1000  x\nns.ab  512  512  5000  x\n");
    runner.on(capacity("ns.b"), "ns.b 4096 4096 10\n");
    runner.on(capacity("ns.c"), "");
    int64_t total = 7;
    source->getNvmeCapacityBytesDetected("vmhba4", total);
    EXPECT_EQ(total, 7 + 512000 + 40960);
    EXPECT_EQ(runner.commands(), Lines({namespaceList("vmhba4"), capacity("ns.a"), capacity("ns.b"),
                                        capacity("ns.c")}))
        << "unsafe namespace names are not looked up";
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Device Name missing for Namespace ID : 6").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Could not fetch namespace attributes for ns.c").size(), 1u);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "Device : vmhba4, Number of Namespaces : 6").size(), 1u);
}

TEST_F(NvmeDataSource, NoNamespaces) {
    qroLogCapture log(root);
    std::vector<std::string> names;
    EXPECT_EQ(source->getNamespaceListsForThisDevice("vmhba4", names), 0);
    EXPECT_EQ(log.find("VMWARE_NVME_INTF", "No namespaces identified for vmhba4").size(), 1u);
    runner.on(namespaceList("vmhba4"), "Namespace ID  Status  Device Name\n-----  ----\n");
    EXPECT_EQ(source->getNamespaceListsForThisDevice("vmhba4", names), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(NvmeDataSource, SmartReadRunsTheLogAndTheDeviceQuery) {
    Drive drive = samsung();
    drive.readOnly = "true";
    drive.percentageUsed = "7";
    drive.powerOnHours = "12345";
    install(runner, {drive});
    runner.clear();
    qroNvmeSmartInfo smart;
    source->getNvmeSmartLogInfo("vmhba4", smart);
    EXPECT_EQ(runner.commands(), Lines({smartGet("vmhba4"), deviceGet("vmhba4")}));
    EXPECT_TRUE(smart.readOnlyMode);
    EXPECT_EQ(smart.percentageUsed, 7);
    EXPECT_EQ(smart.powerOnHours, 12345);
    EXPECT_EQ(smart.serialNumber, "S5VWNA0R600123");
    EXPECT_EQ(smart.status.driveId, "S5VWNA0R600123");
    EXPECT_EQ(smart.status.state, QRO_STATE_FAILED);
    EXPECT_EQ(smart.status.health, QRO_HEALTH_CRITICAL);
}

TEST_F(NvmeDataSource, UnreadableSmartLogIsUnknownNotOk) {
    install(runner, {samsung()});
    runner.on(smartGet("vmhba4"), "Unable to get SMART log: device busy\n", 1);
    qroNvmeSmartInfo smart;
    source->getNvmeSmartLogInfo("vmhba4", smart);
    EXPECT_EQ(smart.status.state, QRO_STATE_UNKNOWN);
    EXPECT_EQ(smart.status.health, QRO_HEALTH_UNKNOWN);
    EXPECT_EQ(smart.serialNumber, "S5VWNA0R600123") << "the serial still comes from the device";
}

} // namespace
