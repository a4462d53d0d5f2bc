// Session-text parsing: the recorded file's text, and a synthetic 1 MB text of a 60-car field (goal: under
// 50 ms a parse). Also the Quote-Values preparation alone on the synthetic text.
#include "sdk/yaml_parsing/QuoteValuesYamlPreparationStrategy.h"
#include "sdk/yaml_parsing/TelemetrySessionInfo.h"
#include "sdk/yaml_parsing/YamlParser.h"
#include "tests/support/IbtImageBuilder.h"

#include "platform/text/CodePages.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace Tallowmere::Corvexa::YamlParsing;

namespace {


// A session text of a 60-car field, laid out as the simulator writes it, with as many sessions as it takes to
// reach `targetBytes`. With `awkwardNames` some names need quoting ("Team: Red" style).
std::string SyntheticSessionText(std::size_t targetBytes, bool awkwardNames) {
    // Sixty cars, matching the NumStarters value in the header text below.
    constexpr int Cars = 60;
    std::string s =
        "---\nWeekendInfo:\n TrackName: spielberg gp\n TrackID: 403\n TrackLength: 4.28 km\n"
        " TrackDisplayName: Red Bull Ring\n TrackCity: Spielberg\n TrackCountry: Austria\n"
        " TrackNumTurns: 9\n SeriesID: 0\n EventType: Race\n Category: Road\n"
        " WeekendOptions:\n  NumStarters: 60\n  StartingGrid: 2x2 inline pole on left\n"
        "  TimeOfDay: 12:00 pm\n  Date: 2024-04-01\n TelemetryOptions:\n  TelemetryDiskFile: \"\"\n\n";
    std::string drivers =
        "DriverInfo:\n DriverCarIdx: 0\n DriverUserID: 450313\n DriverCarRedLine: 13000.000\n"
        " DriverSetupName: baseline.sto\n Drivers:\n";
    for (int c = 0; c < Cars; ++c) {
        std::string n = std::to_string(c);
        // With awkward names, cars 3, 10, 17, 24, 31, 38, 45, 52 and 59 (c % 7 == 3) get a name
        // containing ": ", which is what forces the quoting path; the others still carry an
        // apostrophe.
        std::string name = awkwardNames && c % 7 == 3 ? "Team: Driver " + n : "Driver O'Name " + n;
        // The same name is used as both UserName and TeamName, so each awkward car contributes two
        // such values.
        drivers +=
            " - CarIdx: " + n + "\n   UserName: " + name +
            "\n   AbbrevName: Name, D.\n   Initials: DO\n"
            "   UserID: " +
            std::to_string(100000 + c) + "\n   TeamID: 0\n   TeamName: " + name + "\n   CarNumber: \"" + n +
            "\"\n   CarNumberRaw: " + n +
            "\n   CarPath: mercedesw13\n   CarClassID: 0\n   CarID: 161\n   CarIsPaceCar: 0\n   CarIsAI: 0\n"
            "   CarIsElectric: 0\n   CarScreenName: Mercedes-AMG W13 E Performance\n"
            "   CarScreenNameShort: Mercedes W13\n   CarClassShortName: \n   CarClassRelSpeed: 0\n"
            "   CarClassLicenseLevel: 0\n   CarClassMaxFuelPct: 1.000 %\n   CarClassWeightPenalty: 0.000 kg\n"
            "   CarClassPowerAdjust: 0.000 %\n   CarClassDryTireSetLimit: 0 %\n   CarClassColor: 0xffffff\n"
            "   CarClassEstLapTime: 69.3118\n   IRating: 1350\n   LicLevel: 1\n   LicSubLevel: 1\n"
            "   LicString: R 0.01\n   LicColor: 0xundefined\n   IsSpectator: 0\n"
            "   CarDesignStr: 10,ff00bf,ff00bf,00d1ff\n   HelmetDesignStr: 53,00d1ff,ff00bf,00d1ff\n"
            "   SuitDesignStr: 17,00d1ff,00d1ff,00d1ff\n   BodyType: 0\n   FaceType: 4\n   HelmetType: 0\n"
            "   CarNumberDesignStr: 0,0,ffffff,777777,000000\n   CarSponsor_1: 0\n   CarSponsor_2: 0\n"
            "   ClubName: Europe\n   ClubID: 50\n   DivisionName: Division 1\n   DivisionID: 0\n"
            "   CurDriverIncidentCount: 0\n   TeamIncidentCount: 0\n";
    }
    // Twenty-two camera groups, each with one camera.
    std::string tail = "\nCameraInfo:\n Groups:\n";
    for (int g = 1; g <= 22; ++g)
        tail += " - GroupNum: " + std::to_string(g) + "\n   GroupName: Group " + std::to_string(g) +
                "\n   Cameras:\n   - CameraNum: 1\n     CameraName: CamGroup " + std::to_string(g) + "\n";
    // Drivers go into the tail after CameraInfo, so the output order is WeekendInfo, SessionInfo,
    // CameraInfo, DriverInfo, SplitTimeInfo and CarSetup, closed by "...".
    tail += "\n" + drivers +
            "\nSplitTimeInfo:\n Sectors:\n - SectorNum: 0\n   SectorStartPct: 0.000000\n - SectorNum: 1\n"
            "   SectorStartPct: 0.271918\n\nCarSetup:\n UpdateCount: 11\n TiresAero:\n  LeftFrontTire:\n"
            "   StartingPressure: 165.5 kPa\n   LastTempsOMI: 89C, 96C, 101C\n Chassis:\n  Front:\n"
            "   HeaveRate: 750 N/mm\n\n...\n";

    std::string sessions = "SessionInfo:\n Sessions:\n";
    // The loop adds whole sessions until the header, the sessions and the tail together reach
    // targetBytes; if the header and tail alone already reach it, only the "Sessions:" line is
    // written.
    for (int num = 0; s.size() + sessions.size() + tail.size() < targetBytes; ++num) {
        sessions += " - SessionNum: " + std::to_string(num) +
                    "\n   SessionLaps: 20\n   SessionTime: unlimited\n   SessionNumLapsToAvg: 0\n"
                    "   SessionType: Race\n   SessionName: RACE\n   SessionSubType: \n   ResultsPositions:\n";
        for (int p = 0; p < Cars && s.size() + sessions.size() + tail.size() < targetBytes; ++p)
            sessions +=
                "   - Position: " + std::to_string(p + 1) + "\n     ClassPosition: " + std::to_string(p) +
                "\n     CarIdx: " + std::to_string(p) +
                "\n     Lap: 20\n     Time: 1388.6711\n     FastestLap: 4\n     FastestTime: 68.6711\n"
                "     LastTime: 69.0120\n     LapsLed: 0\n     LapsComplete: 20\n     JokerLapsComplete: 0\n"
                "     LapsDriven: 20.000\n     Incidents: 2\n     ReasonOutId: 0\n"
                "     ReasonOutStr: Running\n";
        sessions += "   ResultsFastestLap:\n   - CarIdx: 0\n     FastestLap: 4\n     FastestTime: 68.6711\n"
                    "   ResultsAverageLapTime: 69.1000\n   ResultsOfficial: 1\n";
    }
    return s + sessions + tail;
}

// The parser is built once, outside the timed loop; a result whose attempt count, model or driver
// list is not as expected stops the run with an error, so a wrong parse path is never reported as
// a time.
void ParseText(benchmark::State& state, const std::string& text, int expectedAttempts) {
    YamlParser parser{Platform::Logging::Logger()};
    for (auto _ : state) {
        ParseResult<TelemetrySessionInfo> result = parser.Parse<TelemetrySessionInfo>(text);
        if (result.ParseAttemptsRequired != expectedAttempts || !result.Model ||
            result.Model->DriverInfo.Drivers.empty()) {
            state.SkipWithError("unexpected parse result");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    // Multiplying by the text size makes the reported throughput text bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_ParseRecordedSession(benchmark::State& state) {
    // Static, so the fixture is read only once across repetitions; an empty text is taken to mean
    // the file is not present.
    static const std::string text =
        Quorvane::TestSupport::RecordedSessionText(Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt"));
    if (text.empty()) {
        state.SkipWithError("recorded-spielberg.ibt absent");
        return;
    }
    // The recorded text is expected to parse on the first attempt.
    ParseText(state, text, 1);
}
BENCHMARK(BM_ParseRecordedSession)->Unit(benchmark::kMillisecond);

void BM_ParseSynthetic60Cars1MB(benchmark::State& state) {
    // A target of 1 << 20 = 1,048,576 bytes, without the names that need quoting.
    static const std::string text = SyntheticSessionText(1 << 20, false);
    ParseText(state, text, 1);
}
BENCHMARK(BM_ParseSynthetic60Cars1MB)->Unit(benchmark::kMillisecond);

// Names that break the first attempt: No-Op fails, Quote-Values prepares and parses.
void BM_ParseSynthetic60Cars1MBNeedingQuotes(benchmark::State& state) {
    static const std::string text = SyntheticSessionText(1 << 20, true);
    // Expects two attempts: the first fails on the ": " names and the quoting attempt succeeds.
    ParseText(state, text, 2);
}
BENCHMARK(BM_ParseSynthetic60Cars1MBNeedingQuotes)->Unit(benchmark::kMillisecond);

void BM_QuoteValuesPrepare1MB(benchmark::State& state) {
    // The same text as the plain synthetic benchmark, so this isolates the preparation cost from
    // the parse.
    static const std::string text = SyntheticSessionText(1 << 20, false);
    QuoteValuesYamlPreparationStrategy strategy;
    for (auto _ : state)
        benchmark::DoNotOptimize(strategy.Prepare(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Milliseconds, like the parse benchmarks, so the times compare directly.
BENCHMARK(BM_QuoteValuesPrepare1MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
