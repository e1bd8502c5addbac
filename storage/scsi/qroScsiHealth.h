#pragma once
// A drive's condition: SAS/SCSI log and mode pages, and the SATA logs read
// through ATA PASS-THROUGH (16). The descriptor is an open SCSI generic node
// (see qroSgIo); results of 0 or more are values, negative ones the codes of
// qroScsiInfo.h. Buffers are malloc'ed; the caller frees them. Every parser
// reads only within the bytes the drive returned.

#include <cstddef>

// Informational exceptions log page (2Fh): the most recent temperature
// reading (degrees Celsius), and ASC << 8 | ASCQ of the exception reported.
int get_unit_temp(int fd);
int get_sas_health(int fd);
// Temperature log page (0Dh), its page length + 4 bytes, or NULL; the current
// and reference temperatures in it (0 when absent).
char* get_sas_temp(int fd);
int sas_parse_current(const char* page);
int sas_parse_mcot(const char* page);
// Solid state media page (11h): percentage used endurance indicator, 255
// when not reported.
int get_sas_ssd_wear(int fd);
// Background scan results page (15h): power-on hours.
int get_sas_pwron(int fd);
// Informational exceptions control mode page: 1, 0.
int is_unit_smart(int fd);

// A Device Statistics log (04h) page: 0 with a new copy and its length.
int get_sata_log(int fd, int page, char** buffer, size_t* length);
int get_sata_statlog(int fd, char** buffer, size_t* length);  // page 01h, general
int get_sata_ssdlog(int fd, char*& buffer, size_t& length);   // page 07h, solid state
int get_sata_temp(int fd, char** buffer, size_t* length);     // page 05h, temperature
// 1 with the current / specified maximum operating temperature, or 0
// (out left alone).
int sata_parse_current(const char* page, size_t length, int* out);
int sata_parse_mcot(const char* page, size_t length, int* out);
int get_sata_ssd_wear(int fd);             // percentage used endurance indicator
int get_sata_pwron(int fd, int* hours);    // hours -1 unless read
// Extended Comprehensive SMART Error log (03h): the error log index.
int get_sata_health(int fd);
// Vendor log D0h into the caller's buffer of *length bytes (512 for the
// whole log); *length becomes the bytes copied.
int get_sata_log_vpd_pgD0(int fd, char* buffer, size_t* length);
// SMART READ LOG of address 0Eh: a new 512-byte copy, or NULL.
char* get_sata_sct_stat(int fd);
