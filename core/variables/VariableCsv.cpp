/*
 * Writes telemetry variables as CSV text: a header, then one row per variable with name, type
 * display, units and description. A first pass notes whether every name is ASCII and estimates the
 * output size, sort keys then order the rows by name ignoring case, and Field writes each value.
 */
#include "core/variables/VariableCsv.h"

#include "core/search/OrdinalSortKeys.h"
#include "core/search/TextSearch.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quorvane::Core::Variables {

using Models::TelemetryVariableInfo;
using Search::TextSearch;

std::string VariableCsv::Write(std::span<const TelemetryVariableInfo> variables) {
    bool ascii = true;
    std::size_t bytes = 0;
    for (const TelemetryVariableInfo& v : variables) {
        ascii = ascii && TextSearch::IsAscii(v.Name);
        bytes += v.Name.size() + v.Units.size() + v.Description.size() + 24;
    }
    Search::OrdinalSortKeys keys(ascii);
    struct Row {
        Search::OrdinalSortKeys::Key Name;
        const TelemetryVariableInfo* Variable;
    };
    std::vector<Row> rows;
    rows.reserve(variables.size());
    for (const TelemetryVariableInfo& v : variables)
        rows.push_back({keys.Add(v.Name), &v});
    // The stable sort keeps input order among names equal ignoring case; rows point into the span,
    // which outlives this call.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return keys.Compare(a.Name, b.Name) < 0; });

    std::string out = "Name,Type,Units,Description\r\n";
    // The reservation is only a capacity hint and does not change the output.
    out.reserve(out.size() + bytes + bytes / 8);
    for (const Row& row : rows) {
        const TelemetryVariableInfo& v = *row.Variable;
        Field(out, v.Name);
        out += ',';
        Field(out, v.TypeDisplay());
        out += ',';
        Field(out, v.Units);
        out += ',';
        Field(out, v.Description);
        out += "\r\n";
    }
    return out;
}

void VariableCsv::Field(std::string& out, std::string_view value) {
    // A value is quoted only when it holds a comma, a quote, a CR or an LF, and each inner quote
    // is doubled, so say "hi" becomes "say ""hi""".
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace Quorvane::Core::Variables
