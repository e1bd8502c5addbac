/*
 * Holds the values of one interface as plain data behind getters and setters, with no checks and
 * no locking of its own. Discovery fills a record, the manager keeps it in its current and
 * previous lists, and equality by interface name lets std::find pair the two. Whoever shares a
 * record between threads must bring the lock.
 */
#pragma once
// One Ethernet interface's inventory record, as adapter discovery fills it.
// Two records describe the same interface when their interface names match.

#include <string>

class PhyAdapterInventory {
public:
    struct PhysicalAdapterStruct {
        std::string modelName;
        std::string serialNumber;
        std::string partNumber;
        std::string firmVersion;
        std::string deviceName;
        std::string macAddress;
        // Stays 0 until it is set, so the inventory then shows a speed of 0.
        int speed = 0;  // Mbit/s
        std::string pciDescription;
        std::string phyLocation;
        std::string state;   // a qroResourceStateMap name
        std::string health;  // a qroResourceHealthMap name
        // checkLinkState compares this as text with the list's fifth field, so a different
        // spelling of the same status would count as a change and cause a build.
        std::string linkStatus;
        std::string intfName;
        std::string manufacturer;
    };

    void setNICModel(std::string value) { adapter.modelName = std::move(value); }
    // The getters return copies, so a string obtained here outlives a record that a later build
    // moves or replaces.
    std::string getNICModel() const { return adapter.modelName; }
    void setSerialNumber(std::string value) { adapter.serialNumber = std::move(value); }
    std::string getSerialNumber() const { return adapter.serialNumber; }
    void setPartNumber(std::string value) { adapter.partNumber = std::move(value); }
    std::string getPartNumber() const { return adapter.partNumber; }
    void setFirmVersion(std::string value) { adapter.firmVersion = std::move(value); }
    std::string getFirmVersion() const { return adapter.firmVersion; }
    void setDeviceName(std::string value) { adapter.deviceName = std::move(value); }
    std::string getDeviceName() const { return adapter.deviceName; }
    void setMACAddress(std::string value) { adapter.macAddress = std::move(value); }
    std::string getMACAddress() const { return adapter.macAddress; }
    void setSpeed(int value) { adapter.speed = value; }
    int getSpeed() const { return adapter.speed; }
    void setPCIDescription(std::string value) { adapter.pciDescription = std::move(value); }
    std::string getPCIDescription() const { return adapter.pciDescription; }
    void setPhyLocation(std::string value) { adapter.phyLocation = std::move(value); }
    std::string getPhyLocation() const { return adapter.phyLocation; }
    void setState(std::string value) { adapter.state = std::move(value); }
    std::string getState() const { return adapter.state; }
    void setHealth(std::string value) { adapter.health = std::move(value); }
    std::string getHealth() const { return adapter.health; }
    void setLinkStatus(std::string value) { adapter.linkStatus = std::move(value); }
    std::string getLinkStatus() const { return adapter.linkStatus; }
    void setIntfName(std::string value) { adapter.intfName = std::move(value); }
    std::string getIntfName() const { return adapter.intfName; }
    void setManufacturer(std::string value) { adapter.manufacturer = std::move(value); }
    std::string getManufacturer() const { return adapter.manufacturer; }

    // Two records of one interface are equal even when state, health or firmware differ, so
    // changes must be looked for field by field. Records without a name equal each other.
    bool operator==(const PhyAdapterInventory& other) const {
        return adapter.intfName == other.adapter.intfName;
    }

private:
    PhysicalAdapterStruct adapter;
};
