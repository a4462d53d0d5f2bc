#pragma once
// Instruments for session information: records processed (failures tagged with their error type), parse
// duration, text size, parse attempts, and texts dropped from the backlog or the consumer queues. Elapsed
// times are 100-ns ticks. Thread-safe.
#include "platform/metrics/Metrics.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace Tallowmere::Corvexa::Metrics {

class SessionInfoMeters {
public:
    explicit SessionInfoMeters(Platform::Metrics::Meter& meter);

    void RecordProcessed(std::int64_t elapsedTicks, std::int32_t sizeBytes, std::int32_t attempts);
    void RecordFailed(std::int64_t elapsedTicks, std::int32_t sizeBytes, const std::exception& error);
    void ParseBacklogOverflow(std::int64_t count);
    void SessionDataOverflow(std::int64_t count);
    void SessionDataYamlOverflow(std::int64_t count);

    const Platform::Metrics::Counter<std::int64_t>& RecordsProcessed() const noexcept { return *m_processed; }
    const Platform::Metrics::Histogram<double>& ProcessDuration() const noexcept { return *m_duration; }
    const Platform::Metrics::Counter<std::int64_t>& RecordsDropped() const noexcept { return *m_dropped; }
    const Platform::Metrics::Histogram<std::int64_t>& Size() const noexcept { return *m_size; }
    const Platform::Metrics::Histogram<std::int64_t>& ParseAttempts() const noexcept { return *m_attempts; }

private:
    std::shared_ptr<Platform::Metrics::Counter<std::int64_t>> m_processed;
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_duration;
    std::shared_ptr<Platform::Metrics::Counter<std::int64_t>> m_dropped;
    std::shared_ptr<Platform::Metrics::Histogram<std::int64_t>> m_size;
    std::shared_ptr<Platform::Metrics::Histogram<std::int64_t>> m_attempts;
    Platform::Metrics::TagList m_backlogTags;
    Platform::Metrics::TagList m_sessionDataTags;
    Platform::Metrics::TagList m_sessionDataYamlTags;
};

} // namespace Tallowmere::Corvexa::Metrics
