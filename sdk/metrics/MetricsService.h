#pragma once
// One telemetry client's metrics: the meter "Tallowmere.Corvexa" (the SDK's version, tag
// "tallowmere.corvexa.data_source" = "live" or "ibt") with the telemetry, session-information and playback
// instruments. With a meter factory the meter is the factory's and `DisposeAsync` leaves it alone; otherwise
// the service owns it and disposes it. Recording operations are thread-safe.
#include "sdk/metrics/IMetricsService.h"
#include "sdk/metrics/MetricsClock.h"

#include <memory>
#include <optional>
#include <string>

namespace Tallowmere::Corvexa::Metrics {

class MetricsService final : public IMetricsService {
public:
    static constexpr const char* MeterName = "Tallowmere.Corvexa";
    /// The SDK's version as four dotted numbers.
    static const std::string& MeterVersion();

    /// `clock` is for tests; the default reads the performance counter.
    MetricsService(std::shared_ptr<Platform::Metrics::IMeterFactory> factory, std::string dataSource,
                   MetricsClock clock = {});
    ~MetricsService() override;
    MetricsService(const MetricsService&) = delete;
    MetricsService& operator=(const MetricsService&) = delete;

    Platform::Metrics::Meter& GetMeter() noexcept override { return *m_meter; }
    TelemetryMeters& Telemetry() noexcept override { return *m_telemetry; }
    SessionInfoMeters& SessionInfo() noexcept override { return *m_sessionInfo; }
    PlaybackMeters& Playback() noexcept override { return *m_playback; }

    /// Disposes the meter unless a factory owns it; completes at once. Idempotent.
    void DisposeAsync();

private:
    std::shared_ptr<Platform::Metrics::IMeterFactory> m_factory;
    std::shared_ptr<Platform::Metrics::Meter> m_meter;
    std::optional<TelemetryMeters> m_telemetry;
    std::optional<SessionInfoMeters> m_sessionInfo;
    std::optional<PlaybackMeters> m_playback;
};

} // namespace Tallowmere::Corvexa::Metrics
