// Registration and unregistration of the library's event callback.

#include "storage/megaraid/qroSASLSIEvent.h"

#include "common/qroClock.h"
#include "common/qroLogLine.h"
#include "storage/megaraid/qroStoreLibFrame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

using qrolog::Level;
namespace sl = qroStoreLib;

// Null until getInstance first runs.
qroSASLSIEvent* qroSASLSIEvent::evtInstance = nullptr;
// Atomic, so that a registration can replace the handler without sharing a lock with its readers.
std::atomic<qroSASEventHandlerFn> qroSASLSIEvent::_qroSASFunc{nullptr};
// Starts open; UnregisterForAEN closes it and the next registration opens it again.
qroRemoveLockEx qroSASLSIEvent::epRemoveLock;

namespace {

const char* const MODULE = "LSI_EVENT_INTERF";
constexpr int unregisterAttempts = 3;
constexpr std::chrono::milliseconds unregisterRetry{100};

struct StatusText {
    uint32_t status;
    const char* text;
};
const StatusText registrationFailures[] = {
    {0x8001, "Init not done"},       {0x8003, "WMI Init failed"},    {0x8004, "WMI Registration failed"},
    {0x8006, "COM Init failed"},     {0x8007, "Invalid Event Mask"}, {0x8009, "Command Timeout"},
    {0x800A, "Invalid controller"},  {0x8015, "Memory Allocation failed"},
};

// Null for an unlisted status, so callers supply their own text: 0x8009 gives "Command Timeout",
// 0x8002 gives null.
const char* registrationFailure(uint32_t status) {
    for (const StatusText& s : registrationFailures)
        if (s.status == status)
            return s.text;
    return nullptr;
}

} // namespace

qroSASLSIEvent* qroSASLSIEvent::getInstance() {
    // The first call comes from the storage thread's registration; the
    // static keeps a later racing call safe all the same.
    static qroSASLSIEvent* instance = evtInstance = new qroSASLSIEvent();
    return instance;
}

// Meaningful after a successful registration, which stores the library's output; unregisterCommand
// passes this id back to name the registration.
uint32_t qroSASLSIEvent::uniqueId() const {
    return static_cast<uint32_t>(sl::get(registrationOutput, sizeof registrationOutput, sl::regAenOutput::uniqueId));
}

// Clears the caller's buffer first, so it may come in uninitialised. Failures are logged only at
// debug level because RegisterForAEN, which skips the controller, writes the warning.
uint32_t qroSASLSIEvent::IssueEventSequenceInfo(uint8_t* out, int controllerId) {
    std::memset(out, 0, sl::evtLogInfo::size);
    qroStoreLibFrame frame(sl::cmd::eventSeqInfo, static_cast<uint32_t>(controllerId), out, sl::evtLogInfo::size);
    const uint32_t status = ProcessLibCommandCall(frame.address());
    if (status == sl::status::invalidCtrl)
        qrolog::line(Level::Debug, MODULE, __LINE__, "Invalid controller");
    else if (status != sl::status::success)
        qrolog::line(Level::Debug, MODULE, __LINE__, "GetEventSequenceInfo : ProcessLibCommandCall failed");
    return status;
}

uint32_t qroSASLSIEvent::RegisterAENCall(uint8_t* in, uint8_t* out) {
    qroStoreLibFrame frame(sl::cmd::registerAen, 0, out, sl::regAenOutput::size);
    // The input travels as an address inside the frame, so the buffer must stay alive until the
    // command returns.
    frame.set(sl::frame::argument, reinterpret_cast<uintptr_t>(in));
    const uint32_t status = ProcessLibCommandCall(frame.address());
    if (status == sl::status::success) {
        qrolog::line(Level::Debug, MODULE, __LINE__, "RegisterAENCall successful");
    } else if (const char* reason = registrationFailure(status)) {
        qrolog::line(Level::Error, MODULE, __LINE__, "RegisterAENCall failed %s", reason);
    } else {
        qrolog::line(Level::Error, MODULE, __LINE__, "RegisterAENCall failed  (rval:%u)", status);
    }
    return status;
}

// Returns true when a registration is in force at the end, whether new or kept. The lock is held
// throughout, so registering and unregistering never overlap.
bool qroSASLSIEvent::RegisterForAEN(qroSASEventHandlerFn handler) {
    std::lock_guard<std::mutex> guard(registrationLock);
    if (!qroStoreInit())
        return false;
    // The cards of the last controller rebuild, by their whole entries.
    const std::vector<uint32_t> listed = listedControllerEntries();
    // A registration in force stays while it covers the listed cards. One
    // for another list (a card left or came), or one the library refused
    // to undo, goes first: events would come twice, or name vanished ids.
    if (registered.load() == 1) {
        // The vectors are compared element by element, so the same cards in another order also
        // cause a renewal. While the removal lock is closed even an equal list is not enough,
        // since callbacks would do no work.
        if (!epRemoveLock.isRemoving() && listed == registeredEntries)
            return true;
        if (!epRemoveLock.isRemoving())
            qrolog::line(Level::Info, MODULE, __LINE__,
                         "The controller list changed; renewing the AEN registration for [%zu] controllers.",
                         listed.size());
        // UnregisterForAEN cannot be called here: it would lock registrationLock a second time. On
        // failure registered stays 1, so a later call tries the removal again before anything new
        // is registered.
        if (unregisterCommand() != sl::status::success)
            return false;
    }
    // Stored before the command is issued, so a callback that comes at once already finds the
    // handler.
    _qroSASFunc.store(handler);

    uint8_t input[sl::regAenInput::size] = {};
    uint8_t output[sl::regAenOutput::size] = {};
    const uint32_t total = static_cast<uint32_t>(listed.size());
    uint32_t kept = 0;
    // The limit applies to kept, not i, so a skipped controller uses up no entry. With three
    // listed and the second failing, entries 0 and 1 hold the first and third.
    for (uint32_t i = 0; i < total && kept < sl::regAenInput::maxEntries; ++i) {
        const uint32_t id = listed[i];
        sl::put(input, sizeof input, sl::regAenInput::ctrlId(kept), id);
        sl::put(input, sizeof input, sl::regAenInput::localeMask(kept), 0xFFFF);
        sl::put(input, sizeof input, sl::regAenInput::classFilter(kept), 0);
        uint8_t logInfo[sl::evtLogInfo::size];
        const uint32_t status = IssueEventSequenceInfo(logInfo, static_cast<int>(id));
        if (status != sl::status::success) {
            qrolog::line(Level::Warning, MODULE, __LINE__,
                         "Failed to determine event sequence info.                             Skipping AEN "
                         "registration for this controller. (ID: [%u]; rval = [0x%x])",
                         id, status);
            continue;  // the next controller overwrites the entry
        }
        // Events are requested from the newest sequence number the controller reports, rather than
        // from the start of its log.
        sl::put(input, sizeof input, sl::regAenInput::startSeq(kept),
                sl::get(logInfo, sizeof logInfo, sl::evtLogInfo::newestSeq));
        ++kept;
    }
    if (kept == 0) {
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Unable to register for AEN: No controllers could be selected. (Total: [%u]; Selected: [%u])",
                     total, 0u);
        return false;
    }
    // Tells the library how many entries count; what a skipped last controller left behind lies
    // beyond this number.
    sl::put(input, sizeof input, sl::regAenInput::count, kept);
    sl::put(input, sizeof input, sl::regAenInput::callback, reinterpret_cast<uintptr_t>(&AENCallBack));

    // Callbacks of this registration do their work again.
    epRemoveLock.reopen();
    // The removal lock is already open at this point, because events may arrive before the command
    // returns and would otherwise be ignored. If the command fails, registered is still 0 and the
    // next call starts afresh.
    const uint32_t status = RegisterAENCall(input, output);
    if (status != sl::status::success) {
        const char* reason = registrationFailure(status);
        qrolog::line(Level::Debug, MODULE, __LINE__, "%s", reason ? reason : "RegisterAEN command failed");
        return false;
    }
    // Must come before uniqueId is used in the log line below, and has to be kept for the later
    // unregistration.
    std::memcpy(registrationOutput, output, sizeof output);
    // The full list is kept, skipped controllers included. Storing only the selected ones would
    // make the comparison at the top fail on each later call and renew the registration
    // needlessly.
    registeredEntries = listed;
    registered.store(1);
    qrolog::line(Level::Debug, MODULE, __LINE__,
                 "AEN Registration successful for [%u] LSI MR controllers. (Unique ID: [0x%x])", kept, uniqueId());
    return true;
}

// The wait happens with registrationLock held, so a callback must not register or unregister: it
// would wait for this lock while this call waits for it.
uint32_t qroSASLSIEvent::UnregisterForAEN() {
    std::lock_guard<std::mutex> guard(registrationLock);
    // Without a registration this counts as success. After a failed attempt registered is still 1,
    // so a repeated call gets through; closeAndWait then returns at once and only the command is
    // retried.
    if (registered.load() != 1)
        return 0;
    // From here on callbacks do nothing; wait for the ones still running.
    epRemoveLock.closeAndWait();
    return unregisterCommand();
}

// Expects registrationLock to be held by the caller. It leaves the removal lock alone, since a
// renewal needs no closing.
uint32_t qroSASLSIEvent::unregisterCommand() {
    uint32_t status = sl::status::success;
    for (int attempt = 1; attempt <= unregisterAttempts; ++attempt) {
        qroStoreLibFrame frame(sl::cmd::unregisterAen, 0, nullptr, 0);
        frame.set(sl::frame::argument, uniqueId());
        pfnProcessLibCommand = pfnProcessLibCommandMR;
        // A missing entry point is treated like a failed command: it is logged and tried again,
        // and initNotDone is returned if it never appears.
        status = pfnProcessLibCommand ? pfnProcessLibCommand(frame.address()) : sl::status::initNotDone;
        if (status == sl::status::success) {
            registered.store(0);
            return 0;
        }
        qrolog::line(Level::Warning, MODULE, __LINE__,
                     "Failed to unregister AEN for LSI MR controllers on attempt #%d. (Unique ID: [0x%x]; rval: [0x%x])",
                     attempt, uniqueId(), status);
        // There is no pause after the last attempt, so three failures add 2 x 100 ms = 200 ms of
        // waiting, with the lock held.
        if (attempt < unregisterAttempts)
            qroClock::sleepFor(unregisterRetry);
    }
    // The status of the last attempt; registered is left at 1 because the library still holds the
    // registration.
    return status;
}
