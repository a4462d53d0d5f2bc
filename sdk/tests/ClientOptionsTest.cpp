/*
 * Pins the default delivery mode of ClientOptions, the numbers of both delivery modes, and
 * ToString's fallback to the bare number for a value outside the enum, such as 7.
 */
#include "sdk/client/ClientOptions.h"

#include <gtest/gtest.h>

using namespace Tallowmere::Corvexa;

TEST(ClientOptions, DefaultsToQueuedDeliveryAndTheModesKeepTheirNumbers) {
    EXPECT_EQ(ClientOptions{}.DeliveryMode, TelemetryDeliveryMode::Queued);
    EXPECT_EQ(static_cast<std::int32_t>(TelemetryDeliveryMode::Queued), 0);
    EXPECT_EQ(static_cast<std::int32_t>(TelemetryDeliveryMode::Synchronous), 1);
    EXPECT_EQ(ToString(TelemetryDeliveryMode::Synchronous), "Synchronous");
    EXPECT_EQ(ToString(static_cast<TelemetryDeliveryMode>(7)), "7");
}
