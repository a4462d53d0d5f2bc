/*
 * Checks command arguments and turns packed commands into words. Arg16, UArg16 and Fixed16_16 are
 * the range checks the command groups run before sending, so a bad argument throws before anything
 * reaches the sender. Describe splits the two parameters the way SimCommand's Pack and Pack32
 * build them and picks the wording by command id. It looks modes up in the tables below by their
 * number, and ModeName, Target and Hex print the bare numbers that no table or enum covers.
 */
#include "sdk/sim_control/SimCommand.h"

#include "platform/Exceptions.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

namespace Tallowmere::Corvexa::SimControl {

namespace {

using Names = std::span<const std::string_view>;

// Indexed by the BroadcastCommand value: entry i names command i, so reordering the entries
// renames commands in ToString.
constexpr std::string_view kCommandNames[] = {
    "CameraSwitchPosition",
    "CameraSwitchNumber",
    "CameraSetState",
    "ReplaySetPlaySpeed",
    "ReplaySetPlayPosition",
    "ReplaySearch",
    "ReplaySetState",
    "ReloadTextures",
    "ChatCommand",
    "PitCommand",
    "TelemetryRecording",
    "ForceFeedback",
    "ReplaySearchSessionTime",
    "VideoCapture",
};
// Each mode table is indexed by the mode number taken from the high 16 bits of Param1, so entry 0
// names mode 0.
constexpr std::string_view kPositionModes[] = {"begin", "current", "end"};
constexpr std::string_view kSearchModes[] = {
    "to start", "to end",         "previous session", "next session",      "previous lap",
    "next lap", "previous frame", "next frame",       "previous incident", "next incident",
};
constexpr std::string_view kStateModes[] = {"erase tape"};
constexpr std::string_view kChatModes[] = {"macro", "begin chat", "reply", "cancel"};
constexpr std::string_view kPitModes[] = {
    "clear",
    "windshield tear-off",
    "fuel",
    "left front tyre",
    "right front tyre",
    "left rear tyre",
    "right rear tyre",
    "clear tyres",
    "fast repair",
    "clear windshield",
    "clear fast repair",
    "clear fuel",
};
constexpr std::string_view kRecordingModes[] = {"stop", "start", "restart file"};
constexpr std::string_view kFeedbackModes[] = {"maximum force"};
constexpr std::string_view kCaptureModes[] = {"screenshot", "start",      "end",
                                              "toggle",     "show timer", "hide timer"};

// A mode past the table falls back to its number. kPitModes has twelve entries, so pit mode 12
// prints "mode 12".
std::string ModeName(Names names, unsigned mode) {
    if (mode < names.size())
        return std::string(names[mode]);
    return "mode " + std::to_string(mode);
}

// A camera target: a car position or number, or one of the special positions.
std::string Target(std::int16_t value, std::string_view what) {
    // Any value other than the three special targets prints as a plain number, e.g. ("position",
    // 3) gives "position 3".
    switch (static_cast<CameraFocus>(value)) {
    case CameraFocus::Exiting:
        return "exiting car";
    case CameraFocus::Leader:
        return "leader";
    case CameraFocus::Incident:
        return "incident";
    }
    return std::string(what) + " " + std::to_string(value);
}

// digits is a minimum width padded with zeros: Hex(0x2A, 4) gives "0x002A". Sixteen bytes hold
// "0x", eight digits and the terminator.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

} // namespace

// A value past the table prints as its number, e.g. 99 gives "99".
std::string ToString(BroadcastCommand command) {
    const auto index = static_cast<std::size_t>(command);
    if (index < std::size(kCommandNames))
        return std::string(kCommandNames[index]);
    return std::to_string(index);
}

// Negative values wrap into the 16 bits: -1 becomes 0xFFFF, which Describe casts back to int16 to
// print -1 again.
std::uint16_t Arg16(int value, const char* paramName) {
    if (value < -32768 || value > 32767)
        throw Platform::ArgumentOutOfRangeException(paramName, "The value " + std::to_string(value) +
                                                                   " does not fit in 16 bits.");
    return static_cast<std::uint16_t>(value);
}

std::uint16_t UArg16(int value, const char* paramName) {
    if (value < 0 || value > 0xFFFF)
        throw Platform::ArgumentOutOfRangeException(paramName, "The value " + std::to_string(value) +
                                                                   " does not fit in 16 bits without a sign.");
    return static_cast<std::uint16_t>(value);
}

std::int32_t Fixed16_16(double value, const char* paramName) {
    // Rounds to the nearest 1/65536 before the range check: 1.5 gives 98304, and -32768 gives
    // exactly -2147483648, the lowest value that passes. NaN and infinities stay non-finite after
    // rounding and throw.
    const double scaled = std::round(value * 65536.0);
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0)
        throw Platform::ArgumentOutOfRangeException(paramName,
                                                    "The value is not a 16.16 fixed-point number.");
    return static_cast<std::int32_t>(scaled);
}

std::string Describe(const SimCommand& command) {
    // arg1 stays unsigned for the table lookups, and commands with a signed first argument cast it
    // back to int16. Param2 is read three ways, and each case takes the view its packer used: low
    // and high for Pack's two 16-bit arguments, value for Pack32's 32-bit one.
    const unsigned arg1 = command.Param1 >> 16;
    const auto low = static_cast<std::int16_t>(command.Param2 & 0xFFFFu);
    const auto high = static_cast<std::int16_t>(command.Param2 >> 16);
    const auto value = static_cast<std::int32_t>(command.Param2);
    switch (command.Command()) {
    case BroadcastCommand::CameraSwitchPosition:
        return "camera switch by car position: " + Target(static_cast<std::int16_t>(arg1), "position") +
               ", group " + std::to_string(low) + ", camera " + std::to_string(high);
    case BroadcastCommand::CameraSwitchNumber:
        return "camera switch by car number: " + Target(static_cast<std::int16_t>(arg1), "car") + ", group " +
               std::to_string(low) + ", camera " + std::to_string(high);
    case BroadcastCommand::CameraSetState:
        return "camera set state: " + Hex(arg1, 4);
    case BroadcastCommand::ReplaySetPlaySpeed:
        // low is Pack's second argument and is nonzero when slow motion was asked for. For
        // example, arg1 0xFFFE with low 1 prints "-2, slow motion".
        return "replay set play speed: " + std::to_string(static_cast<std::int16_t>(arg1)) +
               (low != 0 ? ", slow motion" : "");
    case BroadcastCommand::ReplaySetPlayPosition:
        return "replay set play position: " + ModeName(kPositionModes, arg1) + ", frame " +
               std::to_string(value);
    case BroadcastCommand::ReplaySearch:
        return "replay search: " + ModeName(kSearchModes, arg1);
    case BroadcastCommand::ReplaySetState:
        return "replay set state: " + ModeName(kStateModes, arg1);
    case BroadcastCommand::ReloadTextures:
        // Texture and chat modes are compared with the enum rather than looked up, because their
        // extra argument (car index, macro number) sits in low.
        if (arg1 == static_cast<unsigned>(TextureReloadMode::All))
            return "reload textures: all";
        if (arg1 == static_cast<unsigned>(TextureReloadMode::CarIndex))
            return "reload textures: car index " + std::to_string(low);
        return "reload textures: mode " + std::to_string(arg1);
    case BroadcastCommand::ChatCommand:
        if (arg1 == static_cast<unsigned>(ChatCommandMode::Macro))
            return "chat command: macro " + std::to_string(low);
        return "chat command: " + ModeName(kChatModes, arg1);
    case BroadcastCommand::PitCommand: {
        // Modes from Fuel to RightRear always show their value, even 0; any other mode shows it
        // only when it is nonzero. Pack32(PitCommand, 2, 20) prints "pit command: fuel 20".
        const bool takesValue = arg1 >= static_cast<unsigned>(PitCommandMode::Fuel) &&
                                arg1 <= static_cast<unsigned>(PitCommandMode::RightRear);
        return "pit command: " + ModeName(kPitModes, arg1) +
               (takesValue || value != 0 ? " " + std::to_string(value) : "");
    }
    case BroadcastCommand::TelemetryRecording:
        return "telemetry recording: " + ModeName(kRecordingModes, arg1);
    case BroadcastCommand::ForceFeedback: {
        char number[32];
        // Divides the 16.16 value back, so 98304 prints as "1.5".
        std::snprintf(number, sizeof number, "%g", value / 65536.0);
        return "force feedback: " + ModeName(kFeedbackModes, arg1) + " " + number;
    }
    case BroadcastCommand::ReplaySearchSessionTime:
        return "replay search session time: session " + std::to_string(static_cast<std::int16_t>(arg1)) +
               ", " + std::to_string(value) + " ms";
    case BroadcastCommand::VideoCapture:
        return "video capture: " + ModeName(kCaptureModes, arg1);
    }
    // Reached for an id outside the switch: the id in decimal, then both parameters as eight hex
    // digits.
    return "unknown command " + std::to_string(command.Param1 & 0xFFFFu) + ": " + Hex(command.Param1, 8) +
           ", " + Hex(command.Param2, 8);
}

} // namespace Tallowmere::Corvexa::SimControl
