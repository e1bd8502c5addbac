// One storage cache build over a fake factory of 4 controllers, each with
// N/4 drives and 8 volumes: time per build, heap allocations per build and
// the size of the four JSON lists it serves; and one request of a served
// list (a single copy). Run the sizes side by side (64 to 1,024 drives) to
// see the growth is linear.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "qroTempHostRoot.h"
#include "storage/controller/qroRegistryManager.h"
#include "storage/sas/SASResourceManager.h"
#include "tests/storage/sas/qroFakeStorage.h"

namespace {

std::atomic<long> allocations{0};

} // namespace

// Not inlined, so the compiler never pairs a malloc it sees with a delete.
__attribute__((noinline)) void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const int CONTROLLERS = 4;
const int VOLUMES_PER_CONTROLLER = 8;

// A manager over one fake factory with the given number of drives in all.
class StorageHost {
public:
    explicit StorageHost(int drives) {
        for (int c = 0; c < CONTROLLERS; ++c)
            factory.add(new qroFakeStorageController("SN" + std::to_string(c), drives / CONTROLLERS,
                                                     VOLUMES_PER_CONTROLLER));
        qroRegistryManager<IqroStorageControllerFactory*>::_registryList() = {&factory};
    }
    ~StorageHost() {
        factory.shutdownFactory();
        qroRegistryManager<IqroStorageControllerFactory*>::_registryList().clear();
    }
    size_t jsonBytes() {
        Json::StreamWriterBuilder oneLine;
        oneLine["indentation"] = "";
        size_t bytes = 0;
        for (int type = 1; type <= 4; ++type) {
            std::vector<Json::Value> records;
            manager.getInventoryJsonObject2(type, records);
            for (const Json::Value& record : records)
                bytes += Json::writeString(oneLine, record).size();
        }
        return bytes;
    }

    qroTempHostRoot root;
    qroFakeStorageFactory factory;
    SASResourceManager manager;
};

void StorageBuild(benchmark::State& state) {
    StorageHost host(static_cast<int>(state.range(0)));
    host.manager.cacheBuild();
    long before = allocations.load();
    for (auto _ : state)
        host.manager.cacheBuild();
    state.counters["allocs/build"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / state.iterations());
    state.counters["jsonBytes"] = static_cast<double>(host.jsonBytes());
    state.counters["drives"] = static_cast<double>(state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(StorageBuild)->RangeMultiplier(2)->Range(64, 1024)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The aggregator's request of the drive list: one copy of the list.
void ServeDrives(benchmark::State& state) {
    StorageHost host(static_cast<int>(state.range(0)));
    host.manager.cacheBuild();
    std::vector<Json::Value> records;
    long before = allocations.load();
    for (auto _ : state) {
        host.manager.getInventoryJsonObject2(2, records);
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["allocs/request"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / state.iterations());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ServeDrives)->RangeMultiplier(4)->Range(64, 1024)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
