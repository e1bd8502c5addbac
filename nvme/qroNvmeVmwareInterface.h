#pragma once
// The NVMe data source on ESXi: esxcli commands, with single fields picked
// out of their output. Keeps no state; every call runs its commands again.
// Adapter and namespace names go into a command line only when they are of
// the safe forms of qroNvmeOutputParser.

#include <cstdint>
#include <string>
#include <vector>

#include "nvme/qroNvmeInterface.h"

class qroNvmeVmwareInterface : public qroNvmeInterface {
public:
    static qroNvmeVmwareInterface* getInstance();

    ~qroNvmeVmwareInterface() override = default;
    void populateNvmeInstances(std::vector<std::string>& adapterNames) override;
    void fetchNvmeProperties(std::string adapterName, INvmeDevice& device) override;
    void getNvmeSmartLogInfo(std::string adapterName, qroNvmeSmartInfo& smart) override;

    // Fields of the adapter's device text ("esxcli nvme device get"); empty
    // when missing.
    void getNvmeSerialNumber(std::string adapterName, std::string deviceText, std::string& serial);
    void getNvmeModelNumber(std::string adapterName, std::string deviceText, std::string& model);
    void getNvmeFirmwareVersion(std::string adapterName, std::string deviceText,
                                std::string& firmware);
    // Four characters, without "0x".
    void getNvmeSubSystemvendorID(std::string adapterName, std::string deviceText,
                                  std::string& vendorId);
    void getNvmePCIAddress(std::string adapterName, std::string& pciAddress);
    void getNvmePCIeProperties(std::string pciAddress, std::string& description, int& slot,
                               std::string& physicalLocation);
    void getNvmeManufacturer(std::string pciAddress, std::string subsystemVendorId,
                             std::string& manufacturer);
    // Adds the bytes of the adapter's namespaces to total.
    void getNvmeCapacityBytesDetected(std::string adapterName, int64_t& total);
    // Appends the namespace device names; returns the number of namespace lines.
    int getNamespaceListsForThisDevice(std::string adapterName, std::vector<std::string>& names);
    // Words of the namespace's own capacity row.
    std::vector<std::string> fetchNamespaceAttributes(std::string namespaceName);
    // values: the seven SMART value words in id order.
    void setSmartInfo(std::string adapterName, std::vector<std::string> values,
                      qroNvmeSmartInfo& smart);

private:
    // The device text of the adapter: its "esxcli nvme device get" output as
    // one key/value text; empty for an unsafe name.
    std::string deviceText(const std::string& adapterName);
    // The output lines of an adapter command; none for an unsafe name.
    std::vector<std::string> adapterCommand(const std::string& command,
                                            const std::string& adapterName);
};
