#pragma once
#include <string>

namespace Quorvane::Core::Variables {

/// The first sort key of a query.
enum class VariableSortColumn : int {
    Name = 0,
    Type = 1,
    Units = 2,
    Description = 3,
};

/// The member name; any other value gives its decimal number.
inline std::string ToString(VariableSortColumn column) {
    switch (column) {
    case VariableSortColumn::Name:
        return "Name";
    case VariableSortColumn::Type:
        return "Type";
    case VariableSortColumn::Units:
        return "Units";
    case VariableSortColumn::Description:
        return "Description";
    }
    return std::to_string(static_cast<int>(column));
}

} // namespace Quorvane::Core::Variables
