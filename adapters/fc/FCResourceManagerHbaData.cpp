// Reading one opened adapter into its record, and the tables behind it.
#include <cstdio>
#include <cstring>
#include <tuple>

#include "adapters/fc/FCResourceManager.h"
#include "adapters/fc/fcDevListMap.h"
#include "adapters/fc/hbaLoader.h"
#include "common/PCIeManufacturerResolver.h"
#include "common/qroLogCut.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "physloc/qroPhysLocFactory.h"

using qrolog::Level;

namespace {

const char* const MODULE = "FC_RM";
// Real adapters have a handful of ports; a library that claims more is not
// walked beyond this.
const HBA_UINT32 MAX_PORTS = 64;

// A text field of a vendor record, up to its NUL or the end of the field.
template <size_t N>
std::string field(const char (&text)[N]) {
    // A field filled to its last byte has no NUL; strnlen stops at N where a plain string
    // constructor would read on into the next field.
    return std::string(text, strnlen(text, N));
}

// "%x" of a PCI id text ("0x" accepted); -1 when empty or unreadable.
int readHexId(const std::string& text) {
    // Both "1f" and "0x1f" give 31. Reading stops at the first character that is no hex digit, so
    // trailing text is ignored.
    unsigned int value = 0;
    if (text.empty() || sscanf(text.c_str(), "%x", &value) != 1)
        return -1;
    return static_cast<int>(value);
}

} // namespace

// Used by builds and port checks alike, on an adapter that openAdapter has opened. The result
// starts at 1 and becomes 0 once the adapter attributes are read, then 2 if it has ports but none
// answered. keepLastKnown relies on these values to know how much of the record is fresh.
int FCResourceManager::getFcHbaData(qroFCDeviceInfo& record) {
    int result = 1;
    HBA_ADAPTERATTRIBUTES attributes;
    // Zeroed so that a field the library leaves unfilled reads as empty text or zero rather than
    // stack contents.
    memset(&attributes, 0, sizeof attributes);
    HBA_STATUS status = HBA_GetAdapterAttributes(record.hbaHandle, &attributes);
    if (status != HBA_STATUS_OK) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "HBA_GetAdapterAttributes() Failed.");
        warnCallFailed(record, "HBA_GetAdapterAttributes", "status " + std::to_string(status));
    } else {
        result = 0;
        record.setqroFCModel(field(attributes.ModelDescription));
        record.setqroFCSerialNumber(field(attributes.SerialNumber));
        record.setqroFCFirmwareVersion(field(attributes.FirmwareVersion));
        record.setqroFCRomVersion(field(attributes.OptionROMVersion));
        // Has to be set before pciAddressOf below, which finds the adapter by this text.
        record.setqroFCWWNN(WWNtoString(attributes.NodeWWN.wwn));

        // Stays Unknown when the adapter reports no ports; the result is then still 0, so that
        // Unknown counts as a real reading.
        int portState = HBA_PORTSTATE_UNKNOWN;
        bool portRead = false;
        HBA_UINT32 ports = attributes.NumberOfPorts;
        if (ports > MAX_PORTS) {
            // Said once per adapter and build, not at every port check too.
            if (firstCallFailure(record, "NumberOfPorts"))
                qrolog::line(Level::Warning, MODULE, __LINE__,
                             "Adapter [%s] reports %u ports; reading the first %u.", record.adapterName,
                             ports, MAX_PORTS);
            ports = MAX_PORTS;
        }
        // A port count the library exaggerates fails every port beyond the
        // real ones: the first failure is said, the others counted.
        qroLogCut portsCut(MODULE);
        // Groups the failures of one adapter in portsCut; the name keeps those of different
        // adapters apart.
        const std::string portsKind =
            std::string("ports of adapter [") + record.adapterName + "] that could not be read";
        bool sayPorts = false;
        bool portFailed = false;
        // The last readable port decides. If port 0 is online, port 1 is link down and port 2
        // fails, the record gets port 1's name and the state link down, and the result is 0.
        for (HBA_UINT32 p = 0; p < ports; ++p) {
            HBA_PORTATTRIBUTES port;
            memset(&port, 0, sizeof port);
            status = HBA_GetAdapterPortAttributes(record.hbaHandle, p, &port);
            if (status != HBA_STATUS_OK) {
                if (!portFailed) {
                    portFailed = true;
                    // Asked once, at the first failed port: firstCallFailure answers true a single
                    // time, so asking for each port would silence the later ones before portsCut
                    // could count them.
                    sayPorts = firstCallFailure(record, "HBA_GetAdapterPortAttributes");
                }
                if (sayPorts)
                    portsCut.warn(portsKind, __LINE__,
                                  "Adapter [%s]: HBA_GetAdapterPortAttributes of port %u failed (status %d).",
                                  record.adapterName, p, static_cast<int>(status));
                continue;
            }
            portRead = true;
            // The port name and the state are taken together, so they describe the same port.
            record.setqroFCWWPN(WWNtoString(port.PortWWN.wwn));
            portState = static_cast<int>(port.PortState);
        }
        // Another port that could be read still gives the state; only when
        // none could is the state no reading.
        if (ports > 0 && !portRead)
            result = 2;

        std::string pciAddress = pciAddressOf(record.getqroFCWWNN());

        // operator[] creates an empty pair for a new address, and the reference stays valid as the
        // map grows. A pair with either text empty is looked up again at the next read, so a
        // failed lookup is not kept.
        std::pair<std::string, std::string>& sub = subVendorDevice[pciAddress];
        if (sub.first.empty() || sub.second.empty()) {
            std::tie(sub.first, sub.second) = qroUtils::get_subvendor_subdevice(pciAddress);
            qrolog::line(Level::Debug, MODULE, __LINE__, "subvendorDev1 =%s,subvendorDev2 =%s",
                         sub.first.c_str(), sub.second.c_str());
        }
        // Filled and retried in the same way as the subsystem pair; both are then used for the
        // part number.
        std::pair<std::string, std::string>& ids = vendorDevice[pciAddress];
        if (ids.first.empty() || ids.second.empty()) {
            std::tie(ids.first, ids.second) = qroUtils::get_vendor_device(pciAddress);
            qrolog::line(Level::Debug, MODULE, __LINE__, "vendorDev1 =%s,vendorDev2 =%s",
                         ids.first.c_str(), ids.second.c_str());
        }
        qrolog::line(Level::Debug, MODULE, __LINE__,
                     "Unable to fetch the Model string for Vendor : %s, Device : %s,SubVendor : %s, "
                     "SubDevice : %s",
                     ids.first.c_str(), ids.second.c_str(), sub.first.c_str(), sub.second.c_str());
        record.setqroFCPartNumber(
            getFcaHostCntlrPartNumber(ids.first, ids.second, sub.first, sub.second));

        // The subsystem vendor id is already known: the resolver need not
        // search the PCI list for it again.
        std::string subVendorId = sub.first;
        std::string manufacturer;
        PCIeManufacturerResolver().fetchManufacturer(pciAddress, subVendorId, manufacturer);
        record.setqroFCManufacturer(manufacturer);
        qrolog::line(Level::Debug, MODULE, __LINE__, "_manufacturer is %s", manufacturer.c_str());

        std::pair<std::string, std::string> oem = getOemValues(pciAddress);
        record.setqroOemPhyLoc(oem.first);
        record.setqroFCDescription(oem.second);
        qrolog::line(Level::Debug, MODULE, __LINE__, "Description is %s", oem.second.c_str());
        qrolog::line(Level::Debug, MODULE, __LINE__, "Phy Loc is %s", oem.first.c_str());

        // Health is derived from the state alone, so the two cannot disagree within one reading.
        QRO_RESOURCE_STATE state = getState(portState);
        record.setqroFCStatus(state, getHealth(state));
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Status of getdata is %d", result);
    return result;
}

// Goes from node name to OS device name to PCI address, with "NotAvailable" as the mark of a miss.
// Port checks set MapsNotRead and so take what the maps hold. In a build the first miss may run
// the maps again; a second adapter missing in the same build uses that same reading.
std::string FCResourceManager::pciAddressOf(const std::string& nodeWWN) {
    std::string osName = qroUtils::getFcOsDevicename(nodeWWN);
    std::string pciAddress = qroUtils::getFcPciStr(osName);
    if (pciAddress == "NotAvailable") {
        // A listing that failed or was cut must not cost the adapter its
        // address, location and part number for good; a good one that lacks
        // the name is not run again for it.
        if (hostMapsPass == MapsMayRead && (!hostMapsGood || hostMapsLacked.count(nodeWWN) == 0)) {
            qrolog::line(Level::Info, MODULE, __LINE__,
                         "Node name %s is not in the host's FC maps; reading them again.",
                         nodeWWN.c_str());
            readHostMaps();
            // Set whether or not the reading worked, so one build runs the maps at most once.
            // After a failed reading hostMapsGood is false, which lets the next build try again.
            hostMapsPass = MapsReadForPass;
            osName = qroUtils::getFcOsDevicename(nodeWWN);
            pciAddress = qroUtils::getFcPciStr(osName);
        }
        // A name is noted as lacking only on the word of a good reading made for this build. From
        // then on its absence alone no longer causes a new reading, while a failed reading still
        // does.
        if (pciAddress == "NotAvailable" && hostMapsPass == MapsReadForPass && hostMapsGood)
            hostMapsLacked.insert(nodeWWN);
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Os Device Name is %s", osName.c_str());
    return pciAddress;
}

// Both calls are made before the results are combined; joining them directly with && would skip
// the second map whenever the first failed.
void FCResourceManager::readHostMaps() {
    bool pciRead = qroUtils::initFcInfoMap();
    bool sanRead = qroUtils::initFcNameMap();
    hostMapsGood = pciRead && sanRead;
}

// insert reports whether the key is new, so asking also marks the failure as said. The newline
// separates adapter name and call. Port checks share the set with the build before them, so a
// failure that build warned about is not repeated.
bool FCResourceManager::firstCallFailure(const qroFCDeviceInfo& record, const std::string& call) {
    return warnedCalls.insert(std::string(record.adapterName) + '\n' + call).second;
}

void FCResourceManager::warnCallFailed(const qroFCDeviceInfo& record, const std::string& call,
                                       const std::string& outcome) {
    if (!firstCallFailure(record, call))
        return;
    qrolog::line(Level::Warning, MODULE, __LINE__, "Adapter [%s]: %s failed (%s).", record.adapterName,
                 call.c_str(), outcome.c_str());
}

// Turns the library's port state into the manager's own; a number not listed here becomes Unknown
// instead of being passed on.
QRO_RESOURCE_STATE FCResourceManager::getState(int hbaPortState) {
    switch (hbaPortState) {
    case HBA_PORTSTATE_ONLINE: return QRO_STATE_ONLINE;
    case HBA_PORTSTATE_OFFLINE: return QRO_STATE_OFFLINE;
    case HBA_PORTSTATE_BYPASSED: return QRO_STATE_BYPASSED;
    case HBA_PORTSTATE_DIAGNOSTICS: return QRO_STATE_DIAGNOSTIC_MODE;
    case HBA_PORTSTATE_LINKDOWN: return QRO_STATE_LINKDOWN;
    case HBA_PORTSTATE_ERROR: return QRO_STATE_ERROR;
    case HBA_PORTSTATE_LOOPBACK: return QRO_STATE_LOOPBACK;
    default: return QRO_STATE_UNKNOWN;
    }
}

// Offline is a warning while link down is critical. The result goes into the record and its JSON;
// events are chosen by state alone.
QRO_RESOURCE_HEALTH FCResourceManager::getHealth(QRO_RESOURCE_STATE state) {
    switch (state) {
    case QRO_STATE_ONLINE: return QRO_HEALTH_OK;
    case QRO_STATE_BYPASSED:
    case QRO_STATE_DIAGNOSTIC_MODE:
    case QRO_STATE_LOOPBACK:
    case QRO_STATE_OFFLINE: return QRO_HEALTH_WARNING;
    case QRO_STATE_ERROR:
    case QRO_STATE_LINKDOWN: return QRO_HEALTH_CRITICAL;
    default: return QRO_HEALTH_UNKNOWN;
    }
}

// Needs eight readable bytes. Eight pairs of digits and seven colons make 23 characters, so the
// buffer of 24 just holds them with the NUL. Records of different builds are matched by this text,
// so its form must stay the same for all of them.
std::string FCResourceManager::WWNtoString(const uint8_t* wwn) {
    char text[24];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2],
             wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

// Without a geo id the description ends after the address, so "0001:01:00.0" gives "PCI
// 0001:01:00.0 " with a trailing space.
std::pair<std::string, std::string> FCResourceManager::getOemValues(std::string pciAddress) {
    std::string geoID = qroUtils::getGeoIDStr(pciAddress);
    if (geoID == "NotAvailable")
        geoID = "";
    std::string description = "PCI " + pciAddress + " " + geoID;
    // Without an address there is no slot to look up: a placeholder of sixteen F stands for the
    // location, and the description built above is dropped.
    if (pciAddress == "NotAvailable" || pciAddress.empty())
        return {"FFFFFFFFFFFFFFFF", ""};
    return {qroPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciAddress), description};
}

// All four ids together select the row of the model table, and the platform family then selects
// the column.
std::string FCResourceManager::getFcaHostCntlrPartNumber(std::string vendor, std::string device,
                                                         std::string subVendor,
                                                         std::string subDevice) {
    // An id that is empty or unreadable enters the key as -1. The ids are compared as numbers, so
    // case and a "0x" prefix make no difference.
    auto row = fcDevListMap.find(
        {readHexId(vendor), readHexId(device), readHexId(subVendor), readHexId(subDevice)});
    if (row == fcDevListMap.end())
        return "";
    std::string platform = qroUtils::getPlatformFamily();
    if (platform == "1590PID02020001")
        return row->second.partNumber0202;
    // Two platform ids share one part number column; an id matching neither test falls through to
    // the empty text.
    if (platform == "1590PID03020101" || platform == "1590PID03020102")
        return row->second.partNumber0302;
    return "";
}
