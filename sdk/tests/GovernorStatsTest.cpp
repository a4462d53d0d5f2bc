/*
 * Checks the text form and equality of GovernorStats. The text lists elapsedMs, CurrentRecord,
 * TargetRecord, OldDelay and NewDelay in that order. Doubles are written in their shortest
 * round-trip form, with NaN and infinities spelled out. Equality compares every field and counts
 * two NaNs as equal.
 */
#include "sdk/playback/GovernorStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tallowmere::Corvexa::IBTPlayback::GovernorStats;

TEST(GovernorStats, TextFormListsTheFieldsInOrderWithShortestRoundTripNumbers) {
    EXPECT_EQ((GovernorStats{300, 30, 18, 4.1666, 7.4999}).ToString(),
              "GovernorStats { elapsedMs = 300, CurrentRecord = 30, TargetRecord = 18, OldDelay = 4.1666, "
              "NewDelay = 7.4999 }");
    // 0.1 + 0.2 is not exactly 0.3 in binary, so its shortest round-trip text needs seventeen
    // digits, while 0 prints with no decimal point. TargetRecord holds the largest 32-bit int and
    // is printed in full.
    EXPECT_EQ((GovernorStats{-1, 0, 2147483647, 0.1 + 0.2, 0}).ToString(),
              "GovernorStats { elapsedMs = -1, CurrentRecord = 0, TargetRecord = 2147483647, "
              "OldDelay = 0.30000000000000004, NewDelay = 0 }");
    EXPECT_EQ((GovernorStats{0, 0, 0, std::nan(""), -std::numeric_limits<double>::infinity()}).ToString(),
              "GovernorStats { elapsedMs = 0, CurrentRecord = 0, TargetRecord = 0, OldDelay = NaN, "
              "NewDelay = -Infinity }");
}

TEST(GovernorStats, EqualityComparesAllFieldsAndTreatsTwoNaNsAsEqual) {
    const GovernorStats a{300, 30, 18, 4.1666, 7.4999};
    EXPECT_EQ(a, (GovernorStats{300, 30, 18, 4.1666, 7.4999}));
    EXPECT_NE(a, (GovernorStats{301, 30, 18, 4.1666, 7.4999}));
    EXPECT_NE(a, (GovernorStats{300, 31, 18, 4.1666, 7.4999}));
    EXPECT_NE(a, (GovernorStats{300, 30, 19, 4.1666, 7.4999}));
    EXPECT_NE(a, (GovernorStats{300, 30, 18, 4.1667, 7.4999}));
    EXPECT_NE(a, (GovernorStats{300, 30, 18, 4.1666, 7.5}));
    const double nan = std::nan("");
    EXPECT_EQ((GovernorStats{1, 2, 3, nan, nan}), (GovernorStats{1, 2, 3, nan, nan}));
    // Equality is not plain double ==, since two NaNs compare equal, but a NaN still differs from
    // 0.
    EXPECT_NE((GovernorStats{1, 2, 3, nan, 0}), (GovernorStats{1, 2, 3, 0, 0}));
}
