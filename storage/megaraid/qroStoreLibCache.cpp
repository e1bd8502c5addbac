// The library cache: rebuild entry point, getters, and the controller rebuild.

#include "storage/megaraid/qroStoreLibInterface.h"

#include "common/qroLogLine.h"
#include "storage/megaraid/qroStoreLibFrame.h"

#include <cstdio>
#include <vector>

using qrolog::Level;
namespace sl = qroStoreLib;

namespace {

const char* const MODULE = "LSI_INTERF";
constexpr uint32_t chipsetSAS3108 = 0x005D1000;
constexpr uint32_t chipsetSAS39xx = 0x10E21000;
constexpr uint32_t unknownController = 0xFFFFFFFF;

template <class Map>
typename Map::mapped_type listOf(const Map& map, uint32_t controllerId) {
    auto found = map.find(controllerId);
    return found == map.end() ? typename Map::mapped_type() : found->second;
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
        if (locale == "All" || locale == "ALL_EVENT") {
            buildControllerInfo();
            buildPDInfo();
            buildLDInfo();
        } else {
            if (locale == "PD_EVENT")
                buildPDInfo();
            if (locale == "LD_EVENT")
                buildLDInfo();
            if (locale == "CTRL_EVENT")
                buildControllerInfo();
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
    return listOf(copyOf(currentDrives, previousDrives), controllerId);
}

std::vector<qroStoreLibInterface::LD_INFO> qroStoreLibInterface::getLDInventoryForCtrl(uint32_t controllerId) {
    return listOf(copyOf(currentVolumes, previousVolumes), controllerId);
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
    indexMap.clear();
    uint8_t list[sl::ctrlList::size] = {};
    qroStoreLibFrame frame(sl::cmd::ctrlList, 0, list, sizeof list);
    if (ProcessLibCommandCall(frame.address()) == sl::status::success) {
        uint64_t count = sl::get(list, sizeof list, sl::ctrlList::count);
        if (count > sl::ctrlList::maxEntries) {
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "Controller list reports %llu controllers; the list holds %u, the rest are ignored.",
                         static_cast<unsigned long long>(count), sl::ctrlList::maxEntries);
            count = sl::ctrlList::maxEntries;
        }
        for (uint32_t i = 0; i < count; ++i)
            indexMap[i] = static_cast<uint32_t>(sl::get(list, sizeof list, sl::ctrlList::entry(i))) &
                          sl::ctrlList::idMask;
    }
    return indexMap;
}

void qroStoreLibInterface::buildControllerInfo() {
    if (!currentControllers.empty()) {
        std::lock_guard<std::mutex> guard(snapshot_lock);
        previousControllers = currentControllers;
    }
    currentControllers.clear();
    getCtrlList();
    qrolog::line(Level::Debug, MODULE, __LINE__, "Total controllers found: %zu", indexMap.size());

    std::vector<uint8_t> info(sl::ctrlInfo::size);
    for (const auto& entry : indexMap) {
        selectedCtrlIndex = static_cast<int>(entry.first);
        CTRL_INFO controller;
        controller.controllerId = entry.second;
        controller.serialNumber = getControllerSerialNo();
        controller.interface = "SAS/SATA";
        if (getCtrlInfoFunc(info.data()) != 0) {
            currentControllers.push_back(controller);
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
        currentControllers.push_back(controller);
    }
}

std::string qroStoreLibInterface::getControllerSerialNo() {
    if (selectedCtrlEntry() >> 24)
        return std::string();
    uint8_t safeId[sl::dcmd::safeIdSize] = {};
    if (getCtrlSafeID(safeId) != 0)
        return std::string();
    uint8_t page[sl::dcmd::mfgPageSize] = {};
    if (GetMFCMFG(page, 0) != 0)
        return std::string();
    return sl::text(page, sizeof page, sl::dcmd::mfgSerial);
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
