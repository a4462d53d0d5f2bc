#pragma once
// Named HTTP client configurations and the clients made from them.
//
// Configure first (on one thread), then create clients from any thread. Each `CreateClient` builds a new
// client from the defaults, in the order they were added, followed by the named configuration; request
// loggers are made anew for each client from their factories. The factory itself adds no request logging.
#include "update/http/HttpClient.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tallowmere::UpdateClient::Http {

/// What one configuration step may change: the client's options and its request loggers.
class HttpClientBuilder {
public:
    using LoggerFactory = std::function<std::shared_ptr<IHttpClientLogger>()>;

    HttpClientBuilder& ConfigureHttpClient(std::function<void(HttpClientOptions&)> configure);
    HttpClientBuilder& RemoveAllLoggers();
    HttpClientBuilder& AddLogger(LoggerFactory factory);

private:
    friend class HttpClientFactory;
    std::vector<std::function<void(HttpClientOptions&)>> m_configure;
    std::vector<LoggerFactory> m_loggers;
    bool m_removeLoggers = false;
};

class HttpClientFactory {
public:
    /// Adds a step applied to every client.
    HttpClientFactory& ConfigureHttpClientDefaults(const std::function<void(HttpClientBuilder&)>& configure);
    /// Adds (or extends) the named configuration.
    HttpClientFactory& AddHttpClient(const std::string& name,
                                     std::function<void(HttpClientOptions&)> configure = nullptr);

    /// A new client from the defaults and the named configuration (only the defaults for an unknown name).
    /// Whatever a configuration step throws reaches the caller.
    HttpClient CreateClient(const std::string& name) const;

private:
    std::vector<HttpClientBuilder> m_defaults;
    std::map<std::string, std::vector<std::function<void(HttpClientOptions&)>>, std::less<>> m_named;
};

} // namespace Tallowmere::UpdateClient::Http
