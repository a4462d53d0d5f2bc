#pragma once
// The telemetry client's optional settings. A client built without them behaves as with these defaults; the
// client reads them once, in its constructor.
#include "platform/metrics/Metrics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tallowmere::Corvexa {

/// How samples reach `OnTelemetryUpdate`.
enum class TelemetryDeliveryMode : std::int32_t {
    /// The acquisition loop queues each sample; a handler loop of its own delivers them.
    Queued = 0,
    /// The acquisition loop calls the handler itself for each sample; the sample queue stays empty.
    Synchronous = 1,
};

/// "Queued", "Synchronous", or the decimal number for any other value.
inline std::string ToString(TelemetryDeliveryMode mode) {
    switch (mode) {
    case TelemetryDeliveryMode::Queued:
        return "Queued";
    case TelemetryDeliveryMode::Synchronous:
        return "Synchronous";
    }
    return std::to_string(static_cast<std::int32_t>(mode));
}

class ClientOptions {
public:
    TelemetryDeliveryMode DeliveryMode = TelemetryDeliveryMode::Queued;
    /// Where the client's metrics service gets its meter; without one the service creates its own.
    std::shared_ptr<Platform::Metrics::IMeterFactory> MeterFactory;
    /// The live feed's shared memory and data-valid event; the simulator's own names unless a test or a second
    /// publisher names others.
    std::string LiveMemMapFileName = "Local\\IRSDKMemMapFileName";
    std::string LiveDataValidEventName = "Local\\IRSDKDataValidEvent";
    /// Where the simulator controller's broadcasts go; empty for the user's broadcast folder, another folder
    /// for tests.
    std::string BroadcastFolder;
};

} // namespace Tallowmere::Corvexa
