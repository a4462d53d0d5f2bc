#pragma once
// A small HTTP client over libcurl, made by `HttpClientFactory` from a named configuration.
//
// A request is bounded by `Timeout` from the moment it is handed over until its whole body has arrived, or,
// when it asks for `HttpTimeoutScope::HeadersAndSilence` (a download), until its answer's headers have
// arrived and then for each silence while the body streams; such a body must also keep up a low speed
// (`LowSpeedBytes` in each `LowSpeedTime`), so that one dripped under the silence bound ends too. An answer
// outside 200 to 299 is decided by its status line and headers: its body is read up to the request's limit
// and for `ErrorBodyTime` at most, and the answer is given with what came, so a slow or endless error page
// holds no request for long. TLS peers are verified (certificate and host name) with TLS 1.2 at least. Only
// https addresses are fetched, the first request and every redirect alike (up to 50 redirects, which the
// client follows itself, one transfer each; a redirect's body is not read); plain http as well only when
// `AllowPlainHttp` is set, which is for tests against a local server. A request may keep its redirects on
// its own origin (`RedirectsStayOnOrigin`): each Location is checked before anything is sent to it. Answers
// are not decompressed, headers are capped by libcurl, bodies by the limits below. The user's proxy settings
// apply (libcurl reads http_proxy, https_proxy, all_proxy and no_proxy), except that loopback in every
// spelling (see IsLoopbackHost: localhost, all of 127.0.0.0/8, ::1, IPv4-mapped loopback) always goes
// direct.
#include "update/http/HttpMessages.h"
#include "update/http/IHttpClientLogger.h"

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace Tallowmere::UpdateClient::Http {

struct HttpClientOptions {
    /// An absolute address that relative request addresses resolve against; empty for none.
    std::string BaseAddress;
    std::chrono::milliseconds Timeout = std::chrono::seconds(100);
    /// A download's (`HttpTimeoutScope::HeadersAndSilence`) body fails as too slow once fewer than
    /// `LowSpeedBytes` of it have arrived over the last `LowSpeedTime` (see LowSpeedWatch): by default fewer
    /// than 1,000 bytes in 100 seconds, which a link of a few KB/s never comes near, however long the body
    /// takes. 0 bytes turns the bound off.
    std::uint64_t LowSpeedBytes = 1000;
    std::chrono::milliseconds LowSpeedTime = std::chrono::seconds(100);
    /// How long the body of an answer outside 200 to 299 is read once its headers are in; the answer is then
    /// given with what arrived (its status is what counts).
    std::chrono::milliseconds ErrorBodyTime = std::chrono::seconds(5);
    /// The most body bytes of one answer, kept or streamed, unless the request sets a lower limit.
    std::uint64_t MaxResponseContentBufferSize = 2147483647;
    /// Lets http:// addresses through as well as https://. Tests only.
    bool AllowPlainHttp = false;
    /// A file of PEM certificates trusted in place of the system's; empty for the system's. Tests only.
    std::string CaFile;
};

/// Cheap to make; one per operation. `Send` may be called from any thread, one call at a time per object.
class HttpClient {
public:
    HttpClient(HttpClientOptions options, std::vector<std::shared_ptr<IHttpClientLogger>> loggers);

    const HttpClientOptions& Options() const noexcept { return m_options; }

    /// Sends the request and waits for the whole answer, headers and body (an error answer's body only up to
    /// its limit and `ErrorBodyTime`). Gives the answer whatever its status. Throws InvalidOperationException
    /// for a relative address without a base address, HttpRequestException for a refused scheme, a connection
    /// or protocol failure, an oversized body or a download that is too slow ("The download is too slow: …"),
    /// TaskCanceledException when the time-out elapses (see `HttpRequestMessage::TimeoutScope`),
    /// OperationCanceledException when `cancellation` is requested, and whatever the request's ContentSink
    /// throws.
    HttpResponseMessage Send(HttpRequestMessage& request, std::stop_token cancellation = {});

    /// The absolute address a request for `address` goes to: an absolute address unchanged, a relative one
    /// resolved against the base address, an empty one the base address itself.
    std::string ResolveAddress(std::string_view address) const;

    /// Whether `address` is an absolute address (it has a scheme).
    static bool IsAbsoluteAddress(std::string_view address);

private:
    HttpClientOptions m_options;
    std::vector<std::shared_ptr<IHttpClientLogger>> m_loggers;
};

} // namespace Tallowmere::UpdateClient::Http
