#pragma once
// Runs one thread per resource-manager kind and stops them in a fixed order;
// also starts and stops the test-event server for the daemon.

#include <pthread.h>

class qroJobManager {
public:
    static qroJobManager* getInstance();

    // One thread per kind 0 to 4; true when every thread was created.
    bool startResourceManagers();
    // Stop requests to kinds 1, 2, 3, 4, 0, then joins 1, 2, 3, 0, 4: the
    // managers' own stop waits and the joins end by one deadline,
    // qroResourceManager::stopWaitLimit() after the stop began
    // (qroManagerLoop::stopDeadline). A thread still running then is named
    // in an error line and left behind (detached); the result is false when
    // any was.
    bool stopResourceManagers();
    // Starts the test-event server thread; always true.
    bool startQROServer();
    // QROServer::stopQROServer: false when the server's thread is left behind.
    bool stopQROServer();

    static pthread_t threads[8];
    // Result of each kind's thread creation; -1 when not created.
    static int retval[8];

private:
    qroJobManager() = default;
};

// Thread routine of one kind; arg carries the kind as an integer.
void* initializeResourceManager(void* arg);
// Crash test hook run after each manager thread start.
void simulateUnhandledExceptions();
