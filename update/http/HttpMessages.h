#pragma once
// The request and response messages of our HTTP client.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tallowmere::UpdateClient::Http {

struct HttpHeader {
    std::string Name;
    std::string Value;
    bool operator==(const HttpHeader&) const = default;
};

/// A request body with its media type; sent with the header "Content-Type: <MediaType>; charset=<CharSet>".
struct HttpContent {
    std::string Body;
    std::string MediaType = "text/plain";
    std::string CharSet = "utf-8";
};

/// How the client's `Timeout` bounds a request.
enum class HttpTimeoutScope {
    /// From the hand-over until the whole body has arrived, redirects included.
    WholeRequest,
    /// The wait for the final answer's headers (from the hand-over, redirects included), then each silence
    /// while its body streams: a body that keeps arriving is never cut, however long it takes, and one that
    /// stops for the time-out fails. For downloads, whose bodies a slow link may take far longer to bring.
    HeadersAndSilence,
};

/// One request. Owned by the caller for the length of one `HttpClient::Send`; not shared between threads.
struct HttpRequestMessage {
    std::string Method = "GET";
    /// Absolute, relative to the client's base address, or empty for the base address itself. `Send` replaces
    /// it with the absolute address it resolved before any request logger sees the request.
    std::string RequestUri;
    std::vector<HttpHeader> Headers;
    std::optional<HttpContent> Content;

    /// When set, the body of a success answer (200 to 299) is handed to it piece by piece, in order, instead
    /// of being kept in the response. An exception it throws ends the request and reaches the caller of
    /// `Send`.
    std::function<void(std::string_view)> ContentSink;
    /// With `ContentSink`: called once as the body of a success answer begins, before its first piece, with
    /// the length its Content-Length header declares (none when it declares none). An exception it throws
    /// ends the request as one from `ContentSink` does.
    std::function<void(std::optional<std::uint64_t>)> ContentStarted;
    /// The most body bytes accepted in memory for this request (any status when no sink is set, the statuses
    /// outside 200 to 299 otherwise); none means the client's `MaxResponseContentBufferSize`. A longer body
    /// of a success answer fails the request. An error answer (outside 200 to 299) is judged by its status,
    /// not its body: `Send` gives it with the body's first bytes up to this limit, or what of it arrived
    /// within the client's `ErrorBodyTime`, and reads no further (`BodyCut` says so).
    std::optional<std::uint64_t> MaxBufferedContentBytes;
    /// The most body bytes handed to `ContentSink`; none means the client's `MaxResponseContentBufferSize`.
    std::optional<std::uint64_t> MaxStreamedContentBytes;
    /// When set, a redirect is followed only to the origin (scheme, host and port) it came from; any 3xx
    /// answer whose Location names another origin ends the request with HttpRequestException before anything
    /// is sent there, so the request's headers and body never reach another host. On the origin, 300 to 303,
    /// 307 and 308 are followed (300 to 302 turn a POST into a GET, 303 any method but HEAD), and any other
    /// 3xx is the answer.
    bool RedirectsStayOnOrigin = false;
    HttpTimeoutScope TimeoutScope = HttpTimeoutScope::WholeRequest;
};

struct HttpResponseMessage {
    int StatusCode = 0;
    std::vector<HttpHeader> Headers; // of the final answer, names as received
    std::string Body;                // empty when the body went to the request's ContentSink
    /// The body is only the first part of an error answer's: the rest went past its limit or its time.
    bool BodyCut = false;
    std::string RequestUri; // the absolute address that was asked

    bool IsSuccessStatusCode() const noexcept { return StatusCode >= 200 && StatusCode <= 299; }
    /// Throws HttpRequestException "Response status code does not indicate success: 404 (Not Found)." for a
    /// status outside 200 to 299.
    void EnsureSuccessStatusCode() const;
    /// The first header of that name (compared without regard to case), or none.
    std::optional<std::string> FindHeader(std::string_view name) const;
};

} // namespace Tallowmere::UpdateClient::Http
