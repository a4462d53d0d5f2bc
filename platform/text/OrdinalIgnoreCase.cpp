#include "platform/text/OrdinalIgnoreCase.h"

#include "platform/text/Utf8.h"

#include <unicode/uchar.h>

#include <vector>

namespace Platform::Text {
namespace {

constexpr char AsciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Yields the upper-cased UTF-16 code units of a UTF-8 text one at a time.
class UpperUnits {
public:
    explicit UpperUnits(std::string_view text) noexcept : m_text(text) {}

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
            unit = static_cast<char16_t>(AsciiUpper(static_cast<char>(b)));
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

// One upper-cased code unit of the haystack with the byte range of the code point it came from.
struct Unit {
    char16_t Value;
    bool First; // first unit of its code point
    bool Last;  // last unit of its code point
    std::size_t Begin;
    std::size_t End;
};

std::vector<Unit> UnitsWithOffsets(std::string_view text) {
    std::vector<Unit> units;
    units.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t begin = pos;
        const char32_t cp = OrdinalIgnoreCase::ToUpper(DecodeUtf8(text, pos));
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            units.push_back({static_cast<char16_t>(0xD800 + (v >> 10)), true, false, begin, pos});
            units.push_back({static_cast<char16_t>(0xDC00 + (v & 0x3FF)), false, true, begin, pos});
        } else {
            units.push_back({static_cast<char16_t>(cp), true, true, begin, pos});
        }
    }
    return units;
}

std::optional<TextSpan> FindAscii(std::string_view haystack, std::string_view needle) noexcept {
    const char first = AsciiUpper(needle[0]);
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (AsciiUpper(haystack[i]) != first)
            continue;
        std::size_t k = 1;
        while (k < needle.size() && AsciiUpper(haystack[i + k]) == AsciiUpper(needle[k]))
            ++k;
        if (k == needle.size())
            return TextSpan{i, needle.size()};
    }
    return std::nullopt;
}

} // namespace

char32_t OrdinalIgnoreCase::ToUpper(char32_t cp) noexcept {
    if (cp < 0x80)
        return static_cast<char32_t>(AsciiUpper(static_cast<char>(cp)));
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
}

int OrdinalIgnoreCase::Compare(std::string_view a, std::string_view b) noexcept {
    // ASCII prefix: the common case, compared without decoding.
    std::size_t i = 0;
    const std::size_t n = std::min(a.size(), b.size());
    while (i < n) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if ((ca | cb) >= 0x80)
            break;
        const char ua = AsciiUpper(static_cast<char>(ca));
        const char ub = AsciiUpper(static_cast<char>(cb));
        if (ua != ub)
            return ua < ub ? -1 : 1;
        ++i;
    }
    if (i == n) // one is a prefix of the other; any byte left yields at least one more code unit
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    UpperUnits ua(a.substr(i));
    UpperUnits ub(b.substr(i));
    for (;;) {
        char16_t x = 0, y = 0;
        const bool hx = ua.Next(x);
        const bool hy = ub.Next(y);
        if (!hx || !hy)
            return hx == hy ? 0 : (hx ? 1 : -1);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

bool OrdinalIgnoreCase::Equals(std::string_view a, std::string_view b) noexcept {
    if (a.size() == b.size()) {
        std::size_t i = 0;
        for (; i < a.size(); ++i) {
            const auto ca = static_cast<unsigned char>(a[i]);
            const auto cb = static_cast<unsigned char>(b[i]);
            if ((ca | cb) >= 0x80)
                break;
            if (AsciiUpper(static_cast<char>(ca)) != AsciiUpper(static_cast<char>(cb)))
                return false;
        }
        if (i == a.size())
            return true;
    }
    return Compare(a, b) == 0;
}

std::size_t OrdinalIgnoreCase::Hash(std::string_view text) noexcept {
    // FNV-1a over the upper-cased code units.
    std::size_t h = 1469598103934665603ull;
    UpperUnits units(text);
    char16_t u = 0;
    while (units.Next(u)) {
        h ^= static_cast<std::size_t>(u);
        h *= 1099511628211ull;
    }
    return h;
}

std::optional<TextSpan> OrdinalIgnoreCase::Find(std::string_view haystack, std::string_view needle) {
    if (needle.empty())
        return TextSpan{0, 0};
    if (IsAscii(haystack) && IsAscii(needle)) {
        if (needle.size() > haystack.size())
            return std::nullopt;
        return FindAscii(haystack, needle);
    }
    const std::u16string pattern = ToUpperUnits(needle);
    const std::vector<Unit> units = UnitsWithOffsets(haystack);
    if (pattern.size() > units.size())
        return std::nullopt;
    const std::size_t last = units.size() - pattern.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (!units[i].First || units[i].Value != pattern[0])
            continue;
        std::size_t k = 1;
        while (k < pattern.size() && units[i + k].Value == pattern[k])
            ++k;
        if (k == pattern.size() && units[i + k - 1].Last)
            return TextSpan{units[i].Begin, units[i + k - 1].End - units[i].Begin};
    }
    return std::nullopt;
}

std::u16string OrdinalIgnoreCase::ToUpperUnits(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    UpperUnits units(text);
    char16_t u = 0;
    while (units.Next(u))
        out.push_back(u);
    return out;
}

} // namespace Platform::Text
