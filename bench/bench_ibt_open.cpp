// Opening a real recorded file: map, validate the header, read the variable headers into the public variable
// list and decode the session text. The goal is well under 1 ms per open.
#include "sdk/TelemetryVariable.h"
#include "sdk/data_providers/IBTDataProvider.h"
#include "tests/support/IbtImageBuilder.h"

#include <benchmark/benchmark.h>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;

namespace {

// Builds one TelemetryVariable per header, converting the type and count through GetClrType and
// countAsTime to a bool; reserving the header count first means push_back never reallocates.
std::vector<TelemetryVariable> VariableList(const IBTDataProvider& provider) {
    std::vector<TelemetryVariable> list;
    const auto headers = provider.VarHeaders();
    list.reserve(headers->Count());
    for (const auto& h : headers->Headers())
        list.push_back(TelemetryVariable{DataProviderBase::GetClrType(h.VarType(), h.count), h.count,
                                         h.countAsTime != 0, h.Name(), h.Desc(), h.Unit()});
    return list;
}

void BM_OpenRecordedFile(benchmark::State& state) {
    const std::string path = Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt");
    // An empty path is taken to mean the fixture is not present, and the benchmark is reported as
    // skipped rather than timed.
    if (path.empty()) {
        state.SkipWithError("fixture recorded-spielberg.ibt absent");
        return;
    }
    std::size_t variables = 0;
    std::size_t sessionBytes = 0;
    for (auto _ : state) {
        // Each iteration constructs, opens, reads from and disposes a fresh provider, so the whole
        // cost of one open is measured.
        IBTDataProvider provider(Platform::Logging::Logger(), IBTOptions{path, IBTOptions::Unpaced});
        provider.OpenDataSource();
        const auto list = VariableList(provider);
        const std::string yaml = provider.GetSessionInfoYaml();
        // Only the last iteration's sizes are reported, as counters.
        variables = list.size();
        sessionBytes = yaml.size();
        benchmark::DoNotOptimize(list.data());
        benchmark::DoNotOptimize(yaml.data());
        provider.DisposeAsync();
    }
    state.counters["variables"] = static_cast<double>(variables);
    state.counters["sessionBytes"] = static_cast<double>(sessionBytes);
}

} // namespace

BENCHMARK(BM_OpenRecordedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
