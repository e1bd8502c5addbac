// Cost of building and sending the "HostDataCollection" document as the
// aggregator does it, for storage-sized inventories: N drive records of the
// storage managers' shape (about twenty string keys, a "Status" and an "Oem"
// object), kept as the managers keep them (a record cache of their texts).
// The RMC is a no-op transport so only the document work counts, and the
// allocator is set up as the daemon sets it. Reports time per document, time
// per record ("perRecord") and the process's peak resident memory.
//
// The growth that matters is perRecord at 4,000 against 250. One pass on a
// busy machine drifts with the load, so by default the sizes are repeated
// ten times in random order and only their mean, median and spread are
// shown; compare the medians. Flags given on the command line take
// precedence. For the peak memory of one size, run it in a process of its
// own (--benchmark_filter='/4000$').

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroMallocSettings.h"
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

// Keeps its records as the storage manager does: each rendered and written
// at once, the texts shared with the push.
class TextManager : public qroFakeResourceManager {
public:
    explicit TextManager(std::string name) : qroFakeResourceManager(std::move(name)) {}
    void keep(int type, int first, int count) {
        auto texts = std::make_shared<qroRecordTexts>();
        for (int i = first; i < first + count; ++i) {
            texts->push_back(qroJsonAggregator::writeSingleLine(driveRecord(i)));
            texts->back().shrink_to_fit();
        }
        lists[type] = std::move(texts);
    }
    int getInventoryJsonTexts(int type, qroSharedRecordTexts& texts) override {
        texts = lists[type];
        return 0;
    }

private:
    std::map<int, qroSharedRecordTexts> lists;
};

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

    TextManager storage("storage");
    storage.keep(2, 0, static_cast<int>(state.range(0)));
    storage.keep(1, -1, 1);
    qroResourceManager* previous = qroFactory::replaceInstance(2, &storage);

    qroJsonAggregator* aggregator = qroJsonAggregator::getInstance();
    for (auto _ : state)
        aggregator->createInventoryJsonString();

    state.SetComplexityN(state.range(0));
    state.counters["peakRssKiB"] = static_cast<double>(peakRssKiB());
    state.counters["perRecord"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    qroFactory::replaceInstance(2, previous);
    ipmi::IPMIUtils::setTransport(nullptr);
}

BENCHMARK(BM_HostDataCollection)
    ->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    qroMallocSettings::apply();  // the allocator as the daemon runs it
    // Defaults first: a later flag of the same name wins.
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=10";
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaved, aggregates});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
