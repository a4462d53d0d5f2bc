#pragma once
// White space as the catalogue query, the outline and the search box understand it: the characters that count
// as white space for trimming and blank tests (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Text is UTF-8; trimming never cuts a multi-byte character.
// Everything here is pure and thread-safe.
#include <optional>
#include <string_view>

namespace Quorvane::Core::Search {

class WhiteSpace {
public:
    static bool Is(char32_t cp) noexcept;

    /// `text` without its leading white space.
    static std::string_view TrimStart(std::string_view text) noexcept;
    /// `text` without its trailing white space.
    static std::string_view TrimEnd(std::string_view text) noexcept;
    static std::string_view Trim(std::string_view text) noexcept { return TrimEnd(TrimStart(text)); }

    /// True for no text, empty text and text of white space only.
    static bool IsBlank(std::optional<std::string_view> text) noexcept;
};

} // namespace Quorvane::Core::Search
