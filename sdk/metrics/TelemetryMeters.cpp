/*
 * Measures each telemetry record's trip through the SDK and the consumer. Each stage reads the
 * clock once and passes its timestamp on: MarkAcquired returns the acquisition stamp,
 * RecordHandoff takes it and returns the handoff stamp, and RecordConsumed takes both. One
 * record's sdk, handler and total spans thus share their endpoints. A stamp of 0 means not
 * measured, and later steps skip whatever depends on it. Decoding is timed separately, by
 * StartTiming followed by RecordProcessed or RecordFailed. Drops are counted by cause with
 * prebuilt tag lists.
 */
#include "sdk/metrics/TelemetryMeters.h"

#include "sdk/metrics/MetricTags.h"

namespace Tallowmere::Corvexa::Metrics {

using Platform::Metrics::InstrumentAdvice;
using Platform::Metrics::Tag;

namespace {
// Bucket bounds shared by the sdk and total duration histograms, running from 2 µs to 0.5 s.
const std::vector<double> SdkBuckets{2e-6,  5e-6,   1e-5, 2.5e-5,  5e-5,    1e-4, 2.5e-4,
                                     0.001, 0.0025, 0.01, 0.01667, 0.03333, 0.1,  0.5};
} // namespace

TelemetryMeters::TelemetryMeters(Platform::Metrics::Meter& meter, MetricsClock clock)
    : m_clock(std::move(clock)),
      m_processed(meter.CreateCounter<std::int64_t>(
          "tallowmere.corvexa.telemetry.records.processed", "{record}",
          "Number of telemetry records processed. Failed records carry the error.type attribute.")),
      m_dropped(meter.CreateCounter<std::int64_t>(
          "tallowmere.corvexa.telemetry.records.dropped", "{record}",
          "Number of telemetry records lost before reaching the consumer.")),
      m_decode(meter.CreateHistogram<double>(
          "tallowmere.corvexa.telemetry.decode.duration", "s",
          "SDK time decoding one telemetry record into a typed sample.", {},
          InstrumentAdvice<double>{std::vector<double>{1e-6, 2.5e-6, 5e-6, 1e-5, 2.5e-5, 5e-5, 1e-4, 2.5e-4,
                                                       5e-4, 0.001, 0.005, 0.025}})),
      m_sdk(meter.CreateHistogram<double>(
          "tallowmere.corvexa.telemetry.sdk.duration", "s",
          "SDK time: acquiring a telemetry record until the consumer's handler received it.", {},
          InstrumentAdvice<double>{SdkBuckets})),
      m_handler(meter.CreateHistogram<double>(
          "tallowmere.corvexa.telemetry.handler.duration", "s",
          "Consumer time: the handler's own work on one telemetry record.", {},
          InstrumentAdvice<double>{std::vector<double>{1e-6, 2.5e-6, 5e-6, 1e-5, 2.5e-5, 1e-4, 2.5e-4, 0.001,
                                                       0.0025, 0.01, 0.01667, 0.03333, 0.1, 1.0}})),
      m_total(meter.CreateHistogram<double>(
          "tallowmere.corvexa.telemetry.total.duration", "s",
          "End to end: acquisition until the handler finished, including SDK and handler time.", {},
          InstrumentAdvice<double>{SdkBuckets})),
      m_interval(meter.CreateHistogram<double>(
          "tallowmere.corvexa.telemetry.sample.interval", "s",
          "Elapsed-time gap between consecutive telemetry record acquisitions.", {},
          InstrumentAdvice<double>{std::vector<double>{1e-5, 1e-4, 0.001, 0.005, 0.0125, 0.015, 0.01667,
                                                       0.0185, 0.025, 0.04, 0.0667, 0.1, 0.25, 1.0}})),
      m_missedTickTags{Tag{MetricTags::DropReason, std::string(MetricTags::MissedTick)}},
      m_consumerOverflowTags{Tag{MetricTags::DropReason, std::string(MetricTags::ConsumerOverflow)}} {}

std::int64_t TelemetryMeters::StartTiming() {
    // Returns 0 while decode timing is off; RecordProcessed and RecordFailed treat 0 as no start,
    // and no clock is read.
    return m_decode->Enabled() ? m_clock.GetTimestamp() : 0;
}

void TelemetryMeters::RecordProcessed(std::int64_t start) {
    m_processed->Add(1);
    // A start of 0 skips the decode record even if the histogram has been enabled since. A real
    // start is also dropped if the histogram was disabled in between.
    if (start != 0 && m_decode->Enabled())
        m_decode->Record(SecondsSince(start, m_clock.GetTimestamp()));
}

void TelemetryMeters::RecordFailed(std::int64_t start, const std::exception& error) {
    // Returns early only when neither the count nor the decode time would be recorded, so the
    // error tag is not built for nothing.
    if (!m_processed->Enabled() && !(start != 0 && m_decode->Enabled()))
        return;
    const Tag tags[] = {MetricTags::ErrorType(error)};
    m_processed->Add(1, tags);
    // The decode duration carries the same error tag as the count.
    if (start != 0 && m_decode->Enabled())
        m_decode->Record(SecondsSince(start, m_clock.GetTimestamp()), tags);
}

void TelemetryMeters::TicksMissed(std::int64_t count) {
    // The count is added as given, tagged with the missed-tick drop reason.
    m_dropped->Add(count, m_missedTickTags);
}

void TelemetryMeters::ConsumerOverflow(std::int64_t count) {
    // The count is tagged with the consumer-overflow drop reason.
    m_dropped->Add(count, m_consumerOverflowTags);
}

std::int64_t TelemetryMeters::MarkAcquired() {
    if (!m_sdk->Enabled() && !m_total->Enabled() && !m_interval->Enabled()) {
        // Clearing the last stamp means that after a disabled spell the first acquisition only
        // sets a baseline, instead of recording one gap that spans the whole spell.
        m_lastAcquisition = 0;
        return 0;
    }
    std::int64_t now = m_clock.GetTimestamp();
    // The first acquisition only stores its stamp. Each later one records the gap from the
    // previous stamp, which is then replaced.
    if (m_lastAcquisition != 0 && m_interval->Enabled())
        m_interval->Record(SecondsSince(m_lastAcquisition, now));
    m_lastAcquisition = now;
    return now;
}

std::int64_t TelemetryMeters::RecordHandoff(std::int64_t acquired) {
    // The sdk span needs the acquisition stamp; the handler span needs only the handoff instant
    // taken here.
    bool sdk = acquired != 0 && m_sdk->Enabled();
    bool handler = m_handler->Enabled();
    if (!sdk && !handler)
        return 0;
    std::int64_t now = m_clock.GetTimestamp();
    if (sdk)
        m_sdk->Record(SecondsSince(acquired, now));
    // The handoff stamp is returned only when the handler histogram will use it. Otherwise it
    // returns 0, so RecordConsumed skips handler time.
    return handler ? now : 0;
}

void TelemetryMeters::RecordConsumed(std::int64_t acquired, std::int64_t handoff) {
    bool total = acquired != 0 && m_total->Enabled();
    // When neither the handler span was started nor the total is wanted, it returns with no clock
    // read.
    if (handoff == 0 && !total)
        return;
    // A single clock read ends both the handler span and the total span at the same instant.
    std::int64_t now = m_clock.GetTimestamp();
    if (handoff != 0)
        m_handler->Record(SecondsSince(handoff, now));
    if (total)
        m_total->Record(SecondsSince(acquired, now));
}

} // namespace Tallowmere::Corvexa::Metrics
