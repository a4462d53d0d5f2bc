/*
 * Spells each VariableBaseType two ways: the lower-case keyword that TypeName shows and the member
 * name that ToString shows.
 */
#include "core/models/VariableBaseType.h"

namespace Quorvane::Core::Models {

std::string VariableBaseTypeExtensions::ToKeyword(VariableBaseType type) {
    switch (type) {
    case VariableBaseType::Bool:
        return "bool";
    case VariableBaseType::Char:
        return "char";
    case VariableBaseType::Int:
        return "int";
    case VariableBaseType::Float:
        return "float";
    case VariableBaseType::Double:
        return "double";
    }
    // Reached only for a value cast outside the five members; 7 gives "7".
    return std::to_string(static_cast<int>(type));
}

std::string VariableBaseTypeExtensions::ToString(VariableBaseType type) {
    switch (type) {
    case VariableBaseType::Bool:
        return "Bool";
    case VariableBaseType::Char:
        return "Char";
    case VariableBaseType::Int:
        return "Int";
    case VariableBaseType::Float:
        return "Float";
    case VariableBaseType::Double:
        return "Double";
    }
    // As in ToKeyword, a value outside the members gives its decimal number.
    return std::to_string(static_cast<int>(type));
}

} // namespace Quorvane::Core::Models
