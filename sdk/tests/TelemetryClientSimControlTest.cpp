// The telemetry client's simulator controller: made once, sending through the platform's broadcast, and
// warning in the client's log while the client is not connected.
#include "sdk/ITelemetryClient.h"
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/TempBroadcastFolder.h"
#include "tests/support/TempFile.h"

#include "platform/logging/CapturingSink.h"
#include "platform/os/BroadcastMessageListener.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <type_traits>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::SimControl;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::TestSupport::IbtImageBuilder;
using Quorvane::TestSupport::TempBroadcastFolder;
using Quorvane::TestSupport::TempFile;
using Client = TelemetryClient<DynamicTelemetryData>;

// The public interface extends asynchronous disposal; the client does not implement it, and its disposal is
// virtual.
static_assert(std::is_base_of_v<Platform::IAsyncDisposable, ITelemetryClient<DynamicTelemetryData>>);
// The concrete client derives from neither, so these tests hold it by value and call it directly.
static_assert(!std::is_base_of_v<ITelemetryClient<DynamicTelemetryData>, Client>);
static_assert(!std::is_base_of_v<Platform::IAsyncDisposable, Client>);

namespace {

// The live names are ones no publisher in these tests creates, so the client stays unconnected
// unless a file is played; broadcasts go to the test's temporary folder.
ClientOptions OptionsFor(const TempBroadcastFolder& folder) {
    ClientOptions options;
    options.LiveMemMapFileName = "Local\\qv-test-simctl-never-published";
    options.LiveDataValidEventName = "Local\\qv-test-simctl-never-published-event";
    options.BroadcastFolder = folder.Path().string();
    return options;
}

// Takes one broadcast and describes its two parameters as text, or "nothing" when none came, so a
// missing message fails the comparison with a readable value.
std::string Received(Platform::Os::BroadcastMessageListener& listener) {
    const auto message = listener.Receive();
    return message ? Describe({message->WParam, message->LParam}) : "nothing";
}

} // namespace

TEST(TelemetryClientSimControlTest, OneControllerForEveryCallerOnAnyThread) {
    TempBroadcastFolder folder;
    Client client(Platform::Logging::Logger(), OptionsFor(folder));
    constexpr int kThreads = 8;
    // The latch releases all eight threads at once so their first calls to SimControl race; each
    // pointer must then match the one returned afterwards.
    std::latch start(kThreads);
    std::vector<SimController*> got(kThreads);
    {
        // The jthreads join as this block ends, so every slot of got is written before the checks
        // below read it.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                got[static_cast<std::size_t>(i)] = &client.SimControl();
            });
    }
    for (SimController* c : got)
        EXPECT_EQ(c, &client.SimControl());
}

TEST(TelemetryClientSimControlTest, WhileNotConnectedCommandsAreSentWithAWarningInTheClientsLog) {
    TempBroadcastFolder folder;
    Platform::Os::BroadcastMessageListener listener(kBroadcastMessageName, folder.Path());
    // The sink is made under the client's log category, so the warning it captures comes from the
    // client itself.
    const auto [logger, sink] = CapturingSink::Create("Tallowmere.Corvexa.TelemetryClient");
    Client client(logger, OptionsFor(folder));
    // With no live feed and no file, the client is not connected, so the fuel command goes out
    // with the warning.
    client.SimControl().Pit().Command(PitCommandMode::Fuel, 20);
    EXPECT_EQ(Received(listener), "pit command: fuel 20");
    EXPECT_TRUE(sink->Contains(LogLevel::Warning, "Simulator not connected; sending PitCommand anyway"));
}

TEST(TelemetryClientSimControlTest, AClientWithoutALogSinkStillSendsItsCommands) {
    TempBroadcastFolder folder;
    Platform::Os::BroadcastMessageListener listener(kBroadcastMessageName, folder.Path());
    // A default logger with no sink attached; the command must still reach the broadcast listener.
    Client client(Platform::Logging::Logger(), OptionsFor(folder));
    client.SimControl().Replay().Search(ReplaySearchMode::NextLap);
    EXPECT_EQ(Received(listener), "replay search: next lap");
}

TEST(TelemetryClientSimControlTest, NoWarningWhileTheClientIsConnected) {
    TempBroadcastFolder folder;
    Platform::Os::BroadcastMessageListener listener(kBroadcastMessageName, folder.Path());
    IbtImageBuilder b;
    b.AddVariable({.Name = "Gear", .Type = Quorvane::TestSupport::irsdk_VarType::irsdk_int});
    b.AddRecords(3);
    // A three-record file with one int variable, played through IBTOptions, keeps the client
    // connected while Monitor runs.
    const TempFile file(b.BuildFile());
    const auto [logger, sink] = CapturingSink::Create();
    Client client(logger, OptionsFor(folder), IBTOptions{file.Path()});

    // A file that is being played counts as connected; the command goes out from inside the sample handler.
    std::atomic<bool> connected{false};
    TelemetryHandlers<DynamicTelemetryData> handlers;
    handlers.OnTelemetryUpdate = [&](const DynamicTelemetryData&) {
        // The exchange lets only the first sample send the screenshot, however many records
        // follow.
        if (!connected.exchange(true)) {
            EXPECT_TRUE(client.IsConnected());
            client.SimControl().VideoCapture().Command(VideoCaptureMode::Screenshot);
        }
    };
    client.Monitor(handlers);
    // Monitor returns once the file is played, so the flag shows the handler ran at least once.
    ASSERT_TRUE(connected);
    EXPECT_EQ(Received(listener), "video capture: screenshot");
    // No warning shows IsConnected was true when the command went out.
    EXPECT_FALSE(sink->Contains(LogLevel::Warning, "Simulator not connected; sending VideoCapture anyway"));
}
