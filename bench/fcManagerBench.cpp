// Cost of the Fibre Channel manager's two periodic steps, a build and a
// port-state check, over the stand-in HBA library with the sample host's two
// adapters: time per step and the HBA entry-point calls each makes
// ("hba_calls", counted by the stand-in).

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "adapters/fc/FCResourceManager.h"
#include "adapters/fc/hbaLoader.h"
#include "common/qroUtils.h"
#include "qroTempHostRoot.h"

namespace {

const char* const FIXTURE =
    "adapter qlnativefc-vmhba2\n  description QLE2742 Dual Port 32Gb Fibre Channel to PCIe Adapter\n"
    "  serial RFD2234M52913\n  firmware 8.08.231\n  optionrom 3.39\n"
    "  nodewwn 20:00:00:24:ff:7a:1b:2c\n  port 21:00:00:24:ff:7a:1b:2c online\n"
    "adapter qlnativefc-vmhba3\n  description QLE2742 Dual Port 32Gb Fibre Channel to PCIe Adapter\n"
    "  serial RFD2234M52913\n  firmware 8.08.231\n  optionrom 3.39\n"
    "  nodewwn 20:00:00:24:ff:7a:1b:2d\n  port 21:00:00:24:ff:7a:1b:2d linkdown\n";

// The sample host's FC setup under a throw-away root, the manager built once.
struct FcHost {
    // Declared before manager, so the temporary root exists when the manager is constructed and
    // outlives it.
    qroTempHostRoot root;
    FCResourceManager manager;
    unsigned long (*calls)() = nullptr;

    FcHost() {
        // A host path: root.path() turns it into the real location for the copy, while hba.conf
        // below keeps the host form.
        std::string library = "/opt/hba/libqro_hba_standin.so";
        root.mkdirs("/opt/hba");
        std::filesystem::copy_file(std::string(QRO_BINARY_DIR) + "/tests/fakes/hba/libqro_hba_standin.so",
                                   root.path(library));
        chmod(root.path(library).c_str(), 0755);
        safe("/opt/hba/libqro_hba_standin.adapters", FIXTURE);
        safe("/opt/diruze/data/hba.conf", "qlogic " + library + "\n");
        std::ifstream pci(std::string(QRO_SOURCE_DIR) +
                          "/tests/fakes/host/sample/data/localcli_hardware_pci_list.txt");
        std::stringstream text;
        text << pci.rdbuf();
        root.write("/opt/diruze/tmp/qro_hwlist.txt", text.str());
        // This qroUtils state is process-wide and is set before cacheBuild() runs. The map entries
        // link up: the node name ending 1b:2c gives vmhba2, vmhba2 gives 0000:3b:00.0, and that
        // address gives r001u05p0i02, which both ports share.
        qroUtils::platformFamily = "1590PID02020001";
        qroUtils::systemInformationCached.store(true);
        qroUtils::geoIDMap["0000:3b:00.0"] = "r001u05p0i02";
        qroUtils::geoIDMap["0000:3b:00.1"] = "r001u05p0i02";
        qroUtils::fcGeoIDMap["vmhba2"] = {"0000:3b:00.0", "vmhba2"};
        qroUtils::fcGeoIDMap["vmhba3"] = {"0000:3b:00.1", "vmhba3"};
        qroUtils::fcNameMap["20:00:00:24:ff:7a:1b:2c"] = "vmhba2";
        qroUtils::fcNameMap["20:00:00:24:ff:7a:1b:2d"] = "vmhba3";
        manager.cacheBuild();
        char path[256];
        // The counter is looked up through the loader's own handle, because opening the build-tree
        // file would load a second instance with a separate count. Without a handle or symbol,
        // calls stays null and measure() skips the benchmark.
        void* handle = HBA_GetLibraryPath(0, path, nullptr);
        calls = handle ? reinterpret_cast<unsigned long (*)()>(dlsym(handle, "qro_hba_standin_calls"))
                       : nullptr;
    }
    ~FcHost() { HBA_FreeLibrary(); }
    // The chmod follows the write because the file must exist first; it fixes the mode at 0644
    // whatever the umask.
    void safe(const std::string& hostPath, const std::string& text) {
        root.write(hostPath, text);
        chmod(root.path(hostPath).c_str(), 0644);
    }
};

FcHost& host() {
    static FcHost* fc = new FcHost;  // lives to the end of the program
    return *fc;
}

template <typename Step>
void measure(benchmark::State& state, Step step) {
    FcHost& fc = host();
    if (!fc.calls) {
        state.SkipWithError("stand-in HBA library not loaded");
        return;
    }
    // Read after host() has done its setup, so the first build is not counted. The difference is
    // averaged over the iterations: 6000 calls in 1000 iterations report 6.
    unsigned long before = fc.calls();
    for (auto _ : state)
        step(fc.manager);
    state.counters["hba_calls"] =
        benchmark::Counter(static_cast<double>(fc.calls() - before), benchmark::Counter::kAvgIterations);
}

void fcBuild(benchmark::State& state) {
    measure(state, [](FCResourceManager& manager) { manager.cacheBuild(); });
}
BENCHMARK(fcBuild)->Unit(benchmark::kMicrosecond);

void fcPortCheck(benchmark::State& state) {
    measure(state, [](FCResourceManager& manager) { benchmark::DoNotOptimize(manager.waitOnPortState()); });
}
BENCHMARK(fcPortCheck)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
