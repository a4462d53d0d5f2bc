/*
 * Holds the out-of-line parts of OrdinalSortKeys. AddWide copies each non-ASCII key into storage
 * the object owns, and CompareTail orders keys whose 16-byte prefixes Compare has already found
 * equal.
 */
#include "core/search/OrdinalSortKeys.h"

#include "platform/text/OrdinalIgnoreCase.h"

#include <algorithm>
#include <cstring>

namespace Quorvane::Core::Search {
namespace {

constexpr unsigned char AsciiUpper(unsigned char c) noexcept {
    // The unsigned subtraction wraps for any byte below 'a', so one compare tests the whole range:
    // 'q' - 'a' is 16, below 26, giving 'Q'.
    return static_cast<unsigned char>(static_cast<unsigned>(c - 'a') < 26u ? c - 0x20 : c);
}

} // namespace

OrdinalSortKeys::Key OrdinalSortKeys::AddWide(std::string_view text) {
    std::string& wide = m_wide.emplace_back();
    for (const char16_t u : Platform::Text::OrdinalIgnoreCase::ToUpperUnits(text)) {
        // High byte first makes byte order match the numeric order of the code units.
        wide.push_back(static_cast<char>(u >> 8));
        wide.push_back(static_cast<char>(u & 0xFF));
    }
    unsigned char prefix[16] = {};
    // Bytes past the end of a short key stay zero, as in the ASCII path.
    std::memcpy(prefix, wide.data(), std::min<std::size_t>(wide.size(), 16));
    return Key{LoadHighFirst(prefix), LoadHighFirst(prefix + 8), wide.data(), wide.size()};
}

int OrdinalSortKeys::CompareTail(const Key& a, const Key& b) const noexcept {
    const std::size_t n = std::min(a.Length, b.Length);
    if (n > 16) {
        if (m_ascii) {
            // Starts at 16 because the prefixes already matched. ASCII keys point at the unchanged
            // text, so their bytes are upper-cased here.
            for (std::size_t i = 16; i < n; ++i) {
                const auto x = AsciiUpper(static_cast<unsigned char>(a.Bytes[i]));
                const auto y = AsciiUpper(static_cast<unsigned char>(b.Bytes[i]));
                if (x != y)
                    return x < y ? -1 : 1;
            }
        } else if (const int c = std::memcmp(a.Bytes + 16, b.Bytes + 16, n - 16); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // Equal over the common length, so the shorter key sorts first.
    return a.Length == b.Length ? 0 : (a.Length < b.Length ? -1 : 1);
}

} // namespace Quorvane::Core::Search
