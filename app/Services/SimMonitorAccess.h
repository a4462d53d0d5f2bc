#pragma once
// The simulator monitor's interface as the application uses it: `IsActive()` and `Changed()`. When the
// telemetry core's monitor is not part of the build yet, a stand-in interface of the same shape is declared
// here.
#if __has_include("core/services/ISimMonitor.h")
#include "core/services/ISimMonitor.h"
#define QUORVANE_HAS_SIM_MONITOR 1
#else
#include "platform/Event.h"

namespace Quorvane::Core::Services {

class ISimMonitor {
public:
    virtual ~ISimMonitor() = default;
    virtual bool IsActive() const noexcept = 0;
    virtual Platform::Event<const ISimMonitor&>& Changed() noexcept = 0;
};

} // namespace Quorvane::Core::Services
#define QUORVANE_HAS_SIM_MONITOR 0
#endif
