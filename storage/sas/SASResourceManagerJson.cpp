// The storage sections of the inventory document, rendered from the record
// fields of the last build.

#include "common/Logger.h"
#include "common/qroLogLine.h"
#include "common/qroTables.h"
#include "core/qroRecordCache.h"
#include "storage/sas/SASResourceManager.h"
#include "storage/sas/qroStorageJson.h"

namespace {

// Turns the four record lists into four lists of JSON texts, one text per record in the same
// order. createJsonStringUsingJsonCpp pairs each list with its object builder, and render does the
// shared work of building, logging and publishing. Each list is completed aside and then replaces
// the current one, so a holder of the earlier shared list keeps it intact. The record lists must
// be final by then, enclosures collated included.
const char* const MODULE = "SAS_RM";

Json::Value driveObject(const qroDiskInfo& record) {
    Json::Value object(Json::objectValue);
    object["SerialNumber"] = record.getSerialNumber();
    object["PartNumber"] = record.getPartNumber();
    object["Model"] = record.getModel();
    // The explicit type keeps the full 64 bits and selects one Json::Value constructor; a drive of
    // 1000204886016 bytes would not fit in 32 bits.
    object["CapacityBytes"] = Json::UInt64(record.getCapacityBytes());
    object["Protocol"] = record.getProtocol();
    object["MediaType"] = record.getMediaType();
    object["Revision"] = record.getRevision();
    object["Manufacturer"] = record.getManufacturer();
    object["Status"] = qroStorageStatusJson(record);
    // The reference points into object, so the fields set through it land in the nested section
    // without a copy back.
    Json::Value& oem = object["Oem"] = Json::Value(Json::objectValue);
    oem["Slot"] = record.getSlot();
    oem["PhysicalLocation"] = record.getPhysicalLocation();
    return object;
}

Json::Value volumeObject(const qroLogicalDiskInfo& record) {
    Json::Value object(Json::objectValue);
    object["DurableName"] = record.getDurableName();
    object["VolumeType"] = record.getRAIDLevel();
    object["CapacityBytes"] = Json::UInt64(record.getCapacityBytes());
    const size_t members = record.getPhysicalDiskListSize();
    // A volume without members has no "Drives" key at all, rather than an empty array; readers
    // must allow for its absence.
    if (members > 0) {
        Json::Value& drives = object["Drives"] = Json::Value(Json::arrayValue);
        for (size_t i = 0; i < members; ++i)
            drives.append(record.getPhysicalDisk(i));
    }
    object["Status"] = qroStorageStatusJson(record);
    Json::Value& oem = object["Oem"] = Json::Value(Json::objectValue);
    oem["DeviceName"] = record.getDeviceName();
    oem["HostControllerPhysicalLocation"] = record.getHostControllerPhysicalLocation();
    return object;
}

// The flag is passed in so that all enclosures of one build have the same set of keys.
Json::Value enclosureObject(const qroStorageEnclosureInfo& record, bool withCounts) {
    Json::Value object(Json::objectValue);
    object["FirmwareVersion"] = record.getFirmwareVersion();
    object["Model"] = record.getModel();
    object["Type"] = record.getType();
    object["PartNumber"] = record.getPartNumber();
    object["SerialNumber"] = record.getSerialNumber();
    object["Status"] = qroStorageStatusJson(record);
    Json::Value& oem = object["Oem"] = Json::Value(Json::objectValue);
    oem["Box"] = record.getBox();
    oem["PhysicalLocation"] = record.getPhysicalLocation();
    // Both counts are the totals from collation, not those of a single segment.
    if (withCounts) {
        oem["BayCount"] = record.getBayCount();
        oem["SegmentCount"] = record.getSegmentCount();
    }
    return object;
}

// Renders every record of one kind into its JSON list, each object logged
// as one line while debug logging is on.
template <typename Record, typename Render>
void render(const std::vector<Record>& records, qroSharedRecordTexts& out, const char* debugFormat,
            Render renderOne) {
    // Filled privately first, so out keeps its previous list until the new one is complete.
    auto texts = std::make_shared<qroRecordTexts>();
    texts->reserve(records.size());
    // Asked once per list, so a level change midway does not leave it half logged.
    const bool logEach = qrolog::enabled(qrolog::Level::Debug);
    for (size_t i = 0; i < records.size(); ++i) {
        texts->push_back(qroRecordCache::text(renderOne(records[i])));
        // The format must take a size_t and then a string, in that order, as it is supplied by the
        // caller.
        if (logEach)
            qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, debugFormat, i, texts->back().c_str());
    }
    // Swaps the pointer and leaves the old list to its remaining holders. No records give an empty
    // list, not a null pointer.
    out = std::move(texts);
}

} // namespace

// Reads the record lists and replaces the current JSON lists, so the caller must hold cache_lock.
void SASResourceManager::createJsonStringUsingJsonCpp() {
    // The extra enclosure keys appear at debug level 1 exactly; at other values the document
    // leaves them out.
    const bool withCounts = CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1;
    render(ControllerInfoList, ControllerInventory, "Printing controller instance %zu:    %s", qroStorageControllerJson);
    render(DiskInfoList, DiskInventory, "Printing disk instance %zu:    %s", driveObject);
    render(LogicalDiskInfoList, LogicalDiskInventory, "Printing logical disk instance %zu:    %s", volumeObject);
    // render calls its builder with the record alone, so the lambda carries the flag along.
    render(StorageEnclosureInfoList, StorageEnclosureInventory, "Printing storage enclosure instance %zu:    %s",
           [withCounts](const qroStorageEnclosureInfo& record) { return enclosureObject(record, withCounts); });
}

// Takes the status base type, so controllers, drives, volumes and enclosures share this one form.
// State and health are written as names, not as their numeric values.
Json::Value qroStorageStatusJson(const qroStatusInfo& record) {
    Json::Value value(Json::objectValue);
    value["State"] = qroResourceStateName(record.getState());
    value["Health"] = qroResourceHealthName(record.getHealth());
    return value;
}

// Has the same layout as the builders above: general fields at the top level, description and
// location under "Oem". Empty values are written as they are, so each controller object has the
// same keys.
Json::Value qroStorageControllerJson(const qroStorageControllerInfo& record) {
    Json::Value object(Json::objectValue);
    object["Model"] = record.getModel();
    object["SerialNumber"] = record.getSerialNumber();
    object["PartNumber"] = record.getPartNumber();
    object["FirmwareVersion"] = record.getFirmwareVersion();
    object["Protocol"] = record.getProtocol();
    object["Manufacturer"] = record.getManufacturer();
    object["Status"] = qroStorageStatusJson(record);
    Json::Value& oem = object["Oem"] = Json::Value(Json::objectValue);
    oem["Description"] = record.getDescription();
    oem["PhysicalLocation"] = record.getPhysicalLocation();
    return object;
}
