/*
 * Turns each request's outcome into one structured log line, passing the address through
 * LoggedAddress first. LoggedAddress parses the address with libcurl's URL API, clears the user,
 * password, login options and fragment, masks any query that is present, and prints the URL again.
 * LogRequestStart hands back an empty context, so nothing is carried between the start call and
 * the stop or failure call.
 */
#include "update/logging/HttpClientRequestLogger.h"

#include <curl/curl.h>

namespace Tallowmere::UpdateClient::Logging {
namespace {

// Gives fractional milliseconds so the F1 format can show tenths: 1,234,567 ns gives 1.234567 and
// logs as 1.2ms.
double Milliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace

// Returns an empty string when the URL handle cannot be made or the address does not parse, so
// nothing of an unparsable address reaches the log.
std::string HttpClientRequestLogger::LoggedAddress(const std::string& address) {
    CURLU* url = curl_url();
    if (!url)
        return {};
    std::string out;
    // CURLU_NON_SUPPORT_SCHEME lets an address whose scheme libcurl cannot fetch still parse, so
    // it is logged rather than dropped.
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        curl_url_set(url, CURLUPART_USER, nullptr, 0);
        curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0);
        curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
        char* query = nullptr;
        if (curl_url_get(url, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) {
            curl_free(query);
            curl_url_set(url, CURLUPART_QUERY, "*", 0);
        }
        char* text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
            out = text;
            curl_free(text);
        }
    }
    curl_url_cleanup(url);
    return out;
}

std::any HttpClientRequestLogger::LogRequestStart(const Http::HttpRequestMessage&) {
    return {};
}

void HttpClientRequestLogger::LogRequestStop(const std::any&, const Http::HttpRequestMessage& request,
                                             const Http::HttpResponseMessage& response,
                                             std::chrono::nanoseconds elapsed) {
    // Success and redirect statuses log at Debug, while 404 or 500 logs at Warning.
    const auto level =
        response.StatusCode < 400 ? Platform::Logging::LogLevel::Debug : Platform::Logging::LogLevel::Warning;
    m_logger.Log(level, nullptr, "HTTP {Method} {Uri} responded {StatusCode} in {ElapsedMs:F1}ms",
                 request.Method, LoggedAddress(request.RequestUri), response.StatusCode,
                 Milliseconds(elapsed));
}

void HttpClientRequestLogger::LogRequestFailed(const std::any&, const Http::HttpRequestMessage& request,
                                               const Http::HttpResponseMessage*, std::exception_ptr exception,
                                               std::chrono::nanoseconds elapsed) {
    m_logger.LogError(std::move(exception), "HTTP {Method} {Uri} failed after {ElapsedMs:F1}ms",
                      request.Method, LoggedAddress(request.RequestUri), Milliseconds(elapsed));
}

} // namespace Tallowmere::UpdateClient::Logging
