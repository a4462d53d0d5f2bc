#pragma once
// Runs the simulator monitor's probe loop as one of the host's background services.
#include "Services/SimMonitorAccess.h"

#if __has_include("core/services/SimMonitor.h")
#include "core/services/SimMonitor.h"
#include "platform/hosting/HostedService.h"

#include <memory>

namespace Quorvane::Services {

class SimMonitorHostedService final : public Platform::Hosting::IHostedService {
public:
    explicit SimMonitorHostedService(std::shared_ptr<Core::Services::SimMonitor> monitor)
        : m_monitor(std::move(monitor)) {}
    void StartAsync(std::stop_token) override { m_monitor->Start(); }
    void StopAsync(std::stop_token) override { m_monitor->Stop(); }

private:
    std::shared_ptr<Core::Services::SimMonitor> m_monitor;
};

} // namespace Quorvane::Services
#endif
