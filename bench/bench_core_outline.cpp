// SessionOutline over a generated session text of a 60-car field of about 1 MB: Parse (goal: under 20 ms),
// Matches over 20,000 entries (goal: under 2 ms per query) and Filter.
#include "bench/GeneratedSessionText.h"
#include "core/yaml/SessionOutline.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using Quorvane::Core::Yaml::SessionEntry;
using Quorvane::Core::Yaml::SessionOutline;

namespace {

const std::string& Text() {
    static const std::string text = Quorvane::Bench::MakeSessionText();
    return text;
}

const std::vector<SessionEntry>& Entries() {
    static const auto entries = SessionOutline::Parse(Text());
    return entries;
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        auto entries = SessionOutline::Parse(text);
        benchmark::DoNotOptimize(entries);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["rows"] = static_cast<double>(Entries().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Matches20000(benchmark::State& state, const char* query) {
    const auto& all = Entries();
    const std::vector<SessionEntry> entries(all.begin(), all.begin() + 20000);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const SessionEntry& entry : entries)
            hits += SessionOutline::Matches(entry, query) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

void BM_Filter(benchmark::State& state, const char* query) {
    const auto& entries = Entries();
    for (auto _ : state) {
        auto kept = SessionOutline::Filter(entries, query);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["rows"] = static_cast<double>(entries.size());
}

} // namespace

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Matches20000, path_many_hits, "fastesttime")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matches20000, value, "mercedes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matches20000, miss, "xyzzy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matches20000, padded_phrase, "  driver number 7  ")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Filter, many_hits, "fastesttime")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, miss, "xyzzy")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
