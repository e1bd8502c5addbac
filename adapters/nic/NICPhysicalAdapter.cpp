/*
 * Turns one row of the host's interface list into a PhyAdapterInventory and classifies adapter
 * states for events. Discovery checks the name and PCI address first, then collects location,
 * firmware, manufacturer, ids, model and part number, and writes the record only at the end. A
 * small condition number links the status methods: get_adapter_status feeds
 * setNICStateHealthValues, and fetchNICAdapterCondition feeds setEventAttributes. The PCI ids are
 * remembered per address in two static maps shared by all calls, so calls that reach them must not
 * overlap.
 */
#include "adapters/nic/NICPhysicalAdapter.h"

#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "adapters/nic/NICWorkFile.h"
#include "adapters/nic/nicDevListMap.h"
#include "common/PCIeManufacturerResolver.h"
#include "common/qroHardwarePciList.h"
#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"

using qrolog::Level;

// Keyed by PCI address, each value an id pair in the order vendor, device. The subsystem ids have
// a map of their own because both pairs share the same address as key.
std::map<std::string, std::pair<std::string, std::string>> NICPhysicalAdapter::vendorDevice;
std::map<std::string, std::pair<std::string, std::string>> NICPhysicalAdapter::subVendorDevice;

namespace {

const char* const MODULE = "NIC_CTRL";
// Stands in the record when no location was looked up: sixteen digits, the same width as a real
// location.
const char* const NO_LOCATION = "FFFFFFFFFFFFFFFF";
const char* const DETAILS_FILE = "/tmp/qro_nicAddDetails.txt";
const size_t MAX_INTERFACE_NAME = 32;

// Fields of a list row (0-based).
enum Field { INTF = 0, PCI_ADDRESS = 1, ADMIN_STATUS = 3, LINK_STATUS = 4, SPEED = 5, MAC = 7 };

// An id text as the table's key element: its "%x" value, -1 when empty or
// not a number.
int idValue(const std::string& text) {
    unsigned value = 0;
    if (text.empty() || sscanf(text.c_str(), "%x", &value) != 1)
        return -1;
    return static_cast<int>(value);
}

// The table's key order is vendor, subvendor, device, subdevice, which differs from the order of
// the parameters here. An id that cannot be read becomes -1 in the key.
const DEV_LIST* findModel(const std::string& vendorId, const std::string& deviceId,
                          const std::string& subVendorId, const std::string& subDeviceId) {
    auto row = nicDevListMap.find(
        {idValue(vendorId), idValue(subVendorId), idValue(deviceId), idValue(subDeviceId)});
    return row == nicDevListMap.end() ? nullptr : &row->second;
}

// The speed field read as std::stoi would (blanks, sign, digits), floored
// at 0; 0 when it holds no number. Out of range counts as the range's end.
int speedValue(const std::string& field) {
    // For example "10000" gives 10000, "25abc" gives 25, "-5" gives 0 and "N/A" gives 0 with a
    // debug line. The end pointer is what tells a real 0 from text without a number.
    const char* text = field.c_str();
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Error occurred in identifying the speed");
        return 0;
    }
    if (value < 0)
        return 0;
    // long can be wider than int, so a large value is cut to INT_MAX before the cast instead of
    // wrapping.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// One id pair of an address: from the cache when both texts are known,
// otherwise looked up in the listing and remembered.
std::pair<std::string, std::string> cachedIds(
    std::map<std::string, std::pair<std::string, std::string>>& cache, const std::string& address,
    const qroHardwarePciList& pciList, bool subsystem, const char* debugFormat) {
    // A pair with an empty half does not count as known and is looked up again on the next call,
    // so an adapter that the listing lacked once can still get its ids later. A full pair stays
    // for the life of the process.
    auto known = cache.find(address);
    if (known != cache.end() && !known->second.first.empty() && !known->second.second.empty())
        return known->second;
    std::string first, second;
    std::tie(first, second) = pciList.idPair(address, subsystem);
    // debugFormat must hold exactly two %s, since it is used with these two arguments.
    qrolog::line(Level::Debug, MODULE, __LINE__, debugFormat, first.c_str(), second.c_str());
    cache[address] = {first, second};
    return {first, second};
}

} // namespace

// Also the gate for getFWVersion, which puts the name into a shell command line; loosening this
// check changes what can reach the shell.
bool NICPhysicalAdapter::isValidInterfaceName(const std::string& name) {
    return name.size() <= MAX_INTERFACE_NAME && qroUtils::isValidAdapterName(name);
}

int NICPhysicalAdapter::discoverPhyAdapterInventory(PhyAdapterInventory& record,
                                                    std::vector<std::string> row) {
    // For a single adapter the saved listing is fetched here; a caller with many rows can pass one
    // listing to the other overload for all of them.
    return discoverPhyAdapterInventory(record, std::move(row), qroHardwarePciList::saved());
}

int NICPhysicalAdapter::discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row,
                                                    const qroHardwarePciList& pciList) {
    // Makes every Field index valid even for a shorter row; the missing fields are then empty
    // texts.
    row.resize(10);
    const std::string& intf = row[INTF];
    if (!isValidInterfaceName(intf)) {
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Interface name [%.64s] of the host's list is not usable; interface skipped.",
                     intf.c_str());
        return -1;
    }
    // Lookups (and the shell pipelines behind some) take well-formed addresses only.
    std::string address;
    // Lookups and cache keys use address as the check delivers it, while the description and the
    // log lines keep the list's own text.
    const bool addressOk = qroUtils::isValidPciAddress(row[PCI_ADDRESS], &address);
    if (!addressOk)
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "PCI address [%.64s] of %s is not valid; nothing looked up for it.",
                     row[PCI_ADDRESS].c_str(), intf.c_str());

    std::string location = NO_LOCATION;
    // A missing geoID also decides the location: it is asked for only when a geoID was found,
    // otherwise NO_LOCATION stays. An invalid address takes the same path.
    std::string geoID = addressOk ? qroUtils::getGeoIDStr(address) : "NotAvailable";
    if (geoID == "NotAvailable")
        geoID = "";
    else
        location = qroPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(address);

    std::string firmware;
    const int firmwareResult = getFWVersion(intf, firmware);
    // Leaves before any setter has run, so the caller's record still holds its earlier values.
    // FIRMWARE_UNKNOWN does not stop here: the rest of the record is still worth filling.
    if (firmwareResult == COMMAND_KILLED)
        return COMMAND_KILLED;

    // The resolver is handed the id from the build's listing, so that it
    // does not read the saved list once more.
    std::string subVendorText = addressOk ? pciList.field(address, "SubVendor ID") : "";
    std::string manufacturer;
    if (addressOk)
        PCIeManufacturerResolver().fetchManufacturer(address, subVendorText, manufacturer);

    std::string model;
    std::pair<std::string, std::string> sub, ids;
    if (addressOk) {
        // Subsystem ids first, then the main ids, each with its own map; for an invalid address
        // all four texts stay empty and no table row is expected to match.
        sub = cachedIds(subVendorDevice, address, pciList, true, "subvendorDev1 =%s,subvendorDev2 =%s");
        ids = cachedIds(vendorDevice, address, pciList, false, "vendorDev1 =%s,vendorDev2 =%s");
    }
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "Unable to fetch the Model string for Vendor : %s, Device : %s,SubVendor : %s, SubDevice : %s",
                 ids.first.c_str(), ids.second.c_str(), sub.first.c_str(), sub.second.c_str());
    // model is left as it was when the table has no match, so it must be empty before this call
    // for the test below to work.
    getNICModel(ids.first, ids.second, sub.first, sub.second, model);
    if (model.empty())
        qrolog::line(Level::Debug, MODULE, __LINE__, "Unable to fetch the Model string for %s",
                     row[PCI_ADDRESS].c_str());

    qrolog::line(Level::Debug, MODULE, __LINE__, "Getting adapter status for %s", intf.c_str());
    QRO_RESOURCE_STATE state = QRO_STATE_UNKNOWN;
    QRO_RESOURCE_HEALTH health = QRO_HEALTH_UNKNOWN;
    // The row's texts become a condition number and then a state and health, e.g. link "Down" with
    // admin "Up" gives 4, so link down with health OK.
    setNICStateHealthValues(get_adapter_status(row[LINK_STATUS].c_str(), row[ADMIN_STATUS].c_str()),
                            state, health);

    record.setIntfName(intf);
    record.setDeviceName(intf);
    record.setSpeed(speedValue(row[SPEED]));
    record.setMACAddress(row[MAC]);
    record.setPCIDescription("PCI " + row[PCI_ADDRESS] + " " + geoID);
    record.setFirmVersion(firmware);
    record.setState(qroResourceStateMap[state]);
    record.setHealth(qroResourceHealthMap[health]);
    record.setPhyLocation(location);
    record.setNICModel(model);
    record.setPartNumber(getPartNumValue(ids.first, ids.second, sub.first, sub.second));
    record.setSerialNumber("");
    record.setManufacturer(manufacturer);
    record.setLinkStatus(row[LINK_STATUS]);
    // With FIRMWARE_UNKNOWN the record is complete except for an empty firmware version, and the
    // caller has to put the earlier version back.
    return firmwareResult;
}

// Runs the query into a work file and then greps that file, so the query's own exit status is seen
// instead of that of a pipeline's last command. COMMAND_KILLED means a command could not be run or
// was ended by a signal, FIRMWARE_UNKNOWN that no version came out of it; firmware is set only
// with DISCOVERED.
int NICPhysicalAdapter::getFWVersion(std::string intfName, std::string& firmware) {
    if (!isValidInterfaceName(intfName)) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Error occurred in identifying fw version.");
        return FIRMWARE_UNKNOWN;
    }
    const std::string command = "localcli network nic get -n " + intfName;
    // The query failed, or answered without a version: the caller keeps
    // the version known before.
    const auto unknown = [&](const std::string& what) {
        qrolog::line(Level::Warning, MODULE, __LINE__, "%s failed (%s); firmware version of %s not known.",
                     command.c_str(), what.c_str(), intfName.c_str());
        return FIRMWARE_UNKNOWN;
    };
    // Both commands take the path from this object, so the grep reads the file the query wrote.
    NICWorkFile details(DETAILS_FILE);
    FILE* pipe = qroHost::popen(command + " > " + details.path(), "r");
    // Waits for the command; its output went to the file.
    const int status = pipe == nullptr ? -1 : qroHost::pclose(pipe);
    // Checked before the exit status: -1 covers a pipe that did not open as well as a failed
    // pclose, and neither is a real wait status. unknown is called for its warning only, its
    // result is dropped.
    if (status == -1 || WIFSIGNALED(status)) {
        unknown(qroHost::statusText(status));
        return COMMAND_KILLED;
    }
    if (status != 0)
        return unknown(qroHost::statusText(status));
    pipe = qroHost::popen("grep \"Firmware Version\" " + details.path(), "r");
    if (pipe == nullptr) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Error occurred in identifying fw version.");
        return COMMAND_KILLED;
    }
    std::string text;
    char buffer[512];
    // Reads to the end even though one line is enough, so grep is not cut off while writing. Lines
    // longer than the buffer are put together again by the appending.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    qroHost::pclose(pipe);  // grep finding no line is no failure
    if (text.empty())
        return unknown(qroHost::statusText(status) + ", no \"Firmware Version\" line");
    // The first colon ends the label, so a version that itself holds a colon is kept whole.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Error occurred in identifying fw version.");
        return unknown(qroHost::statusText(status) + ", no value after \"Firmware Version\"");
    }
    // Only the first matching line counts; one blank follows the colon.
    const size_t after = colon + 1;
    // A label with nothing behind it is an answer: the version is known to be empty and replaces
    // the earlier one, unlike the unknown cases above.
    if (after >= text.size() || text[after] == '\n') {
        firmware = "";
        return DISCOVERED;
    }
    const size_t start = after + 1;
    // "Firmware Version: 1.2.3" followed by a newline gives "1.2.3"; without a newline the text
    // runs to the end.
    const size_t end = text.find('\n', start);
    firmware = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return DISCOVERED;
}

void NICPhysicalAdapter::getNICModel(std::string vendorId, std::string deviceId, std::string subVendorId,
                                     std::string subDeviceId, std::string& model) {
    if (const DEV_LIST* row = findModel(vendorId, deviceId, subVendorId, subDeviceId))
        model = row->modelName;
}

// Needs both a table match and a platform family handled here, because one adapter has a different
// part number per family. Failing either, the result is empty and a debug line is written.
std::string NICPhysicalAdapter::getPartNumValue(std::string vendorId, std::string deviceId,
                                                std::string subVendorId, std::string subDeviceId) {
    const DEV_LIST* row = findModel(vendorId, deviceId, subVendorId, subDeviceId);
    if (row != nullptr) {
        const std::string platform = qroUtils::getPlatformFamily();
        if (platform == "1590PID02020001")
            return row->partNumber0202;
        if (platform == "1590PID03020102" || platform == "1590PID03020101")
            return row->partNumber0302;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Unable to obtain the PartNumber of Ethernet/Infiniband instance");
    return "";
}

// Case is ignored. Admin up gives 4 for link "down", 3 for "unknown" and 1 for any other link
// text; admin not up, or null, gives 5 for link "down" and 6 otherwise. 2 is not produced here, it
// comes from fetchNICAdapterCondition.
int NICPhysicalAdapter::get_adapter_status(const char* linkStatus, const char* adminStatus) {
    const char* link = linkStatus ? linkStatus : "";
    const bool adminUp = adminStatus != nullptr && strcasecmp(adminStatus, "up") == 0;
    const bool linkDown = strcasecmp(link, "down") == 0;
    if (adminUp) {
        if (linkDown)
            return 4;
        return strcasecmp(link, "unknown") == 0 ? 3 : 1;
    }
    return linkDown ? 5 : 6;
}

// 1 and 2 differ only in what the adapter recovered from, so both mean online. 3 and 5 are both
// offline, and the health tells them apart: critical when the port should be up, OK when it was
// switched off. 6 falls to the default.
void NICPhysicalAdapter::setNICStateHealthValues(int condition, QRO_RESOURCE_STATE& state,
                                                 QRO_RESOURCE_HEALTH& health) {
    switch (condition) {
    case 1:
    case 2: state = QRO_STATE_ONLINE; health = QRO_HEALTH_OK; break;
    case 3: state = QRO_STATE_OFFLINE; health = QRO_HEALTH_CRITICAL; break;
    case 4: state = QRO_STATE_LINKDOWN; health = QRO_HEALTH_OK; break;
    case 5: state = QRO_STATE_OFFLINE; health = QRO_HEALTH_OK; break;
    default: state = QRO_STATE_OTHER; health = QRO_HEALTH_UNKNOWN; break;
    }
}

// The texts are compared exactly, case included, and the first match wins. Offline with Critical
// turning Online gives 1, Linkdown turning Online gives 2, but Offline with OK turning Online
// gives -1, which setEventAttributes turns into no event.
void NICPhysicalAdapter::fetchNICAdapterCondition(std::string currentState, std::string currentHealth,
                                                  std::string prevState, std::string prevHealth,
                                                  std::string intfName, int& condition) {
    // The first two tests ignore the previous state, so an unchanged Linkdown gives 4 again;
    // whether anything changed is for the caller to decide.
    if (currentState == "Linkdown")
        condition = 4;
    else if (currentState == "Offline" && currentHealth == "Critical")
        condition = 3;
    else if (prevState == "Linkdown" && currentState == "Online")
        condition = 2;
    else if (prevState == "Offline" && prevHealth == "Critical" && currentState == "Online")
        condition = 1;
    else {
        condition = -1;
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "State change for %s card noticed fromPrevState : %s, PrevHealth : %s toCurrentState : "
                     "%s, CurrentHealth : %s",
                     intfName.c_str(), prevState.c_str(), prevHealth.c_str(), currentState.c_str(),
                     currentHealth.c_str());
    }
}

// The recoveries 1 and 2 need no service, the failures 3 and 4 do. Any other number, -1 included,
// gives event id 0.
void NICPhysicalAdapter::setEventAttributes(int condition, int& eventId, bool& serviceEvent) {
    switch (condition) {
    case 1: eventId = 680; serviceEvent = false; break;
    case 2: eventId = 1390; serviceEvent = false; break;
    case 3: eventId = 678; serviceEvent = true; break;
    case 4: eventId = 1384; serviceEvent = true; break;
    default: eventId = 0; serviceEvent = false; break;
    }
}

// Returns the location first, then the description in the format that discovery writes. Without a
// geoID the description keeps its trailing blank, as it does there, so the two texts compare
// equal.
std::pair<std::string, std::string> NICPhysicalAdapter::getOemValues(std::string pciAddress) {
    std::string geoID = qroUtils::getGeoIDStr(pciAddress);
    if (geoID == "NotAvailable")
        geoID = "";
    // Asked for even when there is no geoID, whereas discovery keeps NO_LOCATION in that case.
    std::string location =
        qroPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pciAddress);
    return {location, "PCI " + pciAddress + " " + geoID};
}
