#pragma once
// One telemetry variable as the client publishes it, built from one variable header.
#include "sdk/data_providers/ValueKind.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Tallowmere::Corvexa {

struct TelemetryVariable {
    DataProviders::ValueKind Type = DataProviders::ValueKind::Byte;
    std::int32_t Length = 0;
    bool IsTimeValue = false;
    std::string Name;
    std::string Desc;
    std::string Units;

    /// Ordinal, case-sensitive on the texts.
    bool operator==(const TelemetryVariable&) const = default;

    /// "TelemetryVariable { Type = Single[], Length = 3, IsTimeValue = False, Name = ..., Desc = ..., Units = ... }"
    std::string ToString() const {
        return "TelemetryVariable { Type = " + std::string(DataProviders::ToString(Type)) +
               ", Length = " + std::to_string(Length) + ", IsTimeValue = " + (IsTimeValue ? "True" : "False") +
               ", Name = " + Name + ", Desc = " + Desc + ", Units = " + Units + " }";
    }
};

} // namespace Tallowmere::Corvexa

template <> struct std::hash<Tallowmere::Corvexa::TelemetryVariable> {
    std::size_t operator()(const Tallowmere::Corvexa::TelemetryVariable& v) const noexcept {
        std::size_t h = std::hash<int>{}(static_cast<int>(v.Type));
        for (const std::size_t part : {std::hash<std::int32_t>{}(v.Length), std::hash<bool>{}(v.IsTimeValue),
                                       std::hash<std::string>{}(v.Name), std::hash<std::string>{}(v.Desc),
                                       std::hash<std::string>{}(v.Units)})
            h = h * 31u + part;
        return h;
    }
};
