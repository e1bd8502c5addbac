// Stand-in for a Fibre Channel HBA vendor library: a shared library that
// exports only HBA_RegisterLibrary, as the vendors' Common HBA API (version
// 1) libraries do, and answers from a fixture file beside it: the library's
// own path with its ".so" replaced by ".adapters" (libqro_hba_standin.so ->
// libqro_hba_standin.adapters). Copies of the library under other names read
// fixtures of their own, so several can be listed in one hba.conf.
//
// The fixture is read at registration and again at every adapter count, so
// editing it while the daemon runs changes what the next discovery sees
// (a port state, an adapter that appears or vanishes). Lines, '#' comments:
//
//   version N                  what GetVersion returns (default 1; 0 refuses)
//   loadlibrary N              LoadLibrary's status (default 0)
//   register N                 HBA_RegisterLibrary's status (default 0)
//   handle N                   vendor handle of adapter 0; adapter i opens as N + i (default 1)
//   delay MS                   GetAdapterAttributes takes MS milliseconds longer;
//                              each delayed call adds a line to the fixture's
//                              path + ".delayed" as it begins
//   missing ENTRY              leave an entry point out (GetVersion, LoadLibrary,
//                              FreeLibrary, GetNumberOfAdapters, GetAdapterName,
//                              OpenAdapter, CloseAdapter, GetAdapterAttributes,
//                              GetAdapterPortAttributes)
//   adapter NAME               starts an adapter; the lines below describe it:
//     manufacturer|model|description|serial|firmware|optionrom|driver TEXT
//     nodewwn xx:xx:xx:xx:xx:xx:xx:xx
//     port WWPN STATE          STATE: online offline bypassed diagnostics linkdown
//                              error loopback unknown, or a number
//     ports N                  NumberOfPorts reported (default: the port lines)
//     fail name|open|attributes|portN    that call fails
//
// Texts longer than their attribute field fill it without a terminating NUL,
// as a careless vendor library might.
//
// qro_hba_standin_calls() returns how many entry-point calls it has answered.

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/fc/qroHbaApi.h"

namespace {

struct Port {
    HBA_WWN wwn{};
    HBA_PORTSTATE state = HBA_PORTSTATE_UNKNOWN;
};

struct Adapter {
    std::string name;
    std::string manufacturer = "Stand-in HBA maker";
    std::string model;
    std::string description;
    std::string serial;
    std::string firmware;
    std::string optionRom;
    std::string driver = "qro_hba_standin";
    HBA_WWN nodeWwn{};
    std::vector<Port> ports;
    long numberOfPorts = -1;
    std::set<std::string> failures;
};

struct Fixture {
    HBA_UINT32 version = 1;
    HBA_STATUS loadStatus = HBA_STATUS_OK;
    HBA_STATUS registerStatus = HBA_STATUS_OK;
    HBA_HANDLE firstHandle = 1;
    long delayMs = 0;
    std::set<std::string> missing;
    std::vector<Adapter> adapters;
};

Fixture fixture;
unsigned long calls = 0;

std::string fixturePath() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&fixturePath), &info) == 0 || info.dli_fname == nullptr)
        return "";
    std::string path = info.dli_fname;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0)
        path.erase(path.size() - 3);
    return path + ".adapters";
}

bool parseWwn(const std::string& text, HBA_WWN& wwn) {
    unsigned b[8];
    if (sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
               &b[6], &b[7]) != 8)
        return false;
    for (int i = 0; i < 8; ++i)
        wwn.wwn[i] = static_cast<HBA_UINT8>(b[i]);
    return true;
}

HBA_PORTSTATE parseState(const std::string& text) {
    static const char* const names[] = {"",         "unknown",     "online",   "offline", "bypassed",
                                        "diagnostics", "linkdown", "error",    "loopback"};
    for (HBA_PORTSTATE i = 1; i < sizeof names / sizeof names[0]; ++i)
        if (text == names[i])
            return i;
    return static_cast<HBA_PORTSTATE>(strtol(text.c_str(), nullptr, 0));
}

// Re-reads the fixture; a missing one leaves no adapter.
void load() {
    Fixture next;
    std::ifstream in(fixturePath());
    std::string line;
    Adapter* adapter = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (key == "version")
            next.version = static_cast<HBA_UINT32>(strtoul(rest.c_str(), nullptr, 0));
        else if (key == "loadlibrary")
            next.loadStatus = static_cast<HBA_STATUS>(strtoul(rest.c_str(), nullptr, 0));
        else if (key == "register")
            next.registerStatus = static_cast<HBA_STATUS>(strtoul(rest.c_str(), nullptr, 0));
        else if (key == "handle")
            next.firstHandle = static_cast<HBA_HANDLE>(strtoul(rest.c_str(), nullptr, 0));
        else if (key == "delay")
            next.delayMs = strtol(rest.c_str(), nullptr, 0);
        else if (key == "missing")
            next.missing.insert(rest);
        else if (key == "adapter") {
            next.adapters.emplace_back();
            adapter = &next.adapters.back();
            adapter->name = rest;
        } else if (adapter == nullptr)
            continue;
        else if (key == "manufacturer")
            adapter->manufacturer = rest;
        else if (key == "model")
            adapter->model = rest;
        else if (key == "description")
            adapter->description = rest;
        else if (key == "serial")
            adapter->serial = rest;
        else if (key == "firmware")
            adapter->firmware = rest;
        else if (key == "optionrom")
            adapter->optionRom = rest;
        else if (key == "driver")
            adapter->driver = rest;
        else if (key == "nodewwn")
            parseWwn(rest, adapter->nodeWwn);
        else if (key == "ports")
            adapter->numberOfPorts = strtol(rest.c_str(), nullptr, 0);
        else if (key == "fail")
            adapter->failures.insert(rest);
        else if (key == "port") {
            std::istringstream fields(rest);
            std::string wwn;
            std::string state;
            fields >> wwn >> state;
            Port port;
            parseWwn(wwn, port.wwn);
            port.state = parseState(state);
            adapter->ports.push_back(port);
        }
    }
    fixture = next;
}

// Copies text into a fixed field: NUL-terminated when it fits, else the
// field is filled to its last byte with no NUL.
void fill(char* field, size_t size, const std::string& text) {
    memset(field, 0, size);
    memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

const Adapter* byHandle(HBA_HANDLE handle) {
    if (handle < fixture.firstHandle)
        return nullptr;
    size_t index = handle - fixture.firstHandle;
    return index < fixture.adapters.size() ? &fixture.adapters[index] : nullptr;
}

bool fails(const Adapter& adapter, const std::string& what) {
    return adapter.failures.count(what) != 0;
}

HBA_UINT32 getVersion() {
    ++calls;
    return fixture.version;
}

HBA_STATUS loadLibrary() {
    ++calls;
    return fixture.loadStatus;
}

HBA_STATUS freeLibrary() {
    ++calls;
    return HBA_STATUS_OK;
}

HBA_UINT32 getNumberOfAdapters() {
    ++calls;
    load();
    return static_cast<HBA_UINT32>(fixture.adapters.size());
}

HBA_STATUS getAdapterName(HBA_UINT32 index, char* name) {
    ++calls;
    if (index >= fixture.adapters.size() || fails(fixture.adapters[index], "name"))
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    fill(name, 256, fixture.adapters[index].name);
    return HBA_STATUS_OK;
}

HBA_HANDLE openAdapter(char* name) {
    ++calls;
    for (size_t i = 0; i < fixture.adapters.size(); ++i) {
        const Adapter& adapter = fixture.adapters[i];
        if (adapter.name.compare(0, 255, name) == 0 && !fails(adapter, "open"))
            return fixture.firstHandle + static_cast<HBA_HANDLE>(i);
    }
    return 0;
}

void closeAdapter(HBA_HANDLE) { ++calls; }

HBA_STATUS getAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
    ++calls;
    const Adapter* adapter = byHandle(handle);
    if (adapter == nullptr)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (fixture.delayMs > 0) {
        // Lets a caller see that a thread is inside the call.
        if (FILE* mark = fopen((fixturePath() + ".delayed").c_str(), "a")) {
            fprintf(mark, "GetAdapterAttributes\n");
            fclose(mark);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(fixture.delayMs));
    }
    if (fails(*adapter, "attributes"))
        return HBA_STATUS_ERROR;
    memset(attributes, 0, sizeof *attributes);
    fill(attributes->Manufacturer, sizeof attributes->Manufacturer, adapter->manufacturer);
    fill(attributes->SerialNumber, sizeof attributes->SerialNumber, adapter->serial);
    fill(attributes->Model, sizeof attributes->Model, adapter->model);
    fill(attributes->ModelDescription, sizeof attributes->ModelDescription, adapter->description);
    fill(attributes->OptionROMVersion, sizeof attributes->OptionROMVersion, adapter->optionRom);
    fill(attributes->FirmwareVersion, sizeof attributes->FirmwareVersion, adapter->firmware);
    fill(attributes->DriverName, sizeof attributes->DriverName, adapter->driver);
    attributes->NodeWWN = adapter->nodeWwn;
    attributes->NumberOfPorts = adapter->numberOfPorts >= 0
                                    ? static_cast<HBA_UINT32>(adapter->numberOfPorts)
                                    : static_cast<HBA_UINT32>(adapter->ports.size());
    return HBA_STATUS_OK;
}

HBA_STATUS getAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                    HBA_PORTATTRIBUTES* attributes) {
    ++calls;
    const Adapter* adapter = byHandle(handle);
    if (adapter == nullptr)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (port >= adapter->ports.size() || fails(*adapter, "port" + std::to_string(port)))
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    memset(attributes, 0, sizeof *attributes);
    attributes->NodeWWN = adapter->nodeWwn;
    attributes->PortWWN = adapter->ports[port].wwn;
    attributes->PortState = adapter->ports[port].state;
    return HBA_STATUS_OK;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* entries) {
    load();
    memset(entries, 0, sizeof *entries);
    auto offer = [](const char* name) { return fixture.missing.count(name) == 0; };
    if (offer("GetVersion"))
        entries->GetVersionHandler = getVersion;
    if (offer("LoadLibrary"))
        entries->LoadLibraryHandler = loadLibrary;
    if (offer("FreeLibrary"))
        entries->FreeLibraryHandler = freeLibrary;
    if (offer("GetNumberOfAdapters"))
        entries->GetNumberOfAdaptersHandler = getNumberOfAdapters;
    if (offer("GetAdapterName"))
        entries->GetAdapterNameHandler = getAdapterName;
    if (offer("OpenAdapter"))
        entries->OpenAdapterHandler = openAdapter;
    if (offer("CloseAdapter"))
        entries->CloseAdapterHandler = closeAdapter;
    if (offer("GetAdapterAttributes"))
        entries->GetAdapterAttributesHandler = getAdapterAttributes;
    if (offer("GetAdapterPortAttributes"))
        entries->GetAdapterPortAttributesHandler = getAdapterPortAttributes;
    return fixture.registerStatus;
}

__attribute__((visibility("default"))) unsigned long qro_hba_standin_calls(void) { return calls; }

} // extern "C"
