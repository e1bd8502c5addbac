// Fibre Channel adapter maps: OS adapter name to PCI address (host PCI list)
// and node name to OS adapter name (host SAN listing).

#include "common/qroUtils.h"

#include "common/qroHost.h"

#include <cstdio>
#include <sstream>

// Builds two static maps from filtered localcli listings and answers adapter look-ups from them.
// initFcInfoMap has to run first, since initFcNameMap keeps an adapter only when fcGeoIDMap
// already holds its name. Both read their listing line by line, pairing two kinds of line into one
// entry, and log the resulting map. Look-ups for an unknown key give "NotAvailable" or an empty
// list and add nothing to the maps.
std::map<std::string, std::pair<std::string, std::string>> qroUtils::fcGeoIDMap;
// Keyed by node name, so when two adapters report the same node name the one listed later replaces
// the earlier.
std::map<std::string, std::string> qroUtils::fcNameMap;

namespace {

const char* const NOT_AVAILABLE = "NotAvailable";

// The text two characters after the line's first ':' ("Key: value" -> value).
std::string valueAfterColon(const std::string& line) {
    size_t colon = line.find(':');
    // Exactly one separator is assumed after the colon: in "Address: 0000:3b:00.0" the colon is at
    // 7 and the value starts at 9, its own colons kept. A line that ends at the colon gives an
    // empty text, and the test keeps substr within range.
    if (colon == std::string::npos || colon + 2 > line.size()) {
        return "";
    }
    return line.substr(colon + 2);
}

// Runs a filtered listing through the capped command reader. Its exit
// status (that of the filter, so a listing without any matching line fails).
int runListing(const std::string& command, std::istringstream& lines) {
    std::string output;
    int status = qroHost::run(command, output);
    lines.str(output);
    return status;
}

}  // namespace

// Stores one entry each time an address and a name have both been seen. Existing entries are not
// cleared first: a repeated run overwrites names it meets again and leaves the others.
bool qroUtils::initFcInfoMap() {
    std::istringstream lines;
    int status = runListing("localcli hardware pci list | grep -e 'Address: ' -e 'VMkernel Name:'", lines);
    // grep exits with 1 when nothing matches, so a host with no such lines takes this path too and
    // the map stays as it was.
    if (status != 0) {
        logLine(LOG_ERROR_LINE, __LINE__, "Error occurred in gathering FC topology information. (status 0x%X)",
                static_cast<unsigned>(status));
        return false;
    }
    std::string line;
    std::string address;
    std::string name;
    bool paired = false;
    bool first = true;
    bool read = false;
    while (std::getline(lines, line)) {
        // Only the first line is tested for the expected layout; if it is not an address line,
        // nothing is read and the result is false.
        if (first) {
            first = false;
            if (line.find("Address: ") == std::string::npos) {
                logLine(LOG_DEBUG_LINE, __LINE__, "Unable to find FC topology information.");
                break;
            }
            read = true;
        }
        // The pair is dropped one line after it was stored, so an address cannot be joined to the
        // name of a later device.
        if (paired) {
            address.clear();
            name.clear();
        }
        if (line.find("Address: ") != std::string::npos) {
            address = valueAfterColon(line);
        }
        // The lower-case "v" after a blank skips the "VMkernel" label itself and finds the start
        // of a name such as "vmhba2". A device with an empty name gives no match, and the next
        // address line replaces its address. Device type is not tested, so a name such as "vmnic0"
        // is stored as well.
        size_t v = line.find(" v");
        if (line.find("VMkernel Name:") != std::string::npos && v != std::string::npos) {
            name = line.substr(v + 1);
        }
        paired = !address.empty() && !name.empty();
        if (paired) {
            fcGeoIDMap[name] = std::make_pair(address, name);
        }
    }
    printFcInfoMap();
    // True means that the listing had the expected start, not that an entry was stored.
    return read;
}

// Same pairing as initFcInfoMap, with the adapter line first and its node name after it.
bool qroUtils::initFcNameMap() {
    std::istringstream lines;
    int status = runListing("localcli storage san fc list | grep -e 'Adapter: ' -e 'Node Name:'", lines);
    if (status != 0) {
        logLine(LOG_ERROR_LINE, __LINE__,
                "Error occurred in gathering localcli storage SAN information (status 0x%X)",
                static_cast<unsigned>(status));
        return false;
    }
    std::string line;
    std::string adapter;
    std::string node;
    bool paired = false;
    bool first = true;
    bool read = false;
    while (std::getline(lines, line)) {
        if (first) {
            first = false;
            if (line.find("Adapter: ") == std::string::npos) {
                logLine(LOG_DEBUG_LINE, __LINE__, "Unable to find localcli storage SAN information.");
                break;
            }
            read = true;
        }
        if (paired) {
            adapter.clear();
            node.clear();
        }
        if (line.find("Adapter: ") != std::string::npos) {
            adapter = valueAfterColon(line);
        }
        if (line.find("Node Name:") != std::string::npos) {
            node = valueAfterColon(line);
        }
        paired = !adapter.empty() && !node.empty();
        // An adapter missing from fcGeoIDMap is passed over, so with that map still empty no names
        // are stored at all.
        if (paired && OsNameInHardwarePciList(adapter)) {
            fcNameMap[node] = adapter;
        }
    }
    printFcNameMap();
    return read;
}

// Uses find and not operator[], which would insert an empty entry for each unknown name.
std::pair<std::string, std::string> qroUtils::getFcGeoIDPciStr(std::string osName) {
    auto found = fcGeoIDMap.find(osName);
    if (found == fcGeoIDMap.end()) {
        return std::make_pair(NOT_AVAILABLE, NOT_AVAILABLE);
    }
    return found->second;
}

std::string qroUtils::getFcPciStr(std::string osName) { return getFcGeoIDPciStr(osName).first; }

bool qroUtils::OsNameInHardwarePciList(std::string osName) {
    return fcGeoIDMap.find(osName) != fcGeoIDMap.end();
}

std::string qroUtils::getFcOsDevicename(std::string nodeName) {
    auto found = fcNameMap.find(nodeName);
    return found == fcNameMap.end() ? NOT_AVAILABLE : found->second;
}

std::vector<std::string> qroUtils::getFcGeoIDInfo(std::string osName) {
    std::string geoID = getFcGeoIDPciStr(osName).second;
    // An unknown adapter gives an empty list; a known one gives three elements, some of which may
    // be empty.
    if (geoID == NOT_AVAILABLE) {
        return {};
    }
    return {getSubStr("r", "i", geoID), getSubStr("i", "s", geoID), getSubStr("s", "", geoID)};
}

void qroUtils::printFcInfoMap() {
    logLine(LOG_DEBUG_LINE, __LINE__, "-----Printing FcGEoID PCIe location map-----");
    for (const auto& entry : fcGeoIDMap) {
        logLine(LOG_DEBUG_LINE, __LINE__, "%s       %s        %s", entry.first.c_str(),
                entry.second.first.c_str(), entry.second.second.c_str());
    }
}

void qroUtils::printFcNameMap() {
    logLine(LOG_DEBUG_LINE, __LINE__, "-----Printing FcNameMap-----");
    for (const auto& entry : fcNameMap) {
        logLine(LOG_DEBUG_LINE, __LINE__, "%s       %s", entry.first.c_str(), entry.second.c_str());
    }
}
