/*
 * Declares the C binary interface between the loader and the vendor libraries: plain integer
 * types, fixed-layout records and a table of function pointers. A vendor library is entered
 * through its exported HBARegisterLibraryFunc, which fills an HBA_ENTRYPOINTS. From then on, calls
 * go through that table and results come back in records the caller supplies. Both sides are built
 * separately and share nothing but these layouts, so a changed width, field order or entry order
 * makes them misread each other without a compile error.
 */
#pragma once
// The types of the Common HBA API, version 1, as far as this system and its
// stand-in vendor library use them: status codes, handles, world-wide names,
// the adapter and port attribute records and the entry-point table that a
// vendor library fills through HBA_RegisterLibrary. Layouts follow the API's
// published record definitions (fixed-size character fields, NUL-terminated
// when they fit).

#include <cstdint>

extern "C" {

typedef uint32_t HBA_UINT32;
typedef uint64_t HBA_UINT64;
typedef uint8_t HBA_UINT8;
typedef HBA_UINT32 HBA_STATUS;
// At 32 bits a handle has room for the loader's packing: library index 1 with vendor handle 5
// becomes 0x00020005, that is (1 + 1) in the upper half and 5 in the lower.
typedef HBA_UINT32 HBA_HANDLE;
typedef HBA_UINT32 HBA_PORTTYPE;
typedef HBA_UINT32 HBA_PORTSTATE;
typedef HBA_UINT32 HBA_COS;
typedef HBA_UINT32 HBA_PORTSPEED;
typedef HBA_UINT32 HBA_WWNTYPE;

// The fixed underlying type keeps these values as wide as the HBA_STATUS a vendor function
// returns. The loader also answers with them itself: 2 for an entry point the library lacks, 3 for
// a handle with no library slot, 6 for an adapter index past the count.
enum : HBA_STATUS {
    HBA_STATUS_OK = 0,
    HBA_STATUS_ERROR = 1,
    HBA_STATUS_ERROR_NOT_SUPPORTED = 2,
    HBA_STATUS_ERROR_INVALID_HANDLE = 3,
    HBA_STATUS_ERROR_ARG = 4,
    HBA_STATUS_ERROR_ILLEGAL_WWN = 5,
    HBA_STATUS_ERROR_ILLEGAL_INDEX = 6,
};

// Numbering starts at 1, so a record that was zeroed and never filled in matches none of these
// states, not even HBA_PORTSTATE_UNKNOWN.
enum : HBA_PORTSTATE {
    HBA_PORTSTATE_UNKNOWN = 1,
    HBA_PORTSTATE_ONLINE = 2,
    HBA_PORTSTATE_OFFLINE = 3,
    HBA_PORTSTATE_BYPASSED = 4,
    HBA_PORTSTATE_DIAGNOSTICS = 5,
    HBA_PORTSTATE_LINKDOWN = 6,
    HBA_PORTSTATE_ERROR = 7,
    HBA_PORTSTATE_LOOPBACK = 8,
};

// A byte array instead of an HBA_UINT64: the bytes have no host byte order to convert, and the
// type needs no alignment, on which the offsets in HBA_PORTATTRIBUTES depend.
typedef struct HBA_wwn {
    HBA_UINT8 wwn[8];
} HBA_WWN;

// A bit map of 32 bytes, so 256 possible type codes.
typedef struct HBA_fc4types {
    HBA_UINT8 bits[32];
} HBA_FC4TYPES;

// The fields follow each other without padding: the four leading texts take 640 bytes, NodeWWN
// ends at 648, the five texts after it at 1928, and the whole record is 2192 bytes. A text that
// fills its field has no NUL, so readers must stop at the field's size.
typedef struct HBA_AdapterAttributes {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    HBA_UINT32 VendorSpecificID;
    HBA_UINT32 NumberOfPorts;
    char DriverName[256];
} HBA_ADAPTERATTRIBUTES;

// Without padding the record is 632 bytes. FabricName starts at offset 620, which is no multiple
// of 8: a 64-bit integer in its place would be moved to 624 and push NumberofDiscoveredPorts away
// from where the vendor writes it.
typedef struct HBA_PortAttributes {
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    HBA_UINT32 PortFcId;
    HBA_PORTTYPE PortType;
    HBA_PORTSTATE PortState;
    HBA_COS PortSupportedClassofService;
    HBA_FC4TYPES PortSupportedFc4Types;
    HBA_FC4TYPES PortActiveFc4Types;
    char PortSymbolicName[256];
    char OSDeviceName[256];
    HBA_PORTSPEED PortSupportedSpeed;
    HBA_PORTSPEED PortSpeed;
    HBA_UINT32 PortMaxFrameSize;
    HBA_WWN FabricName;
    HBA_UINT32 NumberofDiscoveredPorts;
} HBA_PORTATTRIBUTES;

// Records that only pass through the loader's forwarders: their layout is
// the vendor's concern, so they stay opaque here.
typedef struct HBA_PortStatistics HBA_PORTSTATISTICS;
typedef struct HBA_FCPTargetMapping HBA_FCPTARGETMAPPING;
typedef struct HBA_FCPBinding HBA_FCPBINDING;
typedef struct HBA_EventInfo HBA_EVENTINFO;
typedef struct HBA_MgmtInfo HBA_MGMTINFO;

// The entry points of a vendor library, in the API's order.
typedef struct HBA_EntryPoints {
    // The position in the table is the contract, not the name: a member inserted or moved here
    // makes every later pointer call a different vendor function.
    HBA_UINT32 (*GetVersionHandler)(void);
    HBA_STATUS (*LoadLibraryHandler)(void);
    HBA_STATUS (*FreeLibraryHandler)(void);
    HBA_UINT32 (*GetNumberOfAdaptersHandler)(void);
    HBA_STATUS (*GetAdapterNameHandler)(HBA_UINT32 adapterIndex, char* adapterName);
    // Takes a non-const name, while the loader's HBA_OpenAdapter receives a const one, so the
    // forwarding call has to copy or cast it.
    HBA_HANDLE (*OpenAdapterHandler)(char* adapterName);
    void (*CloseAdapterHandler)(HBA_HANDLE handle);
    HBA_STATUS (*GetAdapterAttributesHandler)(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
    HBA_STATUS (*GetAdapterPortAttributesHandler)(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                                  HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*GetPortStatisticsHandler)(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                           HBA_PORTSTATISTICS* statistics);
    HBA_STATUS (*GetDiscoveredPortAttributesHandler)(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                                     HBA_UINT32 discoveredPortIndex,
                                                     HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*GetPortAttributesByWWNHandler)(HBA_HANDLE handle, HBA_WWN portWWN,
                                                HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*SendCTPassThruHandler)(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                                        void* response, HBA_UINT32 responseSize);
    void (*RefreshInformationHandler)(HBA_HANDLE handle);
    void (*ResetStatisticsHandler)(HBA_HANDLE handle, HBA_UINT32 portIndex);
    HBA_STATUS (*GetFcpTargetMappingHandler)(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
    HBA_STATUS (*GetFcpPersistentBindingHandler)(HBA_HANDLE handle, HBA_FCPBINDING* binding);
    // The count is passed by pointer, so the library can change it as well as read it; the same
    // holds for responseSize in SendRNIDHandler. The SCSI calls below take their sizes by value
    // and cannot report a length back.
    HBA_STATUS (*GetEventBufferHandler)(HBA_HANDLE handle, HBA_EVENTINFO* events,
                                        HBA_UINT32* eventCount);
    HBA_STATUS (*SetRNIDMgmtInfoHandler)(HBA_HANDLE handle, HBA_MGMTINFO* info);
    HBA_STATUS (*GetRNIDMgmtInfoHandler)(HBA_HANDLE handle, HBA_MGMTINFO* info);
    HBA_STATUS (*SendRNIDHandler)(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void* response,
                                  HBA_UINT32* responseSize);
    HBA_STATUS (*ScsiInquiryHandler)(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLun,
                                     HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response,
                                     HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
    HBA_STATUS (*ReportLUNsHandler)(HBA_HANDLE handle, HBA_WWN portWWN, void* response,
                                    HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
    HBA_STATUS (*ReadCapacityHandler)(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLun,
                                      void* response, HBA_UINT32 responseSize, void* sense,
                                      HBA_UINT32 senseSize);
} HBA_ENTRYPOINTS;

// What every vendor library exports: fills the table with its entry points.
typedef HBA_STATUS (*HBARegisterLibraryFunc)(HBA_ENTRYPOINTS* entryPoints);

} // extern "C"
