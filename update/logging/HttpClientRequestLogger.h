#pragma once
// One log line per HTTP request of every client the HTTP client factory makes.
//
// A request that got its answer's headers logs "HTTP {Method} {Uri} responded {StatusCode} in
// {ElapsedMs:F1}ms", at Debug below status 400 and at Warning from 400 on; a request that got no answer logs
// "HTTP {Method} {Uri} failed after {ElapsedMs:F1}ms" at Error with the exception. The address is logged
// without any user name or password it carries, and with its query replaced by "*", since download addresses
// may carry signed tokens there. No header and no body is logged. Keeps no state between requests;
// thread-safe.
#include "platform/logging/Logger.h"
#include "update/http/IHttpClientLogger.h"

namespace Tallowmere::UpdateClient::Logging {

class HttpClientRequestLogger final : public Http::IHttpClientLogger {
public:
    static constexpr const char* Category = "Tallowmere.UpdateClient.Logging.HttpClientRequestLogger";

    explicit HttpClientRequestLogger(Platform::Logging::Logger logger) : m_logger(std::move(logger)) {}

    std::any LogRequestStart(const Http::HttpRequestMessage& request) override;
    void LogRequestStop(const std::any& context, const Http::HttpRequestMessage& request,
                        const Http::HttpResponseMessage& response, std::chrono::nanoseconds elapsed) override;
    void LogRequestFailed(const std::any& context, const Http::HttpRequestMessage& request,
                          const Http::HttpResponseMessage* response, std::exception_ptr exception,
                          std::chrono::nanoseconds elapsed) override;

    /// The address as logged: no user information, the query as "*", no fragment.
    static std::string LoggedAddress(const std::string& address);

private:
    Platform::Logging::Logger m_logger;
};

} // namespace Tallowmere::UpdateClient::Logging
