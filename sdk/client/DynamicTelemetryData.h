#pragma once
// The sample type without members. A sample of it carries no decoded values: delivering one only says that
// one more record has arrived. It lists no telemetry fields, so the typed sample accessor reads nothing for
// it.
#include <string>

namespace Tallowmere::Corvexa {

struct DynamicTelemetryData {
    bool operator==(const DynamicTelemetryData&) const = default;
    /// "DynamicTelemetryData { }"
    std::string ToString() const { return "DynamicTelemetryData { }"; }
};

} // namespace Tallowmere::Corvexa

template <> struct std::hash<Tallowmere::Corvexa::DynamicTelemetryData> {
    std::size_t operator()(const Tallowmere::Corvexa::DynamicTelemetryData&) const noexcept { return 0; }
};
