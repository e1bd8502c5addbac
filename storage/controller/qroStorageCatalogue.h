#pragma once
// Catalogue of the storage controllers and drive models this system names,
// the sysfs attribute suffixes of a SCSI host and the SCSI protocol names,
// with the small plain helpers the storage classes share. The tables are
// constant after load and read by any thread without a lock; every helper is
// reentrant. A look-up reports a miss by a null pointer, an empty text or a
// negative code.

#include <cstdint>
#include <string>

// Controller family flags; a family mask selects the rows or controllers
// whose flags share a bit with it.
constexpr uint8_t QRO_STORAGE_FAMILY_INTEL_CHIPSET_SATA_RAID = 1;
constexpr uint8_t QRO_STORAGE_FAMILY_MEGARAID = 2;
constexpr uint8_t QRO_STORAGE_FAMILY_SMARTRAID = 4;
constexpr uint8_t QRO_STORAGE_FAMILY_ANY = 0xFF;

struct _QRO_STORAGE_HBA_ENTRY {
    uint32_t pciId;          // device << 16 | vendor; 0 matches any
    uint32_t subsysId;       // subsystem device << 16 | subsystem vendor; 0 matches any
    const char* partNumber;  // empty in the rows that match any subsystem
    uint8_t familyFlags;
    const char* modelName;
};

// Specific subsystem rows of a chip stand before its any-subsystem row.
extern const _QRO_STORAGE_HBA_ENTRY gStorageHbaList[];
extern const uint64_t MAX_STORAGE_HBA_LIST;

struct _QRO_STORAGE_DRIVE_ENTRY {
    char modelNumber[41];     // the maker's model number; empty in some rows
    char altModelNumber[41];  // the drive vendor's own model number; often empty
    char partNumber0302[33];  // on platforms 1590PID03020101 and 1590PID03020102
    char partNumber0202[33];  // on platform 1590PID02020001
};

extern const _QRO_STORAGE_DRIVE_ENTRY gStorageDriveList[];
extern const uint64_t MAX_STORAGE_DRIVE_LIST;

// Suffixes of a SCSI host directory (/sys/class/scsi_host/hostN) that reach
// one attribute of the host or of its PCI function.
extern const char* const sysfs_attr[16];
// By the 4-bit SCSI protocol identifier; "0xf" is an unidentified protocol.
extern const char* const SCSI_Protocol_Identifiers[16];

// Model name of the first controller row matching both ids (a 0 in a row
// matches any) whose family shares a bit with the mask (0: any family);
// null when none. *family gets the row's flags, 0 on a miss.
const char* getStorageControllerModel(unsigned long pciId, unsigned long subsysId,
                                      unsigned char familyMask, unsigned char* family);
// Part number of the exact (PCI id, subsystem id) row, "" when none; copied
// with its terminator to partNumber (when given) only on a match.
std::string getHBAPartNumber(uint32_t pciId, uint32_t subsysId, char* partNumber);
// Part number of a drive model (trimmed in place, matched exactly against
// either model column), the column chosen by the platform id; "" when the
// model is empty or unknown or the platform is neither family. Copied to
// partNumber (33 bytes at most) only when a column was chosen.
std::string getDiskPartNumber(char* model, char* partNumber);
// The vendor id (low 16 bits) as lower-case hex without leading zeros.
void getControllerVendorID(uint32_t pciId, std::string& vendorId);
// The first path component that begins with a PCI domain ("/0000:"), or null.
const char* strstr_pcilocation(const char* path);
// The same into a writable path, for callers of the char * form.
char* strstr_pcilocation(char* path);
// Cuts trailing white space in place and returns the first character that is
// not white space, inside the same buffer.
char* trim_surrounding_whitespace(char* text);
// Copies wordCount words of ATA identify text from word firstWord, high byte
// first, as 2 * wordCount characters; writes no terminator. Returns 0.
int get_ata_string(char* destination, const unsigned char* identify, unsigned long firstWord,
                   unsigned long wordCount);
// Greatest common divisor by Euclid's remainders; a when b is 0.
long compute_gcd(long a, long b);
// strtol in base 0 into an int: 0 and the value, or -1 underflow, -2 overflow,
// -3 invalid, -4 below int, -5 above int, -6 empty, -7 characters left over.
int string_to_int(const char* text, int& value);
