#pragma once
// The NVMe data source on ESXi: esxcli commands, with single fields picked
// out of their output. Keeps no state: the round given to each call answers
// its commands (each command line once per round). The PCI list and the
// capacity list are read whole, once per round, for every adapter and
// namespace. Adapter names go into a command line only when they are of the
// safe form of qroNvmeOutputParser.

#include <cstdint>
#include <string>
#include <vector>

#include "nvme/qroNvmeInterface.h"

class qroNvmeVmwareInterface : public qroNvmeInterface {
public:
    static qroNvmeVmwareInterface* getInstance();

    ~qroNvmeVmwareInterface() override = default;
    int populateNvmeInstances(std::vector<std::string>& adapterNames, qroNvmeRound& round) override;
    void fetchNvmeProperties(std::string adapterName, INvmeDevice& device,
                             qroNvmeRound& round) override;
    // With the serial number of the drive now at the adapter; false when the
    // SMART log or the device text could not be read.
    bool getNvmeSmartLogInfo(std::string adapterName, qroNvmeSmartInfo& smart,
                             qroNvmeRound& round) override;

    // After a build's controller pass: of its answers, only the SMART logs
    // and the device texts are asked again (by the drive pass and the poll
    // that follows).
    void keepOnlyHealthAnswers(qroNvmeRound& round);

    // Fields of the adapter's device text ("esxcli nvme device get"); empty
    // when missing.
    void getNvmeSerialNumber(std::string adapterName, std::string deviceText, std::string& serial);
    void getNvmeModelNumber(std::string adapterName, std::string deviceText, std::string& model);
    void getNvmeFirmwareVersion(std::string adapterName, std::string deviceText,
                                std::string& firmware);
    // Four characters, without "0x".
    void getNvmeSubSystemvendorID(std::string adapterName, std::string deviceText,
                                  std::string& vendorId);
    void getNvmePCIAddress(std::string adapterName, std::string& pciAddress, qroNvmeRound& round);
    void getNvmePCIeProperties(std::string pciAddress, std::string& description, int& slot,
                               std::string& physicalLocation);
    void getNvmeManufacturer(std::string pciAddress, std::string subsystemVendorId,
                             std::string& manufacturer);
    // Adds the bytes of the adapter's namespaces to total; a namespace whose
    // bytes do not fit in the total adds nothing.
    void getNvmeCapacityBytesDetected(std::string adapterName, int64_t& total, qroNvmeRound& round);
    // Appends the namespace device names, each once; returns the number of
    // namespace lines, a repeated name's rows not counted.
    int getNamespaceListsForThisDevice(std::string adapterName, std::vector<std::string>& names,
                                       qroNvmeRound& round);
    // Words of the namespace's own row of the capacity list.
    std::vector<std::string> fetchNamespaceAttributes(std::string adapterName,
                                                      std::string namespaceName,
                                                      qroNvmeRound& round);
    // values: the seven SMART value words in id order.
    void setSmartInfo(std::string adapterName, std::vector<std::string> values,
                      qroNvmeSmartInfo& smart);

private:
    // The device text of the adapter: its "esxcli nvme device get" output as
    // one key/value text; empty for an unsafe name. answered: the command
    // exited 0.
    std::string deviceText(const std::string& adapterName, qroNvmeRound& round, bool& answered);
    // Whether a later ask in the round repeats the command: only then does
    // the round keep its answer.
    enum class Asked { Once, Again };
    // The answer of an adapter command; a failure without output for an
    // unsafe name.
    qroNvmeRound::Answer adapterCommand(const std::string& command, const std::string& adapterName,
                                        qroNvmeRound& round, Asked asked);
};
