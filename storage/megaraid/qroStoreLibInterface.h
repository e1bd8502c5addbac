#pragma once
// Process-wide wrapper of the MegaRAID storage library (libstorelib.so,
// opened at run time by that bare name, so the loader's search path finds
// it): binding and initialisation, one command frame per request, and the
// cache of what the library reports (controllers, and drives and volumes
// per controller). Everything else of MegaRAID reads only this cache.
//
// Lock order: cache_lock, then snapshot_lock (held only around the copies
// of the previous snapshots). A rebuild holds cache_lock for its whole run,
// a getter only while it copies; a getter that cannot have it within about
// six seconds reads the previous snapshot under snapshot_lock instead.
//
// getInstance and the controller-list reader are inline, so that units
// outside the storage folder (the I/O loading inspection) can read the list
// without linking it.

#include "common/qroClock.h"
#include "common/qroLogLine.h"
#include "storage/megaraid/qroStoreLibLayout.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class qroStoreLibInterface {
public:
    // One controller; copied by value.
    struct CTRL_INFO {
        std::string firmwareVersion;
        uint32_t controllerId = 0;
        std::string serialNumber;
        uint32_t subsysId = 0;  // subsystem device << 16 | subsystem vendor
        uint32_t pciId = 0;     // device << 16 | vendor
        std::string interface;
        std::string pciLocation;  // "%04x:%02x:%02x.%x"
    };

    // One physical drive; health: 1 OK, 2 Warning, 3 Unknown, 4 Critical.
    struct PD_INFO {
        std::string serialNumber;
        std::string model;
        uint64_t capacity = 0;  // bytes
        std::string interfaceType;
        std::string mediaType;
        std::string firmwareRevision;
        uint32_t slotNumber = 0;
        uint32_t enclosureId = 0;
        std::string state;
        uint32_t health = 0;
        uint32_t deviceId = 0;
        std::string vendor;
        uint32_t vendorRetryCount = 0;  // failed reads of the ATA log page 0xD0
        uint32_t serialRetryCount = 0;  // failed reads of VPD page 0x80 at this enclosure and slot
    };

    // One logical volume.
    struct LD_INFO {
        uint32_t targetId = 0;
        std::string durableName;
        std::string raidLevel;
        uint64_t size = 0;  // bytes, whole MiB
        std::string state;
        uint32_t health = 0;
        std::vector<std::string> members;  // serial numbers, in the library's order
    };

    using IndexMap = std::map<uint32_t, uint32_t>;  // list position -> controller id
    using PDMap = std::map<uint32_t, std::vector<PD_INFO>>;
    using LDMap = std::map<uint32_t, std::vector<LD_INFO>>;

    // Created on first use, never destroyed.
    static qroStoreLibInterface* getInstance() {
        static qroStoreLibInterface* instance = new qroStoreLibInterface();
        return instance;
    }

    // Binding. 1 when the library is bound and initialised (now or earlier), 0 otherwise.
    int qroStoreInit();
    uint32_t ProcessLibCommandCall(void* frame);
    uint32_t InitializeLibraryMR();
    uint32_t UnInitializeLibrary();
    void mergeControllerLists();
    void unloadDLL(int kind);
    void unloadDLLs();

    // One frame each, for the selected controller; the library's status.
    int getCtrlInfoFunc(uint8_t* info);
    int GetPDListFunc(uint8_t* list, uint32_t size);
    int GetEnclListFunc(uint8_t* list);
    int PDInfo(uint8_t* info, uint16_t deviceId);
    int FirePDInfo(uint8_t* info, uint16_t deviceId);
    int FireLDInfo(uint8_t* info, uint8_t targetId);
    int GetMFCMFG(uint8_t* page, uint8_t mailboxByte);
    int getCtrlSafeID(uint8_t* safeId);

    // Cache. Locales: "All"/"ALL_EVENT" everything, "PD_EVENT" drives,
    // "LD_EVENT" volumes, "CTRL_EVENT" controllers; any other nothing.
    void cacheBuild(std::string locale);
    // Rebuilds run so far (any locale): a reader that saw the same count
    // before and after knows the cache has not changed in between.
    uint64_t getRebuildCount() const { return rebuildCount.load(); }
    // Three tries of cache_lock, each failure followed by two seconds.
    bool takeLock() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (cache_lock.try_lock())
                return true;
            qroClock::sleepSeconds(2);
        }
        qrolog::line(qrolog::Level::Warning, "LSI_INTERF", __LINE__, "Failed to acquire lock.");
        return false;
    }
    std::vector<CTRL_INFO> getControllerCollection() { return copyOf(currentControllers, previousControllers); }
    CTRL_INFO getControllerInventory(uint32_t controllerId);
    std::vector<PD_INFO> getPDInventoryForCtrl(uint32_t controllerId);
    std::vector<LD_INFO> getLDInventoryForCtrl(uint32_t controllerId);
    uint32_t getControllerID(std::string pciLocation);
    void resetSerialRetryCount(uint32_t controllerId, uint32_t deviceId);

    // Controller rebuild and its parts (cache_lock held). The list command
    // renews gCtrlList and the index map together, each id once; when it
    // fails both stay as they were.
    IndexMap getCtrlList();
    // before: the controllers as the rebuild found them.
    void buildControllerInfo(const std::vector<CTRL_INFO>& before);
    // The whole entries of the controller list of the last rebuild (or of
    // the initialisation), under cache_lock; entries that answered no
    // controller information in the last controller rebuild are none.
    std::vector<uint32_t> listedControllerEntries();
    // Asked before every command of a rebuild: once true, the rebuild ends
    // and the cache stays as it was before it.
    void setStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
    std::string getControllerSerialNo();
    std::string getCtrlPCILoc();
    std::string getCtrlFWVersion();

    // Drive identity pass-through (cache_lock held, drive's controller selected).
    uint32_t fireSCSIVPDInquiry(int deviceId, int pageCode, uint8_t* data, uint64_t& length);
    bool FireATAReadLogExt(int deviceId, int logAddress, uint8_t* data, uint64_t* length);
    void populateDiskSerialNumber(PD_INFO& drive, PDMap& previous, const uint8_t* info,
                                  const IndexMap::value_type& entry);
    void setDriveVendorName(const uint8_t* info, const PDMap& previous, PD_INFO& drive,
                            const IndexMap::value_type& entry);

    // Drive and volume rebuilds (cache_lock held).
    void buildPDInfo();
    void buildLDInfo();
    static std::string getFWStateString(uint16_t state);
    static uint32_t getHealth(uint16_t state);
    static std::string getLDStateString(uint16_t state);
    static uint32_t getLDHealth(uint16_t state);
    static std::string getRAIDLevelString(uint8_t primary, uint8_t qualifier, uint8_t secondary, uint8_t spanDepth);
    std::vector<std::string> getPDInLD(uint8_t targetId);
    uint32_t GetUserDataBlockSizeOfPdInLD(int targetId);

    static const std::map<uint8_t, std::string> BASIC_RAID_TYPES;
    static const std::map<uint8_t, std::string> HYBRID_RAID_TYPES;

    // Class-wide binding state.
    static qroStoreLib::ProcessLibCommandFn pfnProcessLibCommandMR;  // bound entry point
    static qroStoreLib::ProcessLibCommandFn pfnProcessLibCommand;    // entry point in use
    static void* dllInstanceMR;
    static int libMRPresent;
    static int initializeMRsuccessful;
    static uint8_t doNotRetryLibLoad;  // the last load attempt failed; retried at most once a minute
    static qroClock::TimePoint lastLoadAttempt;
    static uint8_t gCtrlListMR[qroStoreLib::ctrlList::size];
    static uint8_t gCtrlList[qroStoreLib::ctrlList::size];

    static inline std::mutex cache_lock;

    // Position in gCtrlList of the controller the next command addresses; -1 none.
    int selectedCtrlIndex = 0;

protected:
    qroStoreLibInterface() = default;

    // The selected controller's whole gCtrlList entry; 0 when none is selected.
    uint32_t selectedCtrlEntry() const;
    // A command for the selected controller, or (issueLibrary) for the
    // library itself; both fail without a call once a stop was seen.
    uint32_t issue(const qroStoreLib::Command& command, void* data, uint32_t dataSize, uint16_t deviceId = 0,
                   uint8_t targetId = 0);
    uint32_t issueLibrary(const qroStoreLib::Command& command, void* data, uint32_t dataSize);
    // The selected controller's serial number (empty for another library's
    // card); the status of the safe-id or manufacturing-page command that failed, else 0.
    uint32_t readControllerSerial(std::string& serial);
    // gCtrlList from a controller-list reply: clamped to the room of the
    // list (tooMany: the warning, with the count and the room), each id
    // once (a count past the real list reads zeroed entries: id 0 once, which
    // the controller rebuild then tells from a card by its answer); the
    // number of entries kept.
    uint32_t takeControllerList(const uint8_t* list, size_t size, const char* tooMany);
    uint32_t send(void* frame);
    // Drives and volumes of cards no longer listed leave the current maps;
    // ids that now name another card are marked replaced.
    void dropListsOfAbsentCards(const std::vector<CTRL_INFO>& before);
    bool loadLibrary();

    // Copy of a current container under cache_lock, or of its previous
    // snapshot (under snapshot_lock) when the cache stays busy.
    template <class T>
    T copyOf(const T& current, const T& previous) {
        return copyOf(current, previous, [](const T& from) { return from; });
    }
    // The same for the part pick(container) of it, so only that part is copied.
    template <class T, class Pick>
    auto copyOf(const T& current, const T& previous, Pick pick) -> decltype(pick(current)) {
        if (takeLock()) {
            auto copy = pick(current);
            cache_lock.unlock();
            return copy;
        }
        std::lock_guard<std::mutex> guard(snapshot_lock);
        return pick(previous);
    }

    IndexMap indexMap;
    std::vector<CTRL_INFO> currentControllers;
    std::vector<CTRL_INFO> previousControllers;
    PDMap currentDrives;
    PDMap previousDrives;
    LDMap currentVolumes;
    LDMap previousVolumes;
    std::mutex snapshot_lock;
    std::atomic<uint64_t> rebuildCount{0};  // counted under cache_lock
    // Ids that name another card than the one whose lists the previous maps
    // hold, until that card's own list has been read.
    std::set<uint32_t> replacedDrives;
    std::set<uint32_t> replacedVolumes;
    // Positions in gCtrlList that answered no controller information in the
    // last controller rebuild: no card, so the drive and volume rebuilds and
    // the event registration skip them. Class-wide, as gCtrlList is.
    static inline std::set<uint32_t> noCardPositions;
    std::string noCardsWarned;  // the list and its entries last warned of, with their statuses
    std::function<bool()> stopCheck;
    bool abandoned = false;  // this rebuild saw a stop (cache_lock held)
};
