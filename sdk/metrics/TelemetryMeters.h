#pragma once
// Instruments for telemetry records: processed and dropped counts, decode, SDK, handler and total durations,
// and the interval between acquisitions. While an instrument is disabled its operations record nothing and
// read no clock. Recording is thread-safe; `MarkAcquired` is called by one task only (it keeps the last
// acquisition's timestamp).
#include "platform/metrics/Metrics.h"
#include "sdk/metrics/MetricsClock.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace Tallowmere::Corvexa::Metrics {

class TelemetryMeters {
public:
    TelemetryMeters(Platform::Metrics::Meter& meter, MetricsClock clock);

    std::int64_t StartTiming();
    void RecordProcessed(std::int64_t start);
    void RecordFailed(std::int64_t start, const std::exception& error);
    void TicksMissed(std::int64_t count);
    void ConsumerOverflow(std::int64_t count);
    std::int64_t MarkAcquired();
    std::int64_t RecordHandoff(std::int64_t acquired);
    void RecordConsumed(std::int64_t acquired, std::int64_t handoff);

    const Platform::Metrics::Counter<std::int64_t>& RecordsProcessed() const noexcept { return *m_processed; }
    const Platform::Metrics::Counter<std::int64_t>& RecordsDropped() const noexcept { return *m_dropped; }
    const Platform::Metrics::Histogram<double>& DecodeDuration() const noexcept { return *m_decode; }
    const Platform::Metrics::Histogram<double>& SdkDuration() const noexcept { return *m_sdk; }
    const Platform::Metrics::Histogram<double>& HandlerDuration() const noexcept { return *m_handler; }
    const Platform::Metrics::Histogram<double>& TotalDuration() const noexcept { return *m_total; }
    const Platform::Metrics::Histogram<double>& SampleInterval() const noexcept { return *m_interval; }

private:
    double SecondsSince(std::int64_t start, std::int64_t now) const noexcept {
        return TicksToSeconds(m_clock.ElapsedTicks(start, now));
    }

    MetricsClock m_clock;
    std::shared_ptr<Platform::Metrics::Counter<std::int64_t>> m_processed;
    std::shared_ptr<Platform::Metrics::Counter<std::int64_t>> m_dropped;
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_decode;
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_sdk;
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_handler;
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_total;
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_interval;
    Platform::Metrics::TagList m_missedTickTags;
    Platform::Metrics::TagList m_consumerOverflowTags;
    std::int64_t m_lastAcquisition = 0;
};

} // namespace Tallowmere::Corvexa::Metrics
