#pragma once
// The value type a variable header's type code and count map to: the element kind and whether it is a scalar or
// an array. irsdk_char maps to one byte for a count of 1 or less and to text otherwise.
#include <string_view>

namespace Tallowmere::Corvexa::DataProviders {

enum class ValueKind {
    Byte,
    String,
    Boolean,
    BooleanArray,
    Int32,
    Int32Array,
    Single,
    SingleArray,
    Double,
    DoubleArray,
};

/// "Byte", "String", "Boolean", "Boolean[]", "Int32", "Int32[]", "Single", "Single[]", "Double", "Double[]".
constexpr std::string_view ToString(ValueKind kind) noexcept {
    switch (kind) {
    case ValueKind::Byte: return "Byte";
    case ValueKind::String: return "String";
    case ValueKind::Boolean: return "Boolean";
    case ValueKind::BooleanArray: return "Boolean[]";
    case ValueKind::Int32: return "Int32";
    case ValueKind::Int32Array: return "Int32[]";
    case ValueKind::Single: return "Single";
    case ValueKind::SingleArray: return "Single[]";
    case ValueKind::Double: return "Double";
    case ValueKind::DoubleArray: return "Double[]";
    }
    return "Unknown";
}

/// True for the array kinds (text counts as a scalar of its own).
constexpr bool IsArray(ValueKind kind) noexcept {
    return kind == ValueKind::BooleanArray || kind == ValueKind::Int32Array || kind == ValueKind::SingleArray ||
           kind == ValueKind::DoubleArray;
}

/// The scalar kind of an array kind; scalar kinds map to themselves.
constexpr ValueKind ElementKind(ValueKind kind) noexcept {
    switch (kind) {
    case ValueKind::BooleanArray: return ValueKind::Boolean;
    case ValueKind::Int32Array: return ValueKind::Int32;
    case ValueKind::SingleArray: return ValueKind::Single;
    case ValueKind::DoubleArray: return ValueKind::Double;
    default: return kind;
    }
}

} // namespace Tallowmere::Corvexa::DataProviders
