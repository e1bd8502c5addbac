/*
 * Keeps a controller's data behind virtual getters and setters, which the event rendering also
 * uses, so an override in a derived class changes the payload too. Getters return copies and
 * setters store what they are given without checking it. The port list is edited by index through
 * the methods here, and nothing in the class locks, so callers that share a record must serialize
 * access themselves.
 */
#pragma once
// Inventory record of one storage controller: identity, status, location,
// ports and the text its events carry. A plain value, copied freely.

#include <cstddef>
#include <string>
#include <vector>

#include "storage/model/qroIOControllerPhyLoc.h"
#include "storage/model/qroStatusInfo.h"
#include "storage/model/qroStorageControllerPortInfo.h"

// Virtual inheritance makes the record and its status part share a single qroInventoryBase.
class qroStorageControllerInfo : public virtual qroInventoryBase,
                                 public qroStatusInfo,
                                 public qroIOControllerPhyLoc {
public:
    // {"Type": "Controller", "Data": {identity, "Oem": location}, "EventInfo"}
    Json::Value getVariableData() const override;
    // Null: the inventory document builds controller entries from the fields.
    Json::Value getInventoryData() const override;

    virtual std::string getDeviceName() const { return DeviceName; }
    virtual void setDeviceName(std::string name) { DeviceName = std::move(name); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string model) { Model = std::move(model); }
    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string serial) { SerialNumber = std::move(serial); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string part) { PartNumber = std::move(part); }
    virtual std::string getFirmwareVersion() const { return FirmwareVersion; }
    virtual void setFirmwareVersion(std::string version) { FirmwareVersion = std::move(version); }
    virtual std::string getManufacturer() const { return Manufacturer; }
    virtual void setManufacturer(std::string manufacturer) { Manufacturer = std::move(manufacturer); }
    virtual std::string getProtocol() const { return Protocol; }
    virtual void setProtocol(std::string protocol) { Protocol = std::move(protocol); }
    virtual unsigned int getChipsetID() const { return ChipsetID; }
    // Stores the value as given; the caller does the packing described at the field.
    virtual void setChipsetID(unsigned int id) { ChipsetID = id; }
    virtual unsigned int getBoardID() const { return BoardID; }
    virtual void setBoardID(unsigned int id) { BoardID = id; }

    // Port list; an index must be below getControllerPortListSize(), unchecked.
    virtual std::vector<qroStorageControllerPortInfo> getControllerPortVector() const {
        // A copy of the whole list: changes made to it do not reach the record.
        return ControllerPortList;
    }
    virtual qroStorageControllerPortInfo getControllerPort(size_t index) const {
        // Also a copy. To change a port, read it, edit it and store it back with
        // setControllerPort.
        return ControllerPortList[index];
    }
    virtual void setControllerPort(size_t index, const qroStorageControllerPortInfo& port) {
        // Overwrites an existing entry and never grows the list; new ports go through
        // addControllerPort.
        ControllerPortList[index] = port;
    }
    virtual void addControllerPort(const qroStorageControllerPortInfo& port) {
        ControllerPortList.push_back(port);
    }
    virtual void clearControllerPortList() { ControllerPortList.clear(); }
    virtual size_t getControllerPortListSize() const { return ControllerPortList.size(); }
    virtual void deleteControllerPort(size_t index) {
        // Later ports move down by one: after deleting index 0 of three, the former ports 1 and 2
        // are at 0 and 1. A loop that deletes must not advance past the index it just removed.
        ControllerPortList.erase(ControllerPortList.begin() + static_cast<std::ptrdiff_t>(index));
    }

    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string text) { EventInfoString = std::move(text); }

protected:
    std::string DeviceName;  // for an NVMe device its adapter name
    std::string Model;
    std::string SerialNumber;
    std::string PartNumber;
    std::string FirmwareVersion;
    std::string Manufacturer;
    std::string Protocol;
    // Device id 0x1234 with vendor id 0xABCD is held as 0x1234ABCD.
    unsigned int ChipsetID = 0;  // device id << 16 | vendor id
    unsigned int BoardID = 0;    // subsystem device id << 16 | subsystem vendor id
    std::vector<qroStorageControllerPortInfo> ControllerPortList;
    // Rendered beside "Data" as "EventInfo", not inside it; empty until set.
    std::string EventInfoString;
};
