// The NVMe manager's own cost per cache build and per health poll, over N
// adapters answered in-process (no process is started): discovery, records,
// store, JSON and event checks. Commands per step are counted as "commands".
// The parse of one adapter's output alone is measured on answers the round
// already holds.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nvme/NVMeDeviceV1.h"
#include "nvme/NVMeResourceManager.h"
#include "nvme/qroNvmeVmwareInterface.h"
#include "tests/nvme/qroNvmeTestSupport.h"

namespace {

using namespace nvmetest;

std::vector<Drive> drives(int count) {
    std::vector<Drive> out;
    for (int i = 0; i < count; ++i) {
        Drive d = i % 2 ? intel() : samsung();
        d.adapter = "vmhba" + std::to_string(10 + i);
        d.serial += std::to_string(i);
        for (Namespace& n : d.namespaces)
            n.name += "_" + std::to_string(i);
        out.push_back(d);
    }
    return out;
}

void BM_NvmeCacheBuild(benchmark::State& state) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    install(runner, drives(static_cast<int>(state.range(0))));
    NVMeResourceManager manager;
    size_t commands = 0;
    for (auto _ : state) {
        runner.clear();
        manager.cacheBuild();
        commands = runner.commands().size();
    }
    state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_NvmeCacheBuild)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_NvmePoll(benchmark::State& state) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    install(runner, drives(static_cast<int>(state.range(0))));
    NVMeResourceManager manager;
    manager.cacheBuild();
    size_t commands = 0;
    for (auto _ : state) {
        runner.clear();
        manager.pollDevices();
        commands = runner.commands().size();
    }
    state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_NvmePoll)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// Every field of one adapter out of its device text, its block of a PCI list
// of N adapters, its namespace list, the capacity list and its SMART log.
void BM_NvmeParseOneAdapter(benchmark::State& state) {
    qroTempHostRoot root;
    qroFakeCommandRunner runner;
    const std::vector<Drive> all = drives(static_cast<int>(state.range(0)));
    install(runner, all);
    qroNvmeVmwareInterface* source = qroNvmeVmwareInterface::getInstance();
    qroNvmeRound round;
    const std::string adapter = all.back().adapter;
    // A build lets an adapter's namespace list go once read; both texts are
    // held here so that only the parse is measured.
    round.run(adapter, deviceGet(adapter));
    round.run(adapter, namespaceList(adapter));
    for (auto _ : state) {
        NVMeDeviceV1 device;
        source->fetchNvmeProperties(adapter, device, round);
        qroNvmeSmartInfo smart;
        benchmark::DoNotOptimize(source->getNvmeSmartLogInfo(adapter, smart, round));
    }
    state.counters["commands"] = static_cast<double>(runner.commands().size());
}
BENCHMARK(BM_NvmeParseOneAdapter)->Arg(2)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
