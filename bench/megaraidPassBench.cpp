// Library commands and time of one MegaRAID storage pass (the factory's
// discovery, then per controller its record, drives, volumes and events, as
// the storage manager runs them) and of the controller walk of one drive
// event, for 1, 2 and 4 copies of the sample host's 9560 over the
// storage-library stand-in. "shared" (kinds 0 and 2): as it runs, one cache
// rebuild serving every controller of the pass or event; "each" (kinds 1
// and 3): a new round before every controller's record, so each rebuilds
// the cache as it would alone.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qroTempHostRoot.h"
#include "storage/megaraid/qroMegaRAIDController.h"
#include "storage/megaraid/qroMegaRAIDControllerFactory.h"
#include "qroStoreLibBenchSupport.h"

namespace {

enum Kind { SHARED_PASS, EACH_PASS, SHARED_EVENT, EACH_EVENT };

void readRecord(IqroStorageController* controller) {
    qroStorageControllerInfo record;
    controller->discoverInventory(record);
}

void storagePass(qroMegaRAIDControllerFactory* factory, bool each) {
    std::vector<IqroStorageController*> controllers;
    factory->discoverControllers(controllers);
    for (IqroStorageController* controller : controllers) {
        if (each)
            qroMegaRAIDController::beginRound();
        readRecord(controller);
        std::vector<qroDiskInfo> drives;
        std::vector<qroLogicalDiskInfo> volumes;
        controller->discoverPhysicalDiskInventory(drives);
        controller->discoverLogicalDiskInventory(volumes);
        controller->enableEvents();
        controller->release();
    }
}

// What a drive event costs the controllers: the callback's drive rebuild,
// then every MegaRAID controller's record, on the library's event thread.
void driveEvent(qroMegaRAIDControllerFactory* factory, bool each) {
    std::thread([factory, each] {
        qroStoreLibInterface::getInstance()->cacheBuild("PD_EVENT");
        std::vector<IqroStorageController*> controllers;
        factory->getControllers(controllers);
        for (IqroStorageController* controller : controllers) {
            if (each)
                qroMegaRAIDController::beginRound();
            readRecord(controller);
            controller->release();
        }
    }).join();
}

void megaraid(benchmark::State& state) {
    qroTempHostRoot root;  // the logger's files land in a throw-away host root
    const slControl* control = qroStoreLibStandIn();
    if (!control || control->load(qroSampleCopies(static_cast<int>(state.range(0))).c_str()) != 0) {
        state.SkipWithError("storage-library stand-in not built");
        return;
    }
    qroStoreLibInterface::pfnProcessLibCommandMR = nullptr;
    qroStoreLibInterface::doNotRetryLibLoad = 0;
    if (!qroStoreLibInterface::getInstance()->qroStoreInit()) {
        state.SkipWithError("library not bound");
        return;
    }
    qroMegaRAIDControllerFactory* factory = qroMegaRAIDControllerFactory::getInstance();
    const Kind kind = static_cast<Kind>(state.range(1));
    const bool each = kind == EACH_PASS || kind == EACH_EVENT;
    const std::function<void()> work = [&] {
        if (kind == SHARED_PASS || kind == EACH_PASS)
            storagePass(factory, each);
        else
            driveEvent(factory, each);
    };
    // Past the first pass and the retry counters' rebuilds: the steady state.
    for (int i = 0; i < 4; ++i)
        storagePass(factory, false);
    control->clear();
    for (auto _ : state)
        work();
    state.counters["commands"] =
        benchmark::Counter(static_cast<double>(control->commands()) / static_cast<double>(state.iterations()));
    state.counters["controllers"] = static_cast<double>(state.range(0));
    factory->shutdownFactory();
    qroMegaRAIDControllerFactory::isLSILibLoaded = false;
    qroMegaRAIDController::isLSILibLoaded = false;
}

BENCHMARK(megaraid)
    ->ArgNames({"controllers", "kind"})
    ->ArgsProduct({{1, 2, 4}, {SHARED_PASS, EACH_PASS, SHARED_EVENT, EACH_EVENT}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
