/*
 * Checks that SimController builds eight command groups around one shared sender, that
 * CreateSender returns the platform broadcast sender and wraps it in ConnectionWarningSender only
 * when given a check, and how that platform sender behaves against a temporary broadcast folder. A
 * listener in the folder receives a sent pit command intact. A folder that the group may read
 * makes every send fail, and the sender must log this instead of throwing, with a run of failures
 * giving one error and later a single summary with their count.
 */
#include "sdk/sim_control/SimController.h"
#include "sdk/sim_control/ConnectionWarningSender.h"
#include "sdk/sim_control/SystemBroadcastMessageSender.h"

#include "SimControlTestSenders.h"
#include "tests/support/TempBroadcastFolder.h"

#include "platform/logging/CapturingSink.h"
#include "platform/os/BroadcastMessageListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <typeindex>

using namespace Tallowmere::Corvexa::SimControl;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::TestSupport::RecordingSender;
using Quorvane::TestSupport::TempBroadcastFolder;

TEST(SimControllerTest, TheEightGroupsAreMadeInOrderAndShareTheOneSender) {
    auto sender = std::make_shared<RecordingSender>();
    const SimController controller(sender);
    // The order is Groups' own, not the command-id order: texture commands carry id 7 yet come
    // last.
    const std::type_index expected[] = {typeid(CameraCommands),
                                        typeid(ReplayCommands),
                                        typeid(PitCommands),
                                        typeid(ChatCommands),
                                        typeid(TelemetryRecordingCommands),
                                        typeid(VideoCaptureCommands),
                                        typeid(ForceFeedbackCommands),
                                        typeid(TextureCommands)};
    const auto groups = controller.Groups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(i);
        // typeid on the dereferenced pointer gives the dynamic type, so each entry must be the
        // concrete group class.
        EXPECT_EQ(std::type_index(typeid(*groups[i])), expected[i]);
        EXPECT_EQ(groups[i]->Sender().get(), sender.get());
    }
    // The accessors give those same groups.
    EXPECT_EQ(groups[0], &controller.Camera());
    EXPECT_EQ(groups[7], &controller.Texture());
    EXPECT_THROW(SimController(nullptr), Platform::ArgumentNullException);
}

TEST(SimControllerTest, CreateSenderWrapsThePlatformSenderOnlyWhenGivenACheck) {
    const auto [logger, sink] = CapturingSink::Create();
    // With no check function the result is the platform sender itself, unwrapped.
    const auto plain = SimController::CreateSender(logger);
    EXPECT_NE(dynamic_cast<SystemBroadcastMessageSender*>(plain.get()), nullptr);

    const auto wrapped = SimController::CreateSender(logger, [] { return true; });
    const auto* warning = dynamic_cast<ConnectionWarningSender*>(wrapped.get());
    ASSERT_NE(warning, nullptr);
    EXPECT_NE(dynamic_cast<SystemBroadcastMessageSender*>(warning->Inner().get()), nullptr);
}

TEST(SimControllerTest, TheCreatedSenderBroadcastsToTheListenersOfTheSimulatorsName) {
    TempBroadcastFolder folder;
    Platform::Os::BroadcastMessageListener listener(kBroadcastMessageName, folder.Path());
    const auto [logger, sink] = CapturingSink::Create();
    // An empty check gives the plain platform sender, pointed at the listener's folder.
    const SimController controller(SimController::CreateSender(logger, {}, folder.Path()));
    controller.Pit().Command(PitCommandMode::Fuel, 20);
    const auto message = listener.Receive();
    ASSERT_TRUE(message);
    // Describe reads WParam and LParam back as the same pit command, so Param1 and Param2 arrive
    // unchanged.
    EXPECT_EQ(Describe({message->WParam, message->LParam}), "pit command: fuel 20");
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "sent PitCommand to 1 listeners"));
}

TEST(SimControllerTest, AFailedBroadcastIsLoggedAndNotThrown) {
    TempBroadcastFolder folder;
    std::filesystem::create_directory(folder.Path());
    // Owner access plus group read lets others read the folder, and the sender then fails with
    // UnauthorizedAccessException.
    std::filesystem::permissions(folder.Path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
    const auto [logger, sink] = CapturingSink::Create();
    SystemBroadcastMessageSender sender(logger, folder.Path());
    // The failure stays inside Send and becomes exactly one Error entry carrying the exception
    // text.
    EXPECT_NO_THROW(sender.Send(SimCommand::Pack(BroadcastCommand::VideoCapture)));
    const auto errors = sink->Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error sending VideoCapture");
    EXPECT_NE(sink->Events().back().ExceptionText().find("UnauthorizedAccessException"), std::string::npos);
}

TEST(SimControllerTest, ARunOfFailedBroadcastsLogsOneErrorAndThenTheirCount) {
    // A folder that others may read is refused on every command; the run ends when a command goes out again or
    // the sender goes.
    for (const bool mended : {true, false}) {
        SCOPED_TRACE(mended ? "the folder is mended" : "the sender goes");
        TempBroadcastFolder folder;
        std::filesystem::create_directory(folder.Path());
        std::filesystem::permissions(folder.Path(),
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
        const auto [logger, sink] = CapturingSink::Create();
        auto sender = std::make_unique<SystemBroadcastMessageSender>(logger, folder.Path());
        // The clock is fixed at one moment for all 1000 sends, so no time passes between failures.
        const auto now = Platform::Logging::LogRateLimiter::Clock::time_point(std::chrono::hours(1));
        sender->SetClock([now] { return now; });
        for (int i = 0; i < 1000; ++i)
            sender->Send(SimCommand::Pack(BroadcastCommand::VideoCapture));
        EXPECT_EQ(sink->Messages(LogLevel::Error), std::vector<std::string>{"Error sending VideoCapture"});
        if (mended) {
            // Owner-only access makes this send succeed, which closes the run and logs its count.
            std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
            sender->Send(SimCommand::Pack(BroadcastCommand::VideoCapture));
        } else {
            // Destroying the sender closes the run as well, with the same summary.
            sender.reset();
        }
        // One error for the first failure, then one summary for the 999 that followed, still
        // carrying the exception.
        EXPECT_EQ(sink->Messages(LogLevel::Error),
                  (std::vector<std::string>{"Error sending VideoCapture",
                                            "Error sending VideoCapture (999 events since the last such message)"}));
        EXPECT_NE(sink->Events().back().ExceptionText().find("UnauthorizedAccessException"), std::string::npos);
    }
}
