// Cost of one "All" rebuild of the MegaRAID library cache over the
// storage-library stand-in: 1, 2 and 4 copies of the sample host's 9560
// (six drives, two volumes each). Reports the time per rebuild and the
// library commands it takes ("commands").
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/qroJson.h"
#include "qroTempHostRoot.h"
#include "storage/megaraid/qroStoreLibInterface.h"
#include "tests/fakes/storelib/storelibControl.h"

namespace {

// N copies of the sample's first controller.
std::string scenario(int controllers) {
    std::ifstream in(std::string(QRO_SOURCE_DIR) + "/tests/fakes/host/sample/etc/storelib/scenario.json");
    std::stringstream text;
    text << in.rdbuf();
    Json::Value sample, out;
    std::string errors;
    if (!qroJson::parse(text.str(), sample, errors))
        return "{}";
    for (int i = 0; i < controllers; ++i) {
        Json::Value c = sample["controllers"][0];
        c["id"] = i;
        c["serial"] = "SKC" + std::to_string(i);
        char pci[24];
        snprintf(pci, sizeof pci, "0000:%02x:00.0", 0x18 + i);
        c["pci"] = pci;
        out["controllers"].append(c);
    }
    Json::StreamWriterBuilder writer;
    return Json::writeString(writer, out);
}

const slControl* standIn() {
    // By path first: the bare-name open of the library wrapper then finds it loaded.
    static void* handle =
        dlopen((std::string(QRO_BINARY_DIR) + "/tests/fakes/storelib/libstorelib.so").c_str(), RTLD_NOW);
    return handle ? slControl::get() : nullptr;
}

void allRebuild(benchmark::State& state) {
    qroTempHostRoot root;  // the logger's files land in a throw-away host root
    const slControl* control = standIn();
    if (!control || control->load(scenario(static_cast<int>(state.range(0))).c_str()) != 0) {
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
