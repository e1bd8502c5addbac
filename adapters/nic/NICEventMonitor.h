#pragma once
// The Ethernet event monitor: link changes are found by the manager's own
// poll, so starting and stopping it only log.

class NICEventMonitor {
public:
    static int startMonitoring();
    static int stopMonitoring();
};
