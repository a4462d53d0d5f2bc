/*
 * Tests ConnectionWarningSender with a recording inner sender and a capturing log sink. Commands
 * go out whether or not the check reports a connection, and only unconnected sends warn.
 * Construction rejects a missing inner sender or check. A run of 1000 unconnected sends produces
 * one warning plus one summary line, whose count depends on what ends the run.
 */
#include "sdk/sim_control/ConnectionWarningSender.h"

#include "SimControlTestSenders.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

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

    // A pit command with mode 2 and value 20; the warning names only the command, "PitCommand".
    const SimCommand fuel = SimCommand::Pack32(BroadcastCommand::PitCommand, 2, 20);
    sender.Send(fuel);
    EXPECT_EQ(sink->Messages(LogLevel::Warning),
              std::vector<std::string>{"Simulator not connected; sending PitCommand anyway"});

    connected = true;
    const SimCommand search = SimCommand::Pack(BroadcastCommand::ReplaySearch, 5);
    sender.Send(search);
    // The connected send neither warns nor writes a held-back line, since the single earlier
    // warning held nothing back.
    EXPECT_EQ(sink->Messages(LogLevel::Warning).size(), 1u) << "no warning while connected";
    EXPECT_EQ(inner->Sent(), (std::vector<SimCommand>{fuel, search}));
}

TEST(ConnectionWarningSenderTest, NeedsAnInnerSenderAndACheck) {
    auto inner = std::make_shared<RecordingSender>();
    // Each EXPECT_THROW builds a temporary, so the throw comes from the constructor itself.
    EXPECT_THROW(ConnectionWarningSender(nullptr, [] { return true; }, {}), Platform::ArgumentNullException);
    EXPECT_THROW(ConnectionWarningSender(inner, {}, {}), Platform::ArgumentNullException);
}

TEST(ConnectionWarningSenderTest, ARunOfCommandsWithoutASimulatorLogsOneWarningAndThenTheirCount) {
    // What ends the run of 1000 commands sent while not connected, and the line that then stands for them.
    struct Case {
        const char* Ends;
        std::function<void(std::unique_ptr<ConnectionWarningSender>&, std::atomic<bool>&,
                           Platform::Logging::LogRateLimiter::Clock::time_point&)>
            End;
        const char* Line;
    };
    const SimCommand fuel = SimCommand::Pack32(BroadcastCommand::PitCommand, 2, 20);
    // The first send of the run is logged at once and the other 999 are held. Connecting flushes
    // those 999 without counting the connected send. After ten seconds the 1001st unconnected send
    // joins them, giving 1000. Destroying the sender flushes the 999.
    const Case cases[] = {
        {"the simulator connects",
         [&](auto& sender, auto& connected, auto&) {
             connected = true;
             sender->Send(fuel);
         },
         "Simulator not connected; sending PitCommand anyway (999 events since the last such message)"},
        {"ten seconds pass",
         [&](auto& sender, auto&, auto& now) {
             now += std::chrono::seconds(10);
             sender->Send(fuel);
         },
         "Simulator not connected; sending PitCommand anyway (1000 events since the last such message)"},
        {"the sender goes", [](auto& sender, auto&, auto&) { sender.reset(); },
         "Simulator not connected; sending PitCommand anyway (999 events since the last such message)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ends);
        const auto [logger, sink] = CapturingSink::Create();
        auto inner = std::make_shared<RecordingSender>();
        std::atomic<bool> connected{false};
        auto now = Platform::Logging::LogRateLimiter::Clock::time_point(std::chrono::hours(1));
        auto sender = std::make_unique<ConnectionWarningSender>(
            inner, [&] { return connected.load(); }, logger);
        // The test moves this clock by hand, so only the "ten seconds pass" case lets the interval
        // elapse.
        sender->SetClock([&] { return now; });
        for (int i = 0; i < 1000; ++i)
            sender->Send(fuel);
        EXPECT_EQ(sink->Messages(LogLevel::Warning),
                  std::vector<std::string>{"Simulator not connected; sending PitCommand anyway"});
        // End takes the unique_ptr by reference so that the last case can reset it and run the
        // destructor's flush.
        c.End(sender, connected, now);
        EXPECT_EQ(sink->Messages(LogLevel::Warning),
                  (std::vector<std::string>{"Simulator not connected; sending PitCommand anyway", c.Line}));
        EXPECT_GE(inner->Sent().size(), 1000u) << "every command went out";
    }
}
