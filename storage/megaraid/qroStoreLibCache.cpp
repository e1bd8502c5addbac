// The library cache: rebuild entry point, getters, and the controller rebuild.

#include "storage/megaraid/qroStoreLibInterface.h"

#include "common/qroLogLine.h"
#include "storage/megaraid/qroStoreLibFrame.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

using qrolog::Level;
namespace sl = qroStoreLib;

namespace {

const char* const MODULE = "LSI_INTERF";
constexpr uint32_t chipsetSAS3108 = 0x005D1000;
constexpr uint32_t chipsetSAS39xx = 0x10E21000;
constexpr uint32_t unknownController = 0xFFFFFFFF;

// The list of one controller, copied from the map of all of them.
template <class Map>
auto listOf(uint32_t controllerId) {
    return [controllerId](const Map& map) {
        auto found = map.find(controllerId);
        return found == map.end() ? typename Map::mapped_type() : found->second;
    };
}

} // namespace

void qroStoreLibInterface::cacheBuild(std::string locale) {
    qrolog::line(Level::Debug, MODULE, __LINE__, "qroStoreLibInterface::cacheBuild()");
    if (!initializeMRsuccessful) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "MR library was not initialized hence cancelling cache build");
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cache_lock);
        const bool all = locale == "All" || locale == "ALL_EVENT";
        const bool controllers = all || locale == "CTRL_EVENT";
        const bool drives = all || locale == "PD_EVENT";
        const bool volumes = all || locale == "LD_EVENT";
        // What a rebuild cut short by a stop puts back.
        const std::vector<CTRL_INFO> controllersBefore = controllers ? currentControllers : std::vector<CTRL_INFO>();
        const PDMap drivesBefore = drives ? currentDrives : PDMap();
        const LDMap volumesBefore = volumes ? currentVolumes : LDMap();
        abandoned = false;
        if (controllers)
            buildControllerInfo(controllersBefore);
        if (drives && !abandoned)
            buildPDInfo();
        if (volumes && !abandoned)
            buildLDInfo();
        if (abandoned) {
            if (controllers)
                currentControllers = controllersBefore;
            if (drives)
                currentDrives = drivesBefore;
            if (volumes)
                currentVolumes = volumesBefore;
            qrolog::line(Level::Info, MODULE, __LINE__,
                         "Storage library cache rebuild stopped: shutdown in progress; the cache stays as it was.");
        }
        rebuildCount.fetch_add(1);
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "qroStoreLibInterface::cacheBuild() complete");
}

qroStoreLibInterface::CTRL_INFO qroStoreLibInterface::getControllerInventory(uint32_t controllerId) {
    for (const CTRL_INFO& controller : getControllerCollection())
        if (controller.controllerId == controllerId)
            return controller;
    CTRL_INFO none;
    none.controllerId = unknownController;
    return none;
}

uint32_t qroStoreLibInterface::getControllerID(std::string pciLocation) {
    for (const CTRL_INFO& controller : getControllerCollection())
        if (controller.pciLocation == pciLocation)
            return controller.controllerId;
    return unknownController;
}

std::vector<qroStoreLibInterface::PD_INFO> qroStoreLibInterface::getPDInventoryForCtrl(uint32_t controllerId) {
    return copyOf(currentDrives, previousDrives, listOf<PDMap>(controllerId));
}

std::vector<qroStoreLibInterface::LD_INFO> qroStoreLibInterface::getLDInventoryForCtrl(uint32_t controllerId) {
    return copyOf(currentVolumes, previousVolumes, listOf<LDMap>(controllerId));
}

void qroStoreLibInterface::resetSerialRetryCount(uint32_t controllerId, uint32_t deviceId) {
    if (!takeLock())
        return;
    auto drives = currentDrives.find(controllerId);
    if (drives != currentDrives.end()) {
        for (PD_INFO& drive : drives->second) {
            if (drive.deviceId == deviceId) {
                drive.serialRetryCount = 0;
                break;
            }
        }
    }
    cache_lock.unlock();
}

qroStoreLibInterface::IndexMap qroStoreLibInterface::getCtrlList() {
    uint8_t list[sl::ctrlList::size] = {};
    const uint32_t status = issueLibrary(sl::cmd::ctrlList, list, sizeof list);
    if (status != sl::status::success) {
        // A list that cannot be read says nothing about the cards: the
        // ones listed before stay, under the ids they had.
        if (!abandoned)
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "Controller list command failed (status 0x%x); the controllers listed before are kept.",
                         status);
        return indexMap;
    }
    // Every later command of this rebuild, and the event registration,
    // address the cards by this list: its positions and its ids go together.
    const uint32_t count = takeControllerList(
        list, sizeof list, "Controller list reports %llu controllers; the list holds %u, the rest are ignored.");
    indexMap.clear();
    for (uint32_t i = 0; i < count; ++i)
        indexMap[i] = static_cast<uint32_t>(sl::get(gCtrlList, sizeof gCtrlList, sl::ctrlList::entry(i))) &
                      sl::ctrlList::idMask;
    return indexMap;
}

std::vector<uint32_t> qroStoreLibInterface::listedControllerEntries() {
    std::lock_guard<std::mutex> guard(cache_lock);
    std::vector<uint32_t> entries;
    const uint64_t count = sl::get(gCtrlList, sizeof gCtrlList, sl::ctrlList::count);
    for (uint32_t i = 0; i < count && i < sl::ctrlList::maxEntries; ++i)
        if (!noCardPositions.count(i))
            entries.push_back(static_cast<uint32_t>(sl::get(gCtrlList, sizeof gCtrlList, sl::ctrlList::entry(i))));
    return entries;
}

namespace {

const qroStoreLibInterface::CTRL_INFO* recordOf(const std::vector<qroStoreLibInterface::CTRL_INFO>& list,
                                                uint32_t controllerId) {
    for (const qroStoreLibInterface::CTRL_INFO& record : list)
        if (record.controllerId == controllerId)
            return &record;
    return nullptr;
}

bool sameCard(const qroStoreLibInterface::CTRL_INFO& a, const qroStoreLibInterface::CTRL_INFO& b) {
    return a.serialNumber == b.serialNumber && a.pciLocation == b.pciLocation;
}

// A card whose own record could not be read (what failed, with its status)
// keeps its last one, or (serial) is listed as read; one line either way.
void warnFailedRead(const char* failed, uint32_t controllerId, uint32_t status, const char* outcome) {
    qrolog::line(Level::Warning, MODULE, __LINE__, "CtrlId [%u]: %s failed (status 0x%x); %s.", controllerId, failed,
                 static_cast<unsigned>(status), outcome);
}

} // namespace

void qroStoreLibInterface::buildControllerInfo(const std::vector<CTRL_INFO>& before) {
    if (!currentControllers.empty()) {
        std::lock_guard<std::mutex> guard(snapshot_lock);
        previousControllers = currentControllers;
    }
    currentControllers.clear();
    getCtrlList();
    qrolog::line(Level::Debug, MODULE, __LINE__, "Total controllers found: %zu", indexMap.size());

    std::vector<uint8_t> info(sl::ctrlInfo::size);
    noCardPositions.clear();
    std::string noCards;
    for (const auto& entry : indexMap) {
        if (abandoned)
            break;
        selectedCtrlIndex = static_cast<int>(entry.first);
        CTRL_INFO controller;
        controller.controllerId = entry.second;
        const uint32_t serialStatus = readControllerSerial(controller.serialNumber);
        controller.interface = "SAS/SATA";
        const int status = getCtrlInfoFunc(info.data());
        if (status != 0) {
            if (abandoned)
                break;
            // Without its record the card cannot be told from any other:
            // the last good record stays while the card is listed, as long
            // as what could be read still fits it. An entry the library
            // calls no controller (a count past the real list reads zeroed
            // entries) is none, whatever was there before.
            const CTRL_INFO* last = recordOf(before, entry.second);
            if (last && !controller.serialNumber.empty() && controller.serialNumber != last->serialNumber)
                last = nullptr;
            if (static_cast<uint32_t>(status) == sl::status::invalidCtrl)
                last = nullptr;
            if (last) {
                currentControllers.push_back(*last);
                warnFailedRead("controller information", entry.second, static_cast<uint32_t>(status),
                               "its last record is kept");
                continue;
            }
            // No card for this pass: nothing more is asked of it.
            noCardPositions.insert(entry.first);
            char one[48];
            snprintf(one, sizeof one, "%s%u (status 0x%x)", noCards.empty() ? "" : ", ", entry.second,
                     static_cast<unsigned>(status));
            noCards += one;
            continue;
        }
        const uint8_t* b = info.data();
        controller.firmwareVersion = sl::text(b, info.size(), sl::ctrlInfo::firmwareVersion);
        controller.pciId = static_cast<uint32_t>(sl::get(b, info.size(), sl::ctrlInfo::deviceId) << 16 |
                                                 sl::get(b, info.size(), sl::ctrlInfo::vendorId));
        controller.subsysId = static_cast<uint32_t>(sl::get(b, info.size(), sl::ctrlInfo::subDeviceId) << 16 |
                                                    sl::get(b, info.size(), sl::ctrlInfo::subVendorId));
        if (controller.pciId != chipsetSAS3108 && controller.pciId != chipsetSAS39xx) {
            qrolog::line(Level::Info, MODULE, __LINE__,
                         "Skipping the controller as chipset is not recognized. (vendorID= \t\t\t\t   0x%04X, "
                         "chipsetID= 0x%08X",
                         controller.pciId & 0xFFFF, controller.pciId);
            continue;
        }
        controller.pciLocation = getCtrlPCILoc();
        if (controller.pciId == chipsetSAS39xx &&
            (controller.subsysId == 0x40001000 || controller.subsysId == 0x40101000))
            controller.interface = "SAS/SATA/NVMe";
        if (serialStatus != sl::status::success) {
            if (abandoned)
                break;
            // The serial number tells the card from any other: without it
            // the last good record stays while the card is listed where it
            // was; a card never read whole is listed without one.
            const CTRL_INFO* last = recordOf(before, entry.second);
            if (last && (last->serialNumber.empty() || last->pciId != controller.pciId ||
                         last->subsysId != controller.subsysId || last->pciLocation != controller.pciLocation))
                last = nullptr;
            currentControllers.push_back(last ? *last : controller);
            warnFailedRead("serial number read", entry.second, serialStatus,
                           last ? "its last record is kept" : "it is listed without a serial number");
            continue;
        }
        currentControllers.push_back(controller);
    }
    if (abandoned)
        return;
    // Once while the list and its answers stay the same: an over-counting
    // library would otherwise repeat it at every pass.
    std::string warning;
    if (!noCards.empty()) {
        for (const auto& entry : indexMap)
            warning += std::to_string(entry.second) + ",";
        warning += noCards;
        if (warning != noCardsWarned)
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "No controller information for controller list entries %s; they are no controllers and get "
                         "no further command.",
                         noCards.c_str());
    }
    noCardsWarned = warning;
    dropListsOfAbsentCards(before);
}

void qroStoreLibInterface::dropListsOfAbsentCards(const std::vector<CTRL_INFO>& before) {
    // A card that left takes its drives and volumes with it; one whose id
    // now names another card may not hand its lists to that card when the
    // new card's lists cannot be read.
    for (const auto& entry : indexMap) {
        const CTRL_INFO* was = recordOf(before, entry.second);
        const CTRL_INFO* is = recordOf(currentControllers, entry.second);
        if (was && (!is || !sameCard(*was, *is))) {
            replacedDrives.insert(entry.second);
            replacedVolumes.insert(entry.second);
        }
    }
    auto listed = [&](uint32_t controllerId) {
        for (const auto& entry : indexMap)
            if (entry.second == controllerId)
                return true;
        return false;
    };
    for (auto it = currentDrives.begin(); it != currentDrives.end();)
        it = listed(it->first) ? std::next(it) : currentDrives.erase(it);
    for (auto it = currentVolumes.begin(); it != currentVolumes.end();)
        it = listed(it->first) ? std::next(it) : currentVolumes.erase(it);
}

std::string qroStoreLibInterface::getControllerSerialNo() {
    std::string serial;
    readControllerSerial(serial);
    return serial;
}

uint32_t qroStoreLibInterface::readControllerSerial(std::string& serial) {
    serial.clear();
    // Another library's card has none to read.
    if (selectedCtrlEntry() >> 24)
        return sl::status::success;
    uint8_t safeId[sl::dcmd::safeIdSize] = {};
    uint32_t status = static_cast<uint32_t>(getCtrlSafeID(safeId));
    if (status != sl::status::success)
        return status;
    uint8_t page[sl::dcmd::mfgPageSize] = {};
    status = static_cast<uint32_t>(GetMFCMFG(page, 0));
    if (status != sl::status::success)
        return status;
    serial = sl::text(page, sizeof page, sl::dcmd::mfgSerial);
    return sl::status::success;
}

std::string qroStoreLibInterface::getCtrlPCILoc() {
    uint8_t pci[sl::ctrlPci::size] = {};
    if (issue(sl::cmd::ctrlPciInfo, pci, sizeof pci) != 0)
        return std::string();
    char text[20];
    snprintf(text, sizeof text, "%.04x:%.02x:%.02x.%.01x",
             static_cast<unsigned>(sl::get(pci, sizeof pci, sl::ctrlPci::domain)),
             static_cast<unsigned>(sl::get(pci, sizeof pci, sl::ctrlPci::bus)),
             static_cast<unsigned>(sl::get(pci, sizeof pci, sl::ctrlPci::device)),
             static_cast<unsigned>(sl::get(pci, sizeof pci, sl::ctrlPci::function)));
    return text;
}

std::string qroStoreLibInterface::getCtrlFWVersion() {
    std::vector<uint8_t> info(sl::ctrlInfo::size);
    if (getCtrlInfoFunc(info.data()) != 0)
        return std::string();
    return sl::text(info.data(), info.size(), sl::ctrlInfo::firmwareVersion);
}
