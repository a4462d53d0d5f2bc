/*
 * Filters catalogue records and orders the pointers that pass. Apply splits the search text once
 * with Terms, drops records by type, then shape, then terms (tested by Matches), and hands the
 * kept pointers to Sort. Sort packs each kept record into a SortRow whose inline 64-bit halves
 * settle most comparisons, using the full keys from the same OrdinalSortKeys only when both halves
 * are equal. It then rebuilds the pointer list in row order.
 */
#include "core/variables/VariableQuery.h"

#include "core/search/OrdinalSortKeys.h"
#include "core/search/TextSearch.h"
#include "core/search/WhiteSpace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Core::Variables {

using Models::TelemetryVariableInfo;
using Search::TextSearch;

namespace {

// A kept variable's sort keys: the first 16 key bytes of the sort column's text (or, by type, the base type
// and length) and of its name, inline for fast comparison, and its place in the kept list. The full keys are
// beside.
struct SortRow {
    std::uint64_t FirstHigh;
    std::uint64_t FirstLow;
    std::uint64_t NameHigh;
    std::uint64_t NameLow;
    std::uint32_t Index;
};

// Three-way compare without subtraction, so wide unsigned keys cannot overflow an int: Order(5u,
// 9u) gives 0 - 1 = -1.
template <typename T> int Order(T a, T b) noexcept {
    return (a > b) - (a < b);
}

} // namespace

// The returned views point into SearchText, so they last only while this query's string lives
// unchanged.
std::vector<std::string_view> VariableQuery::Terms() const {
    std::vector<std::string_view> terms;
    if (!SearchText)
        return terms;
    const std::string_view text = *SearchText;
    std::size_t pos = 0;
    // The <= also visits the piece after the last space. For "a  b" the pieces are "a", "" and
    // "b"; the empty one is dropped.
    while (pos <= text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view term = Search::WhiteSpace::Trim(text.substr(pos, end - pos));
        if (!term.empty())
            terms.push_back(term);
        pos = end + 1;
    }
    return terms;
}

bool VariableQuery::Matches(const TelemetryVariableInfo& variable, std::string_view term) {
    return TextSearch::Contains(variable.Name, term) || TextSearch::Contains(variable.Description, term) ||
           TextSearch::Contains(variable.Units, term);
}

std::vector<const TelemetryVariableInfo*>
VariableQuery::Apply(std::span<const TelemetryVariableInfo> variables) const {
    const std::vector<std::string_view> terms = Terms();
    std::vector<const TelemetryVariableInfo*> kept;
    kept.reserve(variables.size());
    for (const TelemetryVariableInfo& variable : variables) {
        // Cheap field tests run before the term scan. Any Shape value other than Scalars or Arrays
        // keeps every length.
        if (Type && variable.BaseType != *Type)
            continue;
        if (Shape == VariableShape::Scalars && variable.Length > 1)
            continue;
        if (Shape == VariableShape::Arrays && variable.Length < 2)
            continue;
        // all_of over no terms is true, so an absent or blank text keeps every record that passes
        // the filters.
        if (!std::all_of(terms.begin(), terms.end(),
                         [&](std::string_view term) { return Matches(variable, term); }))
            continue;
        kept.push_back(&variable);
    }
    Sort(kept);
    return kept;
}

void VariableQuery::Sort(std::vector<const TelemetryVariableInfo*>& kept) const {
    using Key = Search::OrdinalSortKeys::Key;
    const bool byType = SortColumn == VariableSortColumn::Type;
    const bool byText =
        SortColumn == VariableSortColumn::Units || SortColumn == VariableSortColumn::Description;
    const auto firstText = [this](const TelemetryVariableInfo& v) -> std::string_view {
        return SortColumn == VariableSortColumn::Units ? v.Units : v.Description;
    };
    // One non-ASCII name, or column text when sorting by text, makes the flag false for the whole
    // sort, so every key is built in the same mode.
    bool ascii = true;
    for (const TelemetryVariableInfo* v : kept)
        ascii = ascii && TextSearch::IsAscii(v->Name) && (!byText || TextSearch::IsAscii(firstText(*v)));
    Search::OrdinalSortKeys keys(ascii);
    std::vector<Key> names(kept.size());
    // Full column keys are needed only for text columns; a type key fits entirely in FirstHigh.
    std::vector<Key> firsts(byText ? kept.size() : 0);
    std::vector<SortRow> rows(kept.size());
    // XOR with all ones reverses the unsigned order of the biased type, so an ascending compare of
    // FirstHigh yields descending types.
    const std::uint32_t flip = Descending ? 0xFFFFFFFFu : 0u;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const TelemetryVariableInfo& v = *kept[i];
        SortRow& row = rows[i];
        names[i] = keys.Add(v.Name);
        row.NameHigh = names[i].High;
        row.NameLow = names[i].Low;
        row.Index = static_cast<std::uint32_t>(i);
        if (byText) {
            firsts[i] = keys.Add(firstText(v));
            row.FirstHigh = firsts[i].High;
            row.FirstLow = firsts[i].Low;
        } else if (byType) {
            // The base type, turned round when descending, above the length, which always ascends; both
            // signed values are biased so that they order as unsigned ones.
            const auto type = (static_cast<std::uint32_t>(v.BaseType) ^ 0x80000000u) ^ flip;
            const auto length = static_cast<std::uint32_t>(v.Length) ^ 0x80000000u;
            // With BaseType 1 and Length 4 ascending, this gives 0x80000001'80000004. A biased -1
            // becomes 0x7FFFFFFF and sorts below 0, which becomes 0x80000000.
            row.FirstHigh = (static_cast<std::uint64_t>(type) << 32) | length;
            row.FirstLow = 0;
        } else {
            row.FirstHigh = row.FirstLow = 0;
        }
    }

    const int direction = Descending ? -1 : 1;
    // Three-way name order: first the inline key halves, then the full keys only when both halves
    // tie.
    const auto byName = [&](const SortRow& a, const SortRow& b) {
        if (a.NameHigh != b.NameHigh)
            return a.NameHigh < b.NameHigh ? -1 : 1;
        if (a.NameLow != b.NameLow)
            return a.NameLow < b.NameLow ? -1 : 1;
        return keys.Compare(names[a.Index], names[b.Index]);
    };
    // The kept position breaks every remaining tie, which makes the order total and the sort stable.
    const auto tie = [](const SortRow& a, const SortRow& b) { return a.Index < b.Index; };
    // Direction is already folded into FirstHigh here, so names always break ties ascending.
    if (byType) {
        std::sort(rows.begin(), rows.end(), [&](const SortRow& a, const SortRow& b) {
            if (a.FirstHigh != b.FirstHigh)
                return a.FirstHigh < b.FirstHigh;
            const int c = byName(a, b);
            return c != 0 ? c < 0 : tie(a, b);
        });
    } else if (byText) {
        std::sort(rows.begin(), rows.end(), [&](const SortRow& a, const SortRow& b) {
            int c = a.FirstHigh != b.FirstHigh ? Order(a.FirstHigh, b.FirstHigh)
                    : a.FirstLow != b.FirstLow ? Order(a.FirstLow, b.FirstLow)
                                               : keys.Compare(firsts[a.Index], firsts[b.Index]);
            // Only the column result is reversed; an equal column falls through to the name order,
            // which stays ascending.
            c *= direction;
            if (c == 0)
                c = byName(a, b);
            return c != 0 ? c < 0 : tie(a, b);
        });
    } else {
        // By name, and any column outside the enumeration.
        std::sort(rows.begin(), rows.end(), [&](const SortRow& a, const SortRow& b) {
            const int c = direction * byName(a, b);
            return c != 0 ? c < 0 : tie(a, b);
        });
    }
    // Each row's Index points back into kept, so reading kept in row order yields the sorted
    // pointers.
    std::vector<const TelemetryVariableInfo*> sorted(kept.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        sorted[i] = kept[rows[i].Index];
    kept.swap(sorted);
}

std::string VariableQuery::ToString() const {
    return "VariableQuery { SearchText = " + SearchText.value_or("") +
           ", Type = " + (Type ? Models::VariableBaseTypeExtensions::ToString(*Type) : std::string()) +
           ", Shape = " + Variables::ToString(Shape) + ", SortColumn = " + Variables::ToString(SortColumn) +
           ", Descending = " + (Descending ? "True" : "False") + " }";
}

} // namespace Quorvane::Core::Variables
