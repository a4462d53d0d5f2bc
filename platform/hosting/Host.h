#pragma once
// The application host: the service provider plus the hosted services, started in registration order and stopped
// in reverse order within a time-out.
#include "platform/hosting/HostedService.h"
#include "platform/hosting/ServiceProvider.h"
#include "platform/logging/Logger.h"

#include <chrono>
#include <memory>

namespace Platform::Hosting {

class Host {
public:
    /// `services` must register every hosted service under IHostedService.
    Host(std::shared_ptr<ServiceProvider> services, Logging::Logger lifetimeLogger = {});
    ~Host();

    ServiceProvider& Services() noexcept { return *m_services; }

    /// Resolves every IHostedService (constructing them) and starts each in order.
    void StartAsync();
    /// Stops the started services in reverse order. Each gets what is left of `timeout`; when it runs out the
    /// remaining stops are told at once (their tokens are cancelled) and the call returns false.
    bool StopAsync(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<ServiceProvider> m_services;
    Logging::Logger m_logger;
    std::vector<std::shared_ptr<IHostedService>> m_started;
};

} // namespace Platform::Hosting
