#pragma once
// Discovery of SCSI disks in sysfs and their small attributes. A SCSI device
// is named by its entry under /sys/class/scsi_device ("2:0:0:0"). Paths go
// through the host root. Texts are malloc'ed; the caller frees them.

#include <cstdint>

// Name of the device's SCSI generic node ("sg3"), or NULL.
char* get_ScsiGeneric(const char* name);
// Sectors (512-byte units) of the device's block device; 0 when there is no
// block device or its size cannot be read.
std::uint64_t get_BlockSize(const char* name);
// Sectors in the "size" attribute under a sysfs device path; 0 when unreadable.
std::uint64_t get_PciBlockSize(const char* path);
// device/type; 0xFFFFFFFF when unreadable.
std::uint32_t get_DiskType(const char* name);
char* get_DiskModel(const char* name);
char* get_sas_DiskRev(const char* name);
char* get_DiskVendor(const char* name);
char* get_DiskState(const char* name);
// device/type reads (hexadecimal) 0: a direct-access block device.
bool is_direct_access_block_device(const char* name);
