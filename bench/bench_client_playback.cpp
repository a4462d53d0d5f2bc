// Unpaced playback of the real recording through a `TelemetryClient` to a sample handler: a whole client run
// (construction, `Monitor` with its threads, disposal) per iteration. Items are the samples the handler
// received; the goal is at least 500,000 a second. The recording holds only 390 records, so the run's fixed
// cost weighs heavily; "firstSampleMs" is the part before the first sample and "playbackRecordsPerSecond" the
// rate from the first sample to the last. The queued mode (the one the source service uses) drops the oldest
// sample when the handler falls 60 behind, so "droppedPerRun" says whether every record arrived.
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/IbtImageBuilder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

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
    using Clock = std::chrono::steady_clock;
    std::int64_t delivered = 0;
    std::int64_t played = 0;
    Clock::duration untilFirst{};
    Clock::duration firstToLast{};
    std::int64_t betweenSamples = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options,
                                                     IBTOptions{path, IBTOptions::Unpaced});
        std::int64_t samples = 0; // written by the one handler thread, read after Monitor returned
        Clock::time_point first, last;
        TelemetryHandlers<DynamicTelemetryData> handlers;
        handlers.OnTelemetryUpdate = [&](const DynamicTelemetryData& sample) {
            benchmark::DoNotOptimize(&sample);
            last = Clock::now();
            if (samples++ == 0)
                first = last;
        };
        played += client.Monitor(handlers);
        client.DisposeAsync();
        delivered += samples;
        if (samples > 0) {
            untilFirst += first - start;
            firstToLast += last - first;
            betweenSamples += samples - 1;
        }
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.SetItemsProcessed(delivered);
    state.SetLabel(ToString(options.DeliveryMode));
    state.counters["recordsPerRun"] = static_cast<double>(played) / runs;
    state.counters["droppedPerRun"] = static_cast<double>(played - delivered) / runs;
    state.counters["firstSampleMs"] = seconds(untilFirst) * 1000.0 / runs;
    if (firstToLast > Clock::duration::zero())
        state.counters["playbackRecordsPerSecond"] =
            static_cast<double>(betweenSamples) / seconds(firstToLast);
}

} // namespace

BENCHMARK(BM_ClientUnpacedPlayback)
    ->Arg(static_cast<int>(TelemetryDeliveryMode::Queued))
    ->Arg(static_cast<int>(TelemetryDeliveryMode::Synchronous))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
