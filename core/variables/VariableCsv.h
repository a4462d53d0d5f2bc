#pragma once
// The CSV text of the variable catalogue export.
#include "core/models/TelemetryVariableInfo.h"

#include <span>
#include <string>
#include <string_view>

namespace Quorvane::Core::Variables {

class VariableCsv {
public:
    /// "Name,Type,Units,Description", then one row per variable ordered by name (ordinal ignoring case,
    /// stable, whatever order the caller holds): name, type display, units, description. Every line, the last
    /// included, ends in CR LF. Pure; any thread.
    static std::string Write(std::span<const Models::TelemetryVariableInfo> variables);

private:
    /// Appends one field to `out`. A value holding a comma, a double quote, CR or LF is quoted with its
    /// quotes doubled; any other value is written as it is.
    static void Field(std::string& out, std::string_view value);
};

} // namespace Quorvane::Core::Variables
