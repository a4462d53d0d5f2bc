// The cost of sending one simulator command: BroadcastMessageSender::Post with one listener that reads, beside
// 0 or 30 listeners that read nothing (their queues fill and then drop their oldest messages). The sender must
// never wait for a listener: Post stays in the tens of microseconds however many listeners stall.
//
// Counters: p50_us, p99_us and max_us of one Post, and got (messages the reading listener received, which
// must equal the messages posted).
#include "platform/os/BroadcastMessageListener.h"
#include "platform/os/BroadcastMessageSender.h"

#include "tests/support/TempBroadcastFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::Os::BroadcastMessageListener;
using Platform::Os::BroadcastMessageSender;

constexpr const char* kName = "IRSDK_BROADCASTMSG";

void BM_BroadcastPost(benchmark::State& state) {
    Quorvane::TestSupport::TempBroadcastFolder folder;
    std::vector<std::unique_ptr<BroadcastMessageListener>> stalled;
    for (int i = 0; i < state.range(0); ++i)
        stalled.push_back(std::make_unique<BroadcastMessageListener>(kName, folder.Path()));
    BroadcastMessageListener reading(kName, folder.Path());
    std::atomic<std::int64_t> got{0};
    std::jthread reader([&](std::stop_token stop) {
        while (reading.Receive(stop))
            got.fetch_add(1, std::memory_order_relaxed);
    });

    std::int64_t posted = 0;
    std::vector<double> latencies;
    {
        const BroadcastMessageSender sender(kName, folder.Path());
        for (auto _ : state) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(sender.Post(static_cast<std::uint32_t>(posted), 0));
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            ++posted;
        }
        // The sender hands the rest over before it goes.
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (got.load() < posted && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reader.request_stop();
    reader.join();

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double p) {
        const auto index = static_cast<std::size_t>(p * static_cast<double>(latencies.size()));
        return latencies[std::min(latencies.size() - 1, index)];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = latencies.back();
    state.counters["got"] = static_cast<double>(got.load());
    state.counters["posted"] = static_cast<double>(posted);
    if (got.load() != posted)
        state.SkipWithError("the reading listener missed messages");
}
BENCHMARK(BM_BroadcastPost)->Arg(0)->Arg(30)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
