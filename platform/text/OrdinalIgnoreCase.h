#pragma once
// The one case-insensitive comparison of the system: UTF-16 code units compared one by one after simple
// upper-casing of each code point, with no culture rules. Variable names, catalogue search and sort, the session
// outline match and the search highlight all go through here, so they agree on what "the same letters" means
// (and sort "_" after letters, as the upper-cased code unit 0x5F does, unlike a lower-casing compare).
//
// Input is UTF-8; invalid bytes count as U+FFFD. All functions are thread-safe and allocate only where noted.
#include "platform/text/TwoWaySearch.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Text {

/// A byte range of a UTF-8 text.
struct TextSpan {
    std::size_t Offset = 0;
    std::size_t Length = 0;
    bool operator==(const TextSpan&) const = default;
};

class OrdinalIgnoreCase {
public:
    /// Negative, zero or positive as `a` sorts before, with or after `b`.
    static int Compare(std::string_view a, std::string_view b) noexcept;
    static bool Equals(std::string_view a, std::string_view b) noexcept;
    /// A hash consistent with `Equals`.
    static std::size_t Hash(std::string_view text) noexcept;

    /// The first occurrence of `needle` in `haystack`, as the byte range of `haystack` it covers. The range
    /// always starts and ends on code point boundaries of `haystack`, even where upper-casing changes a
    /// letter's UTF-8 length (such as U+0131 "ı" matching "I"). An empty needle is found at 0 with length 0.
    /// Linear in both lengths, whatever the texts (see TwoWaySearch).
    static std::optional<TextSpan> Find(std::string_view haystack, std::string_view needle);
    /// `Find`, adding to `cost` what it compared (for tests and benchmarks of its cost).
    static std::optional<TextSpan> Find(std::string_view haystack, std::string_view needle, SearchCost& cost);
    static bool Contains(std::string_view haystack, std::string_view needle) { return Find(haystack, needle).has_value(); }

    /// The upper-cased UTF-16 code units of `text`: what the comparisons above compare. Allocates.
    static std::u16string ToUpperUnits(std::string_view text);

    /// Simple upper-casing of one code point.
    static char32_t ToUpper(char32_t cp) noexcept;

    /// Function objects for ordered and hashed containers keyed by text (transparent).
    struct Less {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return Compare(a, b) < 0; }
    };
    struct EqualTo {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return Equals(a, b); }
    };
    struct Hasher {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return Hash(text); }
    };
};

} // namespace Platform::Text
