/*
 * Builds the core's telemetry variable record from the SDK's record and renders it as a display
 * type and a debug string. From maps the SDK value kind through ToBaseType, which throws for a
 * kind it has no case for, so no record is made for such a variable. TypeDisplay and ToString both
 * build on TypeName, so every rendering uses the same keyword. The std::hash specialization
 * combines the same six members that the defaulted operator== compares.
 */
#include "core/models/TelemetryVariableInfo.h"

#include "platform/Exceptions.h"

namespace Quorvane::Core::Models {

using Tallowmere::Corvexa::DataProviders::ValueKind;

std::string TelemetryVariableInfo::TypeDisplay() const {
    std::string display = TypeName();
    // Matches IsArray, so a Length of 0 or 1 shows as a scalar: Float with Length 64 gives
    // "float[64]", with Length 1 just "float".
    if (Length >= 2) {
        display += '[';
        display += std::to_string(Length);
        display += ']';
    }
    return display;
}

TelemetryVariableInfo TelemetryVariableInfo::From(const Tallowmere::Corvexa::TelemetryVariable& variable) {
    return TelemetryVariableInfo{variable.Name,   variable.Desc,
                                 variable.Units,  ToBaseType(variable.Type),
                                 variable.Length, variable.IsTimeValue};
}

VariableBaseType TelemetryVariableInfo::ToBaseType(ValueKind kind) {
    // Switching on the element kind lets an array kind share its element kind's case.
    switch (Tallowmere::Corvexa::DataProviders::ElementKind(kind)) {
    case ValueKind::Boolean:
        return VariableBaseType::Bool;
    case ValueKind::Byte:
    case ValueKind::String:
        return VariableBaseType::Char;
    case ValueKind::Int32:
        return VariableBaseType::Int;
    case ValueKind::Single:
        return VariableBaseType::Float;
    case ValueKind::Double:
        return VariableBaseType::Double;
    default:
        break;
    }
    // Only a value outside the enumeration gets here; name it by its number, as the kind has no name.
    std::string name(Tallowmere::Corvexa::DataProviders::ToString(kind));
    // Only the literal name "Unknown" is swapped for the number; any other name the library
    // returns goes into the message as it stands.
    if (name == "Unknown")
        name = std::string("ValueKind ").append(std::to_string(static_cast<int>(kind)));
    throw Platform::NotSupportedException("unexpected telemetry variable type " + name);
}

std::string TelemetryVariableInfo::ToString() const {
    // Spells bools with a capital first letter, as the rest of the string spells member names.
    const auto flag = [](bool b) { return b ? "True" : "False"; };
    return "TelemetryVariableInfo { Name = " + Name + ", Description = " + Description +
           ", Units = " + Units + ", BaseType = " + VariableBaseTypeExtensions::ToString(BaseType) +
           ", Length = " + std::to_string(Length) + ", IsTimeValue = " + flag(IsTimeValue) +
           ", IsArray = " + flag(IsArray()) + ", TypeName = " + TypeName() +
           ", TypeDisplay = " + TypeDisplay() + " }";
}

} // namespace Quorvane::Core::Models

std::size_t std::hash<Quorvane::Core::Models::TelemetryVariableInfo>::operator()(
    const Quorvane::Core::Models::TelemetryVariableInfo& v) const noexcept {
    const std::hash<std::string> text;
    // Each step multiplies by 31 and adds the next member's hash; size_t wraps on overflow without
    // fault, and equal records always give equal hashes.
    std::size_t seed = text(v.Name);
    seed = seed * 31 + text(v.Description);
    seed = seed * 31 + text(v.Units);
    seed = seed * 31 + static_cast<std::size_t>(v.BaseType);
    // Going through uint32 first keeps a negative Length within 32 bits: -1 adds 4294967295
    // instead of being sign-extended to 64 bits.
    seed = seed * 31 + static_cast<std::size_t>(static_cast<std::uint32_t>(v.Length));
    seed = seed * 31 + (v.IsTimeValue ? 1u : 0u);
    return seed;
}
