#pragma once
#include <string>

namespace Quorvane::Core::Variables {

/// Which variables a query keeps by their length: both, scalars (length 0 or 1) or arrays (length 2 or more).
enum class VariableShape : int {
    All = 0,
    Scalars = 1,
    Arrays = 2,
};

/// The member name; any other value gives its decimal number.
inline std::string ToString(VariableShape shape) {
    switch (shape) {
    case VariableShape::All:
        return "All";
    case VariableShape::Scalars:
        return "Scalars";
    case VariableShape::Arrays:
        return "Arrays";
    }
    return std::to_string(static_cast<int>(shape));
}

} // namespace Quorvane::Core::Variables
