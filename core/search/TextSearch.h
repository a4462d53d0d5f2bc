#pragma once
// Substring search for the catalogue query, the outline match and the highlight. It gives exactly the results
// of Platform::Text::OrdinalIgnoreCase::Find (UTF-16 code units after simple upper-casing, no culture rules),
// linear in both lengths, and only adds a shortcut for the hot paths: a needle too long for its haystack is
// refused before either is read. Pure and thread-safe.
#include "platform/text/OrdinalIgnoreCase.h"

#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Core::Search {

class TextSearch {
public:
    /// As OrdinalIgnoreCase::Find: the byte range of `haystack` that the first occurrence of `needle` covers.
    static std::optional<Platform::Text::TextSpan> Find(std::string_view haystack, std::string_view needle);
    /// `Find`, adding to `cost` what it compared (for tests and benchmarks of its cost).
    static std::optional<Platform::Text::TextSpan> Find(std::string_view haystack, std::string_view needle,
                                                        Platform::Text::SearchCost& cost);
    static bool Contains(std::string_view haystack, std::string_view needle) {
        return Find(haystack, needle).has_value();
    }

    /// True when every byte is below 0x80; eight bytes at a time.
    static bool IsAscii(std::string_view text) noexcept;
};

} // namespace Quorvane::Core::Search
