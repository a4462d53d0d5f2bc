/*
 * Turns the lag of each paced playback record into a seconds histogram. The constructor registers
 * the single instrument on the given meter, and RecordLag converts each tick count before
 * recording it.
 */
#include "sdk/metrics/PlaybackMeters.h"

#include "sdk/metrics/MetricsClock.h"

namespace Tallowmere::Corvexa::Metrics {

// Bucket bounds run from half a millisecond to 30 s, with 0.01667 and 0.03333 near one and two
// record intervals at 60 records per second.
PlaybackMeters::PlaybackMeters(Platform::Metrics::Meter& meter)
    : m_lag(meter.CreateHistogram<double>(
          "tallowmere.corvexa.playback.lag", "s",
          "How far behind its scheduled time each paced IBT playback record was read.", {},
          Platform::Metrics::InstrumentAdvice<double>{std::vector<double>{0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                                          0.01667, 0.03333, 0.0667, 0.1, 0.25,
                                                                          0.5, 1.0, 5.0, 30.0}})) {}

void PlaybackMeters::RecordLag(std::int64_t lagTicks) {
    m_lag->Record(TicksToSeconds(lagTicks));
}

} // namespace Tallowmere::Corvexa::Metrics
