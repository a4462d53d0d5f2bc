#pragma once
// UTF-8 reading and writing. Libraries keep text as UTF-8 std::string; these helpers decode it one code point at
// a time and repair invalid input the way the rest of the system expects (one U+FFFD per maximal invalid part).
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Text {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

/// Decodes the code point at `pos` and advances `pos` past it. An invalid sequence yields U+FFFD and advances
/// past its maximal invalid part (at least one byte). `pos` must be below `text.size()`.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) noexcept;

/// Appends `cp` as UTF-8. Surrogates and values past U+10FFFF are written as U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

/// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

/// `bytes` decoded as UTF-8, with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

/// True when every byte is below 0x80.
bool IsAscii(std::string_view text) noexcept;

} // namespace Platform::Text
