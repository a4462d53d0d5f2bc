#pragma once
// The simulator's remote-control commands and the modes their arguments take. The command id travels in the
// low 16 bits of a broadcast message's first parameter (see SimCommand.h).
#include <cstdint>
#include <string>

namespace Tallowmere::Corvexa::SimControl {

/// The message name the simulator listens under.
inline constexpr const char* kBroadcastMessageName = "IRSDK_BROADCASTMSG";

enum class BroadcastCommand : std::uint16_t {
    CameraSwitchPosition = 0,
    CameraSwitchNumber = 1,
    CameraSetState = 2,
    ReplaySetPlaySpeed = 3,
    ReplaySetPlayPosition = 4,
    ReplaySearch = 5,
    ReplaySetState = 6,
    ReloadTextures = 7,
    ChatCommand = 8,
    PitCommand = 9,
    TelemetryRecording = 10,
    ForceFeedback = 11,
    ReplaySearchSessionTime = 12,
    VideoCapture = 13,
};

/// The enumerator's name ("PitCommand"), or the decimal number for any other value.
std::string ToString(BroadcastCommand command);

/// Special car positions that camera commands take in place of a car: the car leaving the track, the leader,
/// the latest incident.
enum class CameraFocus : std::int16_t {
    Exiting = -1,
    Leader = -2,
    Incident = -3,
};

enum class ReplayPositionMode : std::uint16_t {
    Begin = 0,
    Current = 1,
    End = 2,
};

enum class ReplaySearchMode : std::uint16_t {
    ToStart = 0,
    ToEnd = 1,
    PreviousSession = 2,
    NextSession = 3,
    PreviousLap = 4,
    NextLap = 5,
    PreviousFrame = 6,
    NextFrame = 7,
    PreviousIncident = 8,
    NextIncident = 9,
};

enum class ReplayStateMode : std::uint16_t {
    EraseTape = 0,
};

enum class TextureReloadMode : std::uint16_t {
    All = 0,
    CarIndex = 1,
};

enum class ChatCommandMode : std::uint16_t {
    Macro = 0,
    BeginChat = 1,
    Reply = 2,
    Cancel = 3,
};

/// The pit-service requests. `Fuel` takes litres and the four tyre modes a pressure in kPa; the others take
/// no value.
enum class PitCommandMode : std::uint16_t {
    Clear = 0,
    WindshieldTearOff = 1,
    Fuel = 2,
    LeftFront = 3,
    RightFront = 4,
    LeftRear = 5,
    RightRear = 6,
    ClearTyres = 7,
    FastRepair = 8,
    ClearWindshield = 9,
    ClearFastRepair = 10,
    ClearFuel = 11,
};

enum class TelemetryRecordingMode : std::uint16_t {
    Stop = 0,
    Start = 1,
    Restart = 2,
};

enum class ForceFeedbackMode : std::uint16_t {
    MaxForce = 0,
};

enum class VideoCaptureMode : std::uint16_t {
    Screenshot = 0,
    Start = 1,
    End = 2,
    Toggle = 3,
    ShowTimer = 4,
    HideTimer = 5,
};

} // namespace Tallowmere::Corvexa::SimControl
