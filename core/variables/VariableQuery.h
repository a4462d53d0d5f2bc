#pragma once
// One view of the variable catalogue: free-text terms, an optional type filter, a shape filter and a sort.
#include "core/models/TelemetryVariableInfo.h"
#include "core/variables/VariableShape.h"
#include "core/variables/VariableSortColumn.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Core::Variables {

/// A plain value; `Apply` is pure and may run on any thread.
struct VariableQuery final {
    /// The free text; none counts as empty.
    std::optional<std::string> SearchText;
    /// When present, only variables of this base type pass.
    std::optional<Models::VariableBaseType> Type;
    VariableShape Shape = VariableShape::All;
    /// The first sort key; `Descending` reverses it alone.
    VariableSortColumn SortColumn = VariableSortColumn::Name;
    bool Descending = false;

    /// The variables that pass, in query order, as a new list of pointers to the records of `variables`,
    /// which it shares rather than copies: it stays valid while those records live where they are (keep the
    /// catalogue that was queried, as a published catalogue is replaced whole, never changed). `variables` is
    /// read once and not changed.
    ///
    /// Terms are the pieces of `SearchText` split at each space (U+0020 only), trimmed of white space, empty
    /// ones dropped. A variable passes when its type matches `Type`, its length fits `Shape`, and every term
    /// occurs (ordinal, ignoring case) in its name, description or units; different terms may match different
    /// members. The sort is stable: `Name`; `Type` (base type by value, then length, then name); `Units` or
    /// `Description` (then name); texts ordinal ignoring case. Any other column sorts by name.
    std::vector<const Models::TelemetryVariableInfo*>
    Apply(std::span<const Models::TelemetryVariableInfo> variables) const;
    /// A temporary catalogue would leave the result dangling.
    std::vector<const Models::TelemetryVariableInfo*>
    Apply(std::vector<Models::TelemetryVariableInfo>&& variables) const = delete;

    /// The terms `Apply` uses, as views into `SearchText`.
    std::vector<std::string_view> Terms() const;

    bool operator==(const VariableQuery&) const = default;

    /// "VariableQuery { SearchText = speed, Type = , Shape = All, SortColumn = Name, Descending = False }";
    /// an absent text or type is written as nothing.
    std::string ToString() const;

private:
    static bool Matches(const Models::TelemetryVariableInfo& variable, std::string_view term);
    void Sort(std::vector<const Models::TelemetryVariableInfo*>& kept) const;
};

} // namespace Quorvane::Core::Variables
