/*
 * Implements a telemetry source that never opens anything: it logs one warning when made and
 * another on each Request, naming the requested path, or "the live feed" when none is given.
 */
#include "Services/Placeholders.h"

namespace Quorvane::Services {

PlaceholderTelemetrySourceService::PlaceholderTelemetrySourceService(Platform::Logging::Logger logger)
    : m_logger(std::move(logger)) {
    m_logger.LogWarning("the telemetry source service is not part of this build; the source stays waiting");
}

void PlaceholderTelemetrySourceService::Request(std::optional<std::string> path) {
    m_logger.LogWarning("cannot open {File}: the telemetry source service is not part of this build",
                        path.value_or("the live feed"));
}

} // namespace Quorvane::Services
