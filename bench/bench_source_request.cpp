// The source service loading the real recording: from `Request` to the state `Loaded`, with the variable list
// and the session text published. Each iteration is one file run (a client, its threads, the first sample and
// the text). The goal is under 10 ms.
#include "core/services/TelemetrySourceService.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

using namespace Quorvane::Core::Services;

namespace {

// Counts the service's arrivals at `Loaded`, so each request can wait for its own.
class LoadedCounter {
public:
    explicit LoadedCounter(TelemetrySourceService& service) {
        service.StateChanged.Subscribe([this](const ITelemetrySourceService& s) {
            if (s.Status() != SourceStatus::Loaded)
                return;
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
        });
    }
    std::int64_t Count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    bool WaitPast(std::int64_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count > count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int64_t m_count = 0;
};

void BM_RequestRecordingToLoaded(benchmark::State& state) {
    const std::string path = Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt");
    if (path.empty()) {
        state.SkipWithError("fixture recorded-spielberg.ibt absent");
        return;
    }
    // Live-feed objects of its own, so a simulator running beside the benchmark changes nothing.
    Tallowmere::Corvexa::ClientOptions names;
    names.LiveMemMapFileName = Quorvane::TestSupport::UniqueShmName("bench-mem");
    names.LiveDataValidEventName = Quorvane::TestSupport::UniqueShmName("bench-ev");
    TelemetrySourceService service(Platform::Logging::Logger(), names);
    LoadedCounter loaded(service);
    service.StartAsync({});
    // The first request also ends the live run the service starts with; it is not timed.
    service.Request(path);
    if (!loaded.WaitPast(0)) {
        state.SkipWithError("the recording did not load");
        return;
    }
    std::size_t variables = 0;
    for (auto _ : state) {
        const std::int64_t before = loaded.Count();
        service.Request(path);
        if (!loaded.WaitPast(before)) {
            state.SkipWithError("the recording did not load");
            break;
        }
        variables = service.Variables()->size();
    }
    service.StopAsync({});
    state.counters["variables"] = static_cast<double>(variables);
}

} // namespace

BENCHMARK(BM_RequestRecordingToLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
