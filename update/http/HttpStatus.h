#pragma once
// Names of HTTP status codes.
#include <string>
#include <string_view>

namespace Tallowmere::UpdateClient::Http {

class HttpStatus {
public:
    /// The status by name in upper camel case after its standard reason phrase ("NotFound" for 404,
    /// "InternalServerError" for 500); a status without a standard name gives its number ("418").
    static std::string Name(int statusCode);
    /// The standard reason phrase ("Not Found"), or empty text when there is none.
    static std::string_view ReasonPhrase(int statusCode) noexcept;
};

} // namespace Tallowmere::UpdateClient::Http
