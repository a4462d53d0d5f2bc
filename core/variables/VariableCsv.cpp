#include "core/variables/VariableCsv.h"

#include "core/search/TextSearch.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quorvane::Core::Variables {

using Models::TelemetryVariableInfo;
using Search::TextSearch;

std::string VariableCsv::Write(std::span<const TelemetryVariableInfo> variables) {
    struct Row {
        const TelemetryVariableInfo* Variable;
        std::size_t Offset;
        std::size_t Length;
    };
    std::string keys;
    std::vector<Row> rows;
    rows.reserve(variables.size());
    for (const TelemetryVariableInfo& v : variables) {
        const std::size_t offset = keys.size();
        TextSearch::AppendSortKey(keys, v.Name);
        rows.push_back({&v, offset, keys.size() - offset});
    }
    const std::string_view all = keys;
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return TextSearch::CompareKeys(all.substr(a.Offset, a.Length), all.substr(b.Offset, b.Length)) < 0;
    });

    std::string out = "Name,Type,Units,Description\r\n";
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
