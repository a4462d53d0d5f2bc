/*
 * Checks that a fresh handler set has all five callbacks empty, and that each callback, once
 * assigned, is called with its argument. The arguments are a sample, raw session text, a connect
 * state shown through ToString, and an exception pointer that the handler rethrows to read its
 * message.
 */
#include "sdk/client/TelemetryHandlers.h"
#include "sdk/client/DynamicTelemetryData.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tallowmere::Corvexa;

TEST(TelemetryHandlers, StartsWithEveryHandlerUnsetAndCallsWhatTheCallerSets) {
    TelemetryHandlers<DynamicTelemetryData> handlers;
    EXPECT_FALSE(handlers.OnTelemetryUpdate);
    EXPECT_FALSE(handlers.OnSessionDataUpdate);
    EXPECT_FALSE(handlers.OnRawSessionDataUpdate);
    EXPECT_FALSE(handlers.OnConnectStateChanged);
    EXPECT_FALSE(handlers.OnError);

    std::vector<std::string> seen;
    handlers.OnTelemetryUpdate = [&](const DynamicTelemetryData&) { seen.push_back("sample"); };
    handlers.OnRawSessionDataUpdate = [&](const std::string& text) { seen.push_back(text); };
    handlers.OnConnectStateChanged = [&](const ConnectState& s) { seen.push_back(ToString(s)); };
    handlers.OnError = [&](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            seen.push_back(ex.what());
        }
    };
    // The calls run in this order, so seen must list their outputs in the same order.
    handlers.OnTelemetryUpdate({});
    handlers.OnRawSessionDataUpdate("---\n");
    handlers.OnConnectStateChanged(ConnectState::Connected);
    handlers.OnError(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(seen, (std::vector<std::string>{"sample", "---\n", "Connected", "boom"}));
}
