/*
 * Checks the SDK's MetricsService through a Harness that listens to its meter and drives it with a
 * fake clock. The Harness keeps every instrument the SDK's meter publishes and every measurement
 * on the instruments it enables. Its clock returns `now` in ticks of 100 ns and counts its reads,
 * so tests set `now` before each call and check durations as tick differences. Tests cover
 * instrument metadata, silence with no listener, timing arithmetic, error and drop tags, and which
 * disposal ends a meter.
 */
#include "sdk/metrics/MetricsService.h"

#include "sdk/metrics/MetricTags.h"
#include "sdk/yaml_parsing/YamlException.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <variant>

using namespace Tallowmere::Corvexa::Metrics;
using namespace Platform::Metrics;

namespace {

// One measurement as the listener saw it: the instrument's full name, the value widened to double
// for integral and floating instruments alike, and its tags.
struct Measurement {
    std::string Name;
    double Value;
    TagList Tags;
};

// Listens to the SDK's meter, optionally only to some instruments; a clock that counts its reads.
struct Harness {
    // `only` holds instrument names without the "tallowmere.corvexa." prefix, and empty enables
    // every instrument; with `listen` false the listener is never started.
    explicit Harness(std::set<std::string> only = {}, bool listen = true) {
        // Every reading the service takes passes through here, so `clockReads` counts them and
        // `now` chooses what each one returns.
        clock.GetTimestamp = [this] {
            ++clockReads;
            return now;
        };
        // At this frequency 250 ticks are 25 microseconds, which is how the tests below turn `now`
        // values into seconds.
        clock.Frequency = 10'000'000; // one tick per 100 ns
        listener.InstrumentPublished = [this, only](Instrument& i, MeterListener& l) {
            // Only instruments on a meter with the SDK's meter name are kept, whether the service
            // made the meter or a factory did.
            if (i.MeterInfo().Name != MetricsService::MeterName)
                return;
            // Kept even when not enabled, so the first test can inspect every instrument the meter
            // published.
            instruments[i.Name()] = &i;
            if (only.empty() || only.count(i.Name().substr(std::string("tallowmere.corvexa.").size())))
                l.EnableMeasurementEvents(i);
        };
        // Integral and floating instruments report through separate callbacks; both append to
        // `seen`.
        listener.SetMeasurementEventCallback<std::int64_t>(
            [this](const Instrument& i, std::int64_t v, std::span<const Tag> t) {
                seen.push_back({i.Name(), static_cast<double>(v), TagList(t.begin(), t.end())});
            });
        listener.SetMeasurementEventCallback<double>(
            [this](const Instrument& i, double v, std::span<const Tag> t) {
                seen.push_back({i.Name(), v, TagList(t.begin(), t.end())});
            });
        if (listen)
            listener.Start();
        // Built last, after the listener is started, with no factory, "ibt" as the data source and
        // the harness clock.
        service = std::make_unique<MetricsService>(nullptr, "ibt", clock);
    }
    // The measurements of one instrument, named by its suffix, in the order they were recorded.
    std::vector<Measurement> Of(const std::string& suffix) const {
        std::vector<Measurement> out;
        for (const auto& m : seen)
            if (m.Name == "tallowmere.corvexa." + suffix)
                out.push_back(m);
        return out;
    }

    std::int64_t now = 1;
    std::atomic<int> clockReads{0};
    MetricsClock clock;
    MeterListener listener;
    std::map<std::string, Instrument*> instruments;
    std::vector<Measurement> seen;
    std::unique_ptr<MetricsService> service;
};

// The expected shape of one instrument; Buckets is empty for counters.
struct InstrumentSpec {
    std::string Name;
    InstrumentKind Kind;
    bool Integral;
    std::string Unit;
    std::string Description;
    std::vector<double> Buckets;
};

// Histogram bucket advice as doubles whatever the histogram's value type; empty for counters and
// for histograms that give no boundaries.
std::vector<double> BucketsOf(const Instrument& i) {
    if (i.Kind() != InstrumentKind::Histogram)
        return {};
    if (i.IsIntegral()) {
        const auto& advice = dynamic_cast<const Histogram<std::int64_t>&>(i).Advice();
        return advice.HistogramBucketBoundaries
                   ? std::vector<double>(advice.HistogramBucketBoundaries->begin(),
                                         advice.HistogramBucketBoundaries->end())
                   : std::vector<double>{};
    }
    return dynamic_cast<const Histogram<double>&>(i).Advice().HistogramBucketBoundaries.value_or(
        std::vector<double>{});
}

TEST(MetricsService, ListenerSeesEveryInstrumentWithItsNameUnitAndBuckets) {
    // Boundaries shared by the sdk and total duration histograms below.
    const std::vector<double> sdk{2e-6,  5e-6,   1e-5, 2.5e-5,  5e-5,    1e-4, 2.5e-4,
                                  0.001, 0.0025, 0.01, 0.01667, 0.03333, 0.1,  0.5};
    const InstrumentSpec expected[] = {
        {"telemetry.records.processed",
         InstrumentKind::Counter,
         true,
         "{record}",
         "Number of telemetry records processed. Failed records carry the error.type attribute.",
         {}},
        {"telemetry.records.dropped",
         InstrumentKind::Counter,
         true,
         "{record}",
         "Number of telemetry records lost before reaching the consumer.",
         {}},
        {"telemetry.decode.duration",
         InstrumentKind::Histogram,
         false,
         "s",
         "SDK time decoding one telemetry record into a typed sample.",
         {1e-6, 2.5e-6, 5e-6, 1e-5, 2.5e-5, 5e-5, 1e-4, 2.5e-4, 5e-4, 0.001, 0.005, 0.025}},
        {"telemetry.sdk.duration", InstrumentKind::Histogram, false, "s",
         "SDK time: acquiring a telemetry record until the consumer's handler received it.", sdk},
        {"telemetry.handler.duration",
         InstrumentKind::Histogram,
         false,
         "s",
         "Consumer time: the handler's own work on one telemetry record.",
         {1e-6, 2.5e-6, 5e-6, 1e-5, 2.5e-5, 1e-4, 2.5e-4, 0.001, 0.0025, 0.01, 0.01667, 0.03333, 0.1, 1.0}},
        {"telemetry.total.duration", InstrumentKind::Histogram, false, "s",
         "End to end: acquisition until the handler finished, including SDK and handler time.", sdk},
        {"telemetry.sample.interval",
         InstrumentKind::Histogram,
         false,
         "s",
         "Elapsed-time gap between consecutive telemetry record acquisitions.",
         {1e-5, 1e-4, 0.001, 0.005, 0.0125, 0.015, 0.01667, 0.0185, 0.025, 0.04, 0.0667, 0.1, 0.25, 1.0}},
        {"session_info.records.processed",
         InstrumentKind::Counter,
         true,
         "{record}",
         "Number of session info records processed. Failed records carry the error.type attribute.",
         {}},
        {"session_info.process.duration",
         InstrumentKind::Histogram,
         false,
         "s",
         "Time spent parsing each session info record.",
         {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5, 5.0}},
        {"session_info.records.dropped",
         InstrumentKind::Counter,
         true,
         "{record}",
         "Number of session info records lost before reaching the consumer.",
         {}},
        {"session_info.size",
         InstrumentKind::Histogram,
         true,
         "By",
         "UTF-8 encoded size of each session info record.",
         {4096, 16384, 32768, 65536, 131072, 262144, 524288, 1048576}},
        {"session_info.parse.attempts",
         InstrumentKind::Histogram,
         true,
         "{attempt}",
         "Parse attempts each successfully parsed session info record needed.",
         {1, 2, 3}},
        {"playback.lag",
         InstrumentKind::Histogram,
         false,
         "s",
         "How far behind its scheduled time each paced IBT playback record was read.",
         {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.01667, 0.03333, 0.0667, 0.1, 0.25, 0.5, 1.0, 5.0, 30.0}},
    };
    Harness h;
    // The meter published exactly as many instruments as the table lists, so an added or removed
    // instrument fails here.
    ASSERT_EQ(h.instruments.size(), std::size(expected));
    for (const auto& spec : expected) {
        SCOPED_TRACE(spec.Name);
        auto it = h.instruments.find("tallowmere.corvexa." + spec.Name);
        ASSERT_NE(it, h.instruments.end());
        const Instrument& i = *it->second;
        EXPECT_EQ(i.Kind(), spec.Kind);
        EXPECT_EQ(i.IsIntegral(), spec.Integral);
        EXPECT_EQ(i.Unit(), spec.Unit);
        EXPECT_EQ(i.Description(), spec.Description);
        EXPECT_EQ(BucketsOf(i), spec.Buckets);
        EXPECT_EQ(i.MeterInfo().Name, "Tallowmere.Corvexa");
        // The meter carries the data source the Harness gave the service.
        EXPECT_EQ(i.MeterInfo().Tags, (TagList{Tag{"tallowmere.corvexa.data_source", std::string("ibt")}}));
        EXPECT_TRUE(i.Enabled());
    }
    // The meter's version must have four dot-separated parts.
    const std::string& version = h.service->GetMeter().Version();
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
}

// With no listener every call does nothing: timing calls return 0 instead of a clock reading, and
// records with any start value produce no measurement.
TEST(MetricsService, NothingListeningReadsNoClockAndRecordsNothing) {
    Harness h({}, /*listen=*/false);
    TelemetryMeters& t = h.service->Telemetry();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.StartTiming(), 0);
        t.RecordProcessed(0);
        t.RecordFailed(0, Platform::InvalidDataException());
        EXPECT_EQ(t.MarkAcquired(), 0);
        EXPECT_EQ(t.RecordHandoff(0), 0);
        t.RecordConsumed(0, 0);
        t.RecordProcessed(5); // a start taken while someone listened
        t.RecordConsumed(5, 0);
        t.TicksMissed(2);
        t.ConsumerOverflow(1);
    }
    h.service->SessionInfo().RecordProcessed(10, 100, 1);
    h.service->SessionInfo().RecordFailed(10, 100, Platform::InvalidDataException());
    h.service->Playback().RecordLag(10);
    // No clock read across three rounds of every telemetry call plus the session info and playback
    // calls.
    EXPECT_EQ(h.clockReads, 0);
    EXPECT_TRUE(h.seen.empty());
}

// Each timing call reads the clock once, and each duration is a difference of two such readings at
// 100 ns a tick.
TEST(MetricsService, TelemetryTimingsUseOneClockReadingEach) {
    Harness h;
    TelemetryMeters& t = h.service->Telemetry();
    h.now = 1000;
    std::int64_t start = t.StartTiming();
    EXPECT_EQ(start, 1000);
    h.now = 1250; // 25 us later
    t.RecordProcessed(start);
    h.now = 2000;
    std::int64_t acquired = t.MarkAcquired();
    h.now = 2100;
    std::int64_t handoff = t.RecordHandoff(acquired);
    EXPECT_EQ(handoff, 2100);
    h.now = 2400;
    // Handler time runs from handoff (2100) to this read (2400), 300 ticks or 30 us; total time
    // runs from acquisition (2000), 400 ticks or 40 us.
    t.RecordConsumed(acquired, handoff);
    ASSERT_EQ(h.Of("telemetry.decode.duration").size(), 1u);
    EXPECT_DOUBLE_EQ(h.Of("telemetry.decode.duration")[0].Value, 25e-6);
    // SDK time is handoff minus acquisition: 2100 - 2000 = 100 ticks, 10 us.
    EXPECT_DOUBLE_EQ(h.Of("telemetry.sdk.duration")[0].Value, 10e-6);
    EXPECT_DOUBLE_EQ(h.Of("telemetry.handler.duration")[0].Value, 30e-6);
    EXPECT_DOUBLE_EQ(h.Of("telemetry.total.duration")[0].Value, 40e-6);
    EXPECT_EQ(h.Of("telemetry.records.processed").size(), 1u);
    EXPECT_TRUE(h.Of("telemetry.sample.interval").empty()); // first acquisition
    // One read each for StartTiming, RecordProcessed, MarkAcquired, RecordHandoff and
    // RecordConsumed.
    EXPECT_EQ(h.clockReads, 5);
}

TEST(MetricsService, OnlySampleIntervalEnabledRecordsGapsFromTheSecondAcquisition) {
    Harness h({"telemetry.sample.interval"});
    TelemetryMeters& t = h.service->Telemetry();
    h.now = 100;
    // The first acquisition has no earlier one to measure from, so it returns its reading and
    // records nothing.
    EXPECT_EQ(t.MarkAcquired(), 100);
    EXPECT_TRUE(h.seen.empty());
    h.now = 266766;
    t.MarkAcquired();
    h.now = 433432;
    t.MarkAcquired();
    auto gaps = h.Of("telemetry.sample.interval");
    ASSERT_EQ(gaps.size(), 2u);
    // 266766 - 100 = 266666 ticks, 0.0266666 s; the second gap is 433432 - 266766 = 166666 ticks.
    EXPECT_DOUBLE_EQ(gaps[0].Value, 0.0266666);
    EXPECT_EQ(h.seen.size(), 2u);
    // With their histograms not enabled, StartTiming and RecordHandoff return 0, as they do with
    // no listener.
    EXPECT_EQ(t.StartTiming(), 0);
    EXPECT_EQ(t.RecordHandoff(433432), 0);
}

// A failure tags every measurement it makes with the error's qualified type name, and records no
// parse attempts.
TEST(MetricsService, FailuresCarryTheErrorTypeAndNoAttempts) {
    Harness h;
    h.service->SessionInfo().RecordFailed(20'000, 1234,
                                          Tallowmere::Corvexa::YamlParsing::YamlException("broken"));
    const TagList errorTag{Tag{"error.type", std::string("Tallowmere::Corvexa::YamlParsing::YamlException")}};
    ASSERT_EQ(h.Of("session_info.records.processed").size(), 1u);
    EXPECT_EQ(h.Of("session_info.records.processed")[0].Tags, errorTag);
    // 20000 ticks at 100 ns each are 0.002 s; the size 1234 is recorded as given.
    EXPECT_DOUBLE_EQ(h.Of("session_info.process.duration")[0].Value, 0.002);
    EXPECT_EQ(h.Of("session_info.process.duration")[0].Tags, errorTag);
    EXPECT_EQ(h.Of("session_info.size")[0].Value, 1234);
    EXPECT_EQ(h.Of("session_info.size")[0].Tags, errorTag);
    EXPECT_TRUE(h.Of("session_info.parse.attempts").empty());

    // Cleared so that Of sees only the measurements of the next call.
    h.seen.clear();
    // A success records its attempt count, here 2, and carries no error tag.
    h.service->SessionInfo().RecordProcessed(10'000, 99, 2);
    EXPECT_EQ(h.Of("session_info.parse.attempts")[0].Value, 2);
    EXPECT_TRUE(h.Of("session_info.records.processed")[0].Tags.empty());

    h.seen.clear();
    h.service->Telemetry().RecordFailed(1, std::out_of_range("x"));
    EXPECT_EQ(h.Of("telemetry.records.processed")[0].Tags,
              (TagList{Tag{"error.type", std::string("std::out_of_range")}}));
    EXPECT_EQ(h.Of("telemetry.decode.duration")[0].Tags, h.Of("telemetry.records.processed")[0].Tags);
    // A null exception pointer gives the error type "unknown".
    EXPECT_EQ(MetricTags::ErrorType(std::exception_ptr()).Value, TagValue(std::string("unknown")));
}

// Each drop is counted with its reason; session info consumer overflows also name their stream,
// while a parse backlog drop names none.
TEST(MetricsService, DropsCarryTheirReasonAndStream) {
    Harness h;
    auto reason = [](const char* r) { return Tag{"tallowmere.corvexa.drop.reason", std::string(r)}; };
    auto stream = [](const char* s) { return Tag{"tallowmere.corvexa.session_info.stream", std::string(s)}; };
    h.service->SessionInfo().SessionDataYamlOverflow(1);
    h.service->SessionInfo().SessionDataOverflow(1);
    h.service->SessionInfo().ParseBacklogOverflow(1);
    // Counted by the number given, so one call adds 7, as the value check below shows.
    h.service->Telemetry().TicksMissed(7);
    h.service->Telemetry().ConsumerOverflow(1);
    auto session = h.Of("session_info.records.dropped");
    ASSERT_EQ(session.size(), 3u);
    EXPECT_EQ(session[0].Tags, (TagList{reason("consumer_overflow"), stream("session_data_yaml")}));
    EXPECT_EQ(session[1].Tags, (TagList{reason("consumer_overflow"), stream("session_data")}));
    EXPECT_EQ(session[2].Tags, TagList{reason("parse_backlog")});
    auto telemetry = h.Of("telemetry.records.dropped");
    ASSERT_EQ(telemetry.size(), 2u);
    EXPECT_EQ(telemetry[0].Value, 7);
    EXPECT_EQ(telemetry[0].Tags, TagList{reason("missed_tick")});
    EXPECT_EQ(telemetry[1].Tags, TagList{reason("consumer_overflow")});
    // 5000 ticks at 100 ns each are 0.0005 s.
    h.service->Playback().RecordLag(5'000);
    EXPECT_DOUBLE_EQ(h.Of("playback.lag")[0].Value, 0.0005);
}

// Disposing a service that made its own meter ends that meter; a factory's meter lives on until
// the factory is disposed.
TEST(MetricsService, DisposalEndsAnOwnMeterButNotAFactorysMeter) {
    Harness h;
    // After this the lag is not recorded and the instrument reports itself disabled.
    h.service->DisposeAsync();
    h.service->Playback().RecordLag(1);
    EXPECT_TRUE(h.seen.empty());
    EXPECT_FALSE(h.service->Playback().Lag().Enabled());

    auto factory = std::make_shared<MeterFactory>();
    MetricsService fromFactory(factory, "live", h.clock);
    EXPECT_TRUE(fromFactory.GetMeter().IsFactoryOwned());
    fromFactory.DisposeAsync();
    fromFactory.Playback().RecordLag(1);
    // This one measurement comes from the factory-made service after its DisposeAsync; the own
    // meter's record above left nothing in `seen`.
    ASSERT_EQ(h.Of("playback.lag").size(), 1u);
    EXPECT_EQ(fromFactory.GetMeter().Tags(),
              (TagList{Tag{"tallowmere.corvexa.data_source", std::string("live")}}));
    // Only disposing the factory disables the factory meter's instruments.
    factory->Dispose();
    EXPECT_FALSE(fromFactory.Playback().Lag().Enabled());
}

} // namespace
