#pragma once
// A text cut into three pieces around one search hit, for the search suggestions.
#include "platform/text/TwoWaySearch.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Core::Search {

/// Before + Hit + After is always the text that was searched. A plain value: copy it freely across threads.
struct TextHighlight {
    /// The text before the hit; the whole text when there is no hit.
    std::string Before;
    /// The hit in the text's own letters and case; empty when there is no hit.
    std::string Hit;
    /// The text after the hit; empty when there is no hit.
    std::string After;

    /// Splits the query (none counts as empty) at every space, drops the empty pieces without trimming the
    /// others, and marks the first occurrence, ordinal ignoring case, of the first piece in query order that
    /// occurs in `text`. Without such a piece `Before` is the whole text. Where upper-casing changes a
    /// letter's UTF-8 length the hit is still the matching slice of `text`. Linear in the text and the query
    /// together, however many pieces the query has. Pure; never throws but for allocation.
    static TextHighlight Find(std::string_view text, std::optional<std::string_view> query);
    /// `Find`, adding to `cost` what it compared (for tests and benchmarks of its cost).
    static TextHighlight Find(std::string_view text, std::optional<std::string_view> query,
                              Platform::Text::SearchCost& cost);

    /// Ordinal, case-sensitive.
    bool operator==(const TextHighlight&) const = default;

    /// "TextHighlight { Before = a, Hit = b, After =  }"
    std::string ToString() const;
};

} // namespace Quorvane::Core::Search

template <> struct std::hash<Quorvane::Core::Search::TextHighlight> {
    std::size_t operator()(const Quorvane::Core::Search::TextHighlight& h) const noexcept;
};
