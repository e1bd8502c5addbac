// Stand-in for the MegaRAID storage library libstorelib.so: the one entry
// point ProcessLibCommand over the command frame, answering from a scenario
// (storelibScenario.h), and firmware events delivered to the registered
// callback from a thread of its own. Commands are accepted from inside the
// callback, as the real library accepts them: no lock is held while it runs.
//
// Scenario: storelib_standin_load (storelibControl.h), else at the library
// initialisation the file $QRO_STORELIB_SCENARIO when it is set, else
// $QRO_HOST_ROOT/etc/storelib/scenario.json when that exists; without
// either the library initialises with no controller. A named file that
// cannot be read or parsed fails the initialisation (status 0x8002), with
// "ERROR <reason>" in the command log and on stderr: there is no fall-back
// to the host's file. A scenario file edited while the library
// runs is read again at the next controller list (set-card.sh pulls or adds
// a card that way). Each command is logged to $QRO_STORELIB_LOG, else to
// $QRO_HOST_ROOT/var/log/storelib.log when that folder exists:
// "CMD type/command ctrl=0x.. dev=.. target=.. size=.. status=0x..", and
// before it, for a controller list, "LIST <entries handed out>"; a command
// held by a delay logs "DELAY type/command <ms>" as its wait begins.

#include "storelibScenario.h"
#include "storelibWire.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace sl = slw;

namespace {

using Clock = std::chrono::steady_clock;

// The frame and input are copied before the command runs, and the status is filled in afterwards,
// so a test sees the request as it arrived together with its outcome.
struct LoggedCommand {
    uint8_t frame[sl::frame::size];
    std::vector<uint8_t> input;
    uint32_t status;
};

// Holds its own copy of the event, so a queued event does not depend on the scenario it came from.
struct Pending {
    Clock::time_point due;
    slEvent event;
};

// Never destroyed: the event thread may still wait on it at process exit.
struct State {
    // Guards the other fields. It is released while a delay sleeps, while the callback runs and
    // while the event thread is joined, so state may change across those points.
    std::mutex lock;
    // Rouses the event thread when a registration, a raised event or a stop request gives it
    // something to look at.
    std::condition_variable wake;
    bool loaded = false;
    slScenario scenario;
    // The file the scenario came from, read again when it changes.
    std::string scenarioPath;
    struct stat scenarioStat {};
    // One hit counter for each fault, at the same index as in scenario.faults; whoever replaces
    // the scenario must resize this too.
    std::vector<int64_t> faultHits;
    // Kept only from the first load or clear on: a process that never uses
    // the control calls (the daemon on a host tree) never reads them back,
    // and would otherwise hold every command it ever issued.
    bool keepCommands = false;
    std::vector<LoggedCommand> log;
    // Goes on counting when commands are not kept, so it can exceed the size of the log.
    unsigned received = 0;
    FILE* logFile = nullptr;
    // Set at the first attempt, whether or not a file was opened, so the environment is looked at
    // once.
    bool logOpened = false;
    // Event registration.
    bool registered = false;
    uint32_t uniqueId = 0;
    sl::EventCallbackFn callback = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> registeredCtrls;  // id, first sequence number
    // Kept in order of arrival, not of due time; the event thread searches for the earliest entry.
    std::deque<Pending> queue;
    std::thread* worker = nullptr;
    // Lets stopWorker notice that it was called from inside the callback.
    std::thread::id workerId;
    bool stopWorker = false;
    unsigned delivered = 0;
};

State& state() {
    static State* s = new State;
    return *s;
}

constexpr size_t maxLoggedCommands = 100000;
// Upper limit on the bytes copied from a command's data buffer; the registration input is copied
// whole instead.
constexpr size_t loggedInputBytes = 96;

// errno is cleared first so that an older value cannot be reported as the reason. The caller gets
// 0 when the open failed without setting one.
std::string readFile(const std::string& path, bool& ok, int& error) {
    errno = 0;
    std::ifstream in(path);
    error = errno;
    ok = static_cast<bool>(in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void openLog(State& s) {
    if (s.logOpened)
        return;
    s.logOpened = true;
    std::string path;
    // QRO_STORELIB_LOG decides alone when it is set: an empty value turns the log off, and the
    // host root is not tried.
    if (const char* explicitPath = getenv("QRO_STORELIB_LOG")) {
        path = explicitPath;
    } else if (const char* root = getenv("QRO_HOST_ROOT")) {
        if (*root && isDirectory(std::string(root) + "/var/log"))
            path = std::string(root) + "/var/log/storelib.log";
    }
    if (!path.empty())
        s.logFile = fopen(path.c_str(), "a");
}

// Inode, size and time to the nanosecond are compared together, so a file replaced by a rename is
// noticed as well as one edited in place.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A scenario that cannot be used, said on stderr and in the command log
// ("ERROR <reason>"), where it stands beside the command it fails.
void scenarioFailure(State& s, const std::string& reason) {
    fprintf(stderr, "storelib stand-in: %s\n", reason.c_str());
    // Opened here too, because a bad scenario can be met before any command has been logged.
    openLog(s);
    if (s.logFile) {
        fprintf(s.logFile, "ERROR %s\n", reason.c_str());
        fflush(s.logFile);
    }
}

// Loads a scenario (JSON text or a path); call with the lock held.
bool loadScenario(State& s, const std::string& textOrPath) {
    size_t first = textOrPath.find_first_not_of(" \t\r\n");
    // Text is told from a path by its first non-blank character, so JSON may start with blank
    // lines.
    const bool isText = first != std::string::npos && textOrPath[first] == '{';
    std::string text = textOrPath;
    struct stat st {};
    if (!isText) {
        bool ok = false;
        int error = 0;
        // Taken before the file is read. If the file is edited in between, the stored stamp is the
        // older one and the next refresh reads it again; the other way round, that edit would be
        // missed.
        stat(textOrPath.c_str(), &st);
        text = readFile(textOrPath, ok, error);
        if (!ok) {
            scenarioFailure(s, "cannot read scenario " + textOrPath + ": " +
                                   (error ? strerror(error) : "unreadable"));
            return false;
        }
    }
    // Parsed into a local so that the scenario in use survives a bad document.
    slScenario scenario;
    std::string error;
    if (!slParseScenario(text, scenario, error)) {
        scenarioFailure(s, "bad scenario " + (isText ? std::string("(text)") : textOrPath) + ": " + error);
        return false;
    }
    s.scenario = std::move(scenario);
    // Counters start again with each load, so a fault limited by "times" strikes anew after an
    // edited file is read.
    s.faultHits.assign(s.scenario.faults.size(), 0);
    s.loaded = true;
    // An empty path switches refreshing off for a scenario given as text.
    s.scenarioPath = isText ? std::string() : textOrPath;
    s.scenarioStat = st;
    return true;
}

// A scenario file edited since it was read (a card pulled or added by
// hand) is read again; the registration stays. Asked at every controller
// list, where a rebuild starts. A file that no longer parses leaves the
// scenario as it was.
void refreshScenario(State& s) {
    struct stat st {};
    // A file that has been removed counts as no change: the scenario already read stays in use.
    if (s.scenarioPath.empty() || stat(s.scenarioPath.c_str(), &st) != 0 || sameFile(st, s.scenarioStat))
        return;
    // Copied because loadScenario assigns the very field this comes from.
    const std::string path = s.scenarioPath;
    // After a failure the new stamp is kept, so the same bad file is not reported at each later
    // list; the next edit is tried again.
    if (!loadScenario(s, path))
        s.scenarioStat = st;  // told once
}

// The scenario the host names, when none was loaded by hand.
bool loadHostScenario(State& s) {
    // A scenario loaded through the control calls wins over the environment, and a second
    // initialisation keeps what is there.
    if (s.loaded)
        return true;
    std::string path;
    if (const char* explicitPath = getenv("QRO_STORELIB_SCENARIO")) {
        // No test for existence here: a file that was named but is missing has to fail in
        // loadScenario.
        path = explicitPath;
    } else {
        const char* root = getenv("QRO_HOST_ROOT");
        path = std::string(root ? root : "") + "/etc/storelib/scenario.json";
        struct stat st;
        // The default file may be missing. In that case scenarioPath stays empty, so a file
        // created there later is not picked up by refreshScenario.
        if (stat(path.c_str(), &st) != 0) {
            s.scenario = slScenario();  // a host without MegaRAID controllers
            s.faultHits.clear();
            s.loaded = true;
            return true;
        }
    }
    return loadScenario(s, path);
}

// Compares against the full list entry, with highByte on top: id 1 with highByte 2 is found as
// 0x02000001. A controller that is not present is not found, so commands to it fail as for an
// unknown one. The pointer leads into the scenario and is valid until that is replaced.
slController* controllerById(State& s, uint32_t ctrlId) {
    for (slController& c : s.scenario.controllers)
        if (c.present && (c.id | static_cast<uint32_t>(c.highByte) << 24) == ctrlId)
            return &c;
    return nullptr;
}

// If two drives share a device id, the first one in the scenario answers.
slDrive* driveById(slController& c, uint32_t deviceId) {
    for (slDrive& d : c.drives)
        if (d.deviceId == deviceId)
            return &d;
    return nullptr;
}

slVolume* volumeById(slController& c, uint32_t targetId) {
    for (slVolume& v : c.volumes)
        if (v.targetId == targetId)
            return &v;
    return nullptr;
}

// The first fault that matches the command; counts its hit.
const slFault* faultFor(State& s, uint8_t type, uint8_t command, uint32_t ctrlId, uint32_t deviceId,
                        uint32_t targetId, int64_t detail) {
    // The order in the scenario file decides, since the search ends at the first fault that fits.
    for (size_t i = 0; i < s.scenario.faults.size(); ++i) {
        const slFault& f = s.scenario.faults[i];
        // A negative selector matches anything. Commands outside type 6 pass -1 as the detail, so
        // a fault with a detail set cannot match them.
        if ((f.type >= 0 && f.type != type) || (f.command >= 0 && f.command != command) ||
            (f.ctrl >= 0 && f.ctrl != ctrlId) || (f.device >= 0 && f.device != deviceId) ||
            (f.target >= 0 && f.target != targetId) || (f.detail >= 0 && f.detail != detail))
            continue;
        // A spent fault is passed over and the next one gets its turn. With one fault of times 1
        // followed by one without a limit, the first command meets the first fault and later ones
        // the second. A limit of 0 never strikes.
        if (f.times >= 0 && s.faultHits[i] >= f.times)
            continue;
        ++s.faultHits[i];
        return &f;
    }
    return nullptr;
}

void writeCtrlList(State& s, uint8_t* data, uint32_t size, const slFault* fault) {
    uint32_t count = 0;
    for (const slController& c : s.scenario.controllers) {
        if (!c.present)
            continue;
        // Entries stop at the list's capacity, but the count goes on and reports how many
        // controllers there are.
        if (count < sl::ctrlList::maxEntries)
            sl::put(data, size, sl::ctrlList::entry(count), c.id | static_cast<uint32_t>(c.highByte) << 24);
        ++count;
    }
    // A fault replaces the number alone; the entries stay real, so a caller can be shown a count
    // that does not agree with its list.
    sl::put(data, size, sl::ctrlList::count, fault && fault->count >= 0 ? fault->count : count);
    sl::put(data, size, sl::ctrlList::simulation, s.scenario.simulation ? 1 : 0);
}

// "LIST 0x0,0x1": the entries a controller list handed out, in the log.
std::string listedIds(const State& s) {
    std::string ids;
    char one[16];
    for (const slController& c : s.scenario.controllers) {
        if (!c.present)
            continue;
        snprintf(one, sizeof one, "%s0x%x", ids.empty() ? "" : ",", c.id | static_cast<uint32_t>(c.highByte) << 24);
        ids += one;
    }
    return ids;
}

void writeCtrlInfo(const slController& c, uint8_t* data, uint32_t size) {
    sl::put(data, size, sl::ctrlInfo::vendorId, c.vendorId);
    sl::put(data, size, sl::ctrlInfo::deviceId, c.deviceId);
    sl::put(data, size, sl::ctrlInfo::subVendorId, c.subVendorId);
    sl::put(data, size, sl::ctrlInfo::subDeviceId, c.subDeviceId);
    // The firmware text may fill the rest of the buffer. The test keeps the unsigned subtraction
    // from wrapping when the buffer ends before that offset.
    if (size > sl::ctrlInfo::firmwareOffset)
        sl::putText(data, size, sl::Field{sl::ctrlInfo::firmwareOffset, size - sl::ctrlInfo::firmwareOffset},
                    c.firmware);
}

void writePdInfo(const slDrive& d, uint8_t* data, uint32_t size) {
    sl::putText(data, size, sl::pdInfo::vendor, d.vendor);
    sl::putText(data, size, sl::pdInfo::product, d.model);
    sl::putText(data, size, sl::pdInfo::revision, d.revision);
    sl::putText(data, size, sl::pdInfo::serial, d.serial);
    sl::put(data, size, sl::pdInfo::notSupported, d.notSupported ? 1 : 0);
    sl::put(data, size, sl::pdInfo::firmwareState, d.state);
    // The interface code sits in the upper four bits of its byte: SATA, 3, is written as 0x30.
    sl::put(data, size, sl::pdInfo::interfaceByte, static_cast<uint64_t>(d.interface) << 4);
    sl::put(data, size, sl::pdInfo::blockCount, d.blocks);
    sl::put(data, size, sl::pdInfo::enclosureId, d.enclosure);
    sl::put(data, size, sl::pdInfo::slot, d.slot);
    sl::put(data, size, sl::pdInfo::ssd, d.ssd ? 1 : 0);
    sl::put(data, size, sl::pdInfo::blockSize, d.blockSize);
}

void writeLdInfo(const slVolume& v, uint8_t* data, uint32_t size) {
    sl::put(data, size, sl::ldInfo::targetId, v.targetId);
    sl::put(data, size, sl::ldInfo::primaryRaid, v.primaryRaid);
    sl::put(data, size, sl::ldInfo::raidQualifier, v.raidQualifier);
    sl::put(data, size, sl::ldInfo::secondaryRaid, v.secondaryRaid);
    sl::put(data, size, sl::ldInfo::spanDepth, v.spanDepth);
    sl::put(data, size, sl::ldInfo::state, v.state);
    sl::put(data, size, sl::ldInfo::blockCount, v.blocks);
    // The name is raw bytes and is copied directly, so the room is checked here; a shorter buffer
    // simply goes without it.
    if (size >= sl::ldInfo::durableNameOffset + sl::ldInfo::durableNameSize)
        std::memcpy(data + sl::ldInfo::durableNameOffset, v.durableName.data(), v.durableName.size());
}

// Drive pass-through: VPD page 0x80 INQUIRY or READ LOG EXT of one log page.
uint32_t passThru(State& s, slController& c, uint32_t deviceId, uint8_t* req, uint32_t size) {
    if (size < sl::passThru::headerSize)
        return sl::status::failed;
    // Request and reply share one buffer: the header with the CDB comes first, and the data
    // returned is written right behind it.
    const uint8_t* cdb = req + sl::passThru::cdbOffset;
    const uint32_t room = size - sl::passThru::headerSize;
    // The caller's length is read now because the same field is overwritten at the end with the
    // number of bytes returned. It is also cut to the room behind the header.
    uint32_t wanted = static_cast<uint32_t>(sl::get(req, size, sl::passThru::dataLength));
    if (wanted > room)
        wanted = room;
    uint8_t* out = req + sl::passThru::headerSize;
    slDrive* d = driveById(c, deviceId);
    const bool inquiry = cdb[0] == 0x12;
    // What a fault's detail is compared with: the page code in byte 2 of an INQUIRY, otherwise the
    // log address in byte 8.
    const int64_t detail = inquiry ? cdb[2] : cdb[8];
    const slFault* fault = faultFor(s, 6, 0,
                                    c.id | static_cast<uint32_t>(c.highByte) << 24, deviceId, 0, detail);
    // Without fill the request ends here even when the fault's status is 0, so a fault can give a
    // bad SCSI status under a successful library status.
    if (fault && !fault->fill) {
        sl::put(req, size, sl::passThru::scsiStatus, fault->scsiStatus);
        return fault->status;
    }
    const uint8_t checkCondition = 2;
    uint32_t returned = 0;
    std::vector<uint8_t> page;
    // An unknown drive is reported through the SCSI status; the library status stays success
    // unless a fault sets another.
    if (!d) {
        sl::put(req, size, sl::passThru::scsiStatus, checkCondition);
    } else if (inquiry && cdb[1] == 0x01 && cdb[2] == 0x80 && d->hasVpdSerial) {
        page.assign(4 + d->vpdSerial.size(), 0);
        page[1] = 0x80;
        page[2] = static_cast<uint8_t>(d->vpdSerial.size() >> 8);
        page[3] = static_cast<uint8_t>(d->vpdSerial.size());
        std::memcpy(page.data() + 4, d->vpdSerial.data(), d->vpdSerial.size());
    } else if (!inquiry && cdb[0] == 0x85 && cdb[14] == 0x2F && d->hasLogD0 && cdb[8] == 0xD0) {
        page.assign(d->logD0Length, 0);
        if (page.size() > 1)
            page[1] = 0xD0;
        // The signature takes bytes 24 to 27, so a page shorter than 28 bytes is returned without
        // it.
        if (page.size() >= 28)
            sl::putText(page.data(), page.size(), sl::Field{24, 4}, d->logD0Signature);
    } else {
        sl::put(req, size, sl::passThru::scsiStatus, checkCondition);
    }
    if (!page.empty()) {
        // Copies no more than was asked for: a 12-byte page with 8 bytes wanted returns 8.
        returned = static_cast<uint32_t>(page.size()) < wanted ? static_cast<uint32_t>(page.size()) : wanted;
        std::memcpy(out, page.data(), returned);
        sl::put(req, size, sl::passThru::scsiStatus, fault ? fault->scsiStatus : 0);
    }
    sl::put(req, size, sl::passThru::dataLength, returned);
    return fault ? fault->status : sl::status::success;
}

// Firmware command (6/3): the manufacturing page and the safe id.
uint32_t firmwareCommand(State& s, slController& c, uint8_t* dcmd, uint32_t size) {
    if (size < sl::dcmd::size)
        return sl::status::failed;
    const uint32_t opcode = static_cast<uint32_t>(sl::get(dcmd, size, sl::dcmd::opcode));
    const uint32_t length = static_cast<uint32_t>(sl::get(dcmd, size, sl::dcmd::replyLength));
    // The command block carries its own pointer and length for the reply, apart from the data
    // buffer of the frame, which holds the block itself.
    uint8_t* reply = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sl::get(dcmd, size, sl::dcmd::replyPtr)));
    // The fault is looked up by opcode and before the reply pointer is checked, so a fault without
    // fill strikes even when there is no reply buffer.
    const slFault* fault = faultFor(s, 6, 3,
                                    c.id | static_cast<uint32_t>(c.highByte) << 24, 0, 0, opcode);
    if (fault && !fault->fill)
        return fault->status;
    if (!reply)
        return sl::status::failed;
    if (opcode == sl::dcmd::mfgPageOpcode)
        sl::putText(reply, length, sl::dcmd::mfgSerial, c.serial);
    else if (opcode == sl::dcmd::safeIdOpcode)
        std::memset(reply, 0xA5, length < sl::dcmd::safeIdSize ? length : sl::dcmd::safeIdSize);
    else
        return sl::status::failed;
    return fault ? fault->status : sl::status::success;
}

void deliverLoop();

// Ends the registration and drops waiting events, then joins the event thread. Call it with the
// lock held through held; the lock is let go during the join and held again on return.
void stopWorker(State& s, std::unique_lock<std::mutex>& held) {
    s.registered = false;
    s.queue.clear();
    if (!s.worker)
        return;
    // A thread cannot join itself. With registered now false, the loop goes back to waiting after
    // the callback, and since worker is still set, a later registration uses the same thread.
    if (std::this_thread::get_id() == s.workerId)
        return;  // asked from inside the callback: it ends when the callback returns
    s.stopWorker = true;
    s.wake.notify_all();
    std::thread* worker = s.worker;
    // Cleared before the lock is released, so another caller that gets in during the join finds no
    // worker and does not join it a second time.
    s.worker = nullptr;
    // The worker needs the lock to see the stop request, and a callback still running may issue
    // commands that need it; joining with the lock held would deadlock.
    held.unlock();
    worker->join();
    delete worker;
    held.lock();
    // Reset so that the next worker does not leave its loop at once.
    s.stopWorker = false;
}

// Checks the request, puts the registration in force and queues the scenario's events for it.
// registered is set after the last check that can fail.
uint32_t registerEvents(State& s, const uint8_t* input, uint8_t* output, uint32_t outputSize) {
    if (!input || outputSize < sl::regAenOutput::size)
        return sl::status::failed;
    const uint32_t n = sl::regAenInput::size;
    uint64_t count = sl::get(input, n, sl::regAenInput::count);
    if (count == 0 || count > sl::regAenInput::maxEntries)
        return sl::status::invalidEventMask;
    s.registeredCtrls.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = static_cast<uint32_t>(sl::get(input, n, sl::regAenInput::ctrlId(i)));
        // One unknown or absent controller fails the whole request.
        if (!controllerById(s, id))
            return sl::status::invalidCtrl;
        s.registeredCtrls.emplace_back(id, static_cast<uint32_t>(sl::get(input, n, sl::regAenInput::startSeq(i))));
    }
    s.callback = reinterpret_cast<sl::EventCallbackFn>(
        static_cast<uintptr_t>(sl::get(input, n, sl::regAenInput::callback)));
    if (!s.callback)
        return sl::status::failed;
    // The low 16 bits count up under a fixed upper half, so the first id is 0x51AE0001 and the
    // next 0x51AE0002. Unregistering has to present the current one.
    s.uniqueId = 0x51AE0000u + (s.uniqueId & 0xFFFF) + 1;
    sl::put(output, outputSize, sl::regAenOutput::uniqueId, s.uniqueId);
    s.registered = true;
    const Clock::time_point now = Clock::now();
    // Events below the start number given for their controller are left out: with a start of 10,
    // number 9 is skipped and 10 is queued. Due times share one starting moment, so afterMs values
    // keep their distance from each other.
    for (const slEvent& e : s.scenario.events)
        for (const auto& ctrl : s.registeredCtrls)
            if (ctrl.first == e.ctrlId && e.seq >= ctrl.second)
                s.queue.push_back({now + std::chrono::milliseconds(e.afterMs), e});
    // The thread may be left from an earlier registration that was ended inside its own callback;
    // it is then reused and needs just the wake-up below.
    if (!s.worker) {
        s.worker = new std::thread(deliverLoop);
        s.workerId = s.worker->get_id();
    }
    s.wake.notify_all();
    return sl::status::success;
}

// Builds the record handed to the callback. The status word and controller id are placed from the
// start of the record; the other fields are placed from the start of the detail block inside it.
std::vector<uint8_t> detailOf(const slEvent& e) {
    std::vector<uint8_t> record(sl::eventDetail::size, 0);
    uint8_t* r = record.data();
    sl::put(r, record.size(), sl::eventDetail::statusWord, e.statusWord);
    sl::put(r, record.size(), sl::eventDetail::ctrlId, e.ctrlId);
    uint8_t* d = r + sl::eventDetail::detailOffset;
    const size_t n = sl::eventDetail::detailSize;
    sl::put(d, n, sl::eventDetail::seqNum, e.seq);
    sl::put(d, n, sl::eventDetail::code, e.code);
    sl::put(d, n, sl::eventDetail::locale, e.locale);
    // Cast to an unsigned byte first, so that -1 becomes 0xFF and is not widened with its sign to
    // 64 bits.
    sl::put(d, n, sl::eventDetail::eventClass, static_cast<uint8_t>(e.eventClass));
    sl::put(d, n, sl::eventDetail::argType, e.argType);
    // Offsets count from the argument area, and the scenario parser has already kept each field
    // within its 96 bytes.
    for (const slEventArg& a : e.args)
        sl::put(d + sl::eventDetail::argOffset, sl::eventDetail::argSize, sl::Field{a.offset, a.width}, a.value);
    sl::putText(d, n, sl::eventDetail::description, e.description);
    // The description stays terminated, as the firmware's is.
    d[sl::eventDetail::description.offset + sl::eventDetail::description.width - 1] = 0;
    return record;
}

// Runs before the callback, so a callback that asks for the drive or volume gets the new state. If
// the controller, drive or volume is no longer in the scenario, nothing changes and the event is
// still delivered.
void applyChange(State& s, const slEvent& e) {
    slController* c = controllerById(s, e.ctrlId);
    if (!c)
        return;
    if (e.setDrive >= 0)
        if (slDrive* d = driveById(*c, static_cast<uint32_t>(e.setDrive)))
            d->state = e.setDriveState;
    if (e.setVolume >= 0)
        if (slVolume* v = volumeById(*c, static_cast<uint32_t>(e.setVolume)))
            v->state = e.setVolumeState;
}

void deliverLoop() {
    State& s = state();
    std::unique_lock<std::mutex> held(s.lock);
    while (!s.stopWorker) {
        // Each wait is followed by a fresh look at all conditions, so a spurious wake-up or a stop
        // request during the wait does no harm.
        if (!s.registered || s.queue.empty()) {
            s.wake.wait(held);
            continue;
        }
        // The earliest event due.
        auto next = s.queue.begin();
        // The strict comparison keeps the entry queued first when two are due at the same moment.
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
            if (it->due < next->due)
                next = it;
        if (next->due > Clock::now()) {
            // A newly raised event can end this wait early; the search then starts again and may
            // choose that one.
            s.wake.wait_until(held, next->due);
            continue;
        }
        // Copied because the erase below destroys the queue entry.
        const slEvent event = next->event;
        s.queue.erase(next);
        applyChange(s, event);
        std::vector<uint8_t> record = detailOf(event);
        // Read under the lock, since another thread may register a different callback once it is
        // released.
        sl::EventCallbackFn callback = s.callback;
        held.unlock();
        callback(record.data());
        held.lock();
        // Counted after the callback has returned, so a test that sees the number rise knows its
        // handler is finished.
        ++s.delivered;
    }
}

// Sleeps for a delay with the lock released, saying so first in the log so a
// caller can see a thread inside the command.
void delay(State& s, std::unique_lock<std::mutex>& held, const uint8_t* frame, uint32_t ms) {
    openLog(s);
    if (s.logFile) {
        fprintf(s.logFile, "DELAY %u/%u %u\n", frame[0], frame[1], ms);
        fflush(s.logFile);
    }
    // Other threads can run commands during the sleep, as they could not if a slow command kept
    // the lock.
    held.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    held.lock();
}

// Runs one command and returns its status. The order matters: the scenario is loaded or refreshed
// first, then delays are served, then faults that fail outright, and the answer is written last.
uint32_t handle(State& s, std::unique_lock<std::mutex>& held, uint8_t* frame) {
    const uint8_t type = frame[sl::frame::cmdType.offset];
    const uint8_t command = frame[sl::frame::cmd.offset];
    const uint32_t ctrlId = static_cast<uint32_t>(sl::get(frame, sl::frame::size, sl::frame::ctrlId));
    const uint32_t deviceId = static_cast<uint32_t>(sl::get(frame, sl::frame::size, sl::frame::deviceId));
    const uint32_t targetId = static_cast<uint32_t>(sl::get(frame, sl::frame::size, sl::frame::targetId));
    const uint32_t size = static_cast<uint32_t>(sl::get(frame, sl::frame::size, sl::frame::dataSize));
    uint8_t* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sl::get(frame, sl::frame::size, sl::frame::dataPtr)));
    // A size without a buffer is refused before anything tries to write to it.
    if (size && !data)
        return sl::status::failed;

    if (type == 0 && command == 0 && !loadHostScenario(s))
        return sl::status::failed;
    // Done before faults and controllers are looked up, so this very list already shows the edited
    // file.
    if (type == 0 && command == 3)
        refreshScenario(s);
    if (s.scenario.delayMs)
        delay(s, held, frame, s.scenario.delayMs);

    const bool passThrough = type == 6;
    // Type 6 looks up its faults in its own handlers, where the opcode or page is known. A lookup
    // here as well would count a second hit against "times".
    const slFault* fault = passThrough ? nullptr : faultFor(s, type, command, ctrlId, deviceId, targetId, -1);
    if (fault && fault->delayMs)
        delay(s, held, frame, fault->delayMs);
    // A fault with fill, or with no status of its own, goes on to write the answer; its status is
    // returned at the end.
    if (fault && fault->status && !fault->fill)
        return fault->status;
    const uint32_t faultStatus = fault ? fault->status : sl::status::success;

    // Type 0 addresses the library as a whole, so it is handled before a controller is looked up.
    if (type == 0) {
        switch (command) {
        case 0:
            // Lets a scenario refuse the initialisation with a status of its choice, without a
            // fault entry.
            if (s.scenario.initStatus)
                return s.scenario.initStatus;
            writeCtrlList(s, data, size, fault);
            return faultStatus;
        case 1:
            return registerEvents(s, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(
                                         sl::get(frame, sl::frame::size, sl::frame::argument))),
                                  data, size);
        case 2:
            // The caller must present the id it was given; one from an earlier registration is
            // refused.
            if (!s.registered || sl::get(frame, sl::frame::size, sl::frame::argument) != s.uniqueId)
                return sl::status::failed;
            stopWorker(s, held);
            return sl::status::success;
        case 3: writeCtrlList(s, data, size, fault); return faultStatus;
        // Ends any registration without asking for its id.
        case 9: stopWorker(s, held); return sl::status::success;
        default: return sl::status::failed;
        }
    }
    slController* c = controllerById(s, ctrlId);
    if (!c)
        return sl::status::invalidCtrl;
    // Type and command are joined into one number for the switch: 3/11 becomes 3 * 256 + 11 = 779.
    switch (type << 8 | command) {
    case 1 << 8 | 0: writeCtrlInfo(*c, data, size); return faultStatus;
    case 1 << 8 | 4: {
        const uint32_t count = static_cast<uint32_t>(c->drives.size());
        // As in the controller list, a fault changes the number and leaves the ids real.
        sl::put(data, size, sl::pdList::count, fault && fault->count >= 0 ? fault->count : count);
        for (uint32_t i = 0; i < count; ++i)
            sl::put(data, size, sl::pdList::deviceId(i), c->drives[i].deviceId);
        return faultStatus;
    }
    // Succeeds without writing anything to the buffer.
    case 1 << 8 | 5: return faultStatus;
    case 1 << 8 | 11:
        sl::put(data, size, sl::ctrlPci::bus, c->bus);
        sl::put(data, size, sl::ctrlPci::device, c->device);
        sl::put(data, size, sl::ctrlPci::function, c->function);
        sl::put(data, size, sl::ctrlPci::domain, c->domain);
        return faultStatus;
    case 1 << 8 | 13: {
        const uint32_t count = static_cast<uint32_t>(c->volumes.size());
        sl::put(data, size, sl::ldList::count, fault && fault->count >= 0 ? fault->count : count);
        for (uint32_t i = 0; i < count; ++i)
            sl::put(data, size, sl::ldList::targetId(i), c->volumes[i].targetId);
        return faultStatus;
    }
    case 2 << 8 | 0: {
        slDrive* d = driveById(*c, deviceId);
        if (!d)
            return sl::status::failed;
        writePdInfo(*d, data, size);
        return faultStatus;
    }
    case 3 << 8 | 0: {
        slVolume* v = volumeById(*c, targetId);
        if (!v)
            return sl::status::failed;
        writeLdInfo(*v, data, size);
        return faultStatus;
    }
    case 3 << 8 | 11: {
        slVolume* v = volumeById(*c, targetId);
        if (!v)
            return sl::status::failed;
        const uint32_t count = static_cast<uint32_t>(v->members.size());
        sl::put(data, size, sl::ldMembers::count, fault && fault->count >= 0 ? fault->count : count);
        for (uint32_t i = 0; i < count; ++i)
            sl::put(data, size, sl::ldMembers::deviceId(i), v->members[i]);
        return faultStatus;
    }
    case 6 << 8 | 0: return passThru(s, *c, deviceId, data, size);
    case 6 << 8 | 3: return firmwareCommand(s, *c, data, size);
    case 7 << 8 | 0: sl::put(data, size, sl::evtLogInfo::newestSeq, c->newestSeq); return faultStatus;
    default: return sl::status::failed;
    }
}

} // namespace

extern "C" {

// Entry point for each command: records the request, runs it through handle() and logs the
// outcome. A null frame is refused without being counted or logged.
__attribute__((visibility("default"))) uint32_t ProcessLibCommand(void* frameAddress) {
    if (!frameAddress)
        return sl::status::failed;
    State& s = state();
    std::unique_lock<std::mutex> held(s.lock);
    uint8_t* frame = static_cast<uint8_t*>(frameAddress);
    const uint32_t size = static_cast<uint32_t>(sl::get(frame, sl::frame::size, sl::frame::dataSize));
    // Decided before the command runs, since the request must be copied now if it is to be kept.
    const bool keep = s.keepCommands && s.log.size() < maxLoggedCommands;
    LoggedCommand entry;
    if (keep) {
        // Copied before handle(), which may write the answer over the request in the same buffer.
        std::memcpy(entry.frame, frame, sizeof entry.frame);
        const uint8_t* data =
            reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(sl::get(frame, sl::frame::size, sl::frame::dataPtr)));
        const uint8_t* argument = reinterpret_cast<const uint8_t*>(
            static_cast<uintptr_t>(sl::get(frame, sl::frame::size, sl::frame::argument)));
        // For a registration the input lies behind the argument pointer, while the data buffer is
        // for the output; so the input is what gets kept.
        if (frame[0] == 0 && frame[1] == 1 && argument)
            entry.input.assign(argument, argument + sl::regAenInput::size);
        else if (data)
            entry.input.assign(data, data + (size < loggedInputBytes ? size : loggedInputBytes));
    }

    const uint32_t status = handle(s, held, frame);

    entry.status = status;
    // Counted and appended on completion, not on arrival. A delay releases the lock, so a quick
    // command can be logged ahead of a slow one that came first, and a command in flight during a
    // clear is counted after it.
    ++s.received;
    if (keep)
        s.log.push_back(std::move(entry));
    openLog(s);
    if (s.logFile && frame[0] == 0 && (frame[1] == 0 || frame[1] == 3) && status == sl::status::success)
        fprintf(s.logFile, "LIST %s\n", listedIds(s).c_str());
    if (s.logFile) {
        fprintf(s.logFile, "CMD %u/%u ctrl=0x%x dev=%u target=%u size=%u status=0x%x\n", frame[0], frame[1],
                static_cast<unsigned>(sl::get(frame, sl::frame::size, sl::frame::ctrlId)),
                static_cast<unsigned>(sl::get(frame, sl::frame::size, sl::frame::deviceId)),
                static_cast<unsigned>(sl::get(frame, sl::frame::size, sl::frame::targetId)), size, status);
        fflush(s.logFile);
    }
    return status;
}

__attribute__((visibility("default"))) int storelib_standin_load(const char* textOrPath) {
    State& s = state();
    std::unique_lock<std::mutex> held(s.lock);
    // Comes first because the queued events belong to the old scenario; it also waits for a
    // callback running on the event thread, unless called from there.
    stopWorker(s, held);
    s.keepCommands = true;
    s.log.clear();
    s.received = 0;
    s.delivered = 0;
    // If the load fails, the log, counts and registration are already reset, but the scenario
    // loaded before stays in use.
    return textOrPath && loadScenario(s, textOrPath) ? 0 : -1;
}

__attribute__((visibility("default"))) unsigned storelib_standin_commands(void) {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    return s.received;
}

// Any of the output pointers may be null. The status is returned in 64 bits so that even
// 0xFFFFFFFF stays distinct from the -1 for a bad index.
__attribute__((visibility("default"))) int64_t storelib_standin_command(unsigned index, unsigned char* frame,
                                                                        unsigned char* data, unsigned max,
                                                                        unsigned* length) {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    if (index >= s.log.size())
        return -1;
    const LoggedCommand& entry = s.log[index];
    if (frame)
        std::memcpy(frame, entry.frame, sizeof entry.frame);
    // The copy is cut to the caller's room, and length reports the cut number, not the number of
    // bytes kept.
    const unsigned n = entry.input.size() < max ? static_cast<unsigned>(entry.input.size()) : max;
    if (data && n)
        std::memcpy(data, entry.input.data(), n);
    if (length)
        *length = n;
    return entry.status;
}

// Leaves the scenario, the registration and the count of delivered events alone, so it can be used
// between the steps of a test.
__attribute__((visibility("default"))) void storelib_standin_clear(void) {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    s.keepCommands = true;
    s.log.clear();
    s.received = 0;
}

// Queues the event and returns; the callback runs later on the event thread, so wait on the
// delivered count to see it done.
__attribute__((visibility("default"))) int storelib_standin_raise(const char* eventJson) {
    slEvent event;
    std::string error;
    if (!eventJson || !slParseEvent(eventJson, event, error)) {
        fprintf(stderr, "storelib stand-in: bad event: %s\n", error.c_str());
        return -1;
    }
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    if (!s.registered)
        return -1;
    // Due at once, whatever afterMs says, and without comparing its controller or sequence number
    // with the registration.
    s.queue.push_back({Clock::now(), event});
    s.wake.notify_all();
    return 0;
}

// Starts again from 0 when a scenario is loaded, but not on a clear.
__attribute__((visibility("default"))) unsigned storelib_standin_delivered(void) {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    return s.delivered;
}

__attribute__((visibility("default"))) int storelib_standin_registered(void) {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    return s.registered ? 1 : 0;
}

}  // extern "C"
