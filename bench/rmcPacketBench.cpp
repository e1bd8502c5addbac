// CPU cost of cutting a payload into RMC packets and exchanging them, with
// an RMC that answers every packet at once and the pause after a command
// set to zero: what remains is the link's own work per byte.

#include "common/qroClock.h"
#include "core/IPMIUtils.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Accepts every packet with transfer status 0 and a fixed handle.
class InstantRmc : public ipmi::IPMITransport {
public:
    bool transact(uint8_t, uint8_t, const uint8_t* data, uint8_t, uint8_t* reply, size_t capacity,
                  size_t& replyLength) override {
        static const uint8_t answer[5] = {0x00, 0x00, 0x34, 0x12, 0x00};
        checksum += data[3];
        replyLength = std::min(capacity, sizeof answer);
        memcpy(reply, answer, replyLength);
        return true;
    }
    unsigned checksum = 0;
};

void BM_RmcCliExec(benchmark::State& state) {
    qroClock::setScale(0);
    InstantRmc rmc;
    ipmi::IPMITransport* previous = ipmi::IPMIUtils::setTransport(&rmc);
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    ipmi::IPMIUtils link;
    for (auto _ : state) {
        uint8_t transfer = 0, exit = 0;
        benchmark::DoNotOptimize(link.RMC_CLI_Exec("WriteInventory", payload, transfer, exit));
    }
    benchmark::DoNotOptimize(rmc.checksum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    ipmi::IPMIUtils::setTransport(previous);
}
BENCHMARK(BM_RmcCliExec)->Arg(1 << 20)->Arg(4 << 10)->Unit(benchmark::kMicrosecond);

// The whole command as callers use it: mutex, link, logging decisions.
void BM_RmcCmdExecution(benchmark::State& state) {
    qroClock::setScale(0);
    InstantRmc rmc;
    ipmi::IPMITransport* previous = ipmi::IPMIUtils::setTransport(&rmc);
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    ipmi::IPMIUtils link;
    for (auto _ : state)
        benchmark::DoNotOptimize(link.RMC_CLI_Cmd_Execution("WriteInventory", payload));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    ipmi::IPMIUtils::setTransport(previous);
}
BENCHMARK(BM_RmcCmdExecution)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
