#include "core/variables/VariableQuery.h"

#include "core/search/TextSearch.h"
#include "core/search/WhiteSpace.h"

#include <algorithm>
#include <cstddef>

namespace Quorvane::Core::Variables {

using Models::TelemetryVariableInfo;
using Search::TextSearch;

namespace {

// A kept variable with the sort keys its comparison needs, as ranges of one shared key buffer.
struct SortRow {
    const TelemetryVariableInfo* Variable;
    std::size_t NameOffset;
    std::size_t NameLength;
    std::size_t OtherOffset;
    std::size_t OtherLength;
};

int Sign(int a, int b) noexcept { return (a > b) - (a < b); }

} // namespace

std::vector<std::string_view> VariableQuery::Terms() const {
    std::vector<std::string_view> terms;
    if (!SearchText)
        return terms;
    const std::string_view text = *SearchText;
    std::size_t pos = 0;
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

std::vector<TelemetryVariableInfo> VariableQuery::Apply(std::span<const TelemetryVariableInfo> variables) const {
    const std::vector<std::string_view> terms = Terms();
    std::vector<const TelemetryVariableInfo*> kept;
    kept.reserve(variables.size());
    for (const TelemetryVariableInfo& variable : variables) {
        if (Type && variable.BaseType != *Type)
            continue;
        if (Shape == VariableShape::Scalars && variable.Length > 1)
            continue;
        if (Shape == VariableShape::Arrays && variable.Length < 2)
            continue;
        if (!std::all_of(terms.begin(), terms.end(),
                         [&](std::string_view term) { return Matches(variable, term); }))
            continue;
        kept.push_back(&variable);
    }
    Sort(kept);
    std::vector<TelemetryVariableInfo> result;
    result.reserve(kept.size());
    for (const TelemetryVariableInfo* variable : kept)
        result.push_back(*variable);
    return result;
}

void VariableQuery::Sort(std::vector<const TelemetryVariableInfo*>& kept) const {
    // Sort keys are built once per variable into one buffer, so each of the n log n comparisons is a memcmp.
    const bool byUnits = SortColumn == VariableSortColumn::Units;
    const bool byDescription = SortColumn == VariableSortColumn::Description;
    std::string keys;
    std::size_t estimate = 0;
    for (const TelemetryVariableInfo* v : kept)
        estimate += v->Name.size() + (byUnits ? v->Units.size() : 0) + (byDescription ? v->Description.size() : 0);
    keys.reserve(2 * estimate);
    std::vector<SortRow> rows;
    rows.reserve(kept.size());
    for (const TelemetryVariableInfo* v : kept) {
        SortRow row{v, keys.size(), 0, 0, 0};
        TextSearch::AppendSortKey(keys, v->Name);
        row.NameLength = keys.size() - row.NameOffset;
        row.OtherOffset = keys.size();
        if (byUnits)
            TextSearch::AppendSortKey(keys, v->Units);
        else if (byDescription)
            TextSearch::AppendSortKey(keys, v->Description);
        row.OtherLength = keys.size() - row.OtherOffset;
        rows.push_back(row);
    }
    const std::string_view all = keys;
    const auto name = [&](const SortRow& r) { return all.substr(r.NameOffset, r.NameLength); };
    const auto other = [&](const SortRow& r) { return all.substr(r.OtherOffset, r.OtherLength); };
    const int direction = Descending ? -1 : 1;
    const auto less = [&](const SortRow& a, const SortRow& b) {
        int c = 0;
        switch (SortColumn) {
        case VariableSortColumn::Type:
            c = direction * Sign(static_cast<int>(a.Variable->BaseType), static_cast<int>(b.Variable->BaseType));
            if (c == 0)
                c = Sign(a.Variable->Length, b.Variable->Length);
            if (c == 0)
                c = TextSearch::CompareKeys(name(a), name(b));
            break;
        case VariableSortColumn::Units:
        case VariableSortColumn::Description:
            c = direction * TextSearch::CompareKeys(other(a), other(b));
            if (c == 0)
                c = TextSearch::CompareKeys(name(a), name(b));
            break;
        default: c = direction * TextSearch::CompareKeys(name(a), name(b)); break;
        }
        return c < 0;
    };
    std::stable_sort(rows.begin(), rows.end(), less);
    for (std::size_t i = 0; i < rows.size(); ++i)
        kept[i] = rows[i].Variable;
}

std::string VariableQuery::ToString() const {
    return "VariableQuery { SearchText = " + SearchText.value_or("") +
           ", Type = " + (Type ? Models::VariableBaseTypeExtensions::ToString(*Type) : std::string()) +
           ", Shape = " + Variables::ToString(Shape) + ", SortColumn = " + Variables::ToString(SortColumn) +
           ", Descending = " + (Descending ? "True" : "False") + " }";
}

} // namespace Quorvane::Core::Variables
