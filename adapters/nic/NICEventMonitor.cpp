/*
 * Both calls only write debug lines and return 0; they keep no state, so they may be repeated or
 * come in any order.
 */
#include "adapters/nic/NICEventMonitor.h"

#include "common/qroLogLine.h"

namespace {
const char* const MODULE = "NIC_EVENT";
}

int NICEventMonitor::startMonitoring() {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Creating a producer thread");
    return 0;
}

int NICEventMonitor::stopMonitoring() {
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Stopping event monitoring for Ethernet");
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Signalled for stop");
    return 0;
}
