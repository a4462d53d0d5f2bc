#pragma once
// Substring search and sort keys for the catalogue query, the outline match and the highlight. Both give exactly
// the results of Platform::Text::OrdinalIgnoreCase (UTF-16 code units after simple upper-casing, no culture
// rules); they only add speed for the hot paths: a word-at-a-time search when both texts are ASCII, and sort keys
// that compare with memcmp. Pure and thread-safe.
#include "platform/text/OrdinalIgnoreCase.h"

#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Core::Search {

class TextSearch {
public:
    /// As OrdinalIgnoreCase::Find: the byte range of `haystack` that the first occurrence of `needle` covers.
    static std::optional<Platform::Text::TextSpan> Find(std::string_view haystack, std::string_view needle);
    static bool Contains(std::string_view haystack, std::string_view needle) {
        return Find(haystack, needle).has_value();
    }

    /// Appends the sort key of `text` to `out`: its upper-cased UTF-16 code units, each as two bytes with the
    /// high byte first. Two keys compared by `CompareKeys` order as OrdinalIgnoreCase::Compare orders the texts.
    static void AppendSortKey(std::string& out, std::string_view text);
    /// Negative, zero or positive; byte-wise over the common length, then the shorter key first.
    static int CompareKeys(std::string_view a, std::string_view b) noexcept;
};

} // namespace Quorvane::Core::Search
