/*
 * Each client is built by replaying the stored steps: every default builder in the order added,
 * then the named configuration's callbacks, so a later step overwrites earlier option values.
 * Logger factories are gathered across all defaults and only called at the end, once per client.
 */
#include "update/http/HttpClientFactory.h"

namespace Tallowmere::UpdateClient::Http {

HttpClientBuilder& HttpClientBuilder::ConfigureHttpClient(std::function<void(HttpClientOptions&)> configure) {
    m_configure.push_back(std::move(configure));
    return *this;
}

HttpClientBuilder& HttpClientBuilder::RemoveAllLoggers() {
    m_loggers.clear();
    m_removeLoggers = true;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::AddLogger(LoggerFactory factory) {
    m_loggers.push_back(std::move(factory));
    return *this;
}

HttpClientFactory&
HttpClientFactory::ConfigureHttpClientDefaults(const std::function<void(HttpClientBuilder&)>& configure) {
    HttpClientBuilder builder;
    configure(builder);
    m_defaults.push_back(std::move(builder));
    return *this;
}

HttpClientFactory& HttpClientFactory::AddHttpClient(const std::string& name,
                                                    std::function<void(HttpClientOptions&)> configure) {
    // operator[] creates an empty entry, so a call without a callback still registers the name;
    // repeated calls append steps.
    auto& steps = m_named[name];
    if (configure)
        steps.push_back(std::move(configure));
    return *this;
}

HttpClient HttpClientFactory::CreateClient(const std::string& name) const {
    HttpClientOptions options;
    std::vector<HttpClientBuilder::LoggerFactory> loggerFactories;
    for (const auto& step : m_defaults) {
        // This step drops factories gathered from earlier defaults, then adds any it registered
        // after RemoveAllLoggers.
        if (step.m_removeLoggers)
            loggerFactories.clear();
        for (const auto& f : step.m_loggers)
            loggerFactories.push_back(f);
        for (const auto& c : step.m_configure)
            c(options);
    }
    if (const auto it = m_named.find(name); it != m_named.end())
        for (const auto& c : it->second)
            c(options);

    std::vector<std::shared_ptr<IHttpClientLogger>> loggers;
    // A factory returning null adds no logger.
    for (const auto& f : loggerFactories)
        if (auto logger = f())
            loggers.push_back(std::move(logger));
    return HttpClient(std::move(options), std::move(loggers));
}

} // namespace Tallowmere::UpdateClient::Http
