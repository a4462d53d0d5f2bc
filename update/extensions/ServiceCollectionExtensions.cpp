/*
 * Registers the update client's services in a container and builds the HTTP client factory lazily
 * from setup steps. ConfigureHttpClientDefaults and AddHttpClient each wrap their callback in an
 * HttpClientFactorySetup singleton. The first of them to be called also registers the factory,
 * whose creator applies every setup when the container first makes it. AddUpdateServices uses both
 * calls to give every client the request logger and the named client its base address. It then
 * registers the update service, which is built on first resolution from the factory, a logger, the
 * client id, a shell opener and options.
 */
#include "update/extensions/ServiceCollectionExtensions.h"

#include "platform/logging/Logger.h"
#include "platform/os/ShellOpener.h"
#include "update/Constants.h"
#include "update/logging/HttpClientRequestLogger.h"
#include "update/services/AppPaths.h"
#include "update/services/ClientIdService.h"
#include "update/services/UpdateService.h"

namespace Tallowmere::UpdateClient::Extensions {
namespace {

using Platform::Hosting::ServiceCollection;
using Platform::Hosting::ServiceProvider;

// With no LoggerFactory registered this returns a default-constructed Logger, so services that
// take a logger still resolve.
Platform::Logging::Logger LoggerFor(ServiceProvider& sp, std::string category) {
    if (const auto factory = sp.GetService<Platform::Logging::LoggerFactory>())
        return factory->CreateLogger(std::move(category));
    return {};
}

void EnsureFactory(ServiceCollection& services) {
    // The factory is registered once, however many setup steps are added.
    if (services.Contains<Http::HttpClientFactory>())
        return;
    services.AddSingleton<Http::HttpClientFactory>([](ServiceProvider& sp) {
        auto factory = std::make_shared<Http::HttpClientFactory>();
        // The setups are read when the container first makes the factory, so steps registered
        // after this creator still apply, in the container's order.
        for (const auto& setup : sp.GetServices<HttpClientFactorySetup>())
            setup->Apply(*factory, sp);
        return factory;
    });
}

} // namespace

ServiceCollection& ServiceCollectionExtensions::ConfigureHttpClientDefaults(
    ServiceCollection& services, std::function<void(Http::HttpClientBuilder&, ServiceProvider&)> configure) {
    EnsureFactory(services);
    auto setup = std::make_shared<HttpClientFactorySetup>();
    // configure is moved into the step and later called with the provider that is making the
    // factory.
    setup->Apply = [configure = std::move(configure)](Http::HttpClientFactory& factory, ServiceProvider& sp) {
        factory.ConfigureHttpClientDefaults(
            [&](Http::HttpClientBuilder& builder) { configure(builder, sp); });
    };
    return services.AddSingleton<HttpClientFactorySetup>(std::move(setup));
}

ServiceCollection&
ServiceCollectionExtensions::AddHttpClient(ServiceCollection& services, const std::string& name,
                                           std::function<void(Http::HttpClientOptions&)> configure) {
    EnsureFactory(services);
    auto setup = std::make_shared<HttpClientFactorySetup>();
    // name is copied into the step, so the caller's string does not need to outlive this call.
    setup->Apply = [name, configure = std::move(configure)](Http::HttpClientFactory& factory,
                                                            ServiceProvider&) {
        factory.AddHttpClient(name, configure);
    };
    return services.AddSingleton<HttpClientFactorySetup>(std::move(setup));
}

ServiceCollection& ServiceCollectionExtensions::AddUpdateServices(ServiceCollection& services,
                                                                  const std::string& appName,
                                                                  ApiEnvironment environment,
                                                                  const std::string& sessionId) {
    // 1. The paths object, made now.
    services.AddSingleton<Services::IAppPaths>(std::make_shared<Services::AppPaths>(appName));

    // 2. The client identifier, one for the container.
    services.AddSingleton<Services::IClientIdService>(
        [](ServiceProvider&) { return std::make_shared<Services::ClientIdService>(); });

    // 3. The request logger, a new one at every resolution.
    services.AddTransient<Logging::HttpClientRequestLogger>([](ServiceProvider& sp) {
        return std::make_shared<Logging::HttpClientRequestLogger>(
            LoggerFor(sp, Logging::HttpClientRequestLogger::Category));
    });

    // 4. Every client: no logging of the factory's own, our request logger instead. The provider owns the
    // factory that holds this callback, so the callback holds the provider weakly.
    ConfigureHttpClientDefaults(services, [](Http::HttpClientBuilder& builder, ServiceProvider& sp) {
        // weak_from_this needs the provider to be owned by a shared_ptr. Once the provider is
        // gone, the logger callback gives nullptr instead of touching a destroyed container.
        std::weak_ptr<ServiceProvider> provider = sp.weak_from_this();
        builder.RemoveAllLoggers().AddLogger([provider]() -> std::shared_ptr<Http::IHttpClientLogger> {
            const auto alive = provider.lock();
            return alive ? alive->GetRequiredService<Logging::HttpClientRequestLogger>() : nullptr;
        });
    });

    // 5. The named client, its base address looked up each time it is made.
    AddHttpClient(services, Services::UpdateService::HttpClientName,
                  [environment](Http::HttpClientOptions& options) {
                      // This runs when the client is made, so an undefined environment throws at
                      // that point, not at registration.
                      options.BaseAddress = Constants::GetBaseUrl(environment);
                  });

    // 6. The update service, made on first use.
    services.AddSingleton<Services::IUpdateService>([sessionId](ServiceProvider& sp) {
        // A registered shell opener is used when there is one; otherwise xdg-open is used.
        auto shell = sp.GetService<Platform::Os::IShellOpener>();
        if (!shell)
            shell = std::make_shared<Platform::Os::XdgShellOpener>();
        // The options are optional: without a registration the service gets default-constructed
        // options.
        const auto options = sp.GetService<Services::UpdateServiceOptions>();
        return std::make_shared<Services::UpdateService>(
            sp.GetRequiredService<Http::HttpClientFactory>(),
            LoggerFor(sp, "Tallowmere.UpdateClient.Services.UpdateService"),
            sp.GetRequiredService<Services::IClientIdService>(), sessionId, std::move(shell),
            options ? *options : Services::UpdateServiceOptions{});
    });
    return services;
}

} // namespace Tallowmere::UpdateClient::Extensions
