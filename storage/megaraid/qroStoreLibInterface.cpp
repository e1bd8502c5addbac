// Binding of the storage library: load, entry point, initialisation and
// exit, and the command operations that fill one frame each.

#include "storage/megaraid/qroStoreLibInterface.h"

#include "common/qroClock.h"
#include "common/qroLogLine.h"
#include "storage/megaraid/qroStoreLibFrame.h"

#include <csignal>
#include <cstring>
#include <dlfcn.h>

using qrolog::Level;
namespace sl = qroStoreLib;

// Binds the storage library at run time and carries each command to it as a filled frame through
// one entry point. qroStoreInit loads the library, resolves the entry point, sends the init
// command and copies the reported controllers into gCtrlList; unloadDLLs sends the exit command
// and unbinds. In between, the command operations build a frame for the controller at
// selectedCtrlIndex, and send passes it on unless a stop was requested. The binding state is
// static and changes under bindLock, which qroStoreInit holds while it takes cache_lock, so code
// holding cache_lock must not ask for binding or unloading.
qroStoreLib::ProcessLibCommandFn qroStoreLibInterface::pfnProcessLibCommandMR = nullptr;
// The pointer calls go through. ProcessLibCommandCall refreshes it from pfnProcessLibCommandMR
// only when a controller is selected, so the init and exit paths set it themselves.
qroStoreLib::ProcessLibCommandFn qroStoreLibInterface::pfnProcessLibCommand = nullptr;
void* qroStoreLibInterface::dllInstanceMR = nullptr;
int qroStoreLibInterface::libMRPresent = 0;
int qroStoreLibInterface::initializeMRsuccessful = 0;
// Set after a failed attempt. It does not rule out retries for good: qroStoreInit tries again once
// loadRetrySeconds have passed since lastLoadAttempt.
uint8_t qroStoreLibInterface::doNotRetryLibLoad = 0;
qroClock::TimePoint qroStoreLibInterface::lastLoadAttempt;
// The list as the init command fills it; takeControllerList copies it into gCtrlList without the
// repeated ids.
uint8_t qroStoreLibInterface::gCtrlListMR[sl::ctrlList::size] = {};
// The list commands are addressed by: selectedCtrlIndex and the keys of indexMap are positions in
// it, so replacing it makes older positions meaningless.
uint8_t qroStoreLibInterface::gCtrlList[sl::ctrlList::size] = {};

namespace {

const char* const MODULE = "LSI_INTERF";
const char* const libraryName = "libstorelib.so";
const char* const entryPointName = "ProcessLibCommand";
constexpr long long loadRetrySeconds = 60;

// Serialises binding: the storage manager's thread and the event
// registration may both ask for it.
std::mutex bindLock;
// Lowers repeated load failures from Error to Debug. It is not reset, not even by a later
// successful load.
bool loadFailureLogged = false;

void sighdlr(int) {}

// The library wants a SIGCHLD handler. Installed only over the default
// disposition, with SA_RESTART, so that a handler of the daemon's own stays
// and no call of another thread fails with EINTR; a do-nothing handler (not
// SIG_IGN) leaves child exit statuses to whoever waits for them.
void installChildHandler() {
    struct sigaction current;
    if (sigaction(SIGCHLD, nullptr, &current) != 0)
        return;
    // The SA_SIGINFO test comes first because sa_handler is meaningful only without that flag. An
    // ignored SIGCHLD also differs from SIG_DFL and is left as it is.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = sighdlr;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &action, nullptr);
}

// Resets the whole binding, so qroStoreInit no longer takes its early return and cacheBuild
// declines to run. doNotRetryLibLoad is left to the caller: 1 after a failed start, 0 after a
// regular unload.
void closeLibrary() {
    if (qroStoreLibInterface::dllInstanceMR)
        dlclose(qroStoreLibInterface::dllInstanceMR);
    qroStoreLibInterface::dllInstanceMR = nullptr;
    qroStoreLibInterface::libMRPresent = 0;
    qroStoreLibInterface::pfnProcessLibCommandMR = nullptr;
    qroStoreLibInterface::pfnProcessLibCommand = nullptr;
    qroStoreLibInterface::initializeMRsuccessful = 0;
}

} // namespace

bool qroStoreLibInterface::loadLibrary() {
    // Taken before the attempt, so the retry interval counts from its start, whichever step fails
    // later.
    lastLoadAttempt = qroClock::now();
    dllInstanceMR = dlopen(libraryName, RTLD_LAZY);
    if (!dllInstanceMR) {
        doNotRetryLibLoad = 1;
        initializeMRsuccessful = 0;
        const Level level = loadFailureLogged ? Level::Debug : Level::Error;
        qrolog::line(level, MODULE, __LINE__,
                     "Failed to load library for monitoring MegaRAID devices. If you need QRO to monitor this class "
                     "of devices, then kindly remove and install storelib package and restart qro.service.");
        loadFailureLogged = true;
        const char* reason = dlerror();
        qrolog::line(Level::Debug, MODULE, __LINE__, "Error occurred while loading MegaRAID lib dlerror = %s",
                     reason ? reason : "");
        return false;
    }
    libMRPresent = 1;
    qrolog::line(Level::Debug, MODULE, __LINE__, "Library loaded for MegaRAID SAS Controller.");
    pfnProcessLibCommandMR = reinterpret_cast<sl::ProcessLibCommandFn>(dlsym(dllInstanceMR, entryPointName));
    if (!pfnProcessLibCommandMR) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "Unable to get Entry Point function address Exiting.");
        // Closed again, so that a later try loads it afresh.
        closeLibrary();
        doNotRetryLibLoad = 1;
        return false;
    }
    return true;
}

int qroStoreLibInterface::qroStoreInit() {
    std::lock_guard<std::mutex> guard(bindLock);
    // A bound entry point alone decides this, so every failure after dlsym has to clear it through
    // closeLibrary, or later calls would report success for a library that did not initialise.
    if (pfnProcessLibCommandMR)
        return 1;
    // A failed attempt is repeated at most once a minute.
    if (doNotRetryLibLoad &&
        qroClock::now() - lastLoadAttempt < qroClock::scaledSeconds(loadRetrySeconds))
        return 0;

    // Zeroed before loading, so that a failed load leaves both lists reading as empty.
    sl::put(gCtrlList, sizeof gCtrlList, sl::ctrlList::count, 0);
    sl::put(gCtrlList, sizeof gCtrlList, sl::ctrlList::simulation, 0);
    sl::put(gCtrlListMR, sizeof gCtrlListMR, sl::ctrlList::count, 0);
    sl::put(gCtrlListMR, sizeof gCtrlListMR, sl::ctrlList::simulation, 0);
    if (!loadLibrary())
        return 0;

    // Needed before the init command: with selectedCtrlIndex at -1, ProcessLibCommandCall does not
    // fill this pointer and would return initNotDone without calling the library.
    pfnProcessLibCommand = pfnProcessLibCommandMR;
    std::memset(gCtrlListMR, 0, sizeof gCtrlListMR);
    installChildHandler();

    qrolog::line(Level::Debug, MODULE, __LINE__, "Initializing library for MegaRAID SAS Controller...");
    // Set ahead of the init command; closeLibrary takes it back when that command fails.
    initializeMRsuccessful = 1;
    pfnProcessLibCommand = pfnProcessLibCommandMR;
    const uint32_t initStatus = InitializeLibraryMR();
    if (initStatus != sl::status::success) {
        // Once per attempt, and so at most once per storage build.
        qrolog::line(Level::Error, MODULE, __LINE__, "InitLib failed for MegaRAID SAS Controller!! (status 0x%x)",
                     static_cast<unsigned>(initStatus));
        // Not usable: unbound again and retried later.
        closeLibrary();
        doNotRetryLibLoad = 1;
        return 0;
    }
    doNotRetryLibLoad = 0;
    // Read from gCtrlListMR because takeControllerList carries over only the entries and their
    // count, not the simulation field.
    if (sl::get(gCtrlListMR, sizeof gCtrlListMR, sl::ctrlList::simulation) == 1)
        qrolog::line(Level::Warning, MODULE, __LINE__, "MegaRAID SAS Controller is running under Simulation Mode.");

    mergeControllerLists();
    if (sl::get(gCtrlList, sizeof gCtrlList, sl::ctrlList::count) != 0)
        return 1;
    qrolog::line(Level::Warning, MODULE, __LINE__, "No LSI MR controllers found");
    // Unlike the failures above, this 0 leaves the library bound and initialised.
    return 0;
}

// The init command has the library write its controller list straight into gCtrlListMR. The switch
// only picks a log text; the status goes back unchanged, and any value but success makes
// qroStoreInit unbind.
uint32_t qroStoreLibInterface::InitializeLibraryMR() {
    std::memset(gCtrlListMR, 0, sizeof gCtrlListMR);
    qroStoreLibFrame frame(sl::cmd::initLib, 0, gCtrlListMR, sl::cmd::initLib.dataSize);
    frame.set(sl::frame::cmdParam, 1);
    const uint32_t status = ProcessLibCommandCall(frame.address());
    const char* outcome = nullptr;
    switch (status) {
    case sl::status::success: outcome = "InitializeLibraryMR successful"; break;
    case sl::status::failed: outcome = "InitializeLibraryMR failed _FAILED"; break;
    case sl::status::notPresent: outcome = "InitializeLibraryMR failed _NOT_PRESENT"; break;
    case sl::status::libsysfsNotPresent: outcome = "InitializeLibraryMR failed:LIBSYSFS_NOT_PRESENT"; break;
    case sl::status::accessDenied: outcome = "User Access level incorrect, administrator privilege required"; break;
    default: break;
    }
    if (outcome)
        qrolog::line(Level::Debug, MODULE, __LINE__, "%s", outcome);
    return status;
}

// Calls ProcessLibCommandCall directly rather than send, so a stop that abandoned a rebuild does
// not hold back the exit command.
uint32_t qroStoreLibInterface::UnInitializeLibrary() {
    qroStoreLibFrame frame(sl::cmd::exitLib, 0, nullptr, 0);
    const uint32_t status = ProcessLibCommandCall(frame.address());
    qrolog::line(Level::Debug, MODULE, __LINE__, status ? "UnInitializeLibrary failed" : "UnInitializeLibrary successful");
    return status;
}

void qroStoreLibInterface::mergeControllerLists() {
    // The first rebuild reads the list afresh; until then no index map
    // may point into this one.
    std::lock_guard<std::mutex> guard(cache_lock);
    indexMap.clear();
    takeControllerList(gCtrlListMR, sizeof gCtrlListMR,
                       "Storage library reported %llu controllers; the list holds %u, the rest are ignored.");
}

// Replaces gCtrlList with the given list, each id kept at its first position and the gaps closed,
// and returns the number kept. The given list must be another buffer, since gCtrlList is zeroed
// before the entries are read. For example, a count of 4 with ids 0, 1, 0, 0 keeps 0 and 1, counts
// 2 repeats and returns 2.
uint32_t qroStoreLibInterface::takeControllerList(const uint8_t* list, size_t size, const char* tooMany) {
    uint64_t count = sl::get(list, size, sl::ctrlList::count);
    if (count > sl::ctrlList::maxEntries) {
        qrolog::line(Level::Warning, MODULE, __LINE__, tooMany, static_cast<unsigned long long>(count),
                     sl::ctrlList::maxEntries);
        count = sl::ctrlList::maxEntries;
    }
    // A count past the real list reads the zeroed entries of the buffer:
    // they repeat id 0, or name it once. Whether an id 0 is a card only its
    // answer tells (the controller rebuild asks it).
    std::memset(gCtrlList, 0, sizeof gCtrlList);
    // Positions found no card belong to the list replaced here.
    noCardPositions.clear();
    uint32_t kept = 0;
    uint32_t repeats = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = sl::get(list, size, sl::ctrlList::entry(i));
        bool seen = false;
        // Two entries are the same controller when their bits under idMask agree; differences in
        // the other bits are ignored, and the first entry is stored whole.
        for (uint32_t j = 0; j < kept && !seen; ++j)
            seen = ((sl::get(gCtrlList, sizeof gCtrlList, sl::ctrlList::entry(j)) ^ entry) & sl::ctrlList::idMask) == 0;
        if (seen) {
            ++repeats;
            continue;
        }
        sl::put(gCtrlList, sizeof gCtrlList, sl::ctrlList::entry(kept++), entry);
    }
    sl::put(gCtrlList, sizeof gCtrlList, sl::ctrlList::count, kept);
    if (repeats)
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Controller list names %u controller ids more than once; each is kept once.", repeats);
    return kept;
}

// Returns the entry unmasked, as the frames and the top-byte tests need it, while indexMap holds
// the masked id. With nothing selected (-1) or an index outside the list it is 0.
uint32_t qroStoreLibInterface::selectedCtrlEntry() const {
    if (selectedCtrlIndex < 0 || selectedCtrlIndex >= static_cast<int>(sl::ctrlList::maxEntries))
        return 0;
    return static_cast<uint32_t>(sl::get(gCtrlList, sizeof gCtrlList, sl::ctrlList::entry(selectedCtrlIndex)));
}

uint32_t qroStoreLibInterface::ProcessLibCommandCall(void* frame) {
    // A top byte of 0 marks an entry served by the MegaRAID library: 0x00000002 >> 24 is 0 and
    // selects its entry point, 0x01000002 >> 24 is 1 and leaves the pointer as it was.
    if (selectedCtrlIndex != -1 && (selectedCtrlEntry() >> 24) == 0)
        pfnProcessLibCommand = pfnProcessLibCommandMR;
    // Unbound: nothing to call.
    if (!pfnProcessLibCommand)
        return sl::status::initNotDone;
    return pfnProcessLibCommand(frame);
}

// The selection is dropped for any kind, but only 0 and 255 go on to unload.
void qroStoreLibInterface::unloadDLL(int kind) {
    selectedCtrlIndex = -1;
    if (!libMRPresent || (kind != 0 && kind != 255))
        return;
    unloadDLLs();
}

void qroStoreLibInterface::unloadDLLs() {
    std::lock_guard<std::mutex> guard(bindLock);
    // Checked again under bindLock: of two concurrent unloads the second finds 0 here and sends no
    // second exit command.
    if (!libMRPresent)
        return;
    qrolog::line(Level::Debug, MODULE, __LINE__, "UnInitializing library for MegaRAID SAS Controller.");
    pfnProcessLibCommand = pfnProcessLibCommandMR;
    if (UnInitializeLibrary() != sl::status::success)
        qrolog::line(Level::Error, MODULE, __LINE__, "ExitLib failed for MegaRAID SAS Controller!");
    // The entry point goes with the library: nothing may call into it after.
    closeLibrary();
    // A regular unload is no failure, so the next qroStoreInit may bind at once.
    doNotRetryLibLoad = 0;
}

// Once stopCheck reports a stop, abandoned stays set and every further command fails without
// reaching the library, until cacheBuild clears it. Callers see the ordinary failed status and
// must look at abandoned to tell a stop from a library error.
uint32_t qroStoreLibInterface::send(void* frame) {
    if (!abandoned && stopCheck && stopCheck())
        abandoned = true;
    if (abandoned)
        return sl::status::failed;
    return ProcessLibCommandCall(frame);
}

uint32_t qroStoreLibInterface::issue(const sl::Command& command, void* data, uint32_t dataSize, uint16_t deviceId,
                                     uint8_t targetId) {
    qroStoreLibFrame frame(command, selectedCtrlEntry(), data, dataSize);
    frame.set(sl::frame::deviceId, deviceId);
    frame.set(sl::frame::targetId, targetId);
    return send(frame.address());
}

// For commands addressed to the library as a whole, such as the controller list: the controller id
// is 0 whatever is selected.
uint32_t qroStoreLibInterface::issueLibrary(const sl::Command& command, void* data, uint32_t dataSize) {
    qroStoreLibFrame frame(command, 0, data, dataSize);
    return send(frame.address());
}

int qroStoreLibInterface::getCtrlInfoFunc(uint8_t* info) {
    // Callers reuse one buffer for several controllers; zeroing it keeps the previous record from
    // showing through. The buffer must hold ctrlInfo::size bytes.
    std::memset(info, 0, sl::ctrlInfo::size);
    return static_cast<int>(issue(sl::cmd::ctrlInfo, info, sl::ctrlInfo::size));
}

int qroStoreLibInterface::GetPDListFunc(uint8_t* list, uint32_t size) {
    std::memset(list, 0, size);
    const uint32_t status = issue(sl::cmd::pdList, list, size);
    if (status == sl::status::invalidCtrl)
        qrolog::line(Level::Debug, MODULE, __LINE__, "Unable to fetch PD list: Invalid Controller ID");
    else if (status != sl::status::success)
        qrolog::line(Level::Debug, MODULE, __LINE__, "Unable to fetch PD list");
    return static_cast<int>(status);
}

int qroStoreLibInterface::GetEnclListFunc(uint8_t* list) {
    std::memset(list, 0, sl::cmd::enclList.dataSize);
    return static_cast<int>(issue(sl::cmd::enclList, list, sl::cmd::enclList.dataSize));
}

int qroStoreLibInterface::PDInfo(uint8_t* info, uint16_t deviceId) {
    std::memset(info, 0, sl::pdInfo::size);
    return static_cast<int>(issue(sl::cmd::pdInfo, info, sl::pdInfo::size, deviceId));
}

int qroStoreLibInterface::FirePDInfo(uint8_t* info, uint16_t deviceId) { return PDInfo(info, deviceId); }

int qroStoreLibInterface::FireLDInfo(uint8_t* info, uint8_t targetId) {
    std::memset(info, 0, sl::ldInfo::size);
    // The 0 fills the device id, so that targetId lands in its own field; a volume is addressed by
    // target, a drive by device id.
    return static_cast<int>(issue(sl::cmd::ldInfo, info, sl::ldInfo::size, 0, targetId));
}

namespace {

// The firmware command frame of one DCMD reading reply bytes from the controller.
void fillDcmd(uint8_t (&dcmd)[sl::dcmd::size], uint32_t opcode, void* reply, uint32_t replyLength,
              uint8_t mailboxByte) {
    // The reply takes two hops: the library frame points to dcmd, and dcmd points to the reply
    // buffer. Both must stay alive until the command returns, and the reply buffer is not zeroed
    // here.
    std::memset(dcmd, 0, sizeof dcmd);
    sl::put(dcmd, sizeof dcmd, sl::dcmd::replyLength, replyLength);
    sl::put(dcmd, sizeof dcmd, sl::dcmd::opcode, opcode);
    sl::put(dcmd, sizeof dcmd, sl::dcmd::direction, sl::dcmd::fromController);
    sl::put(dcmd, sizeof dcmd, sl::dcmd::mailboxByte, mailboxByte);
    sl::put(dcmd, sizeof dcmd, sl::dcmd::replyPtr, reinterpret_cast<uintptr_t>(reply));
}

} // namespace

// The page must hold mfgPageSize bytes, since that length is what the controller is told it may
// send.
int qroStoreLibInterface::GetMFCMFG(uint8_t* page, uint8_t mailboxByte) {
    uint8_t dcmd[sl::dcmd::size];
    fillDcmd(dcmd, sl::dcmd::mfgPageOpcode, page, sl::dcmd::mfgPageSize, mailboxByte);
    return static_cast<int>(issue(sl::cmd::dcmd, dcmd, sizeof dcmd));
}

int qroStoreLibInterface::getCtrlSafeID(uint8_t* safeId) {
    uint8_t dcmd[sl::dcmd::size];
    fillDcmd(dcmd, sl::dcmd::safeIdOpcode, safeId, sl::dcmd::safeIdSize, 0);
    return static_cast<int>(issue(sl::cmd::dcmd, dcmd, sizeof dcmd));
}
