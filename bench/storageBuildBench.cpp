// One storage cache build over a fake factory of 4 controllers, each with
// N/4 drives and 8 volumes, whose drive lists go through the list
// synchronisation at every build as the MegaRAID controller's do: time per
// build, heap allocations per build and the size of the four JSON lists it
// serves; one request of a served list (a single copy); and the drive-list
// synchronisation of one controller with N drives, with and without debug
// logging to a file, timed per drive. Run the sizes side by side (64 to
// 1,024 drives) to see the growth is linear.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/Logger.h"
#include "common/qroConfig.h"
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

// Like the MegaRAID controller: each build rebuilds the drive list, runs the
// synchronisation against the last one and hands out the list without
// placeholders; the drives' status is not read and no generic drive event is
// raised.
class SyncingController : public qroFakeStorageController {
public:
    // Controller index c, serial "SN" and c; every drive has a place of its own.
    SyncingController(int c, int drives, int volumes)
        : qroFakeStorageController("SN" + std::to_string(c), drives, volumes) {
        eventFlags = EVENT_PORT_STATUS_BY_SUBCLASS | EVENT_DRIVE_STATUS_BY_SUBCLASS;
        char location[17];
        for (int i = 0; i < drives; ++i) {
            snprintf(location, sizeof location, "0001%04X%08X", static_cast<unsigned>(c & 0xFFFF),
                     static_cast<unsigned>(i));
            physicalDrives[static_cast<size_t>(i)].setPhysicalLocation(location);
        }
        fresh = physicalDrives;
    }
    int discoverPhysicalDiskInventory(std::vector<qroDiskInfo>& drives) override {
        std::lock_guard<std::recursive_mutex> lock(controllerLock);
        prevPhysicalDrives = physicalDrives;
        physicalDrives = fresh;
        synchronizePhysicalDrivesInventory();
        drives.clear();
        for (const qroDiskInfo& drive : physicalDrives)
            if (!drive.getDeviceMissing())
                drives.push_back(drive);
        return 0;
    }
    int discoverPhysicalDiskStatus(qroDiskInfo&) override { return 0; }

    std::vector<qroDiskInfo> fresh;
};

// A manager over one fake factory with the given number of drives in all.
class StorageHost {
public:
    explicit StorageHost(int drives) {
        for (int c = 0; c < CONTROLLERS; ++c)
            factory.add(new SyncingController(c, drives / CONTROLLERS, VOLUMES_PER_CONTROLLER));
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

// Debug lines go to a log file under the host root, as the daemon writes
// them; the logger it replaces comes back at the end.
class DebugLog {
public:
    explicit DebugLog(const qroTempHostRoot& root) : root(root) {
        root.write("/etc/bench-qro.conf",
                   "{\"EnableDebugLog\": true, \"LoggingLevel\": \"Info\", \"QROLogLocation\": "
                   "\"/var/log/qro.log\", \"DebugLogLocation\": \"/var/log/qro-debug.log\"}");
        qroConfig config(root.path("/etc/bench-qro.conf"));
        saved = CPlusPlusLogging::Logger::m_Instance;
        CPlusPlusLogging::Logger::m_Instance = new CPlusPlusLogging::Logger(config);
    }
    ~DebugLog() {
        delete CPlusPlusLogging::Logger::m_Instance;
        CPlusPlusLogging::Logger::m_Instance = saved;
    }
    long lines() const {
        std::ifstream in(root.path("/var/log/qro-debug.log"));
        long count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        return count;
    }

private:
    const qroTempHostRoot& root;
    CPlusPlusLogging::Logger* saved = nullptr;
};

// One controller's drive discovery with its synchronisation, N drives all
// found again; range(1) 1 writes the debug lines.
void DriveSync(benchmark::State& state) {
    const int drives = static_cast<int>(state.range(0));
    qroTempHostRoot root;
    std::unique_ptr<DebugLog> log;
    if (state.range(1))
        log.reset(new DebugLog(root));
    SyncingController controller(0, drives, 0);
    std::vector<qroDiskInfo> out;
    controller.discoverPhysicalDiskInventory(out);
    const long linesBefore = log ? log->lines() : 0;
    for (auto _ : state) {
        controller.discoverPhysicalDiskInventory(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["perDrive"] = benchmark::Counter(static_cast<double>(state.iterations()) * drives,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (log)
        state.counters["debugLines/build"] =
            static_cast<double>(log->lines() - linesBefore) / static_cast<double>(state.iterations());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DriveSync)->ArgsProduct({{64, 256, 1024}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
