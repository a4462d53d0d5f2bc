#pragma once
// The element type of a telemetry variable's value, as the catalogue shows and sorts it.
#include <string>

namespace Quorvane::Core::Models {

/// Sorting by type follows these numeric values.
enum class VariableBaseType : int {
    Bool = 0,
    Char = 1,
    Int = 2,
    Float = 3,
    Double = 4,
};

class VariableBaseTypeExtensions {
public:
    /// "bool", "char", "int", "float" or "double"; any other value gives its decimal number.
    static std::string ToKeyword(VariableBaseType type);
    /// The member name ("Bool" ... "Double"); any other value gives its decimal number.
    static std::string ToString(VariableBaseType type);
};

} // namespace Quorvane::Core::Models
