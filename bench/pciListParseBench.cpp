// Cost of turning a host PCI listing into its search line and of picking
// values out of it; sizes in listing lines, expected to grow linearly. And
// the four ids of every function of a saved list: looked up one by one in
// the file, against one reading of it.

#include "common/qroHardwarePciList.h"
#include "common/qroUtils.h"

#include "qroTempHostRoot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Must equal the number of lines pciListing() adds per device, counting the address heading and
// the closing blank line; savedList() relies on it to get whole devices.
const int LINES_PER_DEVICE = 20;

// A "localcli hardware pci list" output of about lineCount lines.
std::vector<std::string> pciListing(int lineCount) {
    // Whole devices are added until lineCount is reached, then the surplus is cut. For 1250 lines,
    // 63 devices give 1260, and the last one loses its final 10 lines, from SubVendor ID on. The
    // overshoot is at most 19 lines, so the reserve covers it.
    std::vector<std::string> lines;
    lines.reserve(lineCount + LINES_PER_DEVICE);
    char text[128];
    for (int device = 0; static_cast<int>(lines.size()) < lineCount; ++device) {
        // Bus, slot and function all come from the device index: 9 gives 0000:01:09.1. Addresses
        // stay distinct for 2048 devices, after which the bus wraps and they repeat; the largest
        // listing here has 1000.
        snprintf(text, sizeof text, "%04x:%02x:%02x.%x\n", 0, (device >> 3) & 0xff, device & 0x1f, device & 7);
        lines.emplace_back(text);
        snprintf(text, sizeof text, "   Address: %04x:%02x:%02x.%x\n", 0, (device >> 3) & 0xff,
                 device & 0x1f, device & 7);
        lines.emplace_back(text);
        lines.emplace_back("   Segment: 0x0000\n");
        lines.emplace_back("   VMkernel Name: vmhba" + std::to_string(device) + "\n");
        lines.emplace_back("   Vendor Name: QLogic Corp\n");
        lines.emplace_back("   Device Name: ISP2722-based 16/32Gb Fibre Channel to PCIe Adapter\n");
        lines.emplace_back("   Configured Owner: VMkernel\n");
        lines.emplace_back("   Current Owner: VMkernel\n");
        // The mask keeps the id within 0x1000 to 0x1fff, so it has exactly the four hex digits
        // that the Vendor ID pattern below asks for.
        snprintf(text, sizeof text, "   Vendor ID: 0x%04x\n", 0x1000 + (device & 0xfff));
        lines.emplace_back(text);
        snprintf(text, sizeof text, "   Device ID: 0x%04x\n", 0x2000 + (device & 0xfff));
        lines.emplace_back(text);
        lines.emplace_back("   SubVendor ID: 0x1077\n");
        lines.emplace_back("   SubDevice ID: 0x029b\n");
        lines.emplace_back("   Device Class: 0x0c04\n");
        lines.emplace_back("   Device Class Name: Fibre Channel\n");
        lines.emplace_back("   Programming Interface: 0x00\n");
        lines.emplace_back("   Revision ID: 0x01\n");
        lines.emplace_back("   Module Name: qlnativefc\n");
        lines.emplace_back("   Physical Slot: 4294967295\n");
        lines.emplace_back("   Passthru Capable: true\n");
        lines.emplace_back("\n");
    }
    lines.resize(lineCount);
    return lines;
}

void BM_BuildCsvForm(benchmark::State& state) {
    std::vector<std::string> lines = pciListing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qroUtils::parseEsxiCommandOutputAsCsv(lines));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A value only found near the end, so the whole line is searched.
void BM_ExtractValue(benchmark::State& state) {
    // Each device prints "Passthru Capable: true", so the "fals" pattern finds no match and the
    // search cannot stop early at any size.
    std::string csv = qroUtils::parseEsxiCommandOutputAsCsv(pciListing(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qroUtils::getValueByRegexFromLocalcli(csv, ",Passthru Capable: fals\\S+"));
    }
    state.SetComplexityN(state.range(0));
}

// Times the conversion plus two searches of different reach: the first device already has a
// matching Vendor ID, while no module name starts with nvme, since each one is qlnativefc.
void BM_BuildAndExtractIds(benchmark::State& state) {
    std::vector<std::string> lines = pciListing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string csv = qroUtils::parseEsxiCommandOutputAsCsv(lines);
        benchmark::DoNotOptimize(qroUtils::getValueByRegexFromLocalcli(csv, ",Vendor ID: 0x[A-Za-z0-9]{4}"));
        benchmark::DoNotOptimize(qroUtils::getValueByRegexFromLocalcli(csv, ",Module Name: nvme\\S*"));
    }
    state.SetComplexityN(state.range(0));
}

// Functions of the saved list, as discovery asks for them.
std::vector<std::string> savedList(qroTempHostRoot& root, int functions) {
    // Asks for a multiple of LINES_PER_DEVICE, so no device is cut short and one address comes
    // back per function.
    std::string text;
    std::vector<std::string> addresses;
    for (const std::string& line : pciListing(functions * LINES_PER_DEVICE)) {
        text += line;
        // Only the heading line starts in the first column; the "Address:" line is indented and
        // does not match, so no address is taken twice. The substr drops the newline.
        if (line.compare(0, 5, "0000:") == 0)
            addresses.push_back(line.substr(0, line.size() - 1));
    }
    root.write("/opt/diruze/tmp/qro_hwlist.txt", text);
    return addresses;
}

void BM_IdsLookedUpOneByOneInTheFile(benchmark::State& state) {
    qroTempHostRoot root;
    std::vector<std::string> addresses = savedList(root, static_cast<int>(state.range(0)));
    // Two lookups per address, each against the file, whose length also grows with the number of
    // functions. At 256 functions that is 512 lookups over 5120 lines, hence the quadratic fit at
    // registration.
    for (auto _ : state) {
        for (const std::string& address : addresses) {
            benchmark::DoNotOptimize(qroUtils::get_vendor_device(address));
            benchmark::DoNotOptimize(qroUtils::get_subvendor_subdevice(address));
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_IdsLookedUpInOneReading(benchmark::State& state) {
    qroTempHostRoot root;
    std::vector<std::string> addresses = savedList(root, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Read inside the loop, so each iteration pays for one reading of the file as well as its
        // lookups.
        const qroHardwarePciList list = qroHardwarePciList::saved();
        for (const std::string& address : addresses) {
            benchmark::DoNotOptimize(list.idPair(address, false));
            benchmark::DoNotOptimize(list.idPair(address, true));
        }
    }
    state.SetComplexityN(state.range(0));
}

// Range() keeps both ends and adds the powers of the multiplier between them: 1250, 2048, 4096,
// 8192, 16384, 20000 here, and 16, 64, 256 for the id lookups.
BENCHMARK(BM_BuildCsvForm)->RangeMultiplier(2)->Range(1250, 20000)->Complexity(benchmark::oN);
BENCHMARK(BM_ExtractValue)->RangeMultiplier(2)->Range(1250, 20000)->Complexity(benchmark::oN);
BENCHMARK(BM_BuildAndExtractIds)->RangeMultiplier(2)->Range(1250, 20000)->Complexity(benchmark::oN);
BENCHMARK(BM_IdsLookedUpOneByOneInTheFile)->RangeMultiplier(4)->Range(16, 256)->Complexity(benchmark::oNSquared);
BENCHMARK(BM_IdsLookedUpInOneReading)->RangeMultiplier(4)->Range(16, 256)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    qroTempHostRoot root;  // the logger's files land in a throw-away host root
    benchmark::Initialize(&argc, argv);
    // Initialize() has removed the flags it knows from argv, so anything left is a mistyped or
    // foreign flag and ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
