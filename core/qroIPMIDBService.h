#pragma once
// Doorbell monitor: one thread that reads the RMC's doorbell at the
// configured interval and asks the aggregator for an inventory push when the
// RMC wants one.

#include <functional>
#include <pthread.h>

class qroIPMIDBService {
public:
    static qroIPMIDBService* getInstance();

    // Starts the doorbell thread (once, after the aggregator thread).
    static void startqroIPMIDBService();
    // Sets the stop flag, signals the thread and joins it.
    static void stopqroIPMIDBService();

    // The doorbell loop; runs on the doorbell thread.
    void startMonitoring();

    // What a doorbell asking for the inventory triggers; empty restores the
    // aggregator's push request. For in-process tests.
    static void setPushRequest(std::function<void()> request);

    static pthread_t thread;
    static pthread_mutex_t cmutex;
    static pthread_cond_t cond;
    static bool stopMoni;
    static bool checkIPMIDevice;
};

// Thread start routine of the doorbell thread; the argument is ignored.
extern "C" void* startIPMIDBMonitor(void* arg);
