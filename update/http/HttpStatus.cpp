/*
 * Maps an HTTP status code to a name and a reason phrase using one fixed table, each entry holding
 * the code, the upper-camel-case name and the standard phrase. Find walks the table from the start
 * and returns the first entry with that code. When no entry matches, Name falls back to the
 * decimal number and ReasonPhrase to an empty view, so any int is accepted, negative or huge.
 */
#include "update/http/HttpStatus.h"

namespace Tallowmere::UpdateClient::Http {
namespace {

// Both texts point at string literals, so the views stay valid for the whole program and
// ReasonPhrase can hand them out without copying.
struct Entry {
    int Code;
    std::string_view Name;
    std::string_view Phrase;
};

// The codes are listed in ascending order for the reader only. Find relies on no order, just on
// each code appearing once, since it stops at the first match.
constexpr Entry Entries[] = {
    {100, "Continue", "Continue"},
    {101, "SwitchingProtocols", "Switching Protocols"},
    {102, "Processing", "Processing"},
    {103, "EarlyHints", "Early Hints"},
    {200, "OK", "OK"},
    {201, "Created", "Created"},
    {202, "Accepted", "Accepted"},
    {203, "NonAuthoritativeInformation", "Non-Authoritative Information"},
    {204, "NoContent", "No Content"},
    {205, "ResetContent", "Reset Content"},
    {206, "PartialContent", "Partial Content"},
    {207, "MultiStatus", "Multi-Status"},
    {208, "AlreadyReported", "Already Reported"},
    {226, "IMUsed", "IM Used"},
    {300, "MultipleChoices", "Multiple Choices"},
    {301, "MovedPermanently", "Moved Permanently"},
    {302, "Found", "Found"},
    {303, "SeeOther", "See Other"},
    {304, "NotModified", "Not Modified"},
    {305, "UseProxy", "Use Proxy"},
    {306, "Unused", "Unused"},
    {307, "TemporaryRedirect", "Temporary Redirect"},
    {308, "PermanentRedirect", "Permanent Redirect"},
    {400, "BadRequest", "Bad Request"},
    {401, "Unauthorized", "Unauthorized"},
    {402, "PaymentRequired", "Payment Required"},
    {403, "Forbidden", "Forbidden"},
    {404, "NotFound", "Not Found"},
    {405, "MethodNotAllowed", "Method Not Allowed"},
    {406, "NotAcceptable", "Not Acceptable"},
    {407, "ProxyAuthenticationRequired", "Proxy Authentication Required"},
    {408, "RequestTimeout", "Request Timeout"},
    {409, "Conflict", "Conflict"},
    {410, "Gone", "Gone"},
    {411, "LengthRequired", "Length Required"},
    {412, "PreconditionFailed", "Precondition Failed"},
    {413, "RequestEntityTooLarge", "Request Entity Too Large"},
    {414, "RequestUriTooLong", "Request-URI Too Long"},
    {415, "UnsupportedMediaType", "Unsupported Media Type"},
    {416, "RequestedRangeNotSatisfiable", "Requested Range Not Satisfiable"},
    {417, "ExpectationFailed", "Expectation Failed"},
    {421, "MisdirectedRequest", "Misdirected Request"},
    {422, "UnprocessableEntity", "Unprocessable Entity"},
    {423, "Locked", "Locked"},
    {424, "FailedDependency", "Failed Dependency"},
    {426, "UpgradeRequired", "Upgrade Required"},
    {428, "PreconditionRequired", "Precondition Required"},
    {429, "TooManyRequests", "Too Many Requests"},
    {431, "RequestHeaderFieldsTooLarge", "Request Header Fields Too Large"},
    {451, "UnavailableForLegalReasons", "Unavailable For Legal Reasons"},
    {500, "InternalServerError", "Internal Server Error"},
    {501, "NotImplemented", "Not Implemented"},
    {502, "BadGateway", "Bad Gateway"},
    {503, "ServiceUnavailable", "Service Unavailable"},
    {504, "GatewayTimeout", "Gateway Timeout"},
    {505, "HttpVersionNotSupported", "HTTP Version Not Supported"},
    {506, "VariantAlsoNegotiates", "Variant Also Negotiates"},
    {507, "InsufficientStorage", "Insufficient Storage"},
    {508, "LoopDetected", "Loop Detected"},
    {510, "NotExtended", "Not Extended"},
    {511, "NetworkAuthenticationRequired", "Network Authentication Required"},
};

// A linear scan over about sixty entries. It returns a pointer into the static table, or nullptr
// when the code is absent, as with 418 or 0.
const Entry* Find(int code) noexcept {
    for (const auto& e : Entries)
        if (e.Code == code)
            return &e;
    return nullptr;
}

} // namespace

// Copies the name into a new string. For a code with no entry the fallback is std::to_string, so
// 418 gives "418" and -1 gives "-1".
std::string HttpStatus::Name(int statusCode) {
    if (const Entry* e = Find(statusCode))
        return std::string(e->Name);
    return std::to_string(statusCode);
}

// The view refers to the static table, never to temporary storage. An empty view tells the caller
// there is no standard phrase.
std::string_view HttpStatus::ReasonPhrase(int statusCode) noexcept {
    const Entry* e = Find(statusCode);
    return e ? e->Phrase : std::string_view();
}

} // namespace Tallowmere::UpdateClient::Http
