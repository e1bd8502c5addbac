// Drive identity pass-through: the serial number from VPD page 0x80 of SAS
// drives that report none, and the maker's signature in the ATA log page
// 0xD0 of SATA drives. Each is given up for a drive position after three
// failed rebuilds in a row, counted in the cached records.

#include "storage/megaraid/qroStoreLibInterface.h"

#include "common/qroLogLine.h"
#include "storage/scsi/qroScsiInfo.h"

#include <cstring>
#include <new>
#include <vector>

using qrolog::Level;
namespace sl = qroStoreLib;

namespace {

const char* const MODULE = "LSI_INTERF";
// Failures move a counter from 0 through 1 and 2 to 3. The values 0 to 2 still allow an attempt,
// so the fourth rebuild is the first to skip it.
constexpr uint32_t maxRetries = 2;  // a counter above this stops the attempts
constexpr int vendorLogAddress = 0xD0;
constexpr uint64_t vendorLogMinimum = 28;  // the signature ends at byte 27
const char* const vendorSignature = "KXD0";
const char* const signatureVendor = "TRV";
constexpr sl::Field vendorSignatureField{24, 4};
constexpr uint32_t vpdMaxSerial = 99;
constexpr uint16_t passThruTimeout = 60;

// Header of one pass-through request reading from the drive.
void fillRequest(std::vector<uint8_t>& request, int deviceId, const uint8_t* cdb, uint8_t cdbLength,
                 uint32_t dataLength) {
    // A buffer without room for the whole header is left untouched. This check also covers the raw
    // CDB writes below, which end at byte 27 of the 64-byte header and lack the bounds check that
    // put makes.
    if (request.size() < sl::passThru::headerSize)
        return;
    uint8_t* r = request.data();
    const size_t n = request.size();
    sl::put(r, n, sl::passThru::deviceId, static_cast<uint16_t>(deviceId));
    sl::put(r, n, sl::passThru::lun, 1);
    sl::put(r, n, sl::passThru::direction, sl::passThru::fromDrive);
    sl::put(r, n, sl::passThru::timeout, passThruTimeout);
    sl::put(r, n, sl::passThru::cdbLength, cdbLength);
    // Bounded by the 16-byte field as well as by the CDB length, so an overlong command cannot run
    // into the header fields after it.
    for (uint8_t i = 0; i < cdbLength && i < sl::passThru::cdb.width; ++i)
        r[sl::passThru::cdb.offset + i] = cdb[i];
    sl::put(r, n, sl::passThru::dataLength, dataLength);
}

// First record of the controller's previous list at the same position (and,
// when a serial number is given, with that serial number).
const qroStoreLibInterface::PD_INFO* previousAt(const qroStoreLibInterface::PDMap& previous, uint32_t controllerId,
                                                const qroStoreLibInterface::PD_INFO& drive, bool sameSerial) {
    // The result points into the map passed in, so it holds only while that map is unchanged. Null
    // means the controller or the position has no earlier record, and callers then start counting
    // from zero.
    auto list = previous.find(controllerId);
    if (list == previous.end())
        return nullptr;
    for (const qroStoreLibInterface::PD_INFO& old : list->second)
        if (old.slotNumber == drive.slotNumber && old.enclosureId == drive.enclosureId &&
            (!sameSerial || old.serialNumber == drive.serialNumber))
            return &old;
    return nullptr;
}

} // namespace

// length is the room in data on entry and the number of bytes received on success. A bad SCSI
// status sets it to 0, while a failed command or allocation leaves it as it was, so a caller has
// to test the return value first. That value is 0, the library's status, the drive's SCSI status,
// or 0xFFFFFFFF when memory runs out.
uint32_t qroStoreLibInterface::fireSCSIVPDInquiry(int deviceId, int pageCode, uint8_t* data, uint64_t& length) {
    // The CDB carries the allocation length in two bytes, hence the cap at 65535. A length of 300
    // is sent as 0x01, 0x2C.
    const uint32_t n = static_cast<uint32_t>(length < sl::passThru::maxInquiryLength ? length
                                                                                    : sl::passThru::maxInquiryLength);
    std::vector<uint8_t> request;
    try {
        // One buffer holds the request header and, straight after it, the room for the drive's
        // reply.
        request.assign(n + sl::passThru::headerSize, 0);
    } catch (const std::bad_alloc&) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Out of memory for SCSI VPD inquiry!");
        return 0xFFFFFFFF;
    }
    const uint8_t cdb[6] = {0x12, 0x01, static_cast<uint8_t>(pageCode), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n), 0x00};
    fillRequest(request, deviceId, cdb, sizeof cdb, n);
    const uint32_t status = issue(sl::cmd::scsiPassThru, request.data(), static_cast<uint32_t>(request.size()),
                                  static_cast<uint16_t>(deviceId));
    if (status != sl::status::success) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "ProcessLibCommandCall failed!! retVal 0x%X\n", status);
        return status;
    }
    // The library can report success for a command that the drive itself refused, so the drive's
    // own status is tested separately.
    const uint8_t scsiStatus = static_cast<uint8_t>(sl::get(request.data(), request.size(), sl::passThru::scsiStatus));
    if (scsiStatus != qroScsiInfo::SCSI_STATUS_SUCCESS) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "ProcessLibCommandCall completed with SCSI status [0x%X].\n",
                     scsiStatus);
        length = 0;
        return scsiStatus;
    }
    // The field that carried the requested length is read back as the received length. It is
    // capped at n because both the reply area and the caller's buffer are only sure to hold that
    // much.
    uint64_t returned = sl::get(request.data(), request.size(), sl::passThru::dataLength);
    if (returned > n)
        returned = n;
    std::memcpy(data, request.data() + sl::passThru::headerSize, returned);
    length = returned;
    return 0;
}

// length is the room in data on entry and the bytes copied on success. A reply that is not the
// wanted page sets it to 0, but a failed command leaves it unchanged, so only a true result makes
// it meaningful.
bool qroStoreLibInterface::FireATAReadLogExt(int deviceId, int logAddress, uint8_t* data, uint64_t* length) {
    std::vector<uint8_t> request(sl::passThru::headerSize + sl::passThru::ataLogLength, 0);
    // ATA PASS-THROUGH (16): PIO data-in, one 512-byte block of READ LOG EXT.
    const uint8_t cdb[16] = {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00,
                             static_cast<uint8_t>(logAddress), 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00};
    // In the CDB, byte 6 asks for one block, byte 8 names the log page and byte 14 holds the ATA
    // command.
    fillRequest(request, deviceId, cdb, sizeof cdb, sl::passThru::ataLogLength);
    const uint32_t status = issue(sl::cmd::scsiPassThru, request.data(), static_cast<uint32_t>(request.size()),
                                  static_cast<uint16_t>(deviceId));
    const uint8_t scsiStatus = static_cast<uint8_t>(sl::get(request.data(), request.size(), sl::passThru::scsiStatus));
    // A transfer length that differs from the 512 bytes asked for is no failure in itself. With a
    // good SCSI status the data is still examined below.
    const bool overOrUnderrun = status == sl::status::scsiDataOverrun || status == sl::status::scsiDataUnderrun;
    if (status != sl::status::success && (!overOrUnderrun || scsiStatus != qroScsiInfo::SCSI_STATUS_SUCCESS)) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "ProcessLibCommandCall failed!! retVal 0x%x", status);
        return false;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "Returned SCSI status for the command : 0x%x", scsiStatus);
    qrolog::line(Level::Debug, MODULE, __LINE__, "ProcessLibCommandCall retVal 0x%x (%s)", status,
                 status == sl::status::scsiDataUnderrun ? "SCSI DATA UNDERRUN" : "SCSI DATA OVERRUN");
    uint64_t returned = sl::get(request.data(), request.size(), sl::passThru::dataLength);
    if (returned > sl::passThru::ataLogLength)
        returned = sl::passThru::ataLogLength;
    const uint8_t* page = request.data() + sl::passThru::headerSize;
    // The page must repeat its own address in byte 1. The buffer starts zeroed, so a reply that
    // was never filled in does not pass for page 0xD0.
    if (returned > 1 && page[1] == static_cast<uint8_t>(logAddress)) {
        const uint64_t copied = *length < returned ? *length : returned;
        std::memcpy(data, page, copied);
        *length = copied;
        return true;
    }
    qrolog::line(Level::Debug, MODULE, __LINE__, "SCSI command failed to retrieve log page D0");
    *length = 0;
    return false;
}

// Needs the drive's interface type, device id, enclosure and slot filled in beforehand. The
// fallback query runs only for SAS drives; others keep an empty serial number if the drive
// information has none.
void qroStoreLibInterface::populateDiskSerialNumber(PD_INFO& drive, PDMap& previous, const uint8_t* info,
                                                    const IndexMap::value_type& entry) {
    drive.serialNumber = sl::withoutSpaces(sl::text(info, sl::pdInfo::size, sl::pdInfo::serial));
    if (drive.interfaceType != "SAS" || !drive.serialNumber.empty())
        return;
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "No disk S/N available from SCSI Standard Inquiry page. Trying VPD Page 0x80...");
    drive.serialRetryCount = 0;
    // Matched by position alone, since there is no serial number to compare yet. When the limit is
    // reached, the copied count stays in the new record, so the next rebuild finds it and skips
    // the query too.
    if (const PD_INFO* old = previousAt(previous, entry.second, drive, false)) {
        drive.serialRetryCount = old->serialRetryCount;
        if (drive.serialRetryCount > maxRetries)
            return;
    }
    std::vector<uint8_t> page;
    try {
        page.assign(qroScsiInfo::VPD_PAGE_LENGTH_UNIT_SERIAL_NUMBER, 0);
    } catch (const std::bad_alloc&) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Out of memory for VPD page 80 buffer.");
        // Running out of memory says nothing about the drive, so it is not counted as a failed
        // read.
        return;
    }
    uint64_t length = page.size();
    const uint32_t status = fireSCSIVPDInquiry(static_cast<int>(drive.deviceId),
                                               qroScsiInfo::VPD_PAGE_UNIT_SERIAL_NUMBER, page.data(), length);
    // More than 4 bytes are needed because the page header takes the first four and the text
    // starts at byte 4.
    if (status == qroScsiInfo::SCSI_STATUS_SUCCESS && length > 4 &&
        page[1] == qroScsiInfo::VPD_PAGE_UNIT_SERIAL_NUMBER) {
        // The page length is big-endian: bytes 0x00 and 0x14 give 20. It comes from the drive, so
        // it is cut to what was received after the header, then to 99.
        uint64_t take = static_cast<uint64_t>(page[2]) * 256 + page[3];
        if (take > length - 4)
            take = length - 4;
        if (take > vpdMaxSerial)
            take = vpdMaxSerial;
        drive.serialNumber = sl::withoutSpaces(sl::text(page.data(), page.size(), sl::Field{4, static_cast<uint32_t>(take)}));
        // Any valid page clears the count, even one whose text is blank. The serial number then
        // stays empty and the next rebuild asks again.
        drive.serialRetryCount = 0;
        qrolog::line(Level::Debug, MODULE, __LINE__, "Disk S/N from VPD Page 0x80 for disk @ [%d:%d]: [%s]",
                     drive.enclosureId, drive.slotNumber, drive.serialNumber.c_str());
        return;
    }
    ++drive.serialRetryCount;
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "Unable to retrieve disk S/N from VPD Inquiry Page 0x80 for disk @ [%d:%d]. [%d]",
                 drive.enclosureId, drive.slotNumber, drive.serialRetryCount);
}

// Expects the serial number to be set already, because the retry count is looked up with it. The
// log page is tried first for SATA drives, and the vendor text of the drive information serves
// whenever that gives no name.
void qroStoreLibInterface::setDriveVendorName(const uint8_t* info, const PDMap& previous, PD_INFO& drive,
                                              const IndexMap::value_type& entry) {
    if (drive.interfaceType == "SATA") {
        drive.vendorRetryCount = 0;
        // The serial number has to match as well, so a different drive put into the same slot
        // starts with fresh attempts.
        const PD_INFO* old = previousAt(previous, entry.second, drive, true);
        if (old)
            drive.vendorRetryCount = old->vendorRetryCount;
        if (!old || drive.vendorRetryCount <= maxRetries) {
            uint8_t page[sl::passThru::ataLogLength] = {};
            uint64_t length = sizeof page;
            // A page too short to contain the whole signature counts as a failed read.
            if (!FireATAReadLogExt(static_cast<int>(drive.deviceId), vendorLogAddress, page, &length) ||
                length < vendorLogMinimum) {
                ++drive.vendorRetryCount;
                qrolog::line(Level::Debug, MODULE, __LINE__, "Could not retrieve VPD Page D0 [%d]",
                             drive.vendorRetryCount);
            } else {
                // A page that was read but bears another signature is still a success: the count
                // returns to 0 and the vendor is taken from the drive information below.
                if (sl::text(page, sizeof page, vendorSignatureField) == vendorSignature)
                    drive.vendor = signatureVendor;
                drive.vendorRetryCount = 0;
            }
        }
    }
    // Reached with no name by drives that are not SATA, by failed or abandoned reads, and by pages
    // without the signature. A vendor already set is kept.
    if (drive.vendor.empty()) {
        drive.vendor = sl::withoutSpaces(sl::text(info, sl::pdInfo::size, sl::pdInfo::vendor));
        if (drive.vendor.empty())
            qrolog::line(Level::Debug, MODULE, __LINE__,
                         "Could not retrieve Vendor information for Physical Drive[SerialNumber : %s]in slot : %d",
                         drive.serialNumber.c_str(), drive.slotNumber);
    }
}
