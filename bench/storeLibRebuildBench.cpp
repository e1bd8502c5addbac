// Cost of one "All" rebuild of the MegaRAID library cache over the
// storage-library stand-in: 1, 2 and 4 copies of the sample host's 9560
// (six drives, two volumes each). Reports the time per rebuild and the
// library commands it takes ("commands").
#include <benchmark/benchmark.h>

#include <string>

#include "qroTempHostRoot.h"
#include "storage/megaraid/qroStoreLibInterface.h"
#include "qroStoreLibBenchSupport.h"

namespace {

void allRebuild(benchmark::State& state) {
    qroTempHostRoot root;  // the logger's files land in a throw-away host root
    const slControl* control = qroStoreLibStandIn();
    if (!control || control->load(qroSampleCopies(static_cast<int>(state.range(0))).c_str()) != 0) {
        state.SkipWithError("storage-library stand-in not built");
        return;
    }
    qroStoreLibInterface* cache = qroStoreLibInterface::getInstance();
    qroStoreLibInterface::pfnProcessLibCommandMR = nullptr;
    qroStoreLibInterface::doNotRetryLibLoad = 0;
    if (!cache->qroStoreInit()) {
        state.SkipWithError("library not bound");
        return;
    }
    // Past the retry counters' three rebuilds: the steady state.
    for (int i = 0; i < 4; ++i)
        cache->cacheBuild("All");
    control->clear();
    for (auto _ : state)
        cache->cacheBuild("All");
    state.counters["commands"] =
        benchmark::Counter(static_cast<double>(control->commands()) / static_cast<double>(state.iterations()));
    state.counters["controllers"] = static_cast<double>(state.range(0));
}

BENCHMARK(allRebuild)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
