#pragma once
// The lag of paced file playback. Thread-safe.
#include "platform/metrics/Metrics.h"

#include <cstdint>
#include <memory>

namespace Tallowmere::Corvexa::Metrics {

class PlaybackMeters {
public:
    explicit PlaybackMeters(Platform::Metrics::Meter& meter);

    /// Records `lagTicks` (100-ns ticks) in seconds on "tallowmere.corvexa.playback.lag".
    void RecordLag(std::int64_t lagTicks);

    const Platform::Metrics::Histogram<double>& Lag() const noexcept { return *m_lag; }

private:
    std::shared_ptr<Platform::Metrics::Histogram<double>> m_lag;
};

} // namespace Tallowmere::Corvexa::Metrics
