// Cost of the location plug-ins through their dlopen'ed entry points:
// encoding and rendering one million locations.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "plugins/physloc/physloc.h"

namespace {

// The pointer types come from the header's declarations through decltype, which needs no link to a
// plug-in. The handle is not closed, so the pointers stay valid for the whole run.
struct Plugin {
    void* handle = nullptr;
    decltype(&physloc_init_data) initData = nullptr;
    decltype(&physloc_encode) encode = nullptr;
    decltype(&physloc_get_string) getString = nullptr;

    explicit Plugin(const char* family) {
        std::string path = std::string(QRO_BINARY_DIR) + "/plugins/physloc/libloc" + family + ".so";
        // Both plug-ins export the same names; RTLD_LOCAL keeps them apart, and dlsym on each
        // handle finds that plug-in's own functions. A failed open leaves the pointers null, so
        // ready() is false.
        handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) return;
        initData = reinterpret_cast<decltype(initData)>(dlsym(handle, "physloc_init_data"));
        encode = reinterpret_cast<decltype(encode)>(dlsym(handle, "physloc_encode"));
        getString = reinterpret_cast<decltype(getString)>(dlsym(handle, "physloc_get_string"));
    }
    bool ready() const { return initData && encode && getString; }
};

// The first call loads both plug-ins, whichever is asked for. Any family other than "0202" gets
// the 0302 one.
const Plugin& plugin(const char* family) {
    static Plugin p0202("0202");
    static Plugin p0302("0302");
    return std::string(family) == "0202" ? p0202 : p0302;
}

constexpr int kLocations = 1000000;

// I/O slot locations the way libqro asks for them: fresh record, fill, encode.
void encodeIoSlots(benchmark::State& state, const char* family) {
    const Plugin& p = plugin(family);
    if (!p.ready()) {
        state.SkipWithError("plug-in not built");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kLocations; ++i) {
            // Starts uninitialised, so initData must run before the fields are filled in. Rack
            // covers 0 to 127 and u_position 1 to 42: i = 100 gives rack 100, position 17.
            physloc_data_t record;
            p.initData(&record, 2);
            record.type = 3;
            record.rack = (uint8_t)(i & 0x7F);
            record.u_position = (uint8_t)(1 + i % 42);
            record.cpu_socket = 0;
            record.slot = 2;
            physloc_t value = 0;
            benchmark::DoNotOptimize(p.encode(&record, &value));
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLocations);
}

// Long path of an I/O slot location (decode, look-up, bounded formatting).
void renderIoSlots(benchmark::State& state, const char* family, physloc_t base, int format) {
    const Plugin& p = plugin(family);
    if (!p.ready()) {
        state.SkipWithError("plug-in not built");
        return;
    }
    char buffer[PHYSLOC_STRING_SIZE];
    for (auto _ : state) {
        for (int i = 0; i < kLocations; ++i) {
            // The bases leave these bits clear, so OR merges without collision: base
            // 0x0002000000000005 with i = 100 gives 0x0002006411000005. The casts come before the
            // shifts because shifting a 32-bit int by 32 is undefined.
            physloc_t value = base | ((physloc_t)(1 + i % 42) << 24) | ((physloc_t)(i & 0x7F) << 32);
            benchmark::DoNotOptimize(p.getString(format, value, buffer));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kLocations);
}

void BM_encode0202(benchmark::State& s) { encodeIoSlots(s, "0202"); }
void BM_encode0302(benchmark::State& s) { encodeIoSlots(s, "0302"); }
void BM_longPath0202(benchmark::State& s) { renderIoSlots(s, "0202", 0x0002000000000005ull, 0); }
void BM_longPath0302(benchmark::State& s) { renderIoSlots(s, "0302", 0x0005000000010005ull, 0); }
void BM_nameNumeric0202(benchmark::State& s) { renderIoSlots(s, "0202", 0x0002000000000005ull, 2); }

// One iteration handles a million locations, so the milliseconds shown equal nanoseconds per
// location: 25 ms means 25 ns each.
BENCHMARK(BM_encode0202)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode0302)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_longPath0202)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_longPath0302)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nameNumeric0202)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
