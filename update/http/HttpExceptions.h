#pragma once
// The failures of our HTTP client.
#include "platform/Exceptions.h"

#include <optional>

namespace Tallowmere::UpdateClient::Http {

/// The request could not be completed: no connection, a refused address or scheme, a broken or oversized
/// answer, or (from `EnsureSuccessStatusCode`) a status outside 200 to 299, which `StatusCode` then holds.
class HttpRequestException : public Platform::Exception {
public:
    explicit HttpRequestException(const std::string& message, std::optional<int> statusCode = std::nullopt)
        : Platform::Exception(message), m_statusCode(statusCode) {}
    std::optional<int> StatusCode() const noexcept { return m_statusCode; }
    std::string_view Kind() const noexcept override { return "HttpRequestException"; }

private:
    std::optional<int> m_statusCode;
};

/// The client's time-out elapsed before the whole answer arrived:
/// "The request was canceled due to the configured HttpClient.Timeout of 100 seconds elapsing."
class TaskCanceledException : public Platform::OperationCanceledException {
public:
    explicit TaskCanceledException(const std::string& message = "A task was canceled.")
        : Platform::OperationCanceledException(message) {}
    std::string_view Kind() const noexcept override { return "TaskCanceledException"; }
};

} // namespace Tallowmere::UpdateClient::Http
