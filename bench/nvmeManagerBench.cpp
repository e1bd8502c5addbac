// The NVMe manager's own cost per cache build and per health poll, over N
// adapters answered in-process (no process is started): discovery, records,
// store, JSON and event checks. Commands per step are counted as "commands".

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nvme/NVMeResourceManager.h"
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

} // namespace

BENCHMARK_MAIN();
