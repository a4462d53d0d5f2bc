// Unpaced playback of the real recording through a `TelemetryClient` to a sample handler: what a file costs from
// `Monitor` to the last sample delivered, with the client's threads, queues and metrics. Items are the samples
// the handler received; the goal is at least 500,000 a second. The queued mode (the one the source service
// uses) drops the oldest sample when the handler falls 60 behind, so "dropped" says whether every record
// arrived.
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/IbtImageBuilder.h"

#include <benchmark/benchmark.h>

#include <atomic>

using namespace Tallowmere::Corvexa;

namespace {

void BM_ClientUnpacedPlayback(benchmark::State& state) {
    const std::string path = Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt");
    if (path.empty()) {
        state.SkipWithError("fixture recorded-spielberg.ibt absent");
        return;
    }
    ClientOptions options;
    options.DeliveryMode = static_cast<TelemetryDeliveryMode>(state.range(0));
    std::int64_t delivered = 0;
    std::int64_t played = 0;
    for (auto _ : state) {
        TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options,
                                                     IBTOptions{path, IBTOptions::Unpaced});
        std::atomic<std::int64_t> samples{0};
        TelemetryHandlers<DynamicTelemetryData> handlers;
        handlers.OnTelemetryUpdate = [&samples](const DynamicTelemetryData& sample) {
            benchmark::DoNotOptimize(&sample);
            samples.fetch_add(1, std::memory_order_relaxed);
        };
        played += client.Monitor(handlers);
        client.DisposeAsync();
        delivered += samples.load();
    }
    state.SetItemsProcessed(delivered);
    state.SetLabel(ToString(options.DeliveryMode));
    state.counters["recordsPerRun"] = static_cast<double>(played) / static_cast<double>(state.iterations());
    state.counters["dropped"] = static_cast<double>(played - delivered);
}

} // namespace

BENCHMARK(BM_ClientUnpacedPlayback)
    ->Arg(static_cast<int>(TelemetryDeliveryMode::Queued))
    ->Arg(static_cast<int>(TelemetryDeliveryMode::Synchronous))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
