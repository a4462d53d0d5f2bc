// VariableQuery::Apply over a catalogue of 1,000 variables (goal: under 50 us per call), and the CSV export.
#include "core/variables/VariableCsv.h"
#include "core/variables/VariableQuery.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using Quorvane::Core::Models::TelemetryVariableInfo;
using Quorvane::Core::Models::VariableBaseType;
using Quorvane::Core::Variables::VariableCsv;
using Quorvane::Core::Variables::VariableQuery;
using Quorvane::Core::Variables::VariableShape;
using Quorvane::Core::Variables::VariableSortColumn;

namespace {

// Names, descriptions and units shaped like the simulator's: shared prefixes, wheel corners, a few arrays.
std::vector<TelemetryVariableInfo> MakeCatalogue(std::size_t count) {
    // Each array below is indexed with a modulus equal to its length (10, 20, 25, 11 and 6), so a
    // changed array needs its modulus changed too; the empty prefix leaves some names as bare
    // stems.
    const char* prefixes[] = {"", "CarIdx", "LF", "RF", "LR", "RR", "dc", "dp", "Player", "Pit"};
    // With the 10 prefixes these stems give 200 possible names, and the first 200 entries draw
    // from them at random, so names can repeat there and sorting by name meets ties.
    const char* stems[] = {"Speed",
                           "RPM",
                           "LapDistPct",
                           "Gear",
                           "Throttle",
                           "Brake",
                           "SteeringWheelAngle",
                           "TempCL",
                           "TempCM",
                           "TempCR",
                           "WearL",
                           "ShockDefl",
                           "RideHeight",
                           "FuelLevel",
                           "SessionTime",
                           "Lap_Completed",
                           "OnPitRoad",
                           "TrackSurface",
                           "BestLapTime",
                           "Yaw"};
    const char* words[] = {"vehicle", "speed", "engine",  "percentage",  "distance",
                           "around",  "lap",   "tire",    "temperature", "left",
                           "right",   "front", "rear",    "shock",       "deflection",
                           "fuel",    "level", "session", "time",        "since",
                           "start",   "pit",   "road",    "surface",     "steering"};
    // The empty unit gives the Units sort blank values to order.
    const char* units[] = {"", "m/s", "revs/min", "%", "C", "m", "rad", "s", "l", "kPa", "rad/s"};
    // Float is listed twice, so about a third of the variables are Float rather than a sixth.
    const VariableBaseType types[] = {VariableBaseType::Float,  VariableBaseType::Float,
                                      VariableBaseType::Int,    VariableBaseType::Bool,
                                      VariableBaseType::Double, VariableBaseType::Char};
    // A fixed seed makes std::mt19937 yield the same sequence on every run, so every run times the
    // same catalogue.
    std::mt19937 random(42);
    std::vector<TelemetryVariableInfo> catalogue;
    catalogue.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::string(prefixes[random() % 10]) + stems[random() % 20];
        // From index 200 on, the index is appended (entry 250 drawn as "LFSpeed" becomes
        // "LFSpeed250"), so those names are unique.
        if (i >= 200)
            name += std::to_string(i); // distinct, as real names are
        std::string description;
        // Between 3 and 8 words, so the description is never empty and indexing its first
        // character below is in range.
        const std::size_t n = 3 + random() % 6;
        for (std::size_t w = 0; w < n; ++w)
            description += (w ? " " : "") + std::string(words[random() % 25]);
        // Every word is lowercase ASCII, so subtracting 32 capitalises the first letter: 'v' (118)
        // becomes 'V' (86).
        description[0] = static_cast<char>(description[0] - 32);
        // About one variable in eight gets length 64 and counts as an array; the rest have length
        // 1.
        const int length = random() % 8 == 0 ? 64 : 1;
        // The braced list is evaluated left to right, so the unit is drawn before the type.
        catalogue.push_back({name, description, units[random() % 11], types[random() % 6], length, false});
    }
    return catalogue;
}

// The function-local static is built once, on first use, so generating the catalogue is never
// timed and every benchmark sees the same 1000 entries.
const std::vector<TelemetryVariableInfo>& Catalogue() {
    static const auto catalogue = MakeCatalogue(1000);
    return catalogue;
}

// Only the last iteration's result size is kept and reported as the "kept" counter, showing how
// much each query filtered.
void Run(benchmark::State& state, const VariableQuery& query) {
    const auto& catalogue = Catalogue();
    std::size_t kept = 0;
    for (auto _ : state) {
        auto result = query.Apply(catalogue);
        kept = result.size();
        // Without this the unused result could be optimised away and the loop would time nothing.
        benchmark::DoNotOptimize(result);
    }
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_Apply_Blank_ByName(benchmark::State& state) {
    // A value-initialised query with no text, type or shape given: the baseline for the rest.
    Run(state, {});
}
void BM_Apply_OneTerm(benchmark::State& state) {
    Run(state, {"speed", {}, {}, {}, {}});
}
void BM_Apply_TwoTerms(benchmark::State& state) {
    // Two words, both present in the stems and in the description vocabulary.
    Run(state, {"lap time", {}, {}, {}, {}});
}
void BM_Apply_Miss(benchmark::State& state) {
    // A term found in none of the strings MakeCatalogue draws from.
    Run(state, {"xyzzy", {}, {}, {}, {}});
}
void BM_Apply_Blank_ByDescriptionDescending(benchmark::State& state) {
    Run(state, {{}, {}, VariableShape::All, VariableSortColumn::Description, true});
}
void BM_Apply_Blank_ByType(benchmark::State& state) {
    Run(state, {{}, {}, VariableShape::All, VariableSortColumn::Type, false});
}
void BM_Apply_Blank_ByUnits(benchmark::State& state) {
    Run(state, {{}, {}, VariableShape::All, VariableSortColumn::Units, false});
}
void BM_Apply_Arrays_Float(benchmark::State& state) {
    // With a third of entries Float and an eighth arrays, about 1000 / 3 / 8, some 42, entries are
    // expected to pass.
    Run(state, {{}, VariableBaseType::Float, VariableShape::Arrays, VariableSortColumn::Name, false});
}

// Serialises the whole shared catalogue on each iteration; no counter is reported.
void BM_CsvWrite(benchmark::State& state) {
    const auto& catalogue = Catalogue();
    for (auto _ : state) {
        auto text = VariableCsv::Write(catalogue);
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

// Microseconds match the stated per-call goal.
BENCHMARK(BM_Apply_Blank_ByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_OneTerm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_TwoTerms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Miss)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Blank_ByDescriptionDescending)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Blank_ByType)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Blank_ByUnits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Apply_Arrays_Float)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvWrite)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
