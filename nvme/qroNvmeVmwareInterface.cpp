/*
 * Reads the identity, PCI address, capacity and SMART health of NVMe drives on ESXi by running
 * esxcli commands and picking fields out of what they print. A caller first lists the adapters,
 * then passes a name to fetchNvmeProperties, which fills a device, or to getNvmeSmartLogInfo,
 * which fills a health record. Device texts and SMART logs are joined into one comma-separated
 * text in which fixed keys are looked up. Answers and failure marks live in the round that the
 * caller passes along, so calls that should share answers must share a round.
 */
#include "nvme/qroNvmeVmwareInterface.h"

#include <cstdarg>
#include <memory>

#include "common/PCIeManufacturerResolver.h"
#include "common/qroFieldPattern.h"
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

// Without a pipe: the status is esxcli's own, and the first word of each
// line is taken here.
const char* const LIST_COMMAND = "esxcli nvme device list";
// Ends in a space because adapterCommand appends the adapter name directly; the same holds for the
// namespace and SMART commands below. The PCI and capacity lists take no adapter, so their line is
// the same for whoever asks.
const char* const DEVICE_COMMAND = "esxcli nvme device get -A ";
const char* const PCI_LIST_COMMAND = "esxcli hardware pci list";
const char* const NAMESPACE_COMMAND = "esxcli nvme device namespace list -A ";
const char* const CAPACITY_LIST_COMMAND = "esxcli storage core device capacity list";
const char* const SMART_COMMAND = "esxcli nvme device log smart get -A ";

__attribute__((format(printf, 2, 3))) void debug(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qrolog::vline(qrolog::Level::Debug, MODULE, line, format, args);
    va_end(args);
}

// The field patterns: fixed keys, scanned for with no regex state kept.
struct Patterns {
    // Each key begins with a comma, so it is found only where a comma stands directly before it in
    // the joined text, not in the middle of a longer key. The SMART keys get the same comma in the
    // constructor.
    qroFieldPattern serial{",Serial Number: ", 0};
    qroFieldPattern model{",Model Number: ", 0};
    qroFieldPattern firmware{",Firmware Revision: ", 0};
    qroFieldPattern subsystemVendor{",PCISSVID: 0x", 4};
    qroFieldPattern address{",Address: ", 0};
    std::vector<std::unique_ptr<qroFieldPattern>> smart;
    // Keeps the order of SMART_LABELS, so the position in smart is the attribute id: smart[5]
    // finds Percentage Used. getNvmeSmartLogInfo hands its values on by position, so a label moved
    // out of order would put a value into the wrong field.
    Patterns() {
        for (const char* label : SMART_LABELS)
            smart.push_back(std::make_unique<qroFieldPattern>("," + std::string(label) + " ", 0));
    }
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// The field of a device text; logs "Cound not fetch <what> for <adapter>"
// when it is missing.
std::string deviceField(const std::string& adapterName, const std::string& text,
                        const qroFieldPattern& pattern, const char* what) {
    std::string value = pattern.valueIn(text);
    if (value.empty())
        debug(__LINE__, "Cound not fetch %s for %s", what, adapterName.c_str());
    return value;
}

} // namespace

qroNvmeVmwareInterface* qroNvmeVmwareInterface::getInstance() {
    static qroNvmeVmwareInterface instance;
    return &instance;
}

// Checks the name before it becomes part of a command line that is executed. A refused name gives
// status -1, the same as a command that could not start, and no output. The round is not asked in
// that case, so it neither runs anything nor marks the adapter as failed.
qroNvmeRound::Answer qroNvmeVmwareInterface::adapterCommand(const std::string& command,
                                                            const std::string& adapterName,
                                                            qroNvmeRound& round, Asked asked) {
    if (!qroNvmeOutputParser::isSafeAdapterName(adapterName)) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Refusing to run \"%s\" for the adapter name [%s]: not of the form vmhbaN",
                     command.c_str(), qroNvmeOutputParser::printable(adapterName).c_str());
        return qroNvmeRound::Answer{-1, {}};
    }
    const std::string line = command + adapterName;
    return asked == Asked::Again ? round.run(adapterName, line) : round.once(adapterName, line);
}

std::string qroNvmeVmwareInterface::deviceText(const std::string& adapterName, qroNvmeRound& round,
                                               bool& answered) {
    // Asked again by the health reads, for the serial number.
    const qroNvmeRound::Answer answer = adapterCommand(DEVICE_COMMAND, adapterName, round, Asked::Again);
    answered = answer.ok();
    // The lines are views into answer, so answer has to stay alive until the text is built. Output
    // of a failed command is parsed as well; answered tells the caller that the command failed.
    return qroUtils::parseEsxiCommandOutputAsCsv(answer.lines());
}

// Returns 0 and appends the names, or returns the status of the failed command or NO_HEADING with
// adapterNames untouched. The listing is run with an empty adapter name, so the round leaves it to
// the caller to report a failure.
int qroNvmeVmwareInterface::populateNvmeInstances(std::vector<std::string>& adapterNames,
                                                  qroNvmeRound& round) {
    const qroNvmeRound::Answer& listing = round.run("", LIST_COMMAND);
    if (!listing.ok())
        return listing.status;
    std::vector<std::string> found, refused, repeated;
    qroNvmeOutputParser::adapterNames(listing.lines(), found, refused, repeated);
    // Empty or garbled output, with neither the heading nor an adapter line,
    // is no listing; only the heading without rows says the host has no
    // NVMe adapters.
    if (found.empty() && refused.empty() && !qroNvmeOutputParser::hasAdapterHeading(listing.lines()))
        return qroNvmeRound::NO_HEADING;
    for (const std::string& name : refused)
        round.warn("NVMe adapter lines", "Ignoring NVMe adapter line [%s]: not of the form vmhbaN",
                   qroNvmeOutputParser::printable(name).c_str());
    for (const std::string& name : repeated)
        round.warn("repeated NVMe adapters",
                   "NVMe adapter %s is listed more than once; only its first line counts",
                   name.c_str());
    adapterNames.insert(adapterNames.end(), found.begin(), found.end());
    if (adapterNames.empty())
        debug(__LINE__, "Found zero NVMe instances");
    return 0;
}

// Takes four fields from one device text, then finds the PCI address, which the location and
// manufacturer lookups need, and last adds up the capacity. The device is filled even when a
// command failed; the failure shows in the round's mark for the adapter, not in a return value.
void qroNvmeVmwareInterface::fetchNvmeProperties(std::string adapterName, INvmeDevice& device,
                                                 qroNvmeRound& round) {
    debug(__LINE__, "The deviceName to query NVMe properties : %s", adapterName.c_str());
    bool answered = false;
    const std::string text = deviceText(adapterName, round, answered);
    std::string serial, model, firmware, vendorId;
    getNvmeSerialNumber(adapterName, text, serial);
    getNvmeModelNumber(adapterName, text, model);
    getNvmeFirmwareVersion(adapterName, text, firmware);
    getNvmeSubSystemvendorID(adapterName, text, vendorId);
    // Only a command that exited 0 is judged here, because a failed or refused one has been
    // reported already. One of the three fields is enough to accept the text; a missing vendor ID
    // does not count.
    if (answered && serial.empty() && model.empty() && firmware.empty())
        round.fail(adapterName, DEVICE_COMMAND + adapterName,
                   "exit status 0 without a Serial Number, Model Number or Firmware Revision line");
    std::string pciAddress;
    getNvmePCIAddress(adapterName, pciAddress, round);
    std::string description, location;
    int slot = -1;
    getNvmePCIeProperties(pciAddress, description, slot, location);
    std::string manufacturer;
    getNvmeManufacturer(pciAddress, vendorId, manufacturer);
    // Must start at 0, since the call below adds to it.
    int64_t detected = 0;
    getNvmeCapacityBytesDetected(adapterName, detected, round);
    device.setBasicProperties(model, serial, firmware, pciAddress, manufacturer, detected);
    device.setPCIeProperties(description, slot, location);
}

void qroNvmeVmwareInterface::getNvmeSerialNumber(std::string adapterName, std::string text,
                                                 std::string& serial) {
    serial = deviceField(adapterName, text, patterns().serial, "Serial Number");
}

void qroNvmeVmwareInterface::getNvmeModelNumber(std::string adapterName, std::string text,
                                                std::string& model) {
    model = deviceField(adapterName, text, patterns().model, "Model Number");
}

void qroNvmeVmwareInterface::getNvmeFirmwareVersion(std::string adapterName, std::string text,
                                                    std::string& firmware) {
    firmware = deviceField(adapterName, text, patterns().firmware, "Firmware Version");
}

void qroNvmeVmwareInterface::getNvmeSubSystemvendorID(std::string adapterName, std::string text,
                                                      std::string& vendorId) {
    vendorId = deviceField(adapterName, text, patterns().subsystemVendor, "SubSystem VendorID");
    // A six-character value loses its first two characters, so "0x12AB" becomes "12AB"; a value of
    // another length stays as it is.
    if (vendorId.size() == 6)
        vendorId = vendorId.substr(2);
}

void qroNvmeVmwareInterface::getNvmePCIAddress(std::string adapterName, std::string& pciAddress,
                                               qroNvmeRound& round) {
    // The whole list, read once per round; only the adapter's own block counts.
    const qroNvmeRound::Answer& list = round.run(adapterName, PCI_LIST_COMMAND);
    const qroNvmeOutputParser::Lines block =
        qroNvmeOutputParser::pciBlockOfAdapter(list.output, adapterName);
    // The list is the same for every adapter, but the adapter name goes along to run and fail so
    // that a failure marks this adapter. A list that failed is not reported a second time here.
    if (list.ok() && block.empty())
        round.fail(adapterName, PCI_LIST_COMMAND,
                   "exit status 0 without a block for " + adapterName);
    pciAddress = patterns().address.valueIn(qroUtils::parseEsxiCommandOutputAsCsv(block));
    if (pciAddress.empty())
        debug(__LINE__, "Cound not fetch PCI Address for %s", adapterName.c_str());
}

// Builds the description from address and GeoID, for example "PCI 0000:3b:00.0 r0u1p0i3"; without
// a GeoID it ends in a space after the address. The slot is set to -1 in each case, so only
// physicalLocation tells where the drive sits.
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

// total is added to, not reset: with 1000 in it, namespaces of 500 and 300 bytes make it 1800. A
// namespace without usable numbers is skipped and the loop goes on, so the result can cover only
// some of them.
void qroNvmeVmwareInterface::getNvmeCapacityBytesDetected(std::string adapterName, int64_t& total,
                                                          qroNvmeRound& round) {
    std::vector<std::string> names;
    getNamespaceListsForThisDevice(adapterName, names, round);
    for (const std::string& name : names) {
        round.debug("namespace ids", "The namespaceID is %s",
                    qroNvmeOutputParser::printable(name).c_str());
        std::vector<std::string> words = fetchNamespaceAttributes(adapterName, name, round);
        if (words.empty())
            continue;
        // Added into a temporary: a sum that does not fit leaves the total as it was.
        int64_t bytes = 0;
        int64_t sum = 0;
        if (!qroNvmeOutputParser::namespaceBytes(words, bytes) ||
            __builtin_add_overflow(total, bytes, &sum)) {
            // The name can be logged as it is: words are non-empty only for a name that passed
            // isSafeNamespaceName.
            round.warn("namespace sizes",
                       "No usable block size and count for namespace %s; counted as 0 bytes",
                       name.c_str());
            continue;
        }
        total = sum;
    }
    debug(__LINE__, "The capacityBytesDetected is %lld", static_cast<long long>(total));
}

int qroNvmeVmwareInterface::getNamespaceListsForThisDevice(std::string adapterName,
                                                           std::vector<std::string>& names,
                                                           qroNvmeRound& round) {
    const qroNvmeRound::Answer listing =
        adapterCommand(NAMESPACE_COMMAND, adapterName, round, Asked::Once);
    const qroNvmeOutputParser::Lines lines = listing.lines();
    // Nothing printed: a drive without namespaces.
    if (lines.empty()) {
        // A failed or refused command that printed nothing also ends here with 0; it was already
        // reported when it was run or refused.
        debug(__LINE__, "No namespaces identified for %s", adapterName.c_str());
        return 0;
    }
    std::vector<std::string> missing, repeated;
    // names may hold entries from the caller, so success is measured by growth: with 2 names
    // before, 3 rows counted and still 2 names after, no row gave a new device name and the
    // adapter is marked below.
    const size_t before = names.size();
    int count = qroNvmeOutputParser::namespaceNames(lines, names, missing, repeated);
    for (const std::string& id : missing)
        round.debug("namespace rows without a device name",
                    "Device Name missing for Namespace ID : %s",
                    qroNvmeOutputParser::printable(id).c_str());
    // A kind of its own per adapter: each adapter's repeats are said once.
    for (const std::string& name : repeated)
        round.warn("repeated namespaces of " + adapterName,
                   "NVMe adapter %s lists namespace %s more than once; only its first row counts",
                   adapterName.c_str(), qroNvmeOutputParser::printable(name).c_str());
    debug(__LINE__, "Device : %s, Number of Namespaces : %d", adapterName.c_str(), count);
    // Rows, but none that names a namespace: nothing of what it is read for.
    if (listing.ok() && count > 0 && names.size() == before)
        round.fail(adapterName, NAMESPACE_COMMAND + adapterName,
                   "exit status 0 without namespace rows");
    return count;
}

// Checks the name, then searches the host-wide capacity list for its row. The name goes into no
// command line; it is only compared and logged. An empty result means a refused name or no row
// found, and the round is told of both.
std::vector<std::string> qroNvmeVmwareInterface::fetchNamespaceAttributes(std::string adapterName,
                                                                          std::string namespaceName,
                                                                          qroNvmeRound& round) {
    if (!qroNvmeOutputParser::isSafeNamespaceName(namespaceName)) {
        round.warn("unsafe namespace names",
                   "Refusing to look up the capacity of the namespace name [%s]: unsafe characters",
                   qroNvmeOutputParser::printable(namespaceName).c_str());
        return {};
    }
    const qroNvmeRound::Answer& list = round.run(adapterName, CAPACITY_LIST_COMMAND);
    std::vector<std::string> words = qroNvmeOutputParser::capacityRowWords(list.lines(), namespaceName);
    // A namespace without its row adds nothing; the others still count.
    if (words.empty())
        round.debug("namespaces without a capacity row", "Could not fetch namespace attributes for %s",
                    namespaceName.c_str());
    return words;
}

// Call it only after the last fetchNvmeProperties of the round, because the PCI and capacity lists
// are let go. The two commands serve as prefixes because the adapter name stands at the end of the
// line.
void qroNvmeVmwareInterface::keepOnlyHealthAnswers(qroNvmeRound& round) {
    round.keepOnlyAnswersOf({SMART_COMMAND, DEVICE_COMMAND});
}

// Fills the values from the SMART log and then the serial number from the device text. Returns
// true only when both commands exited 0 and the log gave a known health; on false the record may
// still carry the serial number.
bool qroNvmeVmwareInterface::getNvmeSmartLogInfo(std::string adapterName, qroNvmeSmartInfo& smart,
                                                 qroNvmeRound& round) {
    // Read again by the build's drive pass and the poll in its turn.
    const qroNvmeRound::Answer answer =
        adapterCommand(SMART_COMMAND, adapterName, round, Asked::Again);
    // What a failed command printed is no SMART log: no values at all.
    const std::string text =
        answer.ok() ? qroUtils::parseEsxiCommandOutputAsCsv(answer.lines()) : std::string();
    // One entry per SMART label in id order; a missing field becomes an empty string, so the
    // positions do not shift.
    std::vector<std::string> values;
    for (const std::unique_ptr<qroFieldPattern>& pattern : patterns().smart)
        values.push_back(pattern->valueIn(text));
    setSmartInfo(adapterName, values, smart);
    // The drive the reading belongs to, also when its log could not be read:
    // the adapter name may have passed to another drive since the records
    // were made.
    bool answered = false;
    getNvmeSerialNumber(adapterName, deviceText(adapterName, round, answered), smart.serialNumber);
    smart.status.driveId = smart.serialNumber;
    if (!answer.ok())
        return false;
    if (smart.status.health == QRO_HEALTH_UNKNOWN) {
        round.fail(adapterName, SMART_COMMAND + adapterName, "no SMART values in its output");
        return false;
    }
    // The SMART log was read, but without the device text it cannot be tied to a drive, so that
    // command decides the result.
    return answered;
}

void qroNvmeVmwareInterface::setSmartInfo(std::string adapterName, std::vector<std::string> values,
                                          qroNvmeSmartInfo& smart) {
    (void)adapterName;
    qroNvmeOutputParser::fillSmartValues(values, smart);
}
