#include "update/http/HttpClient.h"

#include "platform/Exceptions.h"
#include "platform/text/OrdinalIgnoreCase.h"
#include "update/http/HttpExceptions.h"
#include "update/http/HttpStatus.h"
#include "update/http/LoopbackHost.h"
#include "update/http/LowSpeedWatch.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>

namespace Tallowmere::UpdateClient::Http {
namespace {

using Platform::Text::OrdinalIgnoreCase;
using Clock = std::chrono::steady_clock;

const char* const InvalidRequestUri = "An invalid request URI was provided. Either the request URI must be "
                                      "an absolute URI or BaseAddress must be set.";

void EnsureCurl() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw HttpRequestException(std::string("The HTTP library could not start: ") +
                                   curl_easy_strerror(result));
}

struct UrlHandle {
    CURLU* h = curl_url();
    UrlHandle() {
        if (!h)
            throw std::bad_alloc();
    }
    ~UrlHandle() { curl_url_cleanup(h); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;

    std::string Get(CURLUPart part, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(h, part, &text, flags) != CURLUE_OK || !text)
            return {};
        std::string out(text);
        curl_free(text);
        return out;
    }
};

struct EasyHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    EasyHandle() {
        if (!h)
            throw HttpRequestException("The HTTP library could not make a request handle.");
    }
    ~EasyHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
};

struct MultiHandle {
    CURLM* h = curl_multi_init();
    CURL* added = nullptr;
    MultiHandle() {
        if (!h)
            throw HttpRequestException("The HTTP library could not make a transfer handle.");
    }
    ~MultiHandle() {
        if (added)
            curl_multi_remove_handle(h, added);
        curl_multi_cleanup(h);
    }
    MultiHandle(const MultiHandle&) = delete;
    MultiHandle& operator=(const MultiHandle&) = delete;
};

// The statuses whose Location our redirect loop follows (the others are answers, whatever they carry).
bool IsRedirectStatus(int status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Any 3xx answer that carries a Location, whatever its status: what a request kept on its origin refuses
// when it points elsewhere.
bool IsAnyRedirect(int status, bool hasLocation) {
    return status >= 300 && status <= 399 && hasLocation;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The state the libcurl callbacks share with Send, on Send's thread.
struct Transfer {
    HttpRequestMessage* Request = nullptr;
    HttpResponseMessage Response;

    // The header block being received (each redirect and interim answer has its own).
    int BlockStatus = 0;
    std::vector<HttpHeader> BlockHeaders;
    bool BlockHasLocation = false;
    std::string BlockLocation; // the first Location of the block
    bool BlockComplete = false;
    Clock::time_point BlockCompletedAt{};
    // The answer's headers are in (an interim answer's do not count); from then on, when the last of its
    // bytes (or its headers) arrived.
    bool FinalHeaders = false;
    Clock::time_point LastArrivalAt{};

    bool BodyStarted = false;
    bool Streaming = false;
    // An answer outside 200 to 299: its status already says what it is, so its body is kept only up to its
    // limit (and for the client's `ErrorBodyTime`), and the transfer ends there with the answer as it
    // stands. A redirect that the loop in Send acts on ends at its headers: its body is not needed.
    bool CutAtLimit = false;
    bool Cut = false;
    std::uint64_t BufferedLimit = 0;
    std::uint64_t StreamedLimit = 0;
    std::uint64_t Limit = 0;
    std::uint64_t Received = 0;
    std::exception_ptr CallbackError;
};

// Whether the answer's headers are in and its status is outside 200 to 299, so that its body no longer
// changes what the answer is.
bool IsDecided(const Transfer& t) {
    return t.FinalHeaders && t.BlockComplete && (t.BlockStatus < 200 || t.BlockStatus > 299);
}

std::string TooLarge(std::uint64_t limit) {
    return "Cannot write more bytes to the buffer than the configured maximum buffer size: " +
           std::to_string(limit) + ".";
}

// Scheme, host and port of an absolute address, lower-cased, the port spelt out; empty when unreadable.
std::string OriginOf(const UrlHandle& url) {
    std::string origin = url.Get(CURLUPART_SCHEME) + "://" + url.Get(CURLUPART_HOST) + ":" +
                         url.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    for (char& c : origin)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return origin;
}

// Whether two absolute addresses share scheme, host and port; false when either is unreadable.
bool SameOrigin(const std::string& a, const std::string& b) {
    UrlHandle from;
    UrlHandle to;
    if (curl_url_set(from.h, CURLUPART_URL, a.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(to.h, CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    const std::string origin = OriginOf(from);
    return !from.Get(CURLUPART_HOST).empty() && origin == OriginOf(to);
}

// The absolute address a Location names, resolved against the address that answered; empty when unreadable.
std::string ResolveLocation(const std::string& current, const std::string& location) {
    UrlHandle url;
    if (location.find('\0') != std::string::npos ||
        curl_url_set(url.h, CURLUPART_URL, current.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(url.h, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
            CURLUE_OK)
        return {};
    return url.Get(CURLUPART_URL);
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line = Trim(std::string_view(data, length));
    if (line.substr(0, 5) == "HTTP/") {
        t.BlockStatus = 0;
        t.BlockHeaders.clear();
        t.BlockHasLocation = false;
        t.BlockLocation.clear();
        t.BlockComplete = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            const auto code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), t.BlockStatus);
        }
    } else if (line.empty()) {
        t.BlockComplete = true;
        t.BlockCompletedAt = Clock::now();
        // An interim answer is not the answer yet.
        if (t.BlockStatus >= 200) {
            t.FinalHeaders = true;
            t.LastArrivalAt = t.BlockCompletedAt;
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        HttpHeader header{std::string(Trim(line.substr(0, colon))),
                          std::string(Trim(line.substr(colon + 1)))};
        if (OrdinalIgnoreCase::Equals(header.Name, "Location") && !t.BlockHasLocation) {
            t.BlockHasLocation = true;
            t.BlockLocation = header.Value;
        }
        t.BlockHeaders.push_back(std::move(header));
    }
    return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.LastArrivalAt = Clock::now();
    try {
        if (!t.BodyStarted) {
            t.BodyStarted = true;
            const bool success = t.BlockStatus >= 200 && t.BlockStatus <= 299;
            const bool sink = static_cast<bool>(t.Request->ContentSink);
            t.Streaming = success && sink;
            t.CutAtLimit = !success;
            if (IsRedirectStatus(t.BlockStatus) && t.BlockHasLocation) {
                t.Cut = true;
                return 0; // see the cut below
            }
            t.Limit = t.Streaming ? t.StreamedLimit : t.BufferedLimit;
            std::optional<std::uint64_t> declaredLength;
            for (const auto& h : t.BlockHeaders) {
                if (!OrdinalIgnoreCase::Equals(h.Name, "Content-Length"))
                    continue;
                std::uint64_t declared = 0;
                const auto res = std::from_chars(h.Value.data(), h.Value.data() + h.Value.size(), declared);
                const bool over =
                    res.ec == std::errc::result_out_of_range || (res.ec == std::errc{} && declared > t.Limit);
                if (over && !t.CutAtLimit)
                    throw HttpRequestException(TooLarge(t.Limit));
                if (res.ec == std::errc{} && res.ptr == h.Value.data() + h.Value.size())
                    declaredLength = declared;
            }
            if (t.Streaming && t.Request->ContentStarted)
                t.Request->ContentStarted(declaredLength);
        }
        if (length > t.Limit - t.Received && t.CutAtLimit) {
            t.Response.Body.append(data, static_cast<std::size_t>(t.Limit - t.Received));
            t.Received = t.Limit;
            t.Cut = true;
            return 0; // ends the transfer; Perform reads the write error as the end of the answer
        }
        if (length > t.Limit - t.Received)
            throw HttpRequestException(TooLarge(t.Limit));
        t.Received += length;
        if (t.Streaming)
            t.Request->ContentSink(std::string_view(data, length));
        else
            t.Response.Body.append(data, length);
    } catch (...) {
        t.CallbackError = std::current_exception();
        return 0; // any count but `length` makes libcurl end the transfer with a write error
    }
    return length;
}

std::string SecondsText(std::chrono::milliseconds timeout) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(timeout.count()) / 1000.0);
    return std::string(buf, res.ptr);
}

// The user's no_proxy list (as libcurl reads it) with the loopback addresses added, so that a host the user
// exempted stays exempt and loopback is never proxied.
std::string NoProxyList() {
    constexpr std::string_view Loopback = "localhost,127.0.0.0/8,::1";
    const char* user = std::getenv("no_proxy");
    if (!user || !*user)
        user = std::getenv("NO_PROXY");
    const std::string_view list = Trim(user ? std::string_view(user) : std::string_view());
    if (list.empty())
        return std::string(Loopback);
    if (list == "*") // libcurl reads "*" as every host only when it stands alone
        return "*";
    return std::string(list) + "," + std::string(Loopback);
}

template <typename T> void SetOption(CURL* h, CURLoption option, T value) {
    if (const CURLcode rc = curl_easy_setopt(h, option, value); rc != CURLE_OK)
        throw HttpRequestException(std::string("The HTTP library refused an option: ") +
                                   curl_easy_strerror(rc));
}

} // namespace

void HttpResponseMessage::EnsureSuccessStatusCode() const {
    if (IsSuccessStatusCode())
        return;
    std::string message = "Response status code does not indicate success: " + std::to_string(StatusCode);
    const auto phrase = HttpStatus::ReasonPhrase(StatusCode);
    message += phrase.empty() ? std::string(".") : " (" + std::string(phrase) + ").";
    throw HttpRequestException(message, StatusCode);
}

std::optional<std::string> HttpResponseMessage::FindHeader(std::string_view name) const {
    for (const auto& h : Headers)
        if (OrdinalIgnoreCase::Equals(h.Name, name))
            return h.Value;
    return std::nullopt;
}

HttpClient::HttpClient(HttpClientOptions options, std::vector<std::shared_ptr<IHttpClientLogger>> loggers)
    : m_options(std::move(options)), m_loggers(std::move(loggers)) {}

bool HttpClient::IsAbsoluteAddress(std::string_view address) {
    if (address.empty() || address.find('\0') != std::string_view::npos)
        return false;
    UrlHandle url;
    return curl_url_set(url.h, CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
           CURLUE_OK;
}

std::string HttpClient::ResolveAddress(std::string_view address) const {
    if (address.empty()) {
        if (m_options.BaseAddress.empty())
            throw Platform::InvalidOperationException(InvalidRequestUri);
        return m_options.BaseAddress;
    }
    if (IsAbsoluteAddress(address))
        return std::string(address);
    if (m_options.BaseAddress.empty() || address.find('\0') != std::string_view::npos)
        throw Platform::InvalidOperationException(InvalidRequestUri);
    UrlHandle url;
    if (curl_url_set(url.h, CURLUPART_URL, m_options.BaseAddress.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        throw Platform::InvalidOperationException(InvalidRequestUri);
    if (curl_url_set(url.h, CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        throw Platform::InvalidOperationException(InvalidRequestUri);
    return url.Get(CURLUPART_URL);
}

namespace {

constexpr int MaxRedirects = 50;

// How one transfer ended.
struct Outcome {
    bool Cancelled = false;
    CURLcode Result = CURLE_OK;
    std::string ErrorText;
    bool Stalled = false; // the time-out ended a silence in the body (HeadersAndSilence)
    bool TooSlow = false; // the low-speed bound ended the body (HeadersAndSilence)
};

// One transfer of `address` with `method`, and the request's content when `withContent`; libcurl follows no
// redirect. The answer's headers are awaited until `headersDeadline`; for a request of the whole-request
// scope that bounds its body too. Throws for what ends the transfer before or between libcurl's steps.
Outcome Perform(const HttpClientOptions& options, const HttpRequestMessage& request,
                const std::string& address, const std::string& method, bool withContent,
                Clock::time_point headersDeadline, Transfer& t, const std::stop_token& cancellation) {
    UrlHandle url;
    if (curl_url_set(url.h, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        throw HttpRequestException("The request address is not a valid absolute address.");
    const std::string scheme = url.Get(CURLUPART_SCHEME);
    const bool allowed = OrdinalIgnoreCase::Equals(scheme, "https") ||
                         (options.AllowPlainHttp && OrdinalIgnoreCase::Equals(scheme, "http"));
    if (!allowed)
        throw HttpRequestException("The '" + scheme +
                                   "' scheme is not allowed; only https addresses are fetched.");

    EasyHandle easy;
    MultiHandle multi;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = easy.h;
    const char* protocols = options.AllowPlainHttp ? "http,https" : "https";
    SetOption(h, CURLOPT_URL, address.c_str());
    SetOption(h, CURLOPT_PROTOCOLS_STR, protocols);
    SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    SetOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    SetOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    SetOption(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!options.CaFile.empty()) {
        SetOption(h, CURLOPT_CAINFO, options.CaFile.c_str());
        SetOption(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    // Loopback goes direct in every spelling; libcurl's no_proxy matching compares IPv6 addresses as text,
    // so it would send [::ffff:127.0.0.1] to the proxy. Each redirect is a transfer of its own (see Send),
    // so this holds for every address a request reaches.
    const std::string noProxy = NoProxyList();
    SetOption(h, CURLOPT_NOPROXY, noProxy.c_str());
    if (IsLoopbackHost(url.Get(CURLUPART_HOST)))
        SetOption(h, CURLOPT_PROXY, "");
    // A proxy's answer to CONNECT is not the server's answer.
    SetOption(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A download's time-out is our own clock's (below): libcurl's would bound the whole transfer. Its connect
    // time-out only ends a connection attempt that our clock would end as well.
    const bool silence = request.TimeoutScope == HttpTimeoutScope::HeadersAndSilence;
    const auto left = std::max<std::int64_t>(
        1, std::chrono::ceil<std::chrono::milliseconds>(headersDeadline - Clock::now()).count());
    SetOption(h, silence ? CURLOPT_CONNECTTIMEOUT_MS : CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    SetOption(h, CURLOPT_ERRORBUFFER, errorText);
    SetOption(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    SetOption(h, CURLOPT_HEADERDATA, static_cast<void*>(&t));
    SetOption(h, CURLOPT_WRITEFUNCTION, &OnBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&t));

    const HttpContent* content = withContent && request.Content ? &*request.Content : nullptr;
    if (method == "GET") {
        SetOption(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        SetOption(h, CURLOPT_POST, 1L);
    } else {
        SetOption(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (content) {
        SetOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content->Body.size()));
        SetOption(h, CURLOPT_COPYPOSTFIELDS, content->Body.c_str());
    } else if (method == "POST") {
        SetOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        SetOption(h, CURLOPT_COPYPOSTFIELDS, "");
    }

    auto addHeader = [&easy](const std::string& line) {
        if (line.find_first_of("\r\n") != std::string::npos || line.find('\0') != std::string::npos)
            throw HttpRequestException("A request header holds a line break.");
        curl_slist* next = curl_slist_append(easy.headers, line.c_str());
        if (!next)
            throw std::bad_alloc();
        easy.headers = next;
    };
    // libcurl's own "Accept" and "Expect" headers are not ours to send.
    addHeader("Accept:");
    addHeader("Expect:");
    for (const auto& header : request.Headers)
        addHeader(header.Name + ": " + header.Value);
    if (content)
        addHeader("Content-Type: " + content->MediaType + "; charset=" + content->CharSet);
    SetOption(h, CURLOPT_HTTPHEADER, easy.headers);

    if (curl_multi_add_handle(multi.h, h) != CURLM_OK)
        throw HttpRequestException("The HTTP library could not start the request.");
    multi.added = h;

    Outcome outcome;
    // The body's low-speed bound, from its headers on; the silence bound is looked at first, so a body that
    // has gone silent fails as stalled.
    LowSpeedWatch lowSpeed(options.LowSpeedBytes, options.LowSpeedTime);
    // A cancellation request wakes the wait below at once.
    std::stop_callback wake(cancellation, [&multi] { curl_multi_wakeup(multi.h); });
    int running = 1;
    while (true) {
        if (cancellation.stop_requested()) {
            outcome.Cancelled = true;
            return outcome;
        }
        if (const CURLMcode mc = curl_multi_perform(multi.h, &running); mc != CURLM_OK)
            throw HttpRequestException(std::string("The HTTP transfer failed: ") + curl_multi_strerror(mc));
        if (running == 0)
            break;
        auto wait = std::chrono::milliseconds(1000);
        // An answer outside 200 to 299 is decided by its headers: its body is read for `ErrorBodyTime` at
        // most, and the answer is given as it stands then, however slowly the body comes; a redirect that
        // Send acts on is given at its headers.
        if (IsDecided(t)) {
            const auto now = Clock::now();
            const auto until = IsRedirectStatus(t.BlockStatus) && t.BlockHasLocation
                                   ? t.BlockCompletedAt
                                   : t.BlockCompletedAt + options.ErrorBodyTime;
            if (now >= until) {
                t.Cut = true;
                return outcome;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(until - now));
        } else if (silence) {
            // Checked after libcurl has taken in what arrived, so a byte that came in time counts.
            const auto now = Clock::now();
            const auto deadline = t.FinalHeaders ? t.LastArrivalAt + options.Timeout : headersDeadline;
            if (now >= deadline) {
                outcome.Result = CURLE_OPERATION_TIMEDOUT;
                outcome.Stalled = t.FinalHeaders;
                return outcome;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            if (t.FinalHeaders) {
                if (!lowSpeed.Started())
                    lowSpeed.Start(t.BlockCompletedAt, 0);
                if (lowSpeed.TooSlow(now, t.Received)) {
                    outcome.Result = CURLE_OPERATION_TIMEDOUT;
                    outcome.TooSlow = true;
                    return outcome;
                }
                wait = std::min(wait, lowSpeed.Spacing());
            }
        }
        if (const CURLMcode mc =
                curl_multi_poll(multi.h, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            mc != CURLM_OK)
            throw HttpRequestException(std::string("The HTTP transfer failed: ") + curl_multi_strerror(mc));
    }
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.h, &pending))
        if (msg->msg == CURLMSG_DONE)
            outcome.Result = msg->data.result;
    // Once an answer outside 200 to 299 has its headers, nothing that ends its body changes what it is: our
    // cut (a write error to libcurl), libcurl's time-out or a broken connection leave it as it stands.
    if (IsDecided(t) && outcome.Result != CURLE_OK) {
        t.Cut = true;
        outcome.Result = CURLE_OK;
    }
    outcome.ErrorText = errorText;
    return outcome;
}

} // namespace

HttpResponseMessage HttpClient::Send(HttpRequestMessage& request, std::stop_token cancellation) {
    EnsureCurl();
    request.RequestUri = ResolveAddress(request.RequestUri);

    const auto start = Clock::now();
    std::vector<std::any> contexts;
    contexts.reserve(m_loggers.size());
    for (const auto& logger : m_loggers) {
        // A logger that throws must not turn a request into a failure, nor skip the other loggers.
        try {
            contexts.push_back(logger->LogRequestStart(request));
        } catch (...) {
            contexts.emplace_back();
        }
    }

    Transfer t;
    auto stop = [&](const HttpResponseMessage& response) {
        const auto elapsed = t.BlockCompletedAt - start;
        for (std::size_t i = m_loggers.size(); i-- > 0;) {
            try {
                m_loggers[i]->LogRequestStop(contexts[i], request, response, elapsed);
            } catch (...) { // see LogRequestStart above
            }
        }
    };
    auto fail = [&](std::exception_ptr error) {
        const auto elapsed = Clock::now() - start;
        for (std::size_t i = m_loggers.size(); i-- > 0;) {
            try {
                m_loggers[i]->LogRequestFailed(contexts[i], request, nullptr, error, elapsed);
            } catch (...) { // see LogRequestStart above
            }
        }
        std::rethrow_exception(error);
    };

    // Redirects are followed here, not by libcurl, so that each address is a transfer of its own (with its
    // own proxy decision). A request that must stay on its origin refuses a redirect to another origin
    // before anything is sent there; every 3xx answer with a Location counts for that. Only the redirect
    // statuses are followed, and the others are answers like any other.
    const bool stayOnOrigin = request.RedirectsStayOnOrigin;
    std::string address = request.RequestUri;
    std::string method = request.Method;
    bool withContent = true;
    Outcome outcome;
    for (int redirects = 0;; ++redirects) {
        t = Transfer{};
        t.Request = &request;
        t.Response.RequestUri = request.RequestUri;
        t.BufferedLimit =
            std::min(request.MaxBufferedContentBytes.value_or(m_options.MaxResponseContentBufferSize),
                     m_options.MaxResponseContentBufferSize);
        t.StreamedLimit =
            std::min(request.MaxStreamedContentBytes.value_or(m_options.MaxResponseContentBufferSize),
                     m_options.MaxResponseContentBufferSize);
        // The wait for the answer's headers is bounded from the start, its own redirects included.
        const auto headersDeadline = start + m_options.Timeout;
        if (Clock::now() >= headersDeadline) {
            outcome = {false, CURLE_OPERATION_TIMEDOUT, {}};
            break;
        }
        try {
            outcome =
                Perform(m_options, request, address, method, withContent, headersDeadline, t, cancellation);
        } catch (...) {
            fail(std::current_exception());
        }
        if (outcome.Cancelled || outcome.Result != CURLE_OK || !t.BlockComplete ||
            !IsAnyRedirect(t.BlockStatus, t.BlockHasLocation))
            break;
        const std::string target = ResolveLocation(address, t.BlockLocation);
        if (stayOnOrigin && !SameOrigin(address, target))
            fail(std::make_exception_ptr(HttpRequestException(
                "The server redirected the request to another origin, which this request does not follow.")));
        if (!IsRedirectStatus(t.BlockStatus))
            break;
        if (redirects == MaxRedirects)
            fail(std::make_exception_ptr(
                HttpRequestException(std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) +
                                     ": Maximum (" + std::to_string(MaxRedirects) + ") redirects followed")));
        // As libcurl does: 303 asks again with GET, and 300 to 302 turn a POST into a GET.
        if ((t.BlockStatus == 303 && method != "HEAD") || (t.BlockStatus <= 302 && method == "POST")) {
            method = "GET";
            withContent = false;
        }
        address = target;
    }

    // Whether the final answer's headers were in when the transfer ended.
    const bool gotHeaders = t.BlockComplete && t.BlockStatus >= 200;
    if (gotHeaders) {
        t.Response.StatusCode = t.BlockStatus;
        t.Response.Headers = t.BlockHeaders;
        t.Response.BodyCut = t.Cut;
    }

    std::exception_ptr error;
    if (outcome.Cancelled) {
        error = std::make_exception_ptr(Platform::OperationCanceledException());
    } else if (outcome.Stalled) {
        error = std::make_exception_ptr(TaskCanceledException(
            "The response stalled: nothing arrived for the configured HttpClient.Timeout of " +
            SecondsText(m_options.Timeout) + " seconds."));
    } else if (outcome.TooSlow) {
        error = std::make_exception_ptr(HttpRequestException(
            "The download is too slow: fewer than " + std::to_string(m_options.LowSpeedBytes) +
            " bytes arrived in " + SecondsText(m_options.LowSpeedTime) + " seconds."));
    } else if (outcome.Result == CURLE_OPERATION_TIMEDOUT) {
        error = std::make_exception_ptr(
            TaskCanceledException("The request was canceled due to the configured HttpClient.Timeout of " +
                                  SecondsText(m_options.Timeout) + " seconds elapsing."));
    } else if (outcome.Result != CURLE_OK && t.CallbackError) {
        error = t.CallbackError;
    } else if (outcome.Result != CURLE_OK) {
        std::string message = curl_easy_strerror(outcome.Result);
        if (!outcome.ErrorText.empty())
            message += ": " + outcome.ErrorText;
        error = std::make_exception_ptr(HttpRequestException(message));
    } else if (!gotHeaders) {
        error = std::make_exception_ptr(HttpRequestException("The server sent no answer."));
    }

    if (!gotHeaders)
        fail(error);
    stop(t.Response);
    if (error)
        std::rethrow_exception(error);
    return std::move(t.Response);
}

} // namespace Tallowmere::UpdateClient::Http
