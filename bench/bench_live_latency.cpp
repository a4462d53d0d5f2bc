// Publish-to-read latency of the live feed: a publisher thread plays the simulator at 360 Hz for 10 s into
// real shared memory, in either layout (the stamped one, and the simulator's own, which writes only the ticks),
// and the reader waits on the data-valid event and copies each record with the torn-read check, as the
// client's data-processing task does. Latency is taken from just before the publisher starts writing a record
// to just after the reader holds a checked copy of it.
//
// Counters: p50_us and p99_us (the goal: p99 under 1 ms), max_us, samples read, missed ticks, torn copies the
// provider refused and torn samples delivered (must be 0). The run fails when a torn sample is delivered or
// the 99th percentile misses the goal.
//
// BM_LivePeerFreeRunningMissed: a publisher that is not ours (no lock; the event raised with a wake, without
// one, or never) ticks at 60 Hz on its own schedule while the reader waits as the client's data task does.
// Counter: missed_per_1000 ticks (a reader that looked only when its 30 ms wait ran out lost about every
// other record, some 500; a loaded machine's late wake-ups from the 1 ms looks cost some as well).
#include "sdk/data_providers/LiveDataProvider.h"
#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Quorvane::TestSupport::FillPattern;
using Quorvane::TestSupport::MatchesPattern;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;
using Tallowmere::Corvexa::DataProviders::LiveDataProvider;
using Tallowmere::Corvexa::DataProviders::LiveDataProviderAsyncHelper;

double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void BM_LivePublishToReadLatency(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto duration = std::chrono::seconds(state.range(1));
    const auto layout = static_cast<Quorvane::Tools::LiveFeed::LiveFeedLayout>(state.range(2));
    state.SetLabel(std::string(ToString(layout)) + ", numBuf " + std::to_string(state.range(3)));
    // 4 KiB records: larger than the simulator's usual ones, so the copy is not flattered.
    const auto recording = Quorvane::TestSupport::PatternRecording(1, 1, 4096);
    // One buffer in the simulator's layout is copied twice to tell a torn copy: measured as well.
    auto options = Quorvane::TestSupport::UniqueFeedOptions("bench", static_cast<std::int32_t>(state.range(3)));
    options.Layout = layout;

    for (auto _ : state) {
        LiveFeedPublisher publisher(recording, options);
        Platform::Logging::Logger logger;
        LiveDataProvider provider(logger, options.MemMapFileName, options.DataValidEventName);
        provider.OpenDataSource();

        const auto total = static_cast<std::size_t>(rate * static_cast<double>(duration.count()));
        std::vector<std::atomic<std::int64_t>> publishedAt(total + 2);
        std::atomic<bool> done{false};
        std::jthread writer([&] {
            std::vector<std::byte> record(static_cast<std::size_t>(publisher.BufLen()));
            const auto start = Clock::now();
            const auto period = std::chrono::duration<double>(1.0 / rate);
            for (std::size_t i = 0; i < total; ++i) {
                std::this_thread::sleep_until(start +
                                              std::chrono::duration_cast<Clock::duration>(period * i));
                const auto tick = static_cast<std::int32_t>(i + 1);
                FillPattern(record, tick);
                publishedAt[i + 1].store(Clock::now().time_since_epoch().count(), std::memory_order_release);
                publisher.Publish(record, tick);
            }
            done = true;
        });

        std::vector<double> latencies;
        latencies.reserve(total);
        std::int64_t tornDelivered = 0;
        while (!done.load() || provider.LastTick() < static_cast<std::int32_t>(total)) {
            if (!LiveDataProviderAsyncHelper::WaitForDataReady(provider.DataValidEvent(), 30ms, {}, logger,
                                                               provider)) {
                if (done.load() && provider.LastTick() == static_cast<std::int32_t>(total))
                    break;
                continue;
            }
            const auto readAt = Clock::now().time_since_epoch().count();
            const std::int32_t tick = provider.LastTick();
            if (!MatchesPattern(provider.RecordBuffer(), tick)) {
                ++tornDelivered;
                continue;
            }
            if (tick >= 1 && static_cast<std::size_t>(tick) <= total) {
                const auto sent = publishedAt[static_cast<std::size_t>(tick)].load(std::memory_order_acquire);
                latencies.push_back(static_cast<double>(readAt - sent) /
                                    static_cast<double>(std::nano::den / std::micro::den));
            }
        }
        writer.join();

        std::sort(latencies.begin(), latencies.end());
        const double p50 = Percentile(latencies, 0.50);
        const double p99 = Percentile(latencies, 0.99);
        state.counters["p50_us"] = p50;
        state.counters["p99_us"] = p99;
        state.counters["max_us"] = latencies.empty() ? 0 : latencies.back();
        state.counters["samples"] = static_cast<double>(latencies.size());
        state.counters["published"] = static_cast<double>(total);
        state.counters["missed"] = static_cast<double>(provider.TotalMissedTicks());
        state.counters["torn_refused"] = static_cast<double>(provider.TornCopies());
        state.counters["torn_delivered"] = static_cast<double>(tornDelivered);
        if (tornDelivered != 0)
            state.SkipWithError("a torn sample was delivered");
        else if (p99 >= 1000.0)
            state.SkipWithError("the 99th percentile is not under 1 ms");
    }
}

BENCHMARK(BM_LivePublishToReadLatency)
    ->ArgNames({"hz", "seconds", "layout", "numbuf"})
    ->Args({360, 10, static_cast<int>(Quorvane::Tools::LiveFeed::LiveFeedLayout::Stamped), 3})
    ->Args({360, 10, static_cast<int>(Quorvane::Tools::LiveFeed::LiveFeedLayout::Simulator), 3})
    ->Args({360, 10, static_cast<int>(Quorvane::Tools::LiveFeed::LiveFeedLayout::Simulator), 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LivePeerFreeRunningMissed(benchmark::State& state) {
    using Quorvane::TestSupport::RawSimulatorFeed;
    const auto signal = static_cast<RawSimulatorFeed::Signal>(state.range(0));
    const auto total = static_cast<std::int32_t>(60 * state.range(1));
    state.SetLabel(signal == RawSimulatorFeed::Signal::Wake     ? "wake"
                   : signal == RawSimulatorFeed::Signal::NoWake ? "no wake"
                                                                : "no signal");
    for (auto _ : state) {
        RawSimulatorFeed::Options o;
        o.MemName = Quorvane::TestSupport::UniqueShmName("bench-peer-mem");
        o.EventName = Quorvane::TestSupport::UniqueShmName("bench-peer-ev");
        o.Signalling = signal;
        RawSimulatorFeed feed(o);
        Platform::Logging::Logger logger;
        LiveDataProvider provider(logger, o.MemName, o.EventName);
        provider.OpenDataSource();
        std::atomic<bool> done{false};
        std::jthread writer([&] {
            const auto start = Clock::now();
            for (std::int32_t i = 0; i < total; ++i) {
                std::this_thread::sleep_until(start + i * 1000ms / 60);
                feed.Tick();
            }
            done = true;
        });
        std::int32_t first = 0;
        std::int64_t samples = 0;
        // Until the last tick is read: it stays in place, so a reader that is behind catches up with it.
        while (!done.load() || provider.LastTick() < total) {
            if (LiveDataProviderAsyncHelper::WaitForDataReady(provider.DataValidEvent(), 30ms, {}, logger,
                                                              provider)) {
                first = first == 0 ? provider.LastTick() : first;
                ++samples;
            }
        }
        writer.join();
        // The ticks before the first one read are no reader's loss.
        const auto ticks = static_cast<double>(total - first + 1);
        state.counters["ticks"] = ticks;
        state.counters["samples"] = static_cast<double>(samples);
        state.counters["missed"] = static_cast<double>(provider.TotalMissedTicks());
        state.counters["torn_refused"] = static_cast<double>(provider.TornCopies());
        state.counters["missed_per_1000"] = 1000.0 * static_cast<double>(provider.TotalMissedTicks()) / ticks;
    }
}

BENCHMARK(BM_LivePeerFreeRunningMissed)
    ->ArgNames({"signal", "seconds"})
    ->Args({static_cast<int>(Quorvane::TestSupport::RawSimulatorFeed::Signal::Wake), 10})
    ->Args({static_cast<int>(Quorvane::TestSupport::RawSimulatorFeed::Signal::NoWake), 10})
    ->Args({static_cast<int>(Quorvane::TestSupport::RawSimulatorFeed::Signal::None), 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
