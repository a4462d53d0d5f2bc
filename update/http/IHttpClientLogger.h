#pragma once
// The per-request logging hook of clients made by the HTTP client factory.
#include "update/http/HttpMessages.h"

#include <any>
#include <chrono>
#include <exception>

namespace Tallowmere::UpdateClient::Http {

/// Called around the whole exchange of one request: `LogRequestStart` before it is sent, then exactly one of
/// `LogRequestStop` (the final answer's status and headers arrived; the body may still be coming) or
/// `LogRequestFailed` (no answer arrived). `elapsed` runs from the start to that moment. The request seen
/// here carries its absolute address. Calls come on the thread that runs `HttpClient::Send`; implementations
/// must not throw (a throw is swallowed so logging can never fail a request).
class IHttpClientLogger {
public:
    virtual ~IHttpClientLogger() = default;
    /// Gives a context object handed back to the stop or failure call (may be empty).
    virtual std::any LogRequestStart(const HttpRequestMessage& request) = 0;
    virtual void LogRequestStop(const std::any& context, const HttpRequestMessage& request,
                                const HttpResponseMessage& response, std::chrono::nanoseconds elapsed) = 0;
    virtual void LogRequestFailed(const std::any& context, const HttpRequestMessage& request,
                                  const HttpResponseMessage* response, std::exception_ptr exception,
                                  std::chrono::nanoseconds elapsed) = 0;
};

} // namespace Tallowmere::UpdateClient::Http
