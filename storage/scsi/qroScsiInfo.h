#ifndef QRO_SCSI_INFO_H
#define QRO_SCSI_INFO_H

#include <cstdint>

// SCSI constants shared by the drive utilities and the storage-library
// pass-through.
namespace qroScsiInfo {
constexpr std::uint8_t VPD_PAGE_UNIT_SERIAL_NUMBER = 0x80;
constexpr std::uint16_t VPD_PAGE_LENGTH_UNIT_SERIAL_NUMBER = 64;
constexpr std::uint8_t SCSI_STATUS_SUCCESS = 0x00;
}  // namespace qroScsiInfo

#endif
