#pragma once
// The fixed JSON contract of the update web service's messages.
//
// Writing gives indented JSON: "{" on the first line, one member per line indented by two spaces as
// `"name": value`, a comma after every member but the last, "}" on the last line, CR LF between lines and no
// line break at the end. Strings escape '"' '\\' and control characters, the characters that are special in
// HTML
// (< > & ' + `) and everything outside ASCII as \u escapes (UTF-16 units, upper-case hexadecimal).
//
// Reading takes one JSON object (or the literal null, which gives none). Member names match without regard to
// case; unknown members are skipped whatever they hold; a member that occurs twice keeps its later value. A
// boolean member must hold true or false and a text member a string or null. Comments, trailing commas,
// invalid UTF-8 and nesting deeper than 64 levels are refused. Every failure throws JsonException.
//
// All functions are pure and thread-safe.
#include "update/models/ApiErrorResponse.h"
#include "update/models/JsonException.h"
#include "update/models/UpdateCheckResponse.h"
#include "update/models/UpdateDownloadResponse.h"
#include "update/models/UpdateRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace Tallowmere::UpdateClient::Models {

/// What the contract knows about one message type: its name and how to write and read it.
template <typename T> struct JsonTypeInfo {
    std::string_view TypeName;
    std::string (*Serialize)(const T& value) = nullptr;
    /// None for the JSON literal null.
    std::optional<T> (*Deserialize)(std::string_view json) = nullptr;
};

class UpdateJsonContext {
public:
    /// The one shared instance.
    static const UpdateJsonContext& Default();

    const JsonTypeInfo<Models::UpdateRequest>& UpdateRequestInfo() const noexcept { return m_request; }
    const JsonTypeInfo<Models::UpdateCheckResponse>& UpdateCheckResponseInfo() const noexcept {
        return m_check;
    }
    const JsonTypeInfo<Models::UpdateDownloadResponse>& UpdateDownloadResponseInfo() const noexcept {
        return m_download;
    }
    const JsonTypeInfo<Models::ApiErrorResponse>& ApiErrorResponseInfo() const noexcept { return m_error; }

    static std::string Serialize(const Models::UpdateRequest& request);
    static std::string Serialize(const Models::UpdateCheckResponse& response);
    static std::string Serialize(const Models::UpdateDownloadResponse& response);
    static std::string Serialize(const Models::ApiErrorResponse& response);
    static std::optional<Models::UpdateRequest> DeserializeUpdateRequest(std::string_view json);
    static std::optional<Models::UpdateCheckResponse> DeserializeUpdateCheckResponse(std::string_view json);
    static std::optional<Models::UpdateDownloadResponse>
    DeserializeUpdateDownloadResponse(std::string_view json);
    static std::optional<Models::ApiErrorResponse> DeserializeApiErrorResponse(std::string_view json);

    /// A string as the writer quotes it, quotes included.
    static std::string QuoteString(std::string_view text);

private:
    UpdateJsonContext();

    JsonTypeInfo<Models::UpdateRequest> m_request;
    JsonTypeInfo<Models::UpdateCheckResponse> m_check;
    JsonTypeInfo<Models::UpdateDownloadResponse> m_download;
    JsonTypeInfo<Models::ApiErrorResponse> m_error;
};

} // namespace Tallowmere::UpdateClient::Models
