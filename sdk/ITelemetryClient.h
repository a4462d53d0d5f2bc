#pragma once
// The public face of a telemetry client, for callers that want to hold a client behind an interface of their
// own. `TelemetryClient<T>` does not implement it; nothing in the SDK uses it.
#include "sdk/TelemetryVariable.h"
#include "sdk/client/TelemetryHandlers.h"

#include "platform/IAsyncDisposable.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

namespace Tallowmere::Corvexa {

template <typename T> class ITelemetryClient : public Platform::IAsyncDisposable {
public:
    /// Runs monitoring once with `handlers` until the source ends or `token` is cancelled; returns the
    /// records or samples processed.
    virtual std::int32_t Monitor(const TelemetryHandlers<T>& handlers, std::stop_token token) = 0;
    /// The variables of the source, sorted by name; empty while not yet known.
    virtual std::shared_ptr<const std::vector<TelemetryVariable>> GetTelemetryVariables() = 0;
    /// Whether the source is open and the simulator connected.
    virtual bool IsConnected() = 0;
};

} // namespace Tallowmere::Corvexa
