#include "core/search/TextSearch.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace Quorvane::Core::Search {
namespace {

using Platform::Text::TextSpan;

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

std::uint64_t Load(const char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

bool IsAsciiText(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t any = 0;
    for (; n >= 8; n -= 8, p += 8)
        any |= Load(p);
    for (; n > 0; --n, ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & Highs) == 0;
}

constexpr bool IsAsciiLetter(unsigned char c) noexcept {
    return ((c | 0x20u) - 'a') < 26u;
}

// One ASCII needle, prepared so that a haystack byte c matches needle byte k when (c | Mask[k]) == Value[k]:
// a letter matches in either case (setting bit 5 maps exactly the upper- and lower-case letter onto the lower
// one), any other byte only itself.
class AsciiNeedle {
public:
    explicit AsciiNeedle(std::string_view needle) noexcept : m_needle(needle) {}

    bool MatchesAt(const char* h) const noexcept {
        for (std::size_t k = 0; k < m_needle.size(); ++k) {
            const auto n = static_cast<unsigned char>(m_needle[k]);
            const auto c = static_cast<unsigned char>(h[k]);
            if (c != n && (!IsAsciiLetter(n) || (c | 0x20u) != (n | 0x20u)))
                return false;
        }
        return true;
    }

    std::optional<std::size_t> FindIn(std::string_view haystack) const noexcept {
        const std::size_t n = m_needle.size();
        if (n > haystack.size())
            return std::nullopt;
        const std::size_t last = haystack.size() - n; // last possible start
        const char* h = haystack.data();
        const auto first = static_cast<unsigned char>(m_needle[0]);
        const unsigned char mask = IsAsciiLetter(first) ? 0x20 : 0x00;
        const unsigned char value = static_cast<unsigned char>(first | mask);
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight candidate starts at a time: flag the bytes equal to the needle's first byte (in either
            // case), then check each flagged start. The lowest flag is always exact; higher ones may be false
            // and are weeded out by the full check.
            const std::uint64_t masks = Ones * mask;
            const std::uint64_t values = Ones * value;
            for (; i + 8 <= last + 1; i += 8) {
                const std::uint64_t x = (Load(h + i) | masks) ^ values;
                std::uint64_t hits = (x - Ones) & ~x & Highs;
                while (hits != 0) {
                    const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
                    if (MatchesAt(h + at))
                        return at;
                    hits &= hits - 1;
                }
            }
        }
        for (; i <= last; ++i) {
            if ((static_cast<unsigned char>(h[i]) | mask) == value && MatchesAt(h + i))
                return i;
        }
        return std::nullopt;
    }

private:
    std::string_view m_needle;
};

} // namespace

std::optional<TextSpan> TextSearch::Find(std::string_view haystack, std::string_view needle) {
    if (needle.empty())
        return TextSpan{0, 0};
    // Upper-cased, a needle has at least one UTF-16 unit for every three of its bytes and a haystack at most
    // one for each byte, so a needle over three times longer cannot match. Decided first, this keeps a long
    // query over many short texts from costing the query's length for each of them.
    if (needle.size() / 3 > haystack.size())
        return std::nullopt;
    // Outside ASCII, upper-casing can turn other letters into ASCII ones (U+0131 into "I"), so only two ASCII
    // texts take the fast road.
    if (!IsAsciiText(needle) || !IsAsciiText(haystack))
        return Platform::Text::OrdinalIgnoreCase::Find(haystack, needle);
    if (const auto at = AsciiNeedle(needle).FindIn(haystack))
        return TextSpan{*at, needle.size()};
    return std::nullopt;
}

bool TextSearch::IsAscii(std::string_view text) noexcept {
    return IsAsciiText(text);
}

} // namespace Quorvane::Core::Search
