// Feeds arbitrary text to the reader of the start/stop record.

#include "core/HostResourceManager.h"
#include "qroFuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qroFuzzHost& host = qroFuzzHost::get();
    host.write(HostResourceManager::startStopRecordPath(), data, size);
    HostResourceManager manager;
    volatile unsigned long sum = 0;  // unsigned: any value may come back
    for (const char* key : {"current_start", "last_start", "last_stop", ""})
        sum = sum + static_cast<unsigned long>(manager.readStartupValue(key));
    (void)sum;
    return 0;
}
