/*
 * Creates the client's meter, through the factory when one is given, then builds the three
 * instrument groups on it; destruction disposes the meter.
 */
#include "sdk/metrics/MetricsService.h"

#include "sdk/metrics/MetricTags.h"

#ifndef QUORVANE_SDK_VERSION
// Used when the build defines no SDK version.
#define QUORVANE_SDK_VERSION "0.0.0.0"
#endif

namespace Tallowmere::Corvexa::Metrics {

const std::string& MetricsService::MeterVersion() {
    static const std::string version = QUORVANE_SDK_VERSION;
    return version;
}

MetricsService::MetricsService(std::shared_ptr<Platform::Metrics::IMeterFactory> factory,
                               std::string dataSource, MetricsClock clock)
    : m_factory(std::move(factory)) {
    Platform::Metrics::MeterOptions options{
        MeterName, MeterVersion(), {Platform::Metrics::Tag{MetricTags::DataSource, std::move(dataSource)}}};
    m_meter = m_factory ? m_factory->Create(options)
                        : std::make_shared<Platform::Metrics::Meter>(std::move(options));
    // The groups are emplaced only after the meter exists, because each is constructed from a
    // reference to it.
    m_telemetry.emplace(*m_meter, std::move(clock));
    m_sessionInfo.emplace(*m_meter);
    m_playback.emplace(*m_meter);
}

MetricsService::~MetricsService() {
    DisposeAsync();
}

void MetricsService::DisposeAsync() {
    m_meter->Dispose();
}

} // namespace Tallowmere::Corvexa::Metrics
