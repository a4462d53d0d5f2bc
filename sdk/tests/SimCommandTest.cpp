/*
 * Checks how each simulator command group packs a command into SimCommand's two 32-bit parameters
 * and how Describe renders it. Each case calls one group method through a SimController whose
 * sender only records, then compares the recorded command byte by byte and its description.
 * Further tests check that arguments out of range throw ArgumentOutOfRangeException before
 * anything reaches the sender while the range ends still go out, and that Describe and ToString
 * fall back to numbers for ids and modes they have no name for.
 */
#include "sdk/sim_control/SimCommand.h"
#include "sdk/sim_control/SimController.h"

#include "SimControlTestSenders.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Tallowmere::Corvexa::SimControl;
using Quorvane::TestSupport::RecordingSender;

namespace {

// The two parameters as bytes, first parameter first, each low byte first.
std::vector<std::uint8_t> Bytes(const SimCommand& c) {
    // The shift takes the low byte of each word first, so Param1 0x00030000 reads 00 00 03 00: the
    // expected tables are little-endian words, not the order the numbers are written in.
    std::vector<std::uint8_t> out;
    for (const std::uint32_t word : {c.Param1, c.Param2})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(word >> shift));
    return out;
}

// Call receives the controller as const, so every accessor and command method used in the table
// must be callable on a const controller.
struct Case {
    const char* Name;
    std::function<void(const SimController&)> Call;
    std::vector<std::uint8_t> Expected; // first parameter's four bytes, then the second's
    const char* Description;
};

} // namespace

// Negative arguments appear as two's complement: speed -16 fills its 16-bit slot as F0 FF, while
// play position -60 fills all of Param2 as C4 FF FF FF. Pit value 70000 and frame 0x01020304 show
// that Param2 holds values beyond 16 bits. The force feedback bytes show 12.5 as 0x000C8000, that
// is 12.5 times 65536, and -1.0 as 0xFFFF0000.
TEST(SimCommandTest, EveryCommandPacksItsIdAndArgumentsAndDescribesThem) {
    // Low bytes first: the id, then the first argument in the high half of the first parameter.
    const Case cases[] = {
        {"camera by position",
         [](auto& s) { s.Camera().SwitchPosition(3, 12, 2); },
         {0x00, 0x00, 0x03, 0x00, 0x0C, 0x00, 0x02, 0x00},
         "camera switch by car position: position 3, group 12, camera 2"},
        {"camera by position: leader",
         [](auto& s) { s.Camera().SwitchPosition(CameraFocus::Leader, 1, 0); },
         {0x00, 0x00, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00},
         "camera switch by car position: leader, group 1, camera 0"},
        {"camera by number",
         [](auto& s) { s.Camera().SwitchNumber(42, 4, 1); },
         {0x01, 0x00, 0x2A, 0x00, 0x04, 0x00, 0x01, 0x00},
         "camera switch by car number: car 42, group 4, camera 1"},
        {"camera by number: exiting",
         [](auto& s) { s.Camera().SwitchNumber(CameraFocus::Exiting, 2, 3); },
         {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x03, 0x00},
         "camera switch by car number: exiting car, group 2, camera 3"},
        {"camera by number: incident",
         [](auto& s) { s.Camera().SwitchNumber(CameraFocus::Incident, 0, 0); },
         {0x01, 0x00, 0xFD, 0xFF, 0x00, 0x00, 0x00, 0x00},
         "camera switch by car number: incident, group 0, camera 0"},
        {"camera state",
         [](auto& s) { s.Camera().SetState(0x8008); },
         {0x02, 0x00, 0x08, 0x80, 0x00, 0x00, 0x00, 0x00},
         "camera set state: 0x8008"},
        {"play speed",
         [](auto& s) { s.Replay().SetPlaySpeed(-16, false); },
         {0x03, 0x00, 0xF0, 0xFF, 0x00, 0x00, 0x00, 0x00},
         "replay set play speed: -16"},
        {"play speed slow",
         [](auto& s) { s.Replay().SetPlaySpeed(4, true); },
         {0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00},
         "replay set play speed: 4, slow motion"},
        {"play position",
         [](auto& s) { s.Replay().SetPlayPosition(ReplayPositionMode::End, 0x01020304); },
         {0x04, 0x00, 0x02, 0x00, 0x04, 0x03, 0x02, 0x01},
         "replay set play position: end, frame 16909060"},
        {"play position back",
         [](auto& s) { s.Replay().SetPlayPosition(ReplayPositionMode::Current, -60); },
         {0x04, 0x00, 0x01, 0x00, 0xC4, 0xFF, 0xFF, 0xFF},
         "replay set play position: current, frame -60"},
        {"search",
         [](auto& s) { s.Replay().Search(ReplaySearchMode::NextIncident); },
         {0x05, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00},
         "replay search: next incident"},
        {"search to start",
         [](auto& s) { s.Replay().Search(ReplaySearchMode::ToStart); },
         {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "replay search: to start"},
        {"replay state",
         [](auto& s) { s.Replay().SetState(ReplayStateMode::EraseTape); },
         {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "replay set state: erase tape"},
        {"textures all",
         [](auto& s) { s.Texture().ReloadAll(); },
         {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "reload textures: all"},
        {"textures car",
         [](auto& s) { s.Texture().ReloadCar(17); },
         {0x07, 0x00, 0x01, 0x00, 0x11, 0x00, 0x00, 0x00},
         "reload textures: car index 17"},
        {"chat macro",
         [](auto& s) { s.Chat().Command(ChatCommandMode::Macro, 5); },
         {0x08, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00},
         "chat command: macro 5"},
        {"chat begin",
         [](auto& s) { s.Chat().Command(ChatCommandMode::BeginChat); },
         {0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
         "chat command: begin chat"},
        {"chat cancel",
         [](auto& s) { s.Chat().Command(ChatCommandMode::Cancel); },
         {0x08, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00},
         "chat command: cancel"},
        {"pit fuel",
         [](auto& s) { s.Pit().Command(PitCommandMode::Fuel, 20); },
         {0x09, 0x00, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00},
         "pit command: fuel 20"},
        {"pit tyre",
         [](auto& s) { s.Pit().Command(PitCommandMode::RightRear, 180); },
         {0x09, 0x00, 0x06, 0x00, 0xB4, 0x00, 0x00, 0x00},
         "pit command: right rear tyre 180"},
        {"pit large value",
         [](auto& s) { s.Pit().Command(PitCommandMode::LeftFront, 70000); },
         {0x09, 0x00, 0x03, 0x00, 0x70, 0x11, 0x01, 0x00},
         "pit command: left front tyre 70000"},
        {"pit clear fast repair",
         [](auto& s) { s.Pit().Command(PitCommandMode::ClearFastRepair); },
         {0x09, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00},
         "pit command: clear fast repair"},
        {"pit clear fuel",
         [](auto& s) { s.Pit().Command(PitCommandMode::ClearFuel); },
         {0x09, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00},
         "pit command: clear fuel"},
        {"recording",
         [](auto& s) { s.TelemetryRecording().Command(TelemetryRecordingMode::Restart); },
         {0x0A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
         "telemetry recording: restart file"},
        {"force feedback",
         [](auto& s) { s.ForceFeedback().Command(ForceFeedbackMode::MaxForce, 12.5); },
         {0x0B, 0x00, 0x00, 0x00, 0x00, 0x80, 0x0C, 0x00},
         "force feedback: maximum force 12.5"},
        {"force feedback negative",
         [](auto& s) { s.ForceFeedback().Command(ForceFeedbackMode::MaxForce, -1.0); },
         {0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF},
         "force feedback: maximum force -1"},
        {"session time",
         [](auto& s) { s.Replay().SearchSessionTime(2, 65000); },
         {0x0C, 0x00, 0x02, 0x00, 0xE8, 0xFD, 0x00, 0x00},
         "replay search session time: session 2, 65000 ms"},
        {"video",
         [](auto& s) { s.VideoCapture().Command(VideoCaptureMode::HideTimer); },
         {0x0D, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00},
         "video capture: hide timer"},
        {"screenshot",
         [](auto& s) { s.VideoCapture().Command(VideoCaptureMode::Screenshot); },
         {0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "video capture: screenshot"},
    };
    // A fresh sender and controller per case means the recording holds only what that one call
    // sent; SCOPED_TRACE labels any failure with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto sender = std::make_shared<RecordingSender>();
        const SimController controller(sender);
        c.Call(controller);
        const auto sent = sender->Sent();
        // A fatal check, so a call that sent nothing ends the test before sent[0] is read.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Bytes(sent[0]), c.Expected);
        EXPECT_EQ(Describe(sent[0]), c.Description);
    }
}

// Each refused call must throw before its command is built and sent, which the empty recording
// checked below confirms.
TEST(SimCommandTest, ArgumentsThatDoNotFitAreRefusedAndNothingIsSent) {
    auto sender = std::make_shared<RecordingSender>();
    const SimController s(sender);
    // 32768 is one past the largest signed 16-bit value and -32769 one below the smallest; the
    // ends themselves are sent further down.
    EXPECT_THROW(s.Camera().SwitchPosition(32768, 0, 0), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(s.Camera().SwitchNumber(1, -32769, 0), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(s.Replay().SetPlaySpeed(100000, false), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(s.Texture().ReloadCar(70000), Platform::ArgumentOutOfRangeException);
    // The force feedback value has the same integer bounds, and NaN and infinity are refused
    // rather than packed.
    for (const double bad : {32768.0, -32769.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()})
        EXPECT_THROW(s.ForceFeedback().Command(ForceFeedbackMode::MaxForce, bad),
                     Platform::ArgumentOutOfRangeException);
    // Yields the parameter name the exception carries, or a marker text when the call does not
    // throw, so a mismatch shows which argument was blamed.
    const auto paramOf = [](const auto& call) {
        try {
            call();
        } catch (const Platform::ArgumentOutOfRangeException& e) {
            return e.ParamName();
        }
        return std::string("no exception");
    };
    EXPECT_EQ(paramOf([&] { s.Chat().Command(ChatCommandMode::Macro, 40000); }), "macroNumber");
    // The camera state is a set of 16 bits: no sign, and nothing beyond them.
    EXPECT_EQ(paramOf([&] { s.Camera().SetState(0x10000); }), "stateBits");
    // -1 is refused even though its low 16 bits alone would read 0xFFFF.
    EXPECT_EQ(paramOf([&] { s.Camera().SetState(-1); }), "stateBits");
    EXPECT_TRUE(sender->Sent().empty());
    // The ends of the ranges still go out.
    s.Camera().SwitchPosition(-32768, 32767, 0);
    s.ForceFeedback().Command(ForceFeedbackMode::MaxForce, -32768.0);
    s.Camera().SetState(0xFFFF);
    s.Camera().SetState(0);
    // Two commands from the range ends, then the two states, so the states are entries 2 and 3.
    ASSERT_EQ(sender->Sent().size(), 4u);
    // State 0xFFFF fills the high half of Param1 above command id 2, with Param2 left 0.
    EXPECT_EQ(sender->Sent()[2], (SimCommand{0xFFFF0002u, 0}));
    EXPECT_EQ(sender->Sent()[3], (SimCommand{0x00000002u, 0}));
}

TEST(SimCommandTest, DescribeShowsUnknownCommandsAndModesByTheirNumbers) {
    // 42 is not a known command, so Describe falls back to the id in decimal followed by both
    // parameters in hex.
    EXPECT_EQ(Describe({0x0000002A, 0x00000001}), "unknown command 42: 0x0000002A, 0x00000001");
    // Only the low 16 bits pick the command, so 0x0063FFFF reads as command 65535, while the hex
    // still shows the whole word.
    EXPECT_EQ(Describe({0x0063FFFF, 0}), "unknown command 65535: 0x0063FFFF, 0x00000000");
    // A known command with an unnamed mode, here 0x0063 or 99, prints the mode number followed by
    // the value 5.
    EXPECT_EQ(Describe({0x00630009, 5}), "pit command: mode 99 5");
    EXPECT_EQ(Describe({0x000A0005, 0}), "replay search: mode 10");
    EXPECT_EQ(Describe({0x00020007, 0}), "reload textures: mode 2");
    EXPECT_EQ(Describe({0x0009000D, 0}), "video capture: mode 9");
    // ToString prints an enumerator's name, and a value without one, such as 14, as its decimal
    // number.
    EXPECT_EQ(ToString(BroadcastCommand::ReplaySearchSessionTime), "ReplaySearchSessionTime");
    EXPECT_EQ(ToString(static_cast<BroadcastCommand>(14)), "14");
}
