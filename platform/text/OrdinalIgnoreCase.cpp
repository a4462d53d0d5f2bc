#include "platform/text/OrdinalIgnoreCase.h"

#include "platform/text/TwoWaySearch.h"
#include "platform/text/UpperUnits.h"
#include "platform/text/Utf8.h"

#include <unicode/uchar.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Platform::Text {
namespace {

constexpr char AsciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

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

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

std::uint64_t Load(const char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

constexpr bool IsAsciiLetter(unsigned char c) noexcept {
    return ((c | 0x20u) - 'a') < 26u;
}

// The skip of an ASCII search: the first start whose byte at `at` upper-cases to `unit`, eight starts at a
// time. A haystack byte c is such a byte when (c | mask) == value: setting bit 5 maps exactly a letter's two
// cases onto the lower one, and any other byte matches only itself.
template <class Probe> struct AsciiSkip {
    std::string_view Haystack;
    std::size_t Last; // the last possible start
    Probe Counter;

    std::size_t operator()(std::size_t j, std::size_t at, char unit) const noexcept {
        const auto u = static_cast<unsigned char>(unit);
        const unsigned char mask = IsAsciiLetter(u) ? 0x20 : 0x00;
        const auto value = static_cast<unsigned char>(u | mask);
        const char* h = Haystack.data() + at;
        const std::size_t from = j;
        if constexpr (std::endian::native == std::endian::little) {
            // Flag the bytes equal to the value; the lowest flag of a word is always exact, higher ones may
            // be false and are checked one by one.
            const std::uint64_t masks = Ones * mask;
            const std::uint64_t values = Ones * value;
            for (; j + 8 <= Last + 1; j += 8) {
                const std::uint64_t x = (Load(h + j) | masks) ^ values;
                for (std::uint64_t hits = (x - Ones) & ~x & Highs; hits != 0; hits &= hits - 1) {
                    const std::size_t candidate = j + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
                    if ((static_cast<unsigned char>(h[candidate]) | mask) == value) {
                        Counter.Add(candidate - from + 1);
                        return candidate;
                    }
                }
            }
        }
        for (; j <= Last; ++j) {
            if ((static_cast<unsigned char>(h[j]) | mask) == value)
                break;
        }
        Counter.Add(j - from + 1);
        return j;
    }
};

template <class Probe>
std::optional<TextSpan> FindAscii(std::string_view haystack, std::string_view needle, const Probe& probe) {
    if (needle.size() > haystack.size())
        return std::nullopt;
    const std::size_t m = needle.size();
    const auto x = [needle](std::size_t i) noexcept { return AsciiUpper(needle[i]); };
    const auto y = [haystack](std::size_t j) noexcept { return AsciiUpper(haystack[j]); };
    // Most searches fail at once at nearly every start, so the starts whose first byte matches are tried the
    // plain way first, which needs no preparation. Once trying them has cost as much as the texts are long,
    // the rest of the haystack is left to the two-way search, which stays linear whatever the texts.
    const AsciiSkip<Probe> skip{haystack, haystack.size() - m, probe};
    const std::size_t budget = haystack.size() / 2 + m;
    std::size_t spent = 0;
    std::size_t j = 0;
    for (;;) {
        j = skip(j, 0, x(0));
        if (j > haystack.size() - m)
            return std::nullopt;
        std::size_t k = 1;
        while (k < m && x(k) == y(j + k))
            ++k;
        probe.Add(k);
        if (k == m)
            return TextSpan{j, m};
        spent += k;
        ++j;
        if (spent > budget)
            break;
    }
    const std::string_view rest = haystack.substr(j);
    const auto z = [rest](std::size_t i) noexcept { return AsciiUpper(rest[i]); };
    const auto always = [](std::size_t) noexcept { return true; };
    const AsciiSkip<Probe> restSkip{rest, rest.size() - std::min(rest.size(), m), probe};
    if (const auto at = TwoWaySearch::Find(x, m, z, rest.size(), always, restSkip, probe))
        return TextSpan{j + *at, m};
    return std::nullopt;
}

// Outside ASCII: the upper-cased code units of both texts, a match starting on the first unit of a code point
// of the haystack and ending on the last unit of one.
template <class Probe>
std::optional<TextSpan> FindUnits(std::string_view haystack, std::string_view needle, const Probe& probe) {
    const std::u16string pattern = OrdinalIgnoreCase::ToUpperUnits(needle);
    const std::vector<Unit> units = UnitsWithOffsets(haystack);
    if (pattern.size() > units.size())
        return std::nullopt;
    const auto x = [&pattern](std::size_t i) noexcept { return pattern[i]; };
    const auto y = [&units](std::size_t j) noexcept { return units[j].Value; };
    const auto boundaries = [&](std::size_t at) noexcept {
        return units[at].First && units[at + pattern.size() - 1].Last;
    };
    using Skip = TwoWaySearch::LinearSkip<decltype(y), Probe>;
    const Skip skip{y, units.size() - pattern.size(), probe};
    const auto at = TwoWaySearch::Find(x, pattern.size(), y, units.size(), boundaries, skip, probe);
    if (!at)
        return std::nullopt;
    const Unit& first = units[*at];
    return TextSpan{first.Begin, units[*at + pattern.size() - 1].End - first.Begin};
}

template <class Probe>
std::optional<TextSpan> FindWith(std::string_view haystack, std::string_view needle, const Probe& probe) {
    if (needle.empty())
        return TextSpan{0, 0};
    if (IsAscii(haystack) && IsAscii(needle))
        return FindAscii(haystack, needle, probe);
    return FindUnits(haystack, needle, probe);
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
    return FindWith(haystack, needle, TwoWaySearch::NoProbe{});
}

std::optional<TextSpan> OrdinalIgnoreCase::Find(std::string_view haystack, std::string_view needle,
                                                SearchCost& cost) {
    return FindWith(haystack, needle, TwoWaySearch::CostProbe{&cost});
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
