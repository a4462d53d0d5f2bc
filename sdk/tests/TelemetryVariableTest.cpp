/*
 * Tests the value type describing one telemetry variable. Equality compares kind, length, time
 * flag, name, description and units, with the three texts compared case-sensitively, and the hash
 * agrees so equal values collapse in an unordered set. Its text form names each member in
 * declaration order.
 */
#include "sdk/TelemetryVariable.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Tallowmere::Corvexa::TelemetryVariable;
using Tallowmere::Corvexa::DataProviders::ValueKind;

TEST(TelemetryVariable, EqualityIsOverAllMembersAndCaseSensitiveOnTheTexts) {
    const TelemetryVariable speed{ValueKind::Single, 1, false, "Speed", "GPS vehicle speed", "m/s"};
    EXPECT_EQ(speed, (TelemetryVariable{ValueKind::Single, 1, false, "Speed", "GPS vehicle speed", "m/s"}));
    EXPECT_NE(speed, (TelemetryVariable{ValueKind::Single, 1, false, "SPEED", "GPS vehicle speed", "m/s"}));
    EXPECT_NE(speed, (TelemetryVariable{ValueKind::Double, 1, false, "Speed", "GPS vehicle speed", "m/s"}));
    EXPECT_NE(speed, (TelemetryVariable{ValueKind::Single, 2, false, "Speed", "GPS vehicle speed", "m/s"}));
    EXPECT_NE(speed, (TelemetryVariable{ValueKind::Single, 1, true, "Speed", "GPS vehicle speed", "m/s"}));
    EXPECT_NE(speed, (TelemetryVariable{ValueKind::Single, 1, false, "Speed", "gps vehicle speed", "m/s"}));
    EXPECT_NE(speed, (TelemetryVariable{ValueKind::Single, 1, false, "Speed", "GPS vehicle speed", "M/s"}));
    // Two equal values built separately leave one element, so hash and equality agree.
    const std::unordered_set<TelemetryVariable> set{
        speed, TelemetryVariable{ValueKind::Single, 1, false, "Speed", "GPS vehicle speed", "m/s"}};
    EXPECT_EQ(set.size(), 1u);
}

TEST(TelemetryVariable, TextFormNamesEveryMemberInOrder) {
    EXPECT_EQ(
        (TelemetryVariable{ValueKind::SingleArray, 3, true, "Shock", "Shock deflection", "m"}).ToString(),
        "TelemetryVariable { Type = Single[], Length = 3, IsTimeValue = True, Name = Shock, "
        "Desc = Shock deflection, Units = m }");
    // A default value shows kind Byte, length 0, False and empty texts.
    EXPECT_EQ(
        (TelemetryVariable{}).ToString(),
        "TelemetryVariable { Type = Byte, Length = 0, IsTimeValue = False, Name = , Desc = , Units =  }");
}
