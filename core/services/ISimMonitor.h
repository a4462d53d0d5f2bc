#pragma once
// Whether a simulator session is running, independently of the telemetry source that is selected.
#include "platform/Event.h"

namespace Quorvane::Core::Services {

class ISimMonitor {
public:
    virtual ~ISimMonitor() = default;
    /// The result of the last probe that changed it; false at first. Safe from any thread.
    virtual bool IsActive() const noexcept = 0;

    /// Raised after every change of `IsActive`, with the monitor as sender, on the monitor's own thread.
    Platform::Event<const ISimMonitor&> Changed;
};

} // namespace Quorvane::Core::Services
