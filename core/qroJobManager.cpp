/*
 * Gives each resource manager of kinds 0 to 4 its own thread and later stops them together under
 * one deadline. startResourceManagers creates the threads, and each runs
 * initializeResourceManager, which looks up its manager and stays in init() until that returns.
 * stopResourceManagers first sends the stop requests, then joins whatever was started. The retval
 * array links the two: it tells the stop which threads exist.
 */
#include "core/qroJobManager.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroLogLine.h"
#include "common/qroTables.h"
#include "common/qroUtils.h"
#include "core/QROServer.h"
#include "core/qroFactory.h"
#include "core/qroManagerLoop.h"
#include "core/qroResourceManager.h"
#include "core/qroThreadEnd.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "JOB_MGR";
// Kinds with a manager; the others of the start list have none.
const int FIRST_KIND_WITHOUT_MANAGER = 5;
// Stop requests go out host first, Fibre Channel last; threads are joined
// in their own fixed order.
const int STOP_ORDER[] = {1, 2, 3, 4, 0};
// Holds just the kinds that can have a thread; a kind added to the start must be added here, or
// its thread is never joined.
const int JOIN_ORDER[] = {1, 2, 3, 0, 4};

// The ends of the manager threads, one per kind.
qroThreadEnd& threadEnd(int kind) {
    static qroThreadEnd* ends = new qroThreadEnd[8]; // never destroyed: a thread left behind may end during exit
    return ends[kind];
}

} // namespace

pthread_t qroJobManager::threads[8];
// Also serves as the join flag: 0 means a thread was created and is not yet joined or left behind,
// while -1 or an error number means there is nothing to join.
int qroJobManager::retval[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

qroJobManager* qroJobManager::getInstance() {
    static qroJobManager instance;
    return &instance;
}

bool qroJobManager::startResourceManagers() {
    for (int& result : retval)
        result = -1;
    qroManagerLoop::endStop();

    std::vector<int> kinds = {0, 1, 2, 3, 4, 5, 6};
    if (qroUtils().getPlatformFamily() == "1590PID02020001")
        kinds.push_back(7);

    for (int kind : kinds) {
        // Kinds from 5 up get no thread, so their retval stays -1.
        if (kind >= FIRST_KIND_WITHOUT_MANAGER)
            continue;
        // Reset before the thread exists; doing it afterwards would race with the thread's own use
        // of the same end.
        threadEnd(kind).mark(false);
        // The kind travels inside the pointer value itself, so no variable has to outlive this
        // loop pass.
        retval[kind] = pthread_create(&threads[kind], nullptr, initializeResourceManager,
                                      reinterpret_cast<void*>(static_cast<intptr_t>(kind)));
        if (retval[kind] != 0) {
            Logger::getInstance()->error("Error:unable to create thread", MODULE, __LINE__);
            // Threads created before the failure keep running with retval 0, so
            // stopResourceManagers is still needed to end them.
            return false;
        }
        // Runs on the calling thread. With a setting of 6 the exception leaves
        // startResourceManagers in the first pass, when only the thread of kind 0 has been
        // created.
        simulateUnhandledExceptions();
    }
    return true;
}

void* initializeResourceManager(void* arg) {
    int kind = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    // Declared first so that it covers every return path below.
    qroThreadEnd::Mark mark{threadEnd(kind)};
    auto name = qroModuleNameMap.find(static_cast<MODULE_NAME>(kind));
    if (name == qroModuleNameMap.end()) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Unable to find module name for Resource Manager [%d].", kind);
        return nullptr;
    }
    // The thread of a disabled kind ends at once, but it was created and so is joined like the
    // others.
    if (qroConfig::getInstance()->isResourceEnabled(kind)) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "Creating thread for %s",
                     name->second.c_str());
        qroResourceManager* manager = qroFactory().createInstance(kind);
        // init() runs on this thread, so the thread lasts as long as the call does.
        if (manager != nullptr)
            manager->init();
    } else {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Resource manager %s [%d] is disabled.", name->second.c_str(), kind);
    }
    return nullptr;
}

// The undefined-behaviour checker would report the deliberate null write
// instead of letting it fault.
__attribute__((no_sanitize("undefined"))) void simulateUnhandledExceptions() {
    // Settings other than 11 and 6 do nothing.
    long value = static_cast<long>(qroConfig::getInstance()->getUnhandledExceptionToSimulate());
    if (value == 11) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Simulating unhandled exception SIGSEGV. (%ld)", value);
        // Deliberate crash for testing the crash handler.
        volatile int* nowhere = nullptr;
        *nowhere = 0;
    } else if (value == 6) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "Simulating unhandled exception SIGABRT. (%ld)", value);
        throw std::invalid_argument("Simulated C++ Exception");
    }
}

// Every stop request goes out before the first join, so managers can wind down while another is
// being joined.
bool qroJobManager::stopResourceManagers() {
    Logger::getInstance()->info("stopping all the RM", MODULE, __LINE__);
    qroConfig* config = qroConfig::getInstance();
    qroFactory factory;
    // One deadline for the managers' own stop waits and the joins.
    qroManagerLoop::beginStop();
    for (int kind : STOP_ORDER) {
        if (!config->isResourceEnabled(kind))
            continue;
        qroResourceManager* manager = factory.createInstance(kind);
        if (manager != nullptr)
            manager->stopResourceManagerJob();
    }
    // Used for the error text alone; the joins go by stopDeadline(), which they share, so a slow
    // thread uses up time of those after it.
    const auto limit = qroResourceManager::stopWaitLimit();
    bool allEnded = true;
    for (int kind : JOIN_ORDER) {
        // Goes by retval, not by the configuration, so the threads of disabled kinds are joined
        // too.
        if (retval[kind] != 0)
            continue;
        if (!threadEnd(kind).joinBy(threads[kind], qroManagerLoop::stopDeadline())) {
            auto name = qroModuleNameMap.find(static_cast<MODULE_NAME>(kind));
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                         "The thread of resource manager %s [%d] has not ended %lld ms after the stop; it is left behind.",
                         name == qroModuleNameMap.end() ? "?" : name->second.c_str(), kind,
                         static_cast<long long>(limit.count()));
            allEnded = false;
        }
        retval[kind] = -1;  // joined or left, once
    }
    if (allEnded)
        Logger::getInstance()->info("QRO Exiting Gracefully!", MODULE, __LINE__);
    return allEnded;
}

bool qroJobManager::startQROServer() {
    QROServer::initializeQROServer();
    return true;
}

bool qroJobManager::stopQROServer() {
    return QROServer::stopQROServer();
}
