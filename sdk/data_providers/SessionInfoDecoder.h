#pragma once
// Turns the session-information bytes into text: cut at the first NUL, then UTF-8 when the text's first
// "Encoding:" line says "UTF8" (byte for byte), Latin-1 otherwise. Never fails: invalid UTF-8 becomes U+FFFD.
#include <span>
#include <string>
#include <string_view>

namespace Tallowmere::Corvexa::DataProviders {

class SessionInfoDecoder {
public:
    static std::string Decode(std::string_view bytes);
    static bool IsUtf8(std::string_view bytes) noexcept;
};

} // namespace Tallowmere::Corvexa::DataProviders
