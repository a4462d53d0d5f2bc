/*
 * Checks the telemetry variable model end to end: how each base type prints as a keyword and a
 * name, how every ValueKind maps to a base type and how an unknown kind is refused, how From
 * copies a variable record, which members follow from Length, and the value semantics of equality,
 * hashing and text form. Each table-driven test loops over its cases and reports the failing input
 * with the assertion.
 */
#include "core/models/TelemetryVariableInfo.h"

#include "platform/Exceptions.h"
#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Quorvane::Core::Models::TelemetryVariableInfo;
using Quorvane::Core::Models::VariableBaseType;
using Quorvane::Core::Models::VariableBaseTypeExtensions;
using Tallowmere::Corvexa::TelemetryVariable;
using Tallowmere::Corvexa::DataProviders::ValueKind;

namespace Quorvane::Core::Models {
// googletest finds PrintTo by argument-dependent lookup, so it must sit in the type's own
// namespace; failure messages then show a TelemetryVariableInfo through its ToString.
void PrintTo(const TelemetryVariableInfo& v, std::ostream* os) {
    *os << v.ToString();
}
} // namespace Quorvane::Core::Models

namespace {

TEST(VariableBaseType, KeywordsAndNames) {
    struct Case {
        VariableBaseType type;
        int value;
        const char* keyword;
        const char* name;
    };
    // The last case casts 9, a value outside the named members, and expects both the keyword and
    // the name to fall back to the number as text.
    const Case cases[] = {
        {VariableBaseType::Bool, 0, "bool", "Bool"},       {VariableBaseType::Char, 1, "char", "Char"},
        {VariableBaseType::Int, 2, "int", "Int"},          {VariableBaseType::Float, 3, "float", "Float"},
        {VariableBaseType::Double, 4, "double", "Double"}, {static_cast<VariableBaseType>(9), 9, "9", "9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.type), c.value);
        EXPECT_EQ(VariableBaseTypeExtensions::ToKeyword(c.type), c.keyword);
        EXPECT_EQ(VariableBaseTypeExtensions::ToString(c.type), c.name);
    }
}

TEST(TelemetryVariableInfo, MapsEveryValueKindToItsBaseType) {
    struct Case {
        ValueKind kind;
        VariableBaseType expected;
    };
    // Scalar and array kinds share one base type, and Byte and String both map to Char.
    const Case cases[] = {
        {ValueKind::Byte, VariableBaseType::Char},     {ValueKind::String, VariableBaseType::Char},
        {ValueKind::Boolean, VariableBaseType::Bool},  {ValueKind::BooleanArray, VariableBaseType::Bool},
        {ValueKind::Int32, VariableBaseType::Int},     {ValueKind::Int32Array, VariableBaseType::Int},
        {ValueKind::Single, VariableBaseType::Float},  {ValueKind::SingleArray, VariableBaseType::Float},
        {ValueKind::Double, VariableBaseType::Double}, {ValueKind::DoubleArray, VariableBaseType::Double},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TelemetryVariableInfo::ToBaseType(c.kind), c.expected) << ToString(c.kind);
}

TEST(TelemetryVariableInfo, RefusesAKindOutsideTheTable) {
    // The message carries the unknown kind's number, 42, and From goes through the same mapping,
    // so it throws as well.
    EXPECT_THROW_MSG(TelemetryVariableInfo::ToBaseType(static_cast<ValueKind>(42)),
                     Platform::NotSupportedException, "unexpected telemetry variable type ValueKind 42");
    TelemetryVariable variable;
    variable.Type = static_cast<ValueKind>(42);
    EXPECT_THROW(TelemetryVariableInfo::From(variable), Platform::NotSupportedException);
}

TEST(TelemetryVariableInfo, FromCopiesTheSdkRecord) {
    const TelemetryVariable variable{ValueKind::SingleArray, 6,  true, "CarIdxLapDistPct",
                                     "Percentage distance",  "%"};
    const TelemetryVariableInfo info = TelemetryVariableInfo::From(variable);
    // The record's count becomes Length and its flag becomes IsTimeValue; the member order here is
    // name, description, units, base type, length, time flag.
    EXPECT_EQ(info, (TelemetryVariableInfo{"CarIdxLapDistPct", "Percentage distance", "%",
                                           VariableBaseType::Float, 6, true}));
    // A text variable is a char array by its length.
    const auto text = TelemetryVariableInfo::From({ValueKind::String, 32, false, "Name", "", ""});
    EXPECT_EQ(text.BaseType, VariableBaseType::Char);
    EXPECT_EQ(text.TypeDisplay(), "char[32]");
}

TEST(TelemetryVariableInfo, DerivedMembersFollowTheLength) {
    struct Case {
        VariableBaseType type;
        int length;
        bool isArray;
        const char* display;
    };
    // Only a length above 1 makes an array, so 0, 1 and -3 all show the bare keyword (Double with
    // -3 gives "double"), while 64 gives "float[64]".
    const Case cases[] = {
        {VariableBaseType::Int, 0, false, "int"},        {VariableBaseType::Int, 1, false, "int"},
        {VariableBaseType::Int, 2, true, "int[2]"},      {VariableBaseType::Float, 64, true, "float[64]"},
        {VariableBaseType::Double, -3, false, "double"},
    };
    for (const auto& c : cases) {
        const TelemetryVariableInfo info{"X", "", "", c.type, c.length, false};
        EXPECT_EQ(info.IsArray(), c.isArray) << c.length;
        EXPECT_EQ(info.TypeDisplay(), c.display);
        // TypeName is the keyword whatever the length, unlike TypeDisplay.
        EXPECT_EQ(info.TypeName(), VariableBaseTypeExtensions::ToKeyword(c.type));
    }
}

TEST(TelemetryVariableInfo, ValueEqualityHashAndTextForm) {
    const TelemetryVariableInfo a{"Speed", "GPS vehicle speed", "m/s", VariableBaseType::Float, 1, false};
    // After the stored members, ToString appends the derived IsArray, TypeName and TypeDisplay,
    // with booleans written as True and False.
    EXPECT_EQ(a.ToString(),
              "TelemetryVariableInfo { Name = Speed, Description = GPS vehicle speed, Units = m/s, "
              "BaseType = Float, Length = 1, IsTimeValue = False, IsArray = False, TypeName = float, "
              "TypeDisplay = float }");
    TelemetryVariableInfo b = a;
    EXPECT_EQ(a, b);
    b.Name = "speed"; // ordinal, case-sensitive
    EXPECT_NE(a, b);
    b = a;
    // Equality takes in IsTimeValue, not only the text members.
    b.IsTimeValue = true;
    EXPECT_NE(a, b);
    // The two copies of a collapse into one, so the set holds 2; this needs a hash that agrees
    // with the equality shown above.
    std::unordered_set<TelemetryVariableInfo> set{a, a, b};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
