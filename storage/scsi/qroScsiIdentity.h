#pragma once
// What a drive is: inquiry data, serial numbers, durable name, medium and
// rotation rate, transport protocol, capacity, defect list size and the ATA
// IDENTIFY DEVICE data. The descriptor is an open SCSI generic node (see
// qroSgIo); results of 0 or more are values, negative ones the codes of
// qroScsiInfo.h. Texts and buffers are malloc'ed; the caller frees them.

#include <cstddef>
#include <cstdint>

// Standard INQUIRY data: its ADDITIONAL LENGTH + 5 bytes and a zero byte, or NULL.
char* get_identify_info(int fd);
// Fields of get_identify_info's data, leading spaces and trailing spaces or
// zeros dropped; read only within the data the buffer holds. NULL for NULL data.
char* inq_parse_vendor(const char* inquiry);
char* inq_parse_prodID(const char* inquiry);
char* inq_parse_rev(const char* inquiry, int length);
int inq_parse_type(const char* inquiry);  // peripheral device type; 0 for NULL data

// Serial numbers: 20 bytes of the standard inquiry data from byte 36, or the
// unit serial number VPD page; from the drive or from sysfs (SCSI device name).
char* get_unit_sn_from_device_inquiry(int fd);
char* get_unit_sn_from_device_vpd_pg80(int fd);
char* get_unit_sn_from_sysfs_vpd_pg80(const char* name);
char* get_unit_sn_from_sysfs_inquiry(const char* name);
// 32 upper-case hex digits from /sys/block/<name>/device/vpd_pg83; "" when
// the page is missing or not usable; NULL only without memory.
char* get_durableName_from_block_vpd_pg83(const char* name);

int is_unit_ssd(int fd);                          // 1 non-rotating medium, 0 otherwise
int get_scsi_disk_medium_rotation_rate(int fd);   // VPD page B1h
int get_unit_speed(int fd);                       // rigid disk geometry page
int get_scsi_transport_protocol(int fd);          // 0..15, named by SCSI_Protocol_Identifiers
std::uint64_t get_disk_capacity(int fd);          // last logical block address; 0 on failure
std::uint32_t get_defect_data_size(int fd, int list);  // defect descriptors; 0 on failure
// IDENTIFY DEVICE into the caller's buffer of *length bytes; *length becomes
// the bytes received. 0, -2 or the completion code.
int get_ata_identify_device_info(int fd, char* buffer, size_t* length);
char* get_sata_DiskRev(int fd);                   // firmware revision, 8 characters
