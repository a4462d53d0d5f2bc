// SessionOutline over a generated session text of a 60-car field of about 1 MB: Parse (goal: under 20 ms),
// Matches over 20,000 entries (goal: under 2 ms per query) and Filter.
#include "core/yaml/SessionOutline.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using Quorvane::Core::Yaml::SessionEntry;
using Quorvane::Core::Yaml::SessionOutline;

namespace {

constexpr int Cars = 60;

std::string Field(const char* key, const std::string& value) {
    std::string field = key;
    field += value;
    return field;
}

std::string Field(const char* key, int value) {
    return Field(key, std::to_string(value));
}

void Line(std::string& text, int indentation, const std::string& content) {
    text.append(static_cast<std::size_t>(indentation), ' ');
    text += content;
    text += '\n';
}

void Session(std::string& text, int number) {
    Line(text, 1, Field("- SessionNum: ", number));
    for (const char* key :
         {"SessionLaps: 20", "SessionTime: 2400.0000 sec", "SessionNumLapsToAvg: 0", "SessionType: Race",
          "SessionTrackRubberState: moderate usage", "SessionName: RACE",
          "SessionSubType: ", "SessionSkipped: 0", "SessionRunGroupsUsed: 0"})
        Line(text, 3, key);
    Line(text, 3, "ResultsPositions:");
    for (int car = 0; car < Cars; ++car) {
        Line(text, 3, Field("- Position: ", car + 1));
        const std::string t = std::to_string(68 + car % 7).append(".6711");
        for (const std::string& field : std::vector<std::string>{
                 Field("ClassPosition: ", car), Field("CarIdx: ", car), "Lap: 19", Field("Time: ", t),
                 "FastestLap: 4", Field("FastestTime: ", t), Field("LastTime: ", t), "LapsLed: 0",
                 std::string("LapsComplete: 20"), std::string("JokerLapsComplete: 0"),
                 std::string("LapsDriven: 20.000"), std::string("Incidents: 2"),
                 std::string("ReasonOutId: 0"), std::string("ReasonOutStr: Running")})
            Line(text, 5, field);
    }
    Line(text, 3, "ResultsFastestLap:");
    Line(text, 3, "- CarIdx: 0");
    Line(text, 5, "FastestLap: 4");
    Line(text, 5, "FastestTime: 68.6711");
    Line(text, 3, "ResultsOfficial: 0");
}

// Sessions are added until the text reaches 1 MiB, as a long race weekend's text does.
std::string MakeSessionText() {
    std::string text;
    Line(text, 0, "---");
    Line(text, 0, "WeekendInfo:");
    for (int i = 0; i < 60; ++i)
        Line(text, 1, Field("TrackField", i) + Field(": value ", i));
    Line(text, 1, "WeekendOptions:");
    for (int i = 0; i < 20; ++i)
        Line(text, 2, Field("Option", i) + ": single file");
    Line(text, 0, "DriverInfo:");
    Line(text, 1, "DriverCarIdx: 0");
    Line(text, 1, "Drivers:");
    for (int car = 0; car < Cars; ++car) {
        Line(text, 1, Field("- CarIdx: ", car));
        Line(text, 3, Field("UserName: Driver Number ", car));
        Line(text, 3, "CarScreenName: Mercedes-AMG W13 E Performance");
        for (int i = 0; i < 45; ++i)
            Line(text, 3, Field("DriverField", i) + Field(": ", car * 100 + i));
    }
    Line(text, 0, "SplitTimeInfo:");
    Line(text, 1, "Sectors:");
    for (int i = 0; i < 3; ++i) {
        Line(text, 1, Field("- SectorNum: ", i));
        Line(text, 3, "SectorStartPct: 0.271918");
    }
    Line(text, 0, "SessionInfo:");
    Line(text, 1, "Sessions:");
    for (int number = 0; text.size() < (std::size_t{1} << 20); ++number)
        Session(text, number);
    Line(text, 0, "...");
    return text;
}

const std::string& Text() {
    static const std::string text = MakeSessionText();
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
