// Unpaced playback of a 200 MB file written by our own builder: every record through the paced step (the
// governor, the lag report and the record copy). The goals are at least 1 GB/s of record bytes and less than
// 50 MB of process memory beyond the file mapping, reported from /proc/self/status.
#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/TempFile.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;
using namespace Quorvane::TestSupport;

namespace {

constexpr std::int64_t kFileBytes = std::int64_t{200} << 20;

/// A 200 MB file of 1072-byte records, the record length of a real recording, written once per run.
const TempFile& SyntheticFile() {
    static const TempFile file;
    static const bool written = [] {
        IbtImageBuilder b;
        b.AddVariable(Var("Index", irsdk_VarType::irsdk_int))
            .AddVariable(Var("Block", irsdk_VarType::irsdk_char, 1056))
            .SessionText("---\nWeekendInfo:\n TrackName: synthetic\n...\n");
        b.WriteFileStreaming(file.Path(), kFileBytes / b.BufLen(), [](RecordWriter& w, std::int64_t i) {
            w.Set<std::int32_t>("Index", static_cast<std::int32_t>(i));
        });
        return true;
    }();
    (void)written;
    return file;
}

/// A "Name:   123 kB" line of /proc/self/status, in MB.
double StatusMB(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            std::istringstream fields(line.substr(std::string(name).size() + 1));
            double kb = 0;
            fields >> kb;
            return kb / 1024.0;
        }
    }
    return -1;
}

void BM_UnpacedPlayback(benchmark::State& state) {
    const std::string& path = SyntheticFile().Path();
    std::int64_t bytes = 0;
    std::int32_t records = 0;
    double rssDuring = 0;
    double anonDuring = 0;
    for (auto _ : state) {
        IBTDataProvider provider(Platform::Logging::Logger(), IBTOptions{path, IBTOptions::Unpaced});
        provider.OpenDataSource();
        records = 0;
        while (IBTDataProviderAsyncHelper::WaitForDataReady(provider.Governor(), provider.NextRecordIndex(),
                                                            provider)) {
            benchmark::DoNotOptimize(provider.RecordBuffer().data());
            ++records;
        }
        bytes += static_cast<std::int64_t>(records) * provider.Header().bufLen;
        rssDuring = StatusMB("VmRSS:");
        anonDuring = StatusMB("RssAnon:");
        provider.DisposeAsync();
    }
    state.SetBytesProcessed(bytes);
    state.counters["records"] = records;
    state.counters["RssMB"] = rssDuring;
    state.counters["RssAnonMB"] = anonDuring;
    state.counters["RssFileMB"] = rssDuring - anonDuring;
    state.counters["PeakRssMB"] = StatusMB("VmHWM:");
}

} // namespace

BENCHMARK(BM_UnpacedPlayback)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
