// Cost of building and writing the "HostDataCollection" document as the
// aggregator does it, for storage-sized inventories: N drive records of the
// storage managers' shape (about twenty string keys, a "Status" and an "Oem"
// object). The RMC is a no-op transport so only the document work counts.
// Reports time per document and the process's peak resident memory; run the
// sizes side by side to see the growth is linear.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "core/IPMIUtils.h"
#include "core/qroFactory.h"
#include "core/qroJsonAggregator.h"
#include "qroTempHostRoot.h"
#include "tests/core/qroFakeResourceManager.h"

namespace {

// Accepts every packet at once.
class NullRmc : public ipmi::IPMITransport {
public:
    bool transact(uint8_t, uint8_t, const uint8_t*, uint8_t, uint8_t* reply, size_t capacity,
                  size_t& replyLength) override {
        size_t n = capacity < 5 ? capacity : 5;
        for (size_t i = 0; i < n; ++i)
            reply[i] = 0;  // completion code, transfer status, handle, exit status
        replyLength = n;
        return true;
    }
};

Json::Value driveRecord(int i) {
    Json::Value r(Json::objectValue);
    std::string n = std::to_string(i);
    const char* keys[] = {"Id", "Name", "Description", "Manufacturer", "Model", "SerialNumber",
                          "PartNumber", "Revision", "MediaType", "Protocol", "CapacityBytes",
                          "BlockSizeBytes", "RotationSpeedRPM", "NegotiatedSpeedGbs",
                          "PhysicalLocation", "GeoID", "Controller", "Enclosure", "Slot",
                          "FirmwareVersion", "WWN"};
    for (const char* key : keys)
        r[key] = std::string(key) + "-" + n + "-ABCDEFGH";
    r["Status"]["State"] = "Online";
    r["Status"]["Health"] = "OK";
    r["Oem"]["Predictive"] = "No";
    r["Oem"]["MediaErrors"] = "0";
    r["Oem"]["OtherErrors"] = "0";
    r["Oem"]["Temperature"] = "34";
    return r;
}

long peakRssKiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_HostDataCollection(benchmark::State& state) {
    qroTempHostRoot root;
    root.write("/opt/diruze/vital/qro.conf",
               "{\"EnableResources\": [\"StorageControllers\"], \"LoggingLevel\": \"Error\"}");
    qroConfig::getInstance()->initConfigSettings();
    qroClock::setScale(0);
    NullRmc rmc;
    ipmi::IPMIUtils::setTransport(&rmc);

    qroFakeResourceManager storage("storage");
    std::vector<Json::Value> drives;
    for (int i = 0; i < state.range(0); ++i)
        drives.push_back(driveRecord(i));
    storage.setRecords(2, std::move(drives));
    storage.setRecords(1, {driveRecord(-1)});
    qroResourceManager* previous = qroFactory::replaceInstance(2, &storage);

    qroJsonAggregator* aggregator = qroJsonAggregator::getInstance();
    for (auto _ : state)
        aggregator->createInventoryJsonString();

    state.SetComplexityN(state.range(0));
    state.counters["peakRssKiB"] = static_cast<double>(peakRssKiB());
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                           benchmark::Counter::kIsRate);
    qroFactory::replaceInstance(2, previous);
    ipmi::IPMIUtils::setTransport(nullptr);
}

BENCHMARK(BM_HostDataCollection)
    ->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
