#include "nvme/qroNvmeVmwareInterface.h"

#include <cstdarg>

#include "common/PCIeManufacturerResolver.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "nvme/qroNvmeOutputParser.h"
#include "physloc/qroPhysLocFactory.h"

namespace {

const char* const MODULE = "VMWARE_NVME_INTF";

// Key texts of the SMART log lines, by attribute id.
const char* const SMART_LABELS[] = {
    "Available Spare Space Below Threshold:",  // 0 availableSpareBelowThreshold
    "Temperature Warning:",                    // 1 temperatureWarning
    "NVM Subsystem Reliability Degradation:",  // 2 reliabilityDegraded
    "Read Only Mode:",                         // 3 readOnlyMode
    "Volatile Memory Backup Device Failure:",  // 4 volatileMemoryBackupFailed
    "Percentage Used:",                        // 5 percentageUsed
    "Power On Hours:",                         // 6 powerOnHours
};

const char* const LIST_COMMAND = "esxcli nvme device list | awk '{print $1}'";
const char* const DEVICE_COMMAND = "esxcli nvme device get -A ";
const char* const PCI_COMMAND = "esxcli hardware pci list | grep -B 20 -w ";
const char* const NAMESPACE_COMMAND = "esxcli nvme device namespace list -A ";
const char* const CAPACITY_COMMAND = "esxcli storage core device capacity list | grep ";
const char* const SMART_COMMAND = "esxcli nvme device log smart get -A ";

__attribute__((format(printf, 2, 3))) void debug(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qrolog::vline(qrolog::Level::Debug, MODULE, line, format, args);
    va_end(args);
}

// The field of a device text; logs "Cound not fetch <what> for <adapter>"
// when it is missing.
std::string deviceField(const std::string& adapterName, const std::string& text,
                        const char* pattern, const char* what) {
    std::string value = qroUtils::getValueByRegexFromLocalcli(text, pattern);
    if (value.empty())
        debug(__LINE__, "Cound not fetch %s for %s", what, adapterName.c_str());
    return value;
}

} // namespace

qroNvmeVmwareInterface* qroNvmeVmwareInterface::getInstance() {
    static qroNvmeVmwareInterface instance;
    return &instance;
}

std::vector<std::string> qroNvmeVmwareInterface::adapterCommand(const std::string& command,
                                                                const std::string& adapterName) {
    if (!qroNvmeOutputParser::isSafeAdapterName(adapterName)) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Refusing to run \"%s\" for the adapter name [%s]: not of the form vmhbaN",
                     command.c_str(), adapterName.c_str());
        return {};
    }
    return qroUtils::executeCliCommandAndFetchOutput(command + adapterName);
}

std::string qroNvmeVmwareInterface::deviceText(const std::string& adapterName) {
    return qroUtils::parseEsxiCommandOutputAsCsv(adapterCommand(DEVICE_COMMAND, adapterName));
}

void qroNvmeVmwareInterface::populateNvmeInstances(std::vector<std::string>& adapterNames) {
    std::vector<std::string> found;
    std::vector<std::string> refused;
    qroNvmeOutputParser::adapterNames(qroUtils::executeCliCommandAndFetchOutput(LIST_COMMAND), found,
                                      refused);
    for (const std::string& name : refused)
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Ignoring NVMe adapter line [%s]: not of the form vmhbaN", name.c_str());
    adapterNames.insert(adapterNames.end(), found.begin(), found.end());
    if (adapterNames.empty())
        debug(__LINE__, "Found zero NVMe instances");
}

void qroNvmeVmwareInterface::fetchNvmeProperties(std::string adapterName, INvmeDevice& device) {
    debug(__LINE__, "The deviceName to query NVMe properties : %s", adapterName.c_str());
    const std::string text = deviceText(adapterName);
    std::string serial, model, firmware, vendorId;
    getNvmeSerialNumber(adapterName, text, serial);
    getNvmeModelNumber(adapterName, text, model);
    getNvmeFirmwareVersion(adapterName, text, firmware);
    getNvmeSubSystemvendorID(adapterName, text, vendorId);
    std::string pciAddress;
    getNvmePCIAddress(adapterName, pciAddress);
    std::string description, location;
    int slot = -1;
    getNvmePCIeProperties(pciAddress, description, slot, location);
    std::string manufacturer;
    getNvmeManufacturer(pciAddress, vendorId, manufacturer);
    int64_t detected = 0;
    getNvmeCapacityBytesDetected(adapterName, detected);
    device.setBasicProperties(model, serial, firmware, pciAddress, manufacturer, detected);
    device.setPCIeProperties(description, slot, location);
}

void qroNvmeVmwareInterface::getNvmeSerialNumber(std::string adapterName, std::string text,
                                                 std::string& serial) {
    serial = deviceField(adapterName, text, ",Serial Number: \\S+", "Serial Number");
}

void qroNvmeVmwareInterface::getNvmeModelNumber(std::string adapterName, std::string text,
                                                std::string& model) {
    model = deviceField(adapterName, text, ",Model Number: \\S+", "Model Number");
}

void qroNvmeVmwareInterface::getNvmeFirmwareVersion(std::string adapterName, std::string text,
                                                    std::string& firmware) {
    firmware = deviceField(adapterName, text, ",Firmware Revision: \\S+",
                           "Firmware Version");
}

void qroNvmeVmwareInterface::getNvmeSubSystemvendorID(std::string adapterName, std::string text,
                                                      std::string& vendorId) {
    vendorId = deviceField(adapterName, text, ",PCISSVID: 0x[A-Za-z0-9]{4}",
                           "SubSystem VendorID");
    if (vendorId.size() == 6)
        vendorId = vendorId.substr(2);
}

void qroNvmeVmwareInterface::getNvmePCIAddress(std::string adapterName, std::string& pciAddress) {
    // Only the adapter's own block counts: the lines grep puts before the
    // match can belong to the device listed before it.
    std::vector<std::string> block =
        qroNvmeOutputParser::pciBlockOfAdapter(adapterCommand(PCI_COMMAND, adapterName), adapterName);
    pciAddress = qroUtils::getValueByRegexFromLocalcli(qroUtils::parseEsxiCommandOutputAsCsv(block),
                                                       ",Address: \\S+");
    if (pciAddress.empty())
        debug(__LINE__, "Cound not fetch PCI Address for %s", adapterName.c_str());
}

void qroNvmeVmwareInterface::getNvmePCIeProperties(std::string pciAddress, std::string& description,
                                                   int& slot, std::string& physicalLocation) {
    std::string geoId = qroUtils::getGeoIDStr(pciAddress);
    if (geoId == "NotAvailable")
        geoId.clear();
    description = "PCI " + pciAddress + " " + geoId;
    physicalLocation = qroPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciAddress);
    slot = -1;
}

void qroNvmeVmwareInterface::getNvmeManufacturer(std::string pciAddress,
                                                 std::string subsystemVendorId,
                                                 std::string& manufacturer) {
    PCIeManufacturerResolver().fetchManufacturer(pciAddress, subsystemVendorId, manufacturer);
}

void qroNvmeVmwareInterface::getNvmeCapacityBytesDetected(std::string adapterName, int64_t& total) {
    std::vector<std::string> names;
    getNamespaceListsForThisDevice(adapterName, names);
    for (const std::string& name : names) {
        debug(__LINE__, "The namespaceID is %s", name.c_str());
        std::vector<std::string> words = fetchNamespaceAttributes(name);
        if (words.empty())
            continue;
        int64_t bytes = 0;
        if (!qroNvmeOutputParser::namespaceBytes(words, bytes) ||
            __builtin_add_overflow(total, bytes, &total)) {
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "No usable block size and count for namespace %s; counted as 0 bytes",
                         name.c_str());
        }
    }
    debug(__LINE__, "The capacityBytesDetected is %lld", static_cast<long long>(total));
}

int qroNvmeVmwareInterface::getNamespaceListsForThisDevice(std::string adapterName,
                                                           std::vector<std::string>& names) {
    std::vector<std::string> lines = adapterCommand(NAMESPACE_COMMAND, adapterName);
    if (lines.empty()) {
        debug(__LINE__, "No namespaces identified for %s", adapterName.c_str());
        return 0;
    }
    std::vector<std::string> missing;
    int count = qroNvmeOutputParser::namespaceNames(lines, names, missing);
    for (const std::string& id : missing)
        debug(__LINE__, "Device Name missing for Namespace ID : %s", id.c_str());
    debug(__LINE__, "Device : %s, Number of Namespaces : %d", adapterName.c_str(), count);
    return count;
}

std::vector<std::string> qroNvmeVmwareInterface::fetchNamespaceAttributes(std::string namespaceName) {
    if (!qroNvmeOutputParser::isSafeNamespaceName(namespaceName)) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Refusing to look up the capacity of the namespace name [%s]: unsafe characters",
                     namespaceName.c_str());
        return {};
    }
    std::vector<std::string> words = qroNvmeOutputParser::capacityRowWords(
        qroUtils::executeCliCommandAndFetchOutput(CAPACITY_COMMAND + namespaceName), namespaceName);
    if (words.empty())
        debug(__LINE__, "Could not fetch namespace attributes for %s", namespaceName.c_str());
    return words;
}

void qroNvmeVmwareInterface::getNvmeSmartLogInfo(std::string adapterName, qroNvmeSmartInfo& smart) {
    const std::string text =
        qroUtils::parseEsxiCommandOutputAsCsv(adapterCommand(SMART_COMMAND, adapterName));
    std::vector<std::string> values;
    for (const char* label : SMART_LABELS)
        values.push_back(
            qroUtils::getValueByRegexFromLocalcli(text, std::string(",") + label + " \\S+"));
    setSmartInfo(adapterName, values, smart);
}

void qroNvmeVmwareInterface::setSmartInfo(std::string adapterName, std::vector<std::string> values,
                                          qroNvmeSmartInfo& smart) {
    std::string serial;
    getNvmeSerialNumber(adapterName, deviceText(adapterName), serial);
    qroNvmeOutputParser::fillSmartValues(values, smart);
    smart.serialNumber = serial;
    smart.status.driveId = serial;
}
