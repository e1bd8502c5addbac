/*
 * Reads a list of vendor HBA libraries, opens those it accepts with dlopen and presents them as
 * one library behind the HBA_ calls. HBA_LoadLibrary fills the library table,
 * HBA_GetNumberOfAdapters numbers the adapters of the loaded ones, and HBA_OpenAdapter turns a
 * numbered name into a handle that carries the library's slot. Calls on a handle go through
 * HBA_CheckLibrary to find that slot and on to the vendor's entry point. The tables are file-wide
 * state that a successful reload clears, so the order load, count, open matters.
 */
#include "adapters/fc/hbaLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "adapters/fc/hbaConfLine.h"
#include "common/qroHost.h"
#include "common/qroLogCut.h"
#include "common/qroLogLine.h"
#include "common/qroPosixIo.h"

namespace {

const char* const MODULE = "FC_RM";
const char* const LIST_FILE = "/opt/diruze/data/hba.conf";
// Sizes librarytable and bounds the slot in a handle. The slot has the upper 16 bits to itself, so
// this must stay well below 65536.
const HBA_UINT32 MAX_LIBRARIES = 32;
// Both the size of adaptertable and the most that is asked of one library.
const HBA_UINT32 MAX_ADAPTERS = 64;
// Counts the closing NUL, so a line may have 511 characters.
const int LINE_BUFFER = 512;

// LIBRARY_NOT_LOADED has to stay 0, because the table is cleared with memset and a cleared entry
// must read as not loaded. LIBRARY_RELEASED says that dlclose has been called and must not be
// called again.
enum : HBA_UINT32 { LIBRARY_NOT_LOADED = 0, LIBRARY_LOADED = 1, LIBRARY_RELEASED = 2 };

// Must stay plain data, since releaseEverything clears the table with memset. The name and path
// sizes match the limits in hbaParseConfLine, so a line accepted there is not cut here.
struct LibraryEntry {
    char name[64];
    char path[256];
    // From dlopen. It keeps its old value after a release, so LIBRARY_RELEASED and not a null
    // pointer tells that it has been closed.
    void* handle;
    HBA_ENTRYPOINTS entryPoints;
    HBA_UINT32 status;
    // What the library's OpenAdapter last returned; 0 before the first open.
    HBA_UINT32 vendorHandle;
};

struct AdapterEntry {
    char name[256];
    // Index into librarytable, counted from 0; a handle carries it plus one.
    HBA_UINT32 library;
};

LibraryEntry librarytable[MAX_LIBRARIES];
AdapterEntry adaptertable[MAX_ADAPTERS];
// Rows of adaptertable in use. A load sets it to 0 and only HBA_GetNumberOfAdapters raises it, so
// until that call no index or name is found.
HBA_UINT32 number_of_total_adapters = 0;
std::set<std::string> repeatedNamesWarned;  // since the last load

// Cuts the text to room - 1 characters and terminates it: with room 64, a text of 70 characters
// keeps 63. The room must be at least 1, since room - 1 would wrap at 0.
void copyBounded(char* to, size_t room, const char* from) {
    size_t length = strnlen(from, room - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// The list file and the libraries it names choose code that runs inside a
// root daemon: take them only from a regular file owned by root (by the
// running user under a test host root) that no one else may write.
bool trustedFile(const struct stat& info, const char* what, const std::string& path) {
    uid_t owner = qroHost::root().empty() ? 0 : geteuid();
    // The tests stop at the first fault, so the warning names one reason even if several hold.
    const char* fault = nullptr;
    if (!S_ISREG(info.st_mode))
        fault = "not a regular file";
    else if (info.st_uid != owner)
        fault = "not owned by root";
    else if (info.st_mode & (S_IWGRP | S_IWOTH))
        fault = "writable by group or others";
    if (fault == nullptr)
        return true;
    qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Skipping HBA %s [%s]: %s.", what,
                 path.c_str(), fault);
    return false;
}

// Puts back what an earlier load left open, so a second load starts afresh.
void releaseEverything() {
    for (LibraryEntry& entry : librarytable) {
        // The vendor's FreeLibrary has to run before dlclose, because its code lives in the
        // library being closed.
        if (entry.status == LIBRARY_LOADED && entry.entryPoints.FreeLibraryHandler != nullptr)
            entry.entryPoints.FreeLibraryHandler();
        // This also closes a library that was opened but did not reach LIBRARY_LOADED, such as one
        // without HBA_RegisterLibrary. Released entries are passed over, as their handle has
        // already been given back.
        if (entry.handle != nullptr && entry.status != LIBRARY_RELEASED)
            dlclose(entry.handle);
    }
    memset(librarytable, 0, sizeof librarytable);
    memset(adaptertable, 0, sizeof adaptertable);
    number_of_total_adapters = 0;
    repeatedNamesWarned.clear();
}

// An adapter is opened by its name, so a second adapter of the same name
// would only read the first again.
bool numberedBefore(const char* name) {
    // Empty names are not compared, so two adapters whose names could not be read still get a
    // number each.
    if (name[0] == '\0')
        return false;
    for (HBA_UINT32 i = 0; i < number_of_total_adapters; ++i) {
        if (strcmp(adaptertable[i].name, name) != 0)
            continue;
        // insert reports true just the first time, so recounting the adapters does not repeat the
        // warning until the next load.
        if (repeatedNamesWarned.insert(name).second)
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "HBA adapter name [%s] is reported more than once; numbered once.", name);
        return true;
    }
    return false;
}

// One warning for a library that is not used, naming it and what refused it.
__attribute__((format(printf, 2, 3))) void warnUnused(const std::string& file, const char* format,
                                                      ...) {
    // Spares the formatting when warnings are off. A reason of more than 255 characters is cut by
    // vsnprintf.
    if (!qrolog::enabled(qrolog::Level::Warning))
        return;
    char why[256];
    va_list args;
    va_start(args, format);
    vsnprintf(why, sizeof why, format, args);
    va_end(args);
    qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "HBA library [%s] not used: %s.",
                 file.c_str(), why);
}

// Compares paths as they are written in the list, before the host root is applied; two spellings
// of one file count as two libraries. Entries that failed to load are compared too, so a repeated
// line does not try them again.
bool listedBefore(HBA_UINT32 entries, const std::string& path) {
    for (HBA_UINT32 i = 0; i < entries; ++i)
        if (path == librarytable[i].path)
            return true;
    return false;
}

// Gives up a library that is open but turned down a step. The entry keeps its slot, and its status
// stops releaseEverything and HBA_FreeLibrary from closing the handle a second time.
void refuse(LibraryEntry& entry) {
    entry.status = LIBRARY_RELEASED;
    dlclose(entry.handle);
}

// Takes an entry through file check, dlopen, registration, version and the vendor's own load, and
// marks it LIBRARY_LOADED only after the last. An earlier return leaves it in the table, where the
// counting and the calls on a handle pass it over. The entry must come in zeroed, so that entry
// points the vendor does not fill in stay null and the null tests work.
void loadEntry(LibraryEntry& entry) {
    std::string file = qroHost::path(entry.path);
    struct stat info;
    // stat follows symbolic links, so a link is judged by the file it leads to.
    if (stat(file.c_str(), &info) != 0) {
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "HBA library [%s] not found.",
                     file.c_str());
        return;
    }
    if (!trustedFile(info, "library", file))
        return;
    // With RTLD_LAZY a function is looked up at its first call, so one that cannot be resolved
    // does not make dlopen fail.
    entry.handle = dlopen(file.c_str(), RTLD_LAZY);
    if (entry.handle == nullptr) {
        const char* why = dlerror();
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "Could not open HBA library [%s]: %s",
                     file.c_str(), why ? why : "");
        return;
    }
    auto registerLibrary =
        reinterpret_cast<HBARegisterLibraryFunc>(dlsym(entry.handle, "HBA_RegisterLibrary"));
    if (registerLibrary == nullptr) {
        warnUnused(file, "it has no HBA_RegisterLibrary");
        return;
    }
    // The vendor fills the table's own copy of the entry points, which the later calls read.
    HBA_STATUS status = registerLibrary(&entry.entryPoints);
    if (status != HBA_STATUS_OK) {
        warnUnused(file, "HBA_RegisterLibrary refused with status %u", status);
        refuse(entry);
        return;
    }
    HBA_ENTRYPOINTS& calls = entry.entryPoints;
    if (calls.GetVersionHandler == nullptr) {
        warnUnused(file, "it offers no GetVersion");
        return;
    }
    if (calls.GetVersionHandler() == 0) {
        warnUnused(file, "its GetVersion returned 0");
        refuse(entry);
        return;
    }
    if (calls.LoadLibraryHandler == nullptr) {
        warnUnused(file, "it offers no LoadLibrary");
        return;
    }
    status = calls.LoadLibraryHandler();
    if (status != HBA_STATUS_OK) {
        warnUnused(file, "its LoadLibrary refused with status %u", status);
        refuse(entry);
        return;
    }
    entry.status = LIBRARY_LOADED;
    // The library stays loaded even so, and is released like the others; HBA_GetNumberOfAdapters
    // skips it.
    if (calls.GetNumberOfAdaptersHandler == nullptr || calls.GetAdapterNameHandler == nullptr)
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "HBA library [%s] offers no %s: it contributes no adapter.", file.c_str(),
                     calls.GetNumberOfAdaptersHandler == nullptr ? "GetNumberOfAdapters"
                                                                 : "GetAdapterName");
}

// Reads one line of at most LINE_BUFFER - 1 characters into line; a longer
// one is read to its end and reported as too long. False at the end of file.
bool readLine(FILE* file, std::string& line, bool& tooLong) {
    char buffer[LINE_BUFFER];
    if (fgets(buffer, sizeof buffer, file) == nullptr)
        return false;
    line = buffer;
    tooLong = false;
    // Room left in the buffer or a line feed at its end means that fgets got the whole line.
    if (line.size() < LINE_BUFFER - 1 || line.back() == '\n')
        return true;
    // The buffer is full without a line feed, so the next character decides. After 511 characters
    // a line feed or the end of the file completes the line, and the line feed is dropped.
    // Anything else makes it too long, and the rest is read off so that the next call starts on a
    // new line.
    int next = fgetc(file);
    if (next == EOF || next == '\n')
        return true;  // exactly full: the whole line
    tooLong = true;
    while (next != EOF && next != '\n')
        next = fgetc(file);
    return true;
}

// The pointer to member picks the entry point, which lets one forwarding function serve calls of
// different signatures. The index is not checked here; it must come from a successful
// HBA_CheckLibrary.
template <typename Entry>
Entry entryOf(int library, Entry HBA_ENTRYPOINTS::*member) {
    return librarytable[library].entryPoints.*member;
}

// Forwards a call with a result to the entry point of the handle's library.
template <typename... Params, typename... Args>
HBA_STATUS forward(HBA_HANDLE handle, HBA_STATUS (*HBA_ENTRYPOINTS::*member)(HBA_HANDLE, Params...),
                   Args... args) {
    int library = 0;
    HBA_UINT32 vendor = 0;
    // This has to come first, since it yields the index and refuses handles of libraries that are
    // not loaded. Its status goes back to the caller unchanged.
    HBA_STATUS status = HBA_CheckLibrary(handle, &library, &vendor);
    if (status != HBA_STATUS_OK)
        return status;
    auto call = entryOf(library, member);
    if (call == nullptr)
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    // The caller's handle is replaced by the vendor's own, as the vendor knows nothing of the slot
    // in the upper bits.
    return call(vendor, args...);
}

// Takes the same route as forward, but has no result to give: a refused handle or a missing entry
// point ends the call silently.
template <typename... Params, typename... Args>
void forwardVoid(HBA_HANDLE handle, void (*HBA_ENTRYPOINTS::*member)(HBA_HANDLE, Params...),
                 Args... args) {
    int library = 0;
    HBA_UINT32 vendor = 0;
    if (HBA_CheckLibrary(handle, &library, &vendor) != HBA_STATUS_OK)
        return;
    auto call = entryOf(library, member);
    if (call != nullptr)
        call(vendor, args...);
}

} // namespace

extern "C" {

// Returns HBA_STATUS_OK once the list has been read, even if no library in it could be loaded. If
// the list cannot be opened or is turned down, it returns an error before the tables are touched,
// and an earlier load stays in force.
HBA_STATUS HBA_LoadLibrary(void) {
    std::string listFile = qroHost::path(LIST_FILE);
    // Opened without blocking and checked on the descriptor: a FIFO, device
    // or directory there is refused at once rather than stalling the thread.
    const char* why = nullptr;
    struct stat info;
    int fd = qroPosixIo::openInputFile(listFile, false, &why, O_NOFOLLOW, &info);
    if (fd < 0) {
        // Saved at once, because logging may change errno. A list that does not exist is passed
        // over without a warning.
        int error = errno;
        if (why == qroPosixIo::NOT_REGULAR)
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "Skipping HBA library list [%s]: not a regular file.", listFile.c_str());
        else if (error != ENOENT)
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "Skipping HBA library list [%s]: %s.", listFile.c_str(),
                         error == ELOOP ? "a symbolic link" : strerror(error));
        return HBA_STATUS_ERROR;
    }
    if (!trustedFile(info, "library list", listFile)) {
        close(fd);
        return HBA_STATUS_ERROR;
    }
    // From here on the stream owns the descriptor and fclose closes it; until then each early
    // return must close fd itself.
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return HBA_STATUS_ERROR;
    }
    // Must come after the last early return, so that a failed reload keeps the old libraries, and
    // before the loop, which relies on zeroed entries.
    releaseEverything();
    // A list that is no list at all (random bytes, say) gives one warning
    // of each kind and their counts, not one per line.
    qroLogCut cut(MODULE);
    // The next free slot, and so also the number of entries that listedBefore has to compare.
    HBA_UINT32 next = 0;
    std::string line;
    bool tooLong = false;
    while (readLine(file, line, tooLong)) {
        if (tooLong) {
            cut.warn("lines too long", __LINE__, "Skipping a line of [%s] longer than %d characters.",
                     listFile.c_str(), LINE_BUFFER - 1);
            continue;
        }
        std::string name;
        std::string path;
        hbaConfLineKind kind = hbaParseConfLine(line, name, path);
        if (kind != hbaConfLineKind::Library) {
            // Only these three kinds get a warning. Comments, empty lines and lines without a
            // separator, name or path are skipped silently.
            const char* why = kind == hbaConfLineKind::NameTooLong   ? "library name too long"
                              : kind == hbaConfLineKind::PathTooLong ? "library path too long"
                              : kind == hbaConfLineKind::NotAbsolute ? "library path not absolute"
                                                                     : nullptr;
            if (why != nullptr)
                cut.warn(std::string("lines with a ") + why, __LINE__, "Skipping a line of [%s]: %s.",
                         listFile.c_str(), why);
            continue;
        }
        // Tested before the table's limit: with 32 entries in use, a repeated path is merely
        // skipped, while a new one ends the reading.
        if (listedBefore(next, path)) {
            // Loading it twice would number its adapters twice.
            cut.warn("libraries listed more than once", __LINE__,
                     "HBA library %s is listed in [%s] more than once; loaded once.", path.c_str(),
                     listFile.c_str());
            continue;
        }
        if (next == MAX_LIBRARIES) {
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "More than %u HBA libraries listed in [%s]: the rest are not loaded.",
                         MAX_LIBRARIES, listFile.c_str());
            break;
        }
        // The slot is used up whether or not the library loads, so failed entries count towards
        // the 32 as well.
        LibraryEntry& entry = librarytable[next++];
        copyBounded(entry.name, sizeof entry.name, name.c_str());
        copyBounded(entry.path, sizeof entry.path, path.c_str());
        loadEntry(entry);
        entry.vendorHandle = 0;
    }
    fclose(file);
    return HBA_STATUS_OK;
}

// Releases the loaded libraries but leaves their rows in place, so HBA_CheckLibrary can refuse
// handles that callers still hold. The result is that of the last FreeLibrary called, or
// HBA_STATUS_OK if there was none. A second call finds nothing loaded and does nothing.
HBA_STATUS HBA_FreeLibrary(void) {
    HBA_STATUS last = HBA_STATUS_OK;
    for (LibraryEntry& entry : librarytable) {
        if (entry.status != LIBRARY_LOADED)
            continue;
        if (entry.entryPoints.FreeLibraryHandler != nullptr)
            last = entry.entryPoints.FreeLibraryHandler();
        dlclose(entry.handle);
        entry.status = LIBRARY_RELEASED;
    }
    return last;
}

// Answers for this layer itself, without asking the vendor libraries.
HBA_UINT32 HBA_GetVersion(void) { return 1; }

// Numbers the adapters afresh at each call, in the order of the list and then of each library's
// own index. An adapter index therefore holds only until the next count, while an open handle is
// not affected, as it carries the library's slot and no adapter index.
HBA_UINT32 HBA_GetNumberOfAdapters(void) {
    number_of_total_adapters = 0;
    for (HBA_UINT32 library = 0; library < MAX_LIBRARIES; ++library) {
        const LibraryEntry& entry = librarytable[library];
        const HBA_ENTRYPOINTS& calls = entry.entryPoints;
        if (entry.status != LIBRARY_LOADED || calls.GetNumberOfAdaptersHandler == nullptr ||
            calls.GetAdapterNameHandler == nullptr)
            continue;
        HBA_UINT32 count = calls.GetNumberOfAdaptersHandler();
        if (count > MAX_ADAPTERS) {
            // No more could be numbered, and the walk stays short whatever
            // the library claims.
            qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                         "HBA library [%s] reports %u adapters; at most %u are numbered.", entry.path,
                         count, MAX_ADAPTERS);
            count = MAX_ADAPTERS;
        }
        for (HBA_UINT32 adapter = 0; adapter < count; ++adapter) {
            // Tested before the name is asked for, so the row written below exists. The return
            // ends the walk over the remaining libraries too.
            if (number_of_total_adapters == MAX_ADAPTERS) {
                qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                             "More than %u HBA adapters: the rest are not numbered.", MAX_ADAPTERS);
                return number_of_total_adapters;
            }
            // Room beyond the API's 256 bytes, so a vendor that overruns
            // the name by its NUL writes into our scratch space.
            char name[2 * sizeof adaptertable[0].name] = {};
            if (calls.GetAdapterNameHandler(adapter, name) != HBA_STATUS_OK)
                name[0] = '\0';  // numbered all the same, with an empty name
            // Cuts the name to the 255 characters that the table can hold. It has to happen before
            // the comparison, or a longer name would not match its own shortened copy in the
            // table.
            name[sizeof adaptertable[0].name - 1] = '\0';
            if (numberedBefore(name))
                continue;
            AdapterEntry& slot = adaptertable[number_of_total_adapters++];
            copyBounded(slot.name, sizeof slot.name, name);
            slot.library = library;
        }
    }
    return number_of_total_adapters;
}

// The caller's buffer must hold 256 bytes. The index is that of the latest
// HBA_GetNumberOfAdapters.
HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterIndex, char* adapterName) {
    if (adapterIndex >= number_of_total_adapters)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    if (adapterName == nullptr)
        return HBA_STATUS_ERROR_ARG;
    copyBounded(adapterName, sizeof adaptertable[0].name, adaptertable[adapterIndex].name);
    return HBA_STATUS_OK;
}

// Looks the name up among the numbered adapters, so HBA_GetNumberOfAdapters must have run since
// the load. The result 0 stands for each failure: no name, no match, no entry point or a refusal
// by the vendor. The first match decides, and no later row is tried.
HBA_HANDLE HBA_OpenAdapter(const char* adapterName) {
    if (adapterName == nullptr || number_of_total_adapters < 1)
        return 0;
    for (HBA_UINT32 index = 0; index < number_of_total_adapters; ++index) {
        const AdapterEntry& adapter = adaptertable[index];
        if (strcmp(adapter.name, adapterName) != 0)
            continue;
        LibraryEntry& library = librarytable[adapter.library];
        if (library.entryPoints.OpenAdapterHandler == nullptr)
            return 0;
        // The vendor gets a copy, so whatever it writes there leaves the table's name as it was.
        char name[sizeof adapter.name];
        copyBounded(name, sizeof name, adapter.name);
        library.vendorHandle = library.entryPoints.OpenAdapterHandler(name);
        if (library.vendorHandle == 0)
            return 0;
        // Vendor handles are opaque: the library's slot (index + 1) above
        // their low 16 bits keeps every open handle away from 0.
        return ((adapter.library + 1) << 16) | (library.vendorHandle & 0xFFFF);
    }
    return 0;
}

// Splits a handle and tells whether its library can be called. Either output pointer may be null.
HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, int* libraryIndex, HBA_UINT32* vendorHandle) {
    // The handle 0x00020005 has slot 2 and so means library 1, with 5 as the low bits of the
    // vendor's handle.
    HBA_UINT32 slot = handle >> 16;
    // Written even when the handle is refused: the handle 5 has slot 0 and gives -1. The vendor
    // handle is written only on success.
    if (libraryIndex != nullptr)
        *libraryIndex = static_cast<int>(slot) - 1;
    // Slots 1 to 32 are valid. Slot 0 must be ruled out before the subtraction below, which would
    // wrap.
    if (slot == 0 || slot > MAX_LIBRARIES)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    HBA_UINT32 library = slot - 1;
    if (librarytable[library].status != LIBRARY_LOADED)
        return HBA_STATUS_ERROR;
    // Taken from the library's entry at full width, since the handle has room for just 16 bits of
    // it.
    if (vendorHandle != nullptr)
        *vendorHandle = librarytable[library].vendorHandle;
    return HBA_STATUS_OK;
}

// Gives the path as listed, without the host root, into a buffer that must hold 256 bytes. The
// returned dlopen handle still belongs to the table, which closes it at the free or the next load,
// so the caller must not close it. An unknown index gives null and an empty path and leaves
// vendorHandle alone.
void* HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* path, HBA_UINT32* vendorHandle) {
    if (adapterIndex >= number_of_total_adapters) {
        if (path != nullptr)
            path[0] = '\0';
        return nullptr;
    }
    const LibraryEntry& library = librarytable[adaptertable[adapterIndex].library];
    if (path != nullptr)
        copyBounded(path, sizeof library.path, library.path);
    if (vendorHandle != nullptr)
        *vendorHandle = library.vendorHandle;
    return library.handle;
}

void HBA_CloseAdapter(HBA_HANDLE handle) { forwardVoid(handle, &HBA_ENTRYPOINTS::CloseAdapterHandler); }

// As in the other calls that return a status, the result is the vendor's own, HBA_CheckLibrary's
// refusal, or HBA_STATUS_ERROR_NOT_SUPPORTED if the vendor left the entry point null.
HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
    return forward(handle, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, attributes);
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                        HBA_PORTATTRIBUTES* attributes) {
    return forward(handle, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, portIndex, attributes);
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                 HBA_PORTSTATISTICS* statistics) {
    return forward(handle, &HBA_ENTRYPOINTS::GetPortStatisticsHandler, portIndex, statistics);
}

// The two indexes have the same type, so the compiler would not notice if they were swapped.
HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                           HBA_UINT32 discoveredPortIndex,
                                           HBA_PORTATTRIBUTES* attributes) {
    return forward(handle, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler, portIndex,
                   discoveredPortIndex, attributes);
}

HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN,
                                      HBA_PORTATTRIBUTES* attributes) {
    return forward(handle, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler, portWWN, attributes);
}

// responseSize goes by value, so the vendor cannot report a length through it; HBA_SendRNID passes
// a pointer instead.
HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                              void* response, HBA_UINT32 responseSize) {
    return forward(handle, &HBA_ENTRYPOINTS::SendCTPassThruHandler, request, requestSize, response,
                   responseSize);
}

// eventCount is handed on as a pointer, so the vendor can both read and change the caller's count.
HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount) {
    return forward(handle, &HBA_ENTRYPOINTS::GetEventBufferHandler, events, eventCount);
}

HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
    return forward(handle, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
    return forward(handle, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void* response,
                        HBA_UINT32* responseSize) {
    return forward(handle, &HBA_ENTRYPOINTS::SendRNIDHandler, wwn, wwnType, response, responseSize);
}

void HBA_RefreshInformation(HBA_HANDLE handle) {
    forwardVoid(handle, &HBA_ENTRYPOINTS::RefreshInformationHandler);
}

// The caller gets no sign when the handle is refused or the vendor has no such entry point.
void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex) {
    forwardVoid(handle, &HBA_ENTRYPOINTS::ResetStatisticsHandler, portIndex);
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
    return forward(handle, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, mapping);
}

HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding) {
    return forward(handle, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, binding);
}

// The response and the sense buffer are both a void pointer with a size, so the order of the two
// pairs has to be kept by hand.
HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLun, HBA_UINT8 evpd,
                               HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize,
                               void* sense, HBA_UINT32 senseSize) {
    return forward(handle, &HBA_ENTRYPOINTS::ScsiInquiryHandler, portWWN, fcLun, evpd, pageCode,
                   response, responseSize, sense, senseSize);
}

// Takes no LUN, unlike the inquiry and the capacity call, as it asks the port which LUNs there
// are.
HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* response,
                              HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
    return forward(handle, &HBA_ENTRYPOINTS::ReportLUNsHandler, portWWN, response, responseSize,
                   sense, senseSize);
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLun,
                                void* response, HBA_UINT32 responseSize, void* sense,
                                HBA_UINT32 senseSize) {
    return forward(handle, &HBA_ENTRYPOINTS::ReadCapacityHandler, portWWN, fcLun, response,
                   responseSize, sense, senseSize);
}

} // extern "C"
