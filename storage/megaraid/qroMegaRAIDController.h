#pragma once
// One MegaRAID controller as the storage framework sees it: its record,
// drives and volumes from the storage library's cache, the library's event
// registration (shared by every MegaRAID controller of the process), its
// retirement, and the analysis of the firmware events that name it.
//
// Lock order: the factory's lock, then controllerLock, then the library's
// cache lock. The event registration is undone only with neither the
// factory's lock nor a controller's lock held: a running event callback
// takes both.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/qroTables.h"
#include "storage/controller/qroStorageController.h"
#include "storage/megaraid/qroStoreLibInterface.h"

struct QRO_SAS_EVENT_DETAIL;

class qroMegaRAIDController : public qroStorageController {
public:
    qroMegaRAIDController();
    ~qroMegaRAIDController() override;

    // The record from the library's cache (rebuilt first); -1 when the
    // library cannot be initialised.
    int discoverInventory(qroStorageControllerInfo& record) override;
    // The drives the library lists, placeholders of vanished ones left out.
    int discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) override;
    // The volumes the library lists, placeholders of vanished ones left out.
    int discoverLogicalDiskInventory(std::vector<qroLogicalDiskInfo>& volumes) override;

    // All three event switches set; registers the library's event callback
    // for every MegaRAID controller once the library is loaded. Always true.
    bool enableEvents() override;
    // Whether the callback registration is in force (the same for all).
    bool isEventsEnabled() override;
    // The registration stays until the last controller is retired.
    bool disableEvents() override;
    // MegaRAID changes arrive as library events.
    void poll() override {}
    // Retires the controller once: counts it out (the last one unregisters
    // the callback), marks it removed and gives up the list reference.
    void processDeviceRemoval() override;
    void processDeviceAddition(IqroStorageController* previous) override { (void)previous; }
    // The status comes with the library's drive record.
    int discoverPhysicalDiskStatus(qroDiskInfo& drive) override;

    virtual std::string getDeviceName() const;
    virtual void setDeviceName(std::string name);
    virtual bool getDeviceDetected() const;
    virtual void setDeviceDetected(bool detected);

    // The card's id in the library's current list; followed when the
    // library numbers its cards anew.
    uint32_t getLibraryControllerId() const { return libraryControllerId; }
    void setLibraryControllerId(uint32_t id) { libraryControllerId = id; }

    // Library health code (1 OK, 2 Warning, 3 Unknown, 4 Critical) to ours.
    static QRO_RESOURCE_HEALTH getHealthEnum(int code);
    // Position of a state name in the state table, any letter case; Unknown
    // when none matches.
    static QRO_RESOURCE_STATE getStateEnum(const std::string& name);

    // One drive record from the library's drive record, location included.
    void discoverPhysicalDiskAttributes(qroDiskInfo& drive, qroStoreLibInterface::PD_INFO& pd);
    // Appends a copy of each member drive found in the current drive list,
    // in member order. The caller holds controllerLock.
    void getPhyDiskListForLD(qroLogicalDiskInfo& volume, std::vector<qroDiskInfo>& drives);

    // Firmware events (library event thread).
    void analyzeAndGenerateEvent(QRO_SAS_EVENT_DETAIL* event);
    bool generateEventOnStatusChange(qroDiskInfo* current, qroDiskInfo* previous);
    bool generateEventOnStatusChange(qroLogicalDiskInfo* current, qroLogicalDiskInfo* previous);
    std::string getAddEventInfo(QRO_SAS_EVENT_DETAIL* detail);
    std::string getAddEventInfo(QRO_SAS_EVENT_DETAIL* detail, std::string& extra);
    std::string getAddEventInfoWithOptionalDetail(QRO_SAS_EVENT_DETAIL* detail, std::string& optionalDetail);

    // Live MegaRAID controller objects not yet retired; the factory counts
    // each new one in under its lock, the retirement counts it out.
    static std::atomic<int> totalLSICtrls;
    static std::atomic<bool> isAENRegistered;
    // A controller's discoverInventory has initialised the library.
    static std::atomic<bool> isLSILibLoaded;

    // A full cache rebuild made for one round of controllers (a storage pass,
    // or the controller walk of one event): the other controllers of that
    // round, on the same thread, read it instead of rebuilding again, as long
    // as no other rebuild (an event's) came in between; a controller asked
    // twice rebuilds. beginRound starts a storage pass (nothing to reuse
    // yet); noteFullRebuild records a rebuild of the whole cache ("All").
    static void beginRound();
    static void noteFullRebuild();

private:
    // The MegaRAID 9560 cards on the platform with the I/O loading rules.
    bool isIOLoadingGated() const;
    // Whether the gate lets this controller's drives (or volumes) through;
    // writes the lines of a withheld inventory.
    bool passesIOLoadingGate(bool drives);
    std::string drivePhysicalLocation(const qroStoreLibInterface::PD_INFO& pd, const std::string& slot);
    // Takes this object out of totalLSICtrls once; true when it was the last.
    bool countOut();
    // Rebuilds the whole library cache unless this round's rebuild serves.
    void refreshLibraryCache(qroStoreLibInterface* library);
    // This card's record in the cache, its id followed; false when the
    // library no longer lists it. controllerLock held.
    bool findOwnRecord(qroStoreLibInterface* library, qroStoreLibInterface::CTRL_INFO& info);

    std::string deviceName;  // the controller's serial number: its identity
    bool deviceDetected = false;
    std::atomic<uint32_t> libraryControllerId{0};
    bool driveLocationWarned = false;  // each warning once per controller
    bool ioLoadingWarned = false;
    uint64_t servedRebuild = 0;  // the full rebuild this controller last read
    std::atomic<bool> counted{true};  // still in totalLSICtrls
};
