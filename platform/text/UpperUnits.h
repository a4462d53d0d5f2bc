#pragma once
// The upper-cased UTF-16 code units of a UTF-8 text, one at a time and without allocating: the units that
// OrdinalIgnoreCase compares (invalid bytes count as U+FFFD). The units are always
// well-formed UTF-16, so a match of well-formed units begins and ends on a code point.
#include "platform/text/OrdinalIgnoreCase.h"
#include "platform/text/Utf8.h"

#include <cstddef>
#include <string_view>

namespace Platform::Text {

class UpperUnits {
public:
    explicit UpperUnits(std::string_view text) noexcept : m_text(text) {}

    /// The next unit in `unit`; false at the end of the text.
    bool Next(char16_t& unit) noexcept {
        if (m_pendingLow != 0) {
            unit = m_pendingLow;
            m_pendingLow = 0;
            return true;
        }
        if (m_pos >= m_text.size())
            return false;
        const auto b = static_cast<unsigned char>(m_text[m_pos]);
        if (b < 0x80) {
            ++m_pos;
            unit = static_cast<char16_t>(static_cast<unsigned>(b - 'a') < 26u ? b - 0x20 : b);
            return true;
        }
        const char32_t cp = OrdinalIgnoreCase::ToUpper(DecodeUtf8(m_text, m_pos));
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            unit = static_cast<char16_t>(0xD800 + (v >> 10));
            m_pendingLow = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            unit = static_cast<char16_t>(cp);
        }
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    char16_t m_pendingLow = 0;
};

} // namespace Platform::Text
