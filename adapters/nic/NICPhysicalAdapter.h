#pragma once
// Adapter discovery: one row of the host's interface list becomes one
// PhyAdapterInventory record (location, firmware, manufacturer, model, part
// number, state and health). Also the two rules of the Ethernet manager:
// administrative and link status to state and health, and a change of state
// and health to an event. Runs on the Ethernet manager's thread only.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adapters/nic/PhyAdapterInventory.h"
#include "common/qroTables.h"

class qroHardwarePciList;

class NICPhysicalAdapter {
public:
    // Results of discoverPhyAdapterInventory.
    static constexpr int DISCOVERED = 0;
    // Complete but for the firmware version, whose query failed or
    // answered without one (said).
    static constexpr int FIRMWARE_UNKNOWN = 1;
    // Nothing filled: the interface name is not fit to go into a host
    // command line.
    static constexpr int NOT_USABLE = -1;
    // Nothing filled: the interface's command was killed or refused, which a
    // stop or a hung host does; the build ends here.
    static constexpr int COMMAND_KILLED = -2;

    // Fills record from row (the ten fields of one list line), taking the
    // PCI ids from pciList (the build's one reading of the saved list).
    int discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row,
                                    const qroHardwarePciList& pciList);
    // The same with the saved list read for this record alone.
    int discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row);
    // Firmware version from the interface's details; left as it was when
    // none is found. DISCOVERED when set; FIRMWARE_UNKNOWN when the details
    // command failed or its answer holds no version; COMMAND_KILLED when a
    // command was killed or could not be started (a warning says which).
    int getFWVersion(std::string intfName, std::string& firmware);
    // Model name of the ids from the NIC model table; left as it was when
    // the table has none.
    void getNICModel(std::string vendorId, std::string deviceId, std::string subVendorId,
                     std::string subDeviceId, std::string& model);
    // This platform's part number of the ids, or "".
    std::string getPartNumValue(std::string vendorId, std::string deviceId, std::string subVendorId,
                                std::string subDeviceId);
    // Status condition (1, 3, 4, 5 or 6) of the link and administrative status.
    int get_adapter_status(const char* linkStatus, const char* adminStatus);
    void setNICStateHealthValues(int condition, QRO_RESOURCE_STATE& state, QRO_RESOURCE_HEALTH& health);
    // Change condition (1 to 4, or -1 when the change names no event).
    void fetchNICAdapterCondition(std::string currentState, std::string currentHealth,
                                  std::string prevState, std::string prevHealth,
                                  std::string intfName, int& condition);
    void setEventAttributes(int condition, int& eventId, bool& serviceEvent);
    // (physical location, PCI description) of an address.
    std::pair<std::string, std::string> getOemValues(std::string pciAddress);

    // Interface names that may go into a host command line.
    static bool isValidInterfaceName(const std::string& name);

    // PCI address -> (vendor id, device id) / (subsystem vendor id,
    // subsystem device id), as the saved hardware list gives them.
    static std::map<std::string, std::pair<std::string, std::string>> vendorDevice;
    static std::map<std::string, std::pair<std::string, std::string>> subVendorDevice;
};
