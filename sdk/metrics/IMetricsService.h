#pragma once
// The SDK's metrics: one meter and its three instrument groups.
#include "sdk/metrics/PlaybackMeters.h"
#include "sdk/metrics/SessionInfoMeters.h"
#include "sdk/metrics/TelemetryMeters.h"

namespace Tallowmere::Corvexa::Metrics {

class IMetricsService {
public:
    virtual ~IMetricsService() = default;
    virtual Platform::Metrics::Meter& GetMeter() noexcept = 0;
    virtual TelemetryMeters& Telemetry() noexcept = 0;
    virtual SessionInfoMeters& SessionInfo() noexcept = 0;
    virtual PlaybackMeters& Playback() noexcept = 0;
};

} // namespace Tallowmere::Corvexa::Metrics
