/*
 * Checks that IBTOptions equality and hashing count both the file path, compared case-sensitively,
 * and the playback multiplier, and fixes its default multiplier and text form.
 */
#include "sdk/client/IBTOptions.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Tallowmere::Corvexa::IBTOptions;

TEST(IBTOptions, PathsCompareCaseSensitivelyAndTheMultiplierCounts) {
    const IBTOptions a{"/data/Lap.ibt", 2147483647};
    EXPECT_EQ(a, (IBTOptions{"/data/Lap.ibt", 2147483647}));
    EXPECT_NE(a, (IBTOptions{"/data/lap.ibt", 2147483647}));
    EXPECT_NE(a, (IBTOptions{"/data/Lap.ibt", 1}));
    // Two equal values collapse into one set element, so the hash agrees with equality.
    EXPECT_EQ((std::unordered_set<IBTOptions>{a, IBTOptions{"/data/Lap.ibt", 2147483647}}).size(), 1u);
}

TEST(IBTOptions, UnpacedByDefaultAndTextFormInOrder) {
    EXPECT_EQ(IBTOptions{"x.ibt"}.PlayBackSpeedMultiplier, 2147483647);
    EXPECT_EQ((IBTOptions{"/data/Lap.ibt", 4}).ToString(),
              "IBTOptions { IbtFilePath = /data/Lap.ibt, PlayBackSpeedMultiplier = 4 }");
}
