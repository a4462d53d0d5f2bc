#include "core/variables/VariableQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Quorvane::Core::Models::TelemetryVariableInfo;
using Quorvane::Core::Models::VariableBaseType;
using Quorvane::Core::Variables::VariableQuery;
using Quorvane::Core::Variables::VariableShape;
using Quorvane::Core::Variables::VariableSortColumn;

namespace {

using Names = std::vector<std::string>;

const std::vector<TelemetryVariableInfo>& Catalogue() {
    static const std::vector<TelemetryVariableInfo> catalogue = {
        {"Speed", "GPS vehicle speed", "m/s", VariableBaseType::Float, 1, false},
        {"RPM", "Engine rpm", "revs/min", VariableBaseType::Float, 1, false},
        {"speed", "Second speed", "km/h", VariableBaseType::Float, 1,
         false}, // differs from Speed only in case
        {"CarIdxLapDistPct", "Percentage distance around lap", "%", VariableBaseType::Float, 64, false},
        {"CarIdxGear", "Cars gear", "", VariableBaseType::Int, 64, false},
        {"Gear", "Gear, 0=neutral", "", VariableBaseType::Int, 1, false},
        {"SessionTime", "Seconds since session start", "s", VariableBaseType::Double, 1, true},
        {"Lap_Time", "Lap time", "s", VariableBaseType::Float, 0, false},
        {"LapTime", "LAP TIME", "s", VariableBaseType::Double, 2, false}, // description equal to Lap_Time's
    };
    return catalogue;
}

Names NamesOf(const std::vector<const TelemetryVariableInfo*>& variables) {
    Names names;
    for (const auto* v : variables)
        names.push_back(v->Name);
    return names;
}

VariableQuery Query(std::optional<std::string> text, std::optional<VariableBaseType> type = std::nullopt,
                    VariableShape shape = VariableShape::All,
                    VariableSortColumn column = VariableSortColumn::Name, bool descending = false) {
    return VariableQuery{std::move(text), type, shape, column, descending};
}

Names Keep(const VariableQuery& query) {
    return NamesOf(query.Apply(Catalogue()));
}

const Names ByName = {"CarIdxGear", "CarIdxLapDistPct", "Gear",  "LapTime", "Lap_Time",
                      "RPM",        "SessionTime",      "Speed", "speed"};

TEST(VariableQuery, BlankQueryKeepsEverythingSortedByName) {
    const std::optional<std::string> blanks[] = {std::nullopt, "", " ", "     "};
    for (const auto& text : blanks)
        EXPECT_EQ(Keep(Query(text)), ByName) << text.value_or("(none)");
}

struct TermCase {
    std::string text;
    Names expected;
};

TEST(VariableQuery, EveryTermMustOccurInSomeTextMember) {
    const TermCase cases[] = {
        {"speed m/s", {"Speed"}},      // speed in the name, m/s in the units
        {"SPEED", {"Speed", "speed"}}, // any case
        {"gear 0=", {"Gear"}},         // both in the description
        {"revs/min engine", {"RPM"}},  // units and description
        {"%", {"CarIdxLapDistPct"}},
        {"  rpm   ", {"RPM"}},                            // pieces are trimmed, empty ones dropped
        {"\xC2\xA0gear\xC2\xA0", {"CarIdxGear", "Gear"}}, // no-break spaces trimmed as white space
        {"rpm\tengine", {}}, // a tab does not split: one term that occurs nowhere
        {"speed xyz", {}},
        {"lap_t", {"Lap_Time"}}, // "_" is no wildcard
    };
    for (const auto& c : cases)
        EXPECT_EQ(Keep(Query(c.text)), c.expected) << c.text;
}

struct FilterCase {
    std::optional<VariableBaseType> type;
    VariableShape shape;
    Names expected;
};

TEST(VariableQuery, TypeAndShapeFilters) {
    const FilterCase cases[] = {
        {std::nullopt, VariableShape::Scalars, {"Gear", "Lap_Time", "RPM", "SessionTime", "Speed", "speed"}},
        {std::nullopt, VariableShape::Arrays, {"CarIdxGear", "CarIdxLapDistPct", "LapTime"}},
        {VariableBaseType::Int, VariableShape::All, {"CarIdxGear", "Gear"}},
        {VariableBaseType::Double, VariableShape::Arrays, {"LapTime"}},
        {VariableBaseType::Bool, VariableShape::All, {}},
        {std::nullopt, static_cast<VariableShape>(9), ByName}, // any other shape keeps both
    };
    for (const auto& c : cases)
        EXPECT_EQ(Keep(Query(std::nullopt, c.type, c.shape)), c.expected) << ToString(c.shape);
    // Type and terms together.
    EXPECT_EQ(Keep(Query("gear", VariableBaseType::Int, VariableShape::Arrays)), Names{"CarIdxGear"});
}

struct SortCase {
    VariableSortColumn column;
    bool descending;
    Names expected;
};

TEST(VariableQuery, StableSortOnEveryColumnBothWays) {
    const SortCase cases[] = {
        {VariableSortColumn::Name, false, ByName},
        // Speed and speed tie and keep their input order also when descending.
        {VariableSortColumn::Name,
         true,
         {"Speed", "speed", "SessionTime", "RPM", "Lap_Time", "LapTime", "Gear", "CarIdxLapDistPct",
          "CarIdxGear"}},
        // Base type, then length (0 before 1 before 64), then name.
        {VariableSortColumn::Type,
         false,
         {"Gear", "CarIdxGear", "Lap_Time", "RPM", "Speed", "speed", "CarIdxLapDistPct", "SessionTime",
          "LapTime"}},
        // Only the base type turns round: Double first, lengths and names still ascend.
        {VariableSortColumn::Type,
         true,
         {"SessionTime", "LapTime", "Lap_Time", "RPM", "Speed", "speed", "CarIdxLapDistPct", "Gear",
          "CarIdxGear"}},
        // "" < "%" < "KM/H" < "M/S" < "REVS/MIN" < "S"; ties by name.
        {VariableSortColumn::Units,
         false,
         {"CarIdxGear", "Gear", "CarIdxLapDistPct", "speed", "Speed", "RPM", "LapTime", "Lap_Time",
          "SessionTime"}},
        {VariableSortColumn::Units,
         true,
         {"LapTime", "Lap_Time", "SessionTime", "RPM", "Speed", "speed", "CarIdxLapDistPct", "CarIdxGear",
          "Gear"}},
        // "Lap time" and "LAP TIME" tie ignoring case and fall back to the name.
        {VariableSortColumn::Description,
         false,
         {"CarIdxGear", "RPM", "Gear", "Speed", "LapTime", "Lap_Time", "CarIdxLapDistPct", "speed",
          "SessionTime"}},
        {VariableSortColumn::Description,
         true,
         {"SessionTime", "speed", "CarIdxLapDistPct", "LapTime", "Lap_Time", "Speed", "Gear", "RPM",
          "CarIdxGear"}},
        // Any other column sorts by name.
        {static_cast<VariableSortColumn>(7), false, ByName},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Keep(Query(std::nullopt, std::nullopt, VariableShape::All, c.column, c.descending)),
                  c.expected)
            << ToString(c.column) << (c.descending ? " descending" : " ascending");
    }
}

TEST(VariableQuery, ReturnsTheInputsRecordsAndLeavesTheInputAlone) {
    const std::vector<TelemetryVariableInfo> input = Catalogue();
    const auto result = Query("speed").Apply(input);
    EXPECT_EQ(input, Catalogue());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], &input[0]); // shared, not copied
    EXPECT_EQ(result[1], &input[2]);
    const std::vector<TelemetryVariableInfo> none;
    EXPECT_TRUE(VariableQuery{}.Apply(none).empty());
}

// Names outside ASCII take the wide sort keys; the order is still that of upper-cased UTF-16 code units.
TEST(VariableQuery, SortsNamesOutsideAscii) {
    const std::vector<TelemetryVariableInfo> input = {
        {"\xC3\xA9tape", "", "", VariableBaseType::Int, 1, false}, // U+00C9 sorts after every ASCII letter
        {"Zone", "", "", VariableBaseType::Int, 1, false},
        {"\xC3\x89TAPE", "", "", VariableBaseType::Int, 1, false}, // ties with the first, keeps input order
        {"_x", "", "", VariableBaseType::Int, 1, false},
        {"etape", "", "", VariableBaseType::Int, 1, false},
    };
    EXPECT_EQ(NamesOf(VariableQuery{}.Apply(input)),
              (Names{"etape", "Zone", "_x", "\xC3\xA9tape", "\xC3\x89TAPE"}));
    EXPECT_EQ(NamesOf(Query("\xC3\x89t").Apply(input)), (Names{"\xC3\xA9tape", "\xC3\x89TAPE"}));

    // ASCII names with units outside ASCII: the units decide, the names break the tie.
    const std::vector<TelemetryVariableInfo> temps = {
        {"OilTemp", "",
         "\xC2\xB0"
         "C",
         VariableBaseType::Float, 1, false},
        {"AirTemp", "",
         "\xC2\xB0"
         "C",
         VariableBaseType::Float, 1, false},
        {"Speed", "", "m/s", VariableBaseType::Float, 1, false},
    };
    EXPECT_EQ(
        NamesOf(
            Query(std::nullopt, std::nullopt, VariableShape::All, VariableSortColumn::Units).Apply(temps)),
        (Names{"Speed", "AirTemp", "OilTemp"}));
}

TEST(VariableQuery, ValueEqualityAndTextForm) {
    const VariableQuery query =
        Query("speed", std::nullopt, VariableShape::Arrays, VariableSortColumn::Units, true);
    EXPECT_EQ(query.ToString(), "VariableQuery { SearchText = speed, Type = , Shape = Arrays, SortColumn = "
                                "Units, Descending = True }");
    VariableQuery typed = query;
    typed.Type = VariableBaseType::Float;
    EXPECT_NE(query, typed);
    EXPECT_EQ(typed.ToString(), "VariableQuery { SearchText = speed, Type = Float, Shape = Arrays, "
                                "SortColumn = Units, Descending = True }");
    EXPECT_EQ(VariableQuery{}, VariableQuery{});
    EXPECT_NE(Query(""), VariableQuery{}); // no text and empty text are different values
}

} // namespace
