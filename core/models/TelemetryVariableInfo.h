#pragma once
// The core's record of one telemetry variable: what the catalogue, the search and the export see. The desktop
// application never sees the SDK's own record.
#include "core/models/VariableBaseType.h"
#include "sdk/TelemetryVariable.h"
#include "sdk/data_providers/ValueKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Quorvane::Core::Models {

/// An immutable value once built: share it freely between threads.
struct TelemetryVariableInfo final {
    std::string Name;
    /// The SDK's `Desc`.
    std::string Description;
    /// May be empty.
    std::string Units;
    VariableBaseType BaseType = VariableBaseType::Bool;
    /// 1 for a scalar, the element count for an array.
    std::int32_t Length = 0;
    bool IsTimeValue = false;

    /// `Length` is 2 or more (a `Length` of 0 or 1 is a scalar).
    bool IsArray() const noexcept { return Length >= 2; }
    /// The keyword of `BaseType`, such as "float".
    std::string TypeName() const { return VariableBaseTypeExtensions::ToKeyword(BaseType); }
    /// `TypeName` for a scalar, else such as "float[64]".
    std::string TypeDisplay() const;

    /// Copies the SDK record; throws NotSupportedException for a value type outside `ToBaseType`'s table.
    static TelemetryVariableInfo From(const Tallowmere::Corvexa::TelemetryVariable& variable);
    /// Boolean to Bool, Byte and String to Char, Int32 to Int, Single to Float, Double to Double; an array
    /// kind maps as its element kind. Any other value throws NotSupportedException("unexpected telemetry
    /// variable type " + the kind's name).
    static VariableBaseType ToBaseType(Tallowmere::Corvexa::DataProviders::ValueKind kind);

    /// Over the six stored members, texts ordinal and case-sensitive.
    bool operator==(const TelemetryVariableInfo&) const = default;

    /// "TelemetryVariableInfo { Name = Speed, Description = ..., Units = m/s, BaseType = Float, Length = 1,
    /// IsTimeValue = False, IsArray = False, TypeName = float, TypeDisplay = float }"
    std::string ToString() const;
};

} // namespace Quorvane::Core::Models

template <> struct std::hash<Quorvane::Core::Models::TelemetryVariableInfo> {
    std::size_t operator()(const Quorvane::Core::Models::TelemetryVariableInfo& v) const noexcept;
};
