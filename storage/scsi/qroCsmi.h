#pragma once
// CSMI SAS management requests to a controller's device node. Each returns
// the request buffer as the driver filled it (the caller frees it), or NULL.
// The first controller number each function sees becomes its base: later
// calls send their number minus that base.

#include <cstdint>

void* SasGetHbaConfig(std::uint32_t controller, const char* path);
void* SasGetScsiAddress(std::uint32_t controller, const char* path, const char* sasAddress);
void* SasGetHbaConnector(std::uint32_t controller, const char* path);
void* SasGetLocation(std::uint32_t controller, const char* path, int hostIndex, int pathId, int targetId, int lun);
