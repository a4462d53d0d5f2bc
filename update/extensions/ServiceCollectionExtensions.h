#pragma once
// Registers the update client in an application's service container.
//
// Loggers come from the `Platform::Logging::LoggerFactory` the application registers (none: nothing is
// logged). The shell opener is the registered `Platform::Os::IShellOpener` when there is one, else xdg-open;
// the update service's options are the registered `Services::UpdateServiceOptions` when there are some.
// Registrations made after `AddUpdateServices` win, as the container's last registration always does; HTTP
// client configuration steps added later run after the update client's own.
#include "platform/hosting/ServiceProvider.h"
#include "update/ApiEnvironment.h"
#include "update/http/HttpClientFactory.h"

#include <functional>
#include <string>

namespace Tallowmere::UpdateClient::Extensions {

/// One step of the HTTP client factory's configuration. Every registration of this type is applied, in
/// registration order, when the container makes the factory.
struct HttpClientFactorySetup {
    std::function<void(Http::HttpClientFactory& factory, Platform::Hosting::ServiceProvider& services)> Apply;
};

class ServiceCollectionExtensions {
public:
    /// Registers, in this order: `IAppPaths` (an `AppPaths` made now from `appName`), `IClientIdService`
    /// (a `ClientIdService`, one instance), `HttpClientRequestLogger` (a new one at every resolution),
    /// defaults for every HTTP client (the factory's request loggers removed, `HttpClientRequestLogger`
    /// added), the named HTTP client "UpdateService" whose base address is
    /// `Constants::GetBaseUrl(environment)`, evaluated each time the client is made, and `IUpdateService` (an
    /// `UpdateService`, one instance, made on first use). Does no input or output; an undefined `environment`
    /// fails only when the client is made. Gives `services`.
    static Platform::Hosting::ServiceCollection&
    AddUpdateServices(Platform::Hosting::ServiceCollection& services, const std::string& appName,
                      ApiEnvironment environment, const std::string& sessionId);

    /// Adds a configuration step for every client the factory makes. Registers the factory when needed.
    static Platform::Hosting::ServiceCollection& ConfigureHttpClientDefaults(
        Platform::Hosting::ServiceCollection& services,
        std::function<void(Http::HttpClientBuilder&, Platform::Hosting::ServiceProvider&)> configure);
    /// Adds a configuration step for the named client. Registers the factory when needed.
    static Platform::Hosting::ServiceCollection&
    AddHttpClient(Platform::Hosting::ServiceCollection& services, const std::string& name,
                  std::function<void(Http::HttpClientOptions&)> configure);
};

} // namespace Tallowmere::UpdateClient::Extensions
