/*
 * Decodes session-information bytes to UTF-8 text, choosing the source encoding from the text's
 * own Encoding marker.
 */
#include "sdk/data_providers/SessionInfoDecoder.h"

#include "platform/text/CodePages.h"
#include "platform/text/Utf8.h"

namespace Tallowmere::Corvexa::DataProviders {

std::string SessionInfoDecoder::Decode(std::string_view bytes) {
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    return IsUtf8(bytes) ? Platform::Text::SanitizeUtf8(bytes) : Platform::Text::Latin1ToUtf8(bytes);
}

bool SessionInfoDecoder::IsUtf8(std::string_view bytes) noexcept {
    constexpr std::string_view marker = "Encoding:";
    const auto at = bytes.find(marker);
    if (at == std::string_view::npos)
        return false;
    // Only the rest of the marker's own line is searched, so "Encoding: UTF8\n" qualifies but
    // "Encoding: cp1252\nName: UTF8" does not.
    std::string_view rest = bytes.substr(at + marker.size());
    if (const auto lf = rest.find('\n'); lf != std::string_view::npos)
        rest = rest.substr(0, lf);
    return rest.find("UTF8") != std::string_view::npos;
}

} // namespace Tallowmere::Corvexa::DataProviders
