// Drive and volume rebuilds of the library cache, with the tables that turn
// firmware state codes and RAID levels into texts.

#include "storage/megaraid/qroStoreLibInterface.h"

#include "common/qroLogLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using qrolog::Level;
namespace sl = qroStoreLib;

// Keys are the primary RAID byte of a volume. getRAIDLevelString looks here first, so a level
// missing from this table has no text at all, even if the hybrid table lists it.
const std::map<uint8_t, std::string> qroStoreLibInterface::BASIC_RAID_TYPES = {
    {0, "RAID0"}, {1, "RAID1"}, {3, "RAID3"}, {5, "RAID5"}, {6, "RAID6"}, {15, "SingleDisk"}, {17, "PRL11"},
};

// Used when the span depth is neither 0 nor 1. Levels 3 and 15 have no spanned form here, so such
// a volume gets an empty text.
const std::map<uint8_t, std::string> qroStoreLibInterface::HYBRID_RAID_TYPES = {
    {0, "RAID00"}, {1, "RAID10"}, {5, "RAID50"}, {6, "RAID60"}, {17, "PRL11 with Spanning"},
};

namespace {

const char* const MODULE = "LSI_INTERF";

// Health codes of the cache records.
constexpr uint32_t healthOK = 1;
constexpr uint32_t healthWarning = 2;
constexpr uint32_t healthUnknown = 3;
constexpr uint32_t healthCritical = 4;

// Text and health sit in one row, so the two getters for a state cannot disagree about it.
struct StateRow {
    uint16_t code;
    const char* text;
    uint32_t health;
};

// Codes are compared whole, not as bit flags: 20 is "Rebuild" and counts as healthy, while 17 is
// "Failed" and critical.
const StateRow driveStates[] = {
    {0, "Online", healthOK},          {2, "Online", healthOK},          {24, "Online", healthOK},
    {32, "Online", healthOK},         {64, "Online", healthOK},         {1, "Unconfigured bad", healthCritical},
    {16, "Offline", healthCritical},  {17, "Failed", healthCritical},   {20, "Rebuild", healthOK},
};
// Its code 0 is never compared, since rowOf returns this row only when no table row matched. Drive
// code 0 itself is "Online".
const StateRow driveStateOther = {0, "Unknown", healthUnknown};

// Code 0 means "Offline" here but "Online" in driveStates, so a state must be looked up in the
// table of its own kind.
const StateRow volumeStates[] = {
    {0, "Offline", healthCritical},
    {1, "Partially degraded", healthWarning},
    {2, "Degraded", healthWarning},
    {3, "Optimal", healthOK},
};
const StateRow volumeStateOther = {0, "Undefined", healthUnknown};

// Returns a reference, not a copy, so both the table and the fallback row must outlive the
// caller's use of it. The tables above are static.
template <size_t N>
const StateRow& rowOf(const StateRow (&table)[N], const StateRow& other, uint16_t code) {
    for (const StateRow& row : table)
        if (row.code == code)
            return row;
    return other;
}

// A listed drive whose information failed: its record from before (this
// card's own, or none) is appended, with a warning either way. A drive the
// card still lists is not gone because its information failed.
void keepLastDrive(std::vector<qroStoreLibInterface::PD_INFO>& drives,
                   const std::vector<qroStoreLibInterface::PD_INFO>* before, uint16_t deviceId, uint32_t status,
                   uint32_t controllerId) {
    // Points into the earlier list, not into drives, so the push_back below cannot invalidate it.
    const qroStoreLibInterface::PD_INFO* last = nullptr;
    // A null list ends the loop at once and leaves last null, which also selects the "left out"
    // wording of the warning.
    for (size_t i = 0; before && i < before->size() && !last; ++i)
        if ((*before)[i].deviceId == deviceId)
            last = &(*before)[i];
    if (last)
        drives.push_back(*last);
    qrolog::line(Level::Warning, MODULE, __LINE__,
                 "CtrlId [%u]: drive information failed for device %u (status 0x%x); %s.", controllerId,
                 static_cast<unsigned>(deviceId), static_cast<unsigned>(status),
                 last ? "its last record is kept" : "the drive is left out");
}

// Interface type by the high 4 bits of the drive's interface byte.
const char* const interfaceTypes[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe"};

constexpr uint32_t defaultBlockSize = 512;

// blocks x block size, saturated rather than wrapped.
uint64_t bytesOf(uint64_t blocks, uint32_t blockSize) {
    // The zero test comes first because it guards the division. With 512-byte blocks the limit is
    // 2^55 - 1 blocks: 2^55 blocks would be 2^64 bytes and wrap to 0, so the maximum is returned
    // instead.
    if (blockSize && blocks > UINT64_MAX / blockSize)
        return UINT64_MAX;
    return blocks * blockSize;
}

// A count from the library, kept within the room of its buffer.
uint32_t clampCount(uint64_t count, uint32_t room, const char* what, uint32_t controllerId) {
    // The comparison is made in 64 bits before the cast, so a huge count cannot be truncated into
    // one that looks valid. Callers index their buffers up to the result.
    if (count <= room)
        return static_cast<uint32_t>(count);
    qrolog::line(Level::Warning, MODULE, __LINE__,
                 "CtrlId [%u]: library reported %llu %s, more than the list holds; reading the first %u.",
                 controllerId, static_cast<unsigned long long>(count), what, room);
    return room;
}

// Entries a list repeats (a count past the real list reads zeroed ones)
// are kept once: one line per list and rebuild.
void warnRepeats(uint32_t repeats, const char* what, uint32_t controllerId) {
    if (repeats)
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "CtrlId [%u]: %s list repeats %u entries; each %s is kept once.", controllerId, what, repeats,
                     what);
}

std::string durableNameOf(const uint8_t* info) {
    std::string name;
    // Two digits and the terminator; a byte of 0x0a gives "0a", so the name is always twice as
    // long as the field is wide.
    char hex[3];
    for (uint32_t i = 0; i < sl::ldInfo::durableName.width; ++i) {
        snprintf(hex, sizeof hex, "%02x", info[sl::ldInfo::durableName.offset + i]);
        name += hex;
    }
    return name;
}

} // namespace

std::string qroStoreLibInterface::getFWStateString(uint16_t state) {
    return rowOf(driveStates, driveStateOther, state).text;
}

uint32_t qroStoreLibInterface::getHealth(uint16_t state) { return rowOf(driveStates, driveStateOther, state).health; }

std::string qroStoreLibInterface::getLDStateString(uint16_t state) {
    return rowOf(volumeStates, volumeStateOther, state).text;
}

uint32_t qroStoreLibInterface::getLDHealth(uint16_t state) {
    return rowOf(volumeStates, volumeStateOther, state).health;
}

// The unnamed second parameter, the RAID qualifier, has no influence. Primary 1 with secondary 0
// gives "RAID1" at span depth 1 and "RAID10" at depth 2; primary 3 at depth 2 gives an empty text.
std::string qroStoreLibInterface::getRAIDLevelString(uint8_t primary, uint8_t, uint8_t secondary, uint8_t spanDepth) {
    auto basic = BASIC_RAID_TYPES.find(primary);
    if (basic == BASIC_RAID_TYPES.end())
        return std::string();
    // Tested before the span depth, so secondary 3 wins over both tables, but only for a primary
    // level the basic table knows.
    if (secondary == 3)
        return "SRL 3";
    if (spanDepth == 0 || spanDepth == 1)
        return basic->second;
    auto hybrid = HYBRID_RAID_TYPES.find(primary);
    return hybrid == HYBRID_RAID_TYPES.end() ? std::string() : hybrid->second;
}

// Rebuilds currentDrives from scratch, one controller at a time, using the former records where
// the library gives no answer. buildLDInfo resolves volume members through currentDrives, so this
// pass has to come first for the members to match the present drives.
void qroStoreLibInterface::buildPDInfo() {
    {
        std::lock_guard<std::mutex> guard(snapshot_lock);
        // Copied before the clear below, because kept lists and single kept drives are taken from
        // this copy.
        previousDrives = currentDrives;
    }
    currentDrives.clear();
    // With no controllers the cache stays empty; nothing is carried over.
    if (indexMap.empty())
        return;

    std::vector<uint8_t> list(sl::pdList::size);
    std::vector<uint8_t> info(sl::pdInfo::size);
    for (const auto& entry : indexMap) {
        // Controllers not reached yet have no entry in currentDrives after this return.
        if (abandoned)
            return;
        // Skipped before the selection, so such a position gets neither a query nor its former
        // list.
        if (noCardPositions.count(entry.first))
            continue;
        // The calls below take no controller argument; the selection has to be set before them.
        // The map key is the position, its value the controller id that keys the cache.
        selectedCtrlIndex = static_cast<int>(entry.first);
        if (GetPDListFunc(list.data(), static_cast<uint32_t>(list.size())) != 0) {
            // Its drives are not gone: the list before stays, unless it was
            // another card's (a card that left took its list with it).
            auto kept = previousDrives.find(entry.second);
            // The mark in replacedDrives is left standing here, so after another failure the old
            // card's drives are still not taken for this one's.
            if (kept != previousDrives.end() && !replacedDrives.count(entry.second))
                currentDrives[entry.second] = kept->second;
            continue;
        }
        // The records before are this card's own unless its id now names another card.
        const std::vector<PD_INFO>* before = nullptr;
        // Stays null for a new controller or a replaced card; keepLastDrive then has no record to
        // fall back on.
        auto previous = previousDrives.find(entry.second);
        if (previous != previousDrives.end() && !replacedDrives.count(entry.second))
            before = &previous->second;
        // Cleared only once a list was read and after the choice of before; erasing it earlier
        // would let the former card's records pass as this card's.
        replacedDrives.erase(entry.second);
        const uint64_t reported = sl::get(list.data(), list.size(), sl::pdList::count);
        qrolog::line(Level::Debug, MODULE, __LINE__, "Number of PD found %d", static_cast<int>(reported));
        const uint32_t count = clampCount(reported, sl::pdList::maxEntries, "drives", entry.second);

        std::vector<PD_INFO> drives;
        drives.reserve(count);
        // Ids 8, 9, 0, 0, 0 give one pass each for 8, 9 and 0, and a repeat count of 2.
        std::vector<uint16_t> seen;
        uint32_t repeats = 0;
        for (uint32_t i = 0; i < count && !abandoned; ++i) {
            const uint16_t deviceId = static_cast<uint16_t>(sl::get(list.data(), list.size(), sl::pdList::deviceId(i)));
            if (std::find(seen.begin(), seen.end(), deviceId) != seen.end()) {
                ++repeats;
                continue;
            }
            // Noted before the query, so a repeated id that failed or was unsupported is not asked
            // for a second time.
            seen.push_back(deviceId);
            const int status = FirePDInfo(info.data(), deviceId);
            if (status != 0) {
                // A failure after the pass was abandoned says nothing about the drive, so it is
                // neither logged nor answered with an old record.
                if (abandoned)
                    break;
                keepLastDrive(drives, before, deviceId, static_cast<uint32_t>(status), entry.second);
                continue;
            }
            const uint8_t* b = info.data();
            const size_t n = info.size();
            // Left out without a warning and without its former record, unlike a drive whose query
            // failed.
            if (sl::get(b, n, sl::pdInfo::notSupported))
                continue;
            PD_INFO drive;
            drive.mediaType = sl::get(b, n, sl::pdInfo::ssd) ? "SSD" : "HDD";
            drive.enclosureId = static_cast<uint32_t>(sl::get(b, n, sl::pdInfo::enclosureId));
            drive.slotNumber = static_cast<uint32_t>(sl::get(b, n, sl::pdInfo::slot));
            // A drive reporting no block size has no capacity to tell.
            drive.capacity = bytesOf(sl::get(b, n, sl::pdInfo::blockCount),
                                     static_cast<uint32_t>(sl::get(b, n, sl::pdInfo::blockSize)));
            // Read once, so text and health describe the same code.
            const uint16_t state = static_cast<uint16_t>(sl::get(b, n, sl::pdInfo::firmwareState));
            drive.state = getFWStateString(state);
            drive.health = getHealth(state);
            drive.deviceId = deviceId;
            // An interface byte of 0x21 gives 2, "SAS". Values 6 to 15 lie past the table and fall
            // back to "Unknown".
            const uint64_t interface = sl::get(b, n, sl::pdInfo::interfaceByte) >> 4;
            drive.interfaceType = interface < sizeof interfaceTypes / sizeof interfaceTypes[0]
                                      ? interfaceTypes[interface]
                                      : interfaceTypes[0];
            populateDiskSerialNumber(drive, previousDrives, b, entry);
            drive.model = sl::withoutSpaces(sl::text(b, n, sl::pdInfo::product));
            drive.firmwareRevision = sl::text(b, n, sl::pdInfo::revision);
            setDriveVendorName(b, previousDrives, drive, entry);
            drives.push_back(std::move(drive));
        }
        warnRepeats(repeats, "drive", entry.second);
        // A controller that lists no drives still gets an entry, an empty one, which replaces its
        // former list.
        currentDrives[entry.second] = std::move(drives);
    }
}

// Follows the same course as buildPDInfo, except that a volume whose query fails gets no former
// record. Needs currentDrives filled, since getPDInLD turns member ids into serial numbers through
// it.
void qroStoreLibInterface::buildLDInfo() {
    {
        std::lock_guard<std::mutex> guard(snapshot_lock);
        // The only source for the lists kept after a failed query, so it is copied before the
        // clear.
        previousVolumes = currentVolumes;
    }
    currentVolumes.clear();
    qrolog::line(Level::Debug, MODULE, __LINE__, "Entering buildLDInfo");
    if (indexMap.empty())
        return;

    std::vector<uint8_t> list(sl::ldList::size);
    std::vector<uint8_t> info(sl::ldInfo::size);
    for (const auto& entry : indexMap) {
        if (abandoned)
            return;
        if (noCardPositions.count(entry.first))
            continue;
        selectedCtrlIndex = static_cast<int>(entry.first);
        // The buffer is shared by all controllers; without this, bytes the call does not write
        // would still hold the previous controller's ids.
        std::fill(list.begin(), list.end(), 0);
        if (issue(sl::cmd::ldList, list.data(), static_cast<uint32_t>(list.size())) != 0) {
            // Checked before logging, so an abandoned pass is not reported as a library error.
            if (abandoned)
                return;
            qrolog::line(Level::Error, MODULE, __LINE__,
                         "An Error occurred in gathering list of logical drives from storelib library");
            // Its volumes are not gone: the list before stays (unless it
            // was another card's), and the other controllers are still rebuilt.
            auto kept = previousVolumes.find(entry.second);
            if (kept != previousVolumes.end() && !replacedVolumes.count(entry.second))
                currentVolumes[entry.second] = kept->second;
            continue;
        }
        // From here on the cached volumes are this card's own. On the failure path above the mark
        // remains for the next pass.
        replacedVolumes.erase(entry.second);
        const uint64_t reported = sl::get(list.data(), list.size(), sl::ldList::count);
        qrolog::line(Level::Debug, MODULE, __LINE__, "# of Logical Drives : %d", static_cast<int>(reported));
        const uint32_t count = clampCount(reported, sl::ldList::maxEntries, "volumes", entry.second);

        std::vector<LD_INFO> volumes;
        // Target ids are 8 bits wide and compared in that width. As with drives, an id is noted
        // before its query, so a failing volume is tried once.
        std::vector<uint8_t> seen;
        uint32_t repeats = 0;
        for (uint32_t i = 0; i < count && !abandoned; ++i) {
            const uint8_t targetId = static_cast<uint8_t>(sl::get(list.data(), list.size(), sl::ldList::targetId(i)));
            if (std::find(seen.begin(), seen.end(), targetId) != seen.end()) {
                ++repeats;
                continue;
            }
            seen.push_back(targetId);
            const int status = FireLDInfo(info.data(), targetId);
            if (status != 0) {
                // Giving up ends the loop without blaming the volume; those already gathered are
                // still stored below.
                if (abandoned)
                    break;
                // That volume is skipped; the others still get records.
                qrolog::line(Level::Warning, MODULE, __LINE__,
                             "CtrlId [%d]: FireLDInfo failed: (rval=[0x%x], targetId=[0x%x], i=[%u], LD count=[%u])",
                             static_cast<int>(selectedCtrlEntry()), static_cast<unsigned>(status), targetId, i, count);
                continue;
            }
            const uint8_t* b = info.data();
            const size_t n = info.size();
            LD_INFO volume;
            volume.targetId = static_cast<uint32_t>(sl::get(b, n, sl::ldInfo::targetId));
            volume.raidLevel = getRAIDLevelString(static_cast<uint8_t>(sl::get(b, n, sl::ldInfo::primaryRaid)),
                                                  static_cast<uint8_t>(sl::get(b, n, sl::ldInfo::raidQualifier)),
                                                  static_cast<uint8_t>(sl::get(b, n, sl::ldInfo::secondaryRaid)),
                                                  static_cast<uint8_t>(sl::get(b, n, sl::ldInfo::spanDepth)));
            const uint16_t state = static_cast<uint16_t>(sl::get(b, n, sl::ldInfo::state));
            volume.state = getLDStateString(state);
            volume.health = getLDHealth(state);
            // The volume reports its length in blocks only, so the block size comes from a member
            // drive. For 1,000,000 blocks of 512 bytes the product is 512,000,000, and the shifts
            // below cut it to 488 MiB, 511,705,088 bytes.
            const uint32_t blockSize = GetUserDataBlockSizeOfPdInLD(static_cast<int>(volume.targetId));
            // Whole MiB, in 64 bits.
            volume.size = bytesOf(sl::get(b, n, sl::ldInfo::blockCount), blockSize) >> 20 << 20;
            volume.durableName = durableNameOf(b);
            // Sends the member query again for the same volume, since the block size lookup does
            // not hand its list on.
            volume.members = getPDInLD(targetId);
            volumes.push_back(volume);
        }
        warnRepeats(repeats, "volume", entry.second);
        currentVolumes[entry.second] = std::move(volumes);
    }
}

// Returns serial numbers in the library's member order. A member without a drive record is left
// out, so the result can be shorter than the member count. Works on the selected controller, which
// the caller must have set.
std::vector<std::string> qroStoreLibInterface::getPDInLD(uint8_t targetId) {
    std::vector<std::string> serials;
    uint8_t members[sl::ldMembers::size] = {};
    // An empty result therefore stands for a failed query as well as for a volume without members.
    if (issue(sl::cmd::ldMembers, members, sizeof members, 0, targetId) != 0)
        return serials;
    // Translates the selected position into the controller id, the key of currentDrives.
    auto controller = indexMap.find(static_cast<uint32_t>(selectedCtrlIndex));
    if (controller == indexMap.end())
        return serials;
    auto drives = currentDrives.find(controller->second);
    if (drives == currentDrives.end())
        return serials;
    const uint32_t count = clampCount(sl::get(members, sizeof members, sl::ldMembers::count),
                                      sl::ldMembers::maxEntries, "volume members", controller->second);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t deviceId = sl::get(members, sizeof members, sl::ldMembers::deviceId(i));
        for (const PD_INFO& drive : drives->second) {
            if (drive.deviceId == deviceId) {
                serials.push_back(drive.serialNumber);
                // A device id counts once per member, so the first match ends the search.
                break;
            }
        }
    }
    return serials;
}

// The first member's block size stands for the whole volume.
uint32_t qroStoreLibInterface::GetUserDataBlockSizeOfPdInLD(int targetId) {
    uint8_t members[sl::ldMembers::size] = {};
    // Without an answer the usual 512 bytes, never a status in place of a size.
    if (issue(sl::cmd::ldMembers, members, sizeof members, 0, static_cast<uint8_t>(targetId)) != 0 ||
        sl::get(members, sizeof members, sl::ldMembers::count) == 0)
        return defaultBlockSize;
    // Left uninitialized; it is read only after PDInfo has returned 0.
    uint8_t info[sl::pdInfo::size];
    if (PDInfo(info, static_cast<uint16_t>(sl::get(members, sizeof members, sl::ldMembers::deviceId(0)))) != 0)
        return defaultBlockSize;
    const uint32_t blockSize = static_cast<uint32_t>(sl::get(info, sizeof info, sl::pdInfo::blockSize));
    // A size of 0 would make bytesOf return 0 and the volume appear empty.
    return blockSize ? blockSize : defaultBlockSize;
}
