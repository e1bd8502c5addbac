#ifndef QRO_SCSI_INFO_H
#define QRO_SCSI_INFO_H

#include <cstdint>

// SCSI constants shared by the drive utilities and the storage-library
// pass-through.
namespace qroScsiInfo {
constexpr std::uint8_t VPD_PAGE_UNIT_SERIAL_NUMBER = 0x80;
constexpr std::uint16_t VPD_PAGE_LENGTH_UNIT_SERIAL_NUMBER = 64;
constexpr std::uint8_t SCSI_STATUS_SUCCESS = 0x00;

// Result codes of the drive command functions (values of 0 or more are
// results; these are the failures).
constexpr int SCSI_RESULT_NOT_EXPECTED = -1;   // reply present, not the expected page or value
constexpr int SCSI_RESULT_IOCTL_FAILED = -2;   // the SG_IO request itself failed
constexpr int SCSI_RESULT_COMMAND_FAILED = -3; // any other error indication
constexpr int SCSI_RESULT_TOO_SHORT = -4;      // fewer bytes than the function needs
constexpr int SCSI_RESULT_NO_MEMORY = -6;
constexpr int SCSI_RESULT_ILLEGAL_REQUEST = -7;  // sense key 5
constexpr int SCSI_RESULT_ABORTED_COMMAND = -9;  // sense key 0Bh

constexpr std::uint8_t SCSI_STATUS_CHECK_CONDITION = 0x02;
constexpr std::uint16_t SG_DRIVER_SENSE = 0x08;
constexpr std::uint8_t SENSE_KEY_ILLEGAL_REQUEST = 0x05;
constexpr std::uint8_t SENSE_KEY_ABORTED_COMMAND = 0x0B;
constexpr std::uint8_t SENSE_FIXED_CURRENT = 0x70;
constexpr std::uint8_t SENSE_DESCRIPTOR_CURRENT = 0x72;

constexpr unsigned SCSI_SENSE_LENGTH = 32;
constexpr unsigned SCSI_TIMEOUT_MS = 60000;
constexpr unsigned SCSI_SHORT_TIMEOUT_MS = 20000;  // the ATA 03h and D0h log reads
constexpr unsigned ATA_SECTOR = 512;

// VPD and log pages the utilities read.
constexpr std::uint8_t VPD_PAGE_DEVICE_IDENTIFICATION = 0x83;
constexpr std::uint8_t VPD_PAGE_BLOCK_DEVICE_CHARACTERISTICS = 0xB1;
constexpr std::uint8_t MODE_PAGE_PROTOCOL_SPECIFIC_PORT = 0x19;
constexpr std::uint8_t MODE_PAGE_INFORMATIONAL_EXCEPTIONS = 0x1C;
constexpr std::uint8_t LOG_PAGE_TEMPERATURE = 0x0D;
constexpr std::uint8_t LOG_PAGE_SOLID_STATE_MEDIA = 0x11;
constexpr std::uint8_t LOG_PAGE_BACKGROUND_SCAN = 0x15;
constexpr std::uint8_t LOG_PAGE_INFORMATIONAL_EXCEPTIONS = 0x2F;
constexpr std::uint8_t ATA_LOG_EXT_COMPREHENSIVE_ERROR = 0x03;
constexpr std::uint8_t ATA_LOG_DEVICE_STATISTICS = 0x04;
constexpr std::uint8_t ATA_LOG_VENDOR_D0 = 0xD0;
constexpr int ATA_STATS_GENERAL = 0x01;
constexpr int ATA_STATS_TEMPERATURE = 0x05;
constexpr int ATA_STATS_SOLID_STATE = 0x07;
} // namespace qroScsiInfo

#endif
