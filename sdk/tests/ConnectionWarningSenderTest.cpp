#include "sdk/sim_control/ConnectionWarningSender.h"

#include "SimControlTestSenders.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Tallowmere::Corvexa::SimControl;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::TestSupport::RecordingSender;

TEST(ConnectionWarningSenderTest, WarnsNamingTheCommandWhileNotConnectedAndSendsEitherWay) {
    const auto [logger, sink] = CapturingSink::Create();
    auto inner = std::make_shared<RecordingSender>();
    std::atomic<bool> connected{false};
    ConnectionWarningSender sender(
        inner, [&] { return connected.load(); }, logger);

    const SimCommand fuel = SimCommand::Pack32(BroadcastCommand::PitCommand, 2, 20);
    sender.Send(fuel);
    EXPECT_EQ(sink->Messages(LogLevel::Warning),
              std::vector<std::string>{"Simulator not connected; sending PitCommand anyway"});

    connected = true;
    const SimCommand search = SimCommand::Pack(BroadcastCommand::ReplaySearch, 5);
    sender.Send(search);
    EXPECT_EQ(sink->Messages(LogLevel::Warning).size(), 1u) << "no warning while connected";
    EXPECT_EQ(inner->Sent(), (std::vector<SimCommand>{fuel, search}));
}

TEST(ConnectionWarningSenderTest, NeedsAnInnerSenderAndACheck) {
    auto inner = std::make_shared<RecordingSender>();
    EXPECT_THROW(ConnectionWarningSender(nullptr, [] { return true; }, {}), Platform::ArgumentNullException);
    EXPECT_THROW(ConnectionWarningSender(inner, {}, {}), Platform::ArgumentNullException);
}
