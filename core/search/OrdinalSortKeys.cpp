#include "core/search/OrdinalSortKeys.h"

#include "platform/text/OrdinalIgnoreCase.h"

#include <algorithm>
#include <cstring>

namespace Quorvane::Core::Search {
namespace {

constexpr unsigned char AsciiUpper(unsigned char c) noexcept {
    return static_cast<unsigned char>(static_cast<unsigned>(c - 'a') < 26u ? c - 0x20 : c);
}

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

// Eight bytes, the first one most significant.
std::uint64_t LoadBigEndian(const unsigned char* p) noexcept {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w = (w << 8) | p[i];
    return w;
}

// Upper-cases the eight ASCII bytes of `w` at once: each byte from 'a' to 'z' loses 0x20. No byte is above
// 0x7F, so the additions below never carry into the next byte.
std::uint64_t AsciiUpper8(std::uint64_t w) noexcept {
    const std::uint64_t atLeastA = w + (0x80 - 'a') * Ones;
    const std::uint64_t aboveZ = w + (0x80 - 'z' - 1) * Ones;
    const std::uint64_t lower = atLeastA & ~aboveZ & Highs;
    return w - (lower >> 2);
}

} // namespace

OrdinalSortKeys::Key OrdinalSortKeys::Add(std::string_view text) {
    Key key;
    if (m_ascii) {
        key.Bytes = text.data();
        key.Length = text.size();
    } else {
        std::string& wide = m_wide.emplace_back();
        for (const char16_t u : Platform::Text::OrdinalIgnoreCase::ToUpperUnits(text)) {
            wide.push_back(static_cast<char>(u >> 8));
            wide.push_back(static_cast<char>(u & 0xFF));
        }
        key.Bytes = wide.data();
        key.Length = wide.size();
    }
    // Missing bytes count as zero: where the prefixes differ that agrees with the full order (the shorter key
    // is then a prefix of the longer one up to the difference); where they tie, CompareTail decides.
    unsigned char prefix[16] = {};
    std::memcpy(prefix, key.Bytes, std::min<std::size_t>(key.Length, 16));
    key.High = LoadBigEndian(prefix);
    key.Low = LoadBigEndian(prefix + 8);
    if (m_ascii) {
        key.High = AsciiUpper8(key.High);
        key.Low = AsciiUpper8(key.Low);
    }
    return key;
}

int OrdinalSortKeys::CompareTail(const Key& a, const Key& b) const noexcept {
    const std::size_t n = std::min(a.Length, b.Length);
    if (n > 16) {
        if (m_ascii) {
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
    return a.Length == b.Length ? 0 : (a.Length < b.Length ? -1 : 1);
}

} // namespace Quorvane::Core::Search
