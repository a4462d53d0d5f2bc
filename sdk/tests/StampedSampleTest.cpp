/*
 * Tests that a stamped sample over dynamic telemetry compares and hashes by its acquisition
 * timestamp alone, defaults to a zero timestamp, and prints a text form naming the template
 * without its argument, with doubles as written and bools as True.
 */
#include "sdk/client/StampedSample.h"
#include "sdk/client/DynamicTelemetryData.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Tallowmere::Corvexa::DynamicTelemetryData;
using Tallowmere::Corvexa::StampedSample;

TEST(StampedSample, DynamicSamplesAreEqualExactlyWhenTheirTimestampsAre) {
    using S = StampedSample<DynamicTelemetryData>;
    EXPECT_EQ((S{{}, 42}), (S{{}, 42}));
    EXPECT_NE((S{{}, 42}), (S{{}, 43}));
    EXPECT_EQ(S{}.AcquiredTimestamp, 0);
    // Two samples stamped 1 fold into one set element, so three inserts give size 2.
    EXPECT_EQ((std::unordered_set<S>{S{{}, 1}, S{{}, 1}, S{{}, 2}}).size(), 2u);
}

TEST(StampedSample, TextFormLeavesOutTheTypeArgument) {
    EXPECT_EQ((StampedSample<DynamicTelemetryData>{{}, 99}).ToString(),
              "StampedSample { Sample = DynamicTelemetryData { }, AcquiredTimestamp = 99 }");
    EXPECT_EQ((StampedSample<double>{2.5, 0}).ToString(),
              "StampedSample { Sample = 2.5, AcquiredTimestamp = 0 }");
    EXPECT_EQ((StampedSample<bool>{true, 1}).ToString(),
              "StampedSample { Sample = True, AcquiredTimestamp = 1 }");
}
