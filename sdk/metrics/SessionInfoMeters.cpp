/*
 * Records how session info parsing went, using five instruments created on one meter and three
 * fixed tag lists. A successful record goes through RecordProcessed, which feeds every instrument
 * untagged. A failed one goes through RecordFailed, which tags the count, duration and size with
 * the error type and leaves the attempts histogram alone, so attempts describe successes only.
 * Drops are counted on one counter, told apart by cause: parse backlog, or consumer overflow on
 * the session-data or the session-data YAML stream.
 */
#include "sdk/metrics/SessionInfoMeters.h"

#include "sdk/metrics/MetricTags.h"
#include "sdk/metrics/MetricsClock.h"

namespace Tallowmere::Corvexa::Metrics {

using Platform::Metrics::InstrumentAdvice;
using Platform::Metrics::Tag;

// The tag lists are built once here so each overflow call reuses them; the two consumer-overflow
// lists differ only in their stream tag.
SessionInfoMeters::SessionInfoMeters(Platform::Metrics::Meter& meter)
    : m_processed(meter.CreateCounter<std::int64_t>(
          "tallowmere.corvexa.session_info.records.processed", "{record}",
          "Number of session info records processed. Failed records carry the error.type attribute.")),
      m_duration(meter.CreateHistogram<double>(
          "tallowmere.corvexa.session_info.process.duration", "s",
          "Time spent parsing each session info record.", {},
          InstrumentAdvice<double>{
              std::vector<double>{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5, 5.0}})),
      m_dropped(meter.CreateCounter<std::int64_t>(
          "tallowmere.corvexa.session_info.records.dropped", "{record}",
          "Number of session info records lost before reaching the consumer.")),
      m_size(meter.CreateHistogram<std::int64_t>(
          "tallowmere.corvexa.session_info.size", "By", "UTF-8 encoded size of each session info record.", {},
          InstrumentAdvice<std::int64_t>{
              std::vector<std::int64_t>{4096, 16384, 32768, 65536, 131072, 262144, 524288, 1048576}})),
      m_attempts(meter.CreateHistogram<std::int64_t>(
          "tallowmere.corvexa.session_info.parse.attempts", "{attempt}",
          "Parse attempts each successfully parsed session info record needed.", {},
          InstrumentAdvice<std::int64_t>{std::vector<std::int64_t>{1, 2, 3}})),
      m_backlogTags{Tag{MetricTags::DropReason, std::string(MetricTags::ParseBacklog)}},
      m_sessionDataTags{Tag{MetricTags::DropReason, std::string(MetricTags::ConsumerOverflow)},
                        Tag{MetricTags::SessionInfoStream, std::string(MetricTags::SessionDataStream)}},
      m_sessionDataYamlTags{
          Tag{MetricTags::DropReason, std::string(MetricTags::ConsumerOverflow)},
          Tag{MetricTags::SessionInfoStream, std::string(MetricTags::SessionDataYamlStream)}} {}

// Elapsed ticks are converted to seconds, while size and attempts are recorded as raw counts; an
// attempts value of 2, for example, falls under the bound 2.
void SessionInfoMeters::RecordProcessed(std::int64_t elapsedTicks, std::int32_t sizeBytes,
                                        std::int32_t attempts) {
    m_processed->Add(1);
    m_duration->Record(TicksToSeconds(elapsedTicks));
    m_size->Record(sizeBytes);
    m_attempts->Record(attempts);
}

void SessionInfoMeters::RecordFailed(std::int64_t elapsedTicks, std::int32_t sizeBytes,
                                     const std::exception& error) {
    // When all three instruments report disabled, it returns before the error tag is computed;
    // otherwise every enabled one still gets the tagged value.
    if (!m_processed->Enabled() && !m_duration->Enabled() && !m_size->Enabled())
        return;
    // One tag array is shared by the count, duration and size, so all three carry the same
    // error.type value for a failure.
    const Tag tags[] = {MetricTags::ErrorType(error)};
    m_processed->Add(1, tags);
    m_duration->Record(TicksToSeconds(elapsedTicks), tags);
    m_size->Record(sizeBytes, tags);
}

// The count is added as given, tagged with the parse-backlog drop reason.
void SessionInfoMeters::ParseBacklogOverflow(std::int64_t count) {
    m_dropped->Add(count, m_backlogTags);
}

// The count is tagged as a consumer overflow on the session-data stream.
void SessionInfoMeters::SessionDataOverflow(std::int64_t count) {
    m_dropped->Add(count, m_sessionDataTags);
}

// The count is tagged as a consumer overflow on the session-data YAML stream.
void SessionInfoMeters::SessionDataYamlOverflow(std::int64_t count) {
    m_dropped->Add(count, m_sessionDataYamlTags);
}

} // namespace Tallowmere::Corvexa::Metrics
