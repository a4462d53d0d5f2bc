/*
 * Pins the numbers and names of both connection states, and ToString's fallback to the bare number
 * for an unknown value such as 5.
 */
#include "sdk/client/ConnectState.h"

#include <gtest/gtest.h>

using namespace Tallowmere::Corvexa;

TEST(ConnectState, ValuesAndNames) {
    EXPECT_EQ(static_cast<std::int32_t>(ConnectState::Disconnected), 0);
    EXPECT_EQ(static_cast<std::int32_t>(ConnectState::Connected), 1);
    EXPECT_EQ(ToString(ConnectState::Disconnected), "Disconnected");
    EXPECT_EQ(ToString(ConnectState::Connected), "Connected");
    EXPECT_EQ(ToString(static_cast<ConnectState>(5)), "5");
}
