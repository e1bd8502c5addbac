// Feeds arbitrary text to the configuration reader as qro.conf and reads
// every setting back.

#include <string>

#include "common/qroConfig.h"
#include "qroFuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qroFuzzHost& host = qroFuzzHost::get();
    // Must come before the qroConfig is built from that path. The file is truncated on every run,
    // so text from an earlier, longer input cannot linger.
    host.write("/opt/diruze/vital/qro.conf", data, size);
    qroConfig config(host.path("/opt/diruze/vital/qro.conf"));
    // Writes to a volatile must be carried out, so the getter results stay in use and the
    // optimiser cannot discard them.
    volatile size_t sum = config.getTestEventSettings().size() + config.getQROLogFileLocation().size() +
                          config.getQRODebugLogFileLocation().size() + config.getQROLoggingLevel().size();
    // Casts to size_t make a negative setting wrap instead of overflowing the running sum.
    sum = sum + config.getDebugLogSettings() + config.isUnhandledExceptionStackCaptureEnabled() +
          static_cast<size_t>(config.getUnhandledExceptionToSimulate()) +
          config.isForwardAllMegaRAIDCriticalOrHigherEventsEnabled() +
          config.isMegaRAID9560LoadingInspectionDisabled() + config.isRMStatisticsLoggingEnabled() +
          static_cast<size_t>(config.getDoorBellSleepInterval() + config.getInventoryPushIntervalSettings() +
                              config.getInventoryQueryInterval() + config.getHealthMonitorFlags());
    for (int kind = 0; kind <= 7; ++kind)
        sum = sum + config.isResourceEnabled(kind);
    // The empty name is looked up like the others, so a lookup without a usable key runs on every
    // input too.
    for (const char* name : {"FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices",
                             "NVMeControllers", "Global", ""})
        sum = sum + static_cast<size_t>(config.getrefreshInterval(name));
    (void)sum;
    return 0;
}
