// SessionOutline over a generated session text of a 60-car field of about 1 MB: Parse (goal: under 20 ms),
// Matches over 20,000 entries (goal: under 2 ms per query) and Filter. Over a near-cap text in the single-byte
// code page (every byte 0x80 or more): one suggestion pass of FindHits and the rows' cost against the bound of
// the bytes as read. TextHighlight::Find with a 16,384-word pasted query over a 1 MiB key (goal: linear, a few
// milliseconds).
#include "bench/GeneratedSessionText.h"
#include "core/search/TextHighlight.h"
#include "core/yaml/SessionOutline.h"
#include "sdk/data_providers/SessionInfoDecoder.h"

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

const std::string& NonAsciiText() {
    static const std::string text =
        Tallowmere::Corvexa::DataProviders::SessionInfoDecoder::Decode(Quorvane::Bench::MakeNonAsciiSessionBytes());
    return text;
}

// One pass of the search box's suggestions over the near-cap non-ASCII outline (about 2.8 million entries).
void BM_FindHitsNearCapNonAscii(benchmark::State& state, const char* query) {
    std::size_t dropped = 0;
    static const auto entries = SessionOutline::Parse(NonAsciiText(), dropped);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = SessionOutline::FindHits(entries, query, 5)->Count;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["cost_MiB"] = static_cast<double>(SessionOutline::Cost(entries)) / (1 << 20);
    state.counters["bound_MiB"] =
        static_cast<double>(SessionOutline::Budget(SessionOutline::SourceSize(NonAsciiText()))) / (1 << 20);
}

// A 16,384-word paste (32,767 characters, every word missing) highlighted in a 1 MiB key.
void BM_HighlightPastedQuery(benchmark::State& state) {
    const std::string key(std::size_t{1} << 20, 'k');
    std::string query;
    for (int i = 0; i < 16384 && query.size() + 2 <= 32767; ++i)
        query += (i == 0 ? "" : " ") + std::string(1, static_cast<char>('a' + i % 10));
    Platform::Text::SearchCost cost;
    for (auto _ : state) {
        auto h = Quorvane::Core::Search::TextHighlight::Find(key, query, cost);
        benchmark::DoNotOptimize(h);
    }
    state.counters["query_chars"] = static_cast<double>(query.size());
    state.counters["compares_per_call"] = static_cast<double>(cost.Compares) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(BM_FindHitsNearCapNonAscii, miss, "xyzzy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindHitsNearCapNonAscii, non_ascii, "\xC3\xA9\xC3\xA9")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightPastedQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Matches20000, path_many_hits, "fastesttime")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matches20000, value, "mercedes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matches20000, miss, "xyzzy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matches20000, padded_phrase, "  driver number 7  ")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Filter, many_hits, "fastesttime")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, miss, "xyzzy")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
