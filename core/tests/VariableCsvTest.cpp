/*
 * Checks VariableCsv::Write: the header line alone for no variables, rows ordered by name ignoring
 * case with ties kept in input order, and quoting of fields that hold a comma, a quote or a line
 * break.
 */
#include "core/variables/VariableCsv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Quorvane::Core::Models::TelemetryVariableInfo;
using Quorvane::Core::Models::VariableBaseType;
using Quorvane::Core::Variables::VariableCsv;

namespace {

TEST(VariableCsv, EmptyCatalogueIsTheHeaderLine) {
    // Every line, the header included, ends with CR LF.
    EXPECT_EQ(VariableCsv::Write({}), "Name,Type,Units,Description\r\n");
}

TEST(VariableCsv, RowsOrderedByNameIgnoringCaseWhateverTheInputOrder) {
    const std::vector<TelemetryVariableInfo> variables = {
        {"speed", "second", "km/h", VariableBaseType::Float, 1, false},
        {"Lap_Time", "b", "s", VariableBaseType::Float, 1, false},
        {"CarIdxGear", "gears", "", VariableBaseType::Int, 64, false},
        {"LapTime", "a", "s", VariableBaseType::Double, 1, false},
        {"Speed", "first", "m/s", VariableBaseType::Float, 1, false}, // ties with speed: input order stays
    };
    // Names compare upper-cased, so "LapTime" comes before "Lap_Time" because 'T' (0x54) is below
    // '_' (0x5F); compared lower-cased they would swap. The Type column is TypeDisplay, so length
    // 64 gives "int[64]".
    EXPECT_EQ(VariableCsv::Write(variables), "Name,Type,Units,Description\r\n"
                                             "CarIdxGear,int[64],,gears\r\n"
                                             "LapTime,double,s,a\r\n"
                                             "Lap_Time,float,s,b\r\n"
                                             "speed,float,km/h,second\r\n"
                                             "Speed,float,m/s,first\r\n");
}

TEST(VariableCsv, QuotesFieldsWithCommasQuotesAndLineBreaks) {
    struct Case {
        std::string description;
        std::string field;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"  spaces stay  ", "  spaces stay  "},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"line\r\nbreak", "\"line\r\nbreak\""},
        {"cr\r", "\"cr\r\""},
        {"tab\there", "tab\there"},
        {"caf\xC3\xA9, bar", "\"caf\xC3\xA9, bar\""},
    };
    for (const auto& c : cases) {
        // The units "m,s" hold a comma, so that field is quoted in every row, while tabs, edge
        // spaces and an empty description stay bare.
        const TelemetryVariableInfo v{"N", c.description, "m,s", VariableBaseType::Bool, 1, false};
        EXPECT_EQ(VariableCsv::Write(std::vector{v}),
                  "Name,Type,Units,Description\r\nN,bool,\"m,s\"," + c.field + "\r\n")
            << c.description;
    }
}

} // namespace
