#pragma once
// Many search terms looked for in one text in a single pass: which of them occur, ordinal ignoring case as
// TextSearch compares (UTF-16 code units after simple upper-casing). An Aho-Corasick automaton over the
// upper-cased code units, so a pass costs in proportion to the text and the terms together, however many
// terms there are. Not thread-safe; build one where it is used.
#include "platform/text/TwoWaySearch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Quorvane::Core::Search {

class TermSet {
public:
    /// The terms (UTF-8, none empty), numbered in the order given. A term with more UTF-16 units than
    /// `maxUnits` is left out: it cannot occur in a text that short. Adds what it built to `cost`.
    TermSet(std::span<const std::string_view> terms, std::size_t maxUnits, Platform::Text::SearchCost& cost);

    /// The lowest number of a term that occurs in `text`, or none; adds what it looked at to `cost`. The pass
    /// ends as soon as term 0 is seen.
    std::optional<std::size_t> FirstOccurring(std::string_view text, Platform::Text::SearchCost& cost) const;

private:
    struct Node {
        std::int32_t Fail = 0;
        /// The nearest node on the failure chain (this one left out) that ends a term, or -1.
        std::int32_t Output = -1;
        /// The lowest number of the terms that end here, or -1.
        std::int32_t Term = -1;
        std::int32_t FirstChild = -1;
        std::int32_t NextSibling = -1;
        char16_t Unit = 0;
    };
    struct Slot {
        std::uint64_t Key = ~std::uint64_t{0};
        std::int32_t Child = -1;
    };

    std::int32_t Child(std::int32_t node, char16_t unit) const noexcept;
    void AddChild(std::int32_t node, char16_t unit, std::int32_t child);
    bool InSomeTerm(char16_t unit) const noexcept { return (m_units[unit >> 6] >> (unit & 63)) & 1; }

    std::vector<Node> m_nodes;
    /// The edges, open addressing keyed by (node, unit).
    std::vector<Slot> m_edges;
    std::size_t m_mask = 0;
    /// One bit per code unit that occurs in some term: any other unit sends the pass back to the root.
    std::vector<std::uint64_t> m_units;
};

} // namespace Quorvane::Core::Search
