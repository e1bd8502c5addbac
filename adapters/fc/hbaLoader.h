#pragma once
// The Common HBA API (version 1) over every vendor library listed in
// "/opt/diruze/data/hba.conf": the libraries are loaded and registered once,
// their adapters numbered in one table (libraries in list order, each in its
// own order), and every per-adapter call is forwarded to the owning library
// with that library's own handle.
//
// An HBA handle is the library index + 1 in its upper 16 bits and the low 16
// bits of the vendor's handle below, so no open adapter's handle is 0, which
// is no handle. Only one adapter per library is open at a time (the vendor
// handle kept, whole, is the one the last open gave).
// No lock: one thread (the Fibre Channel manager's) calls in at a time.

#include "adapters/fc/qroHbaApi.h"

extern "C" {

// 0 when the list file was read, 1 when it could not be opened (or is not
// safe to take code from: see hba.conf in the README). A library that is not
// used gets one warning naming it and what refused it.
HBA_STATUS HBA_LoadLibrary(void);
// Releases every loaded library; the status of the last vendor release, or 0.
HBA_STATUS HBA_FreeLibrary(void);
HBA_UINT32 HBA_GetVersion(void);
// Renumbers the adapters of all loaded libraries; their count.
HBA_UINT32 HBA_GetNumberOfAdapters(void);
// name has room for 256 bytes; 6 for an index at or beyond the count.
HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterIndex, char* adapterName);
// 0 when the name is unknown or the vendor open fails.
HBA_HANDLE HBA_OpenAdapter(const char* adapterName);
// 0, 3 (no library slot, or index 32 or more) or 1 (library not loaded).
HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, int* libraryIndex, HBA_UINT32* vendorHandle);
// The owning library's loader handle, its path (256 bytes) and stored vendor
// handle; null (path "") for an index at or beyond the count.
void* HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* path, HBA_UINT32* vendorHandle);

// Forwarders: a handle that does not check gives its status; an entry point
// the library lacks gives 2 (or nothing, for the calls without a result).
void HBA_CloseAdapter(HBA_HANDLE handle);
HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                        HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                 HBA_PORTSTATISTICS* statistics);
HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                           HBA_UINT32 discoveredPortIndex,
                                           HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN,
                                      HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                              void* response, HBA_UINT32 responseSize);
HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount);
HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void* response,
                        HBA_UINT32* responseSize);
void HBA_RefreshInformation(HBA_HANDLE handle);
void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex);
HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding);
HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLun, HBA_UINT8 evpd,
                               HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize,
                               void* sense, HBA_UINT32 senseSize);
HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* response,
                              HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLun,
                                void* response, HBA_UINT32 responseSize, void* sense,
                                HBA_UINT32 senseSize);

} // extern "C"
