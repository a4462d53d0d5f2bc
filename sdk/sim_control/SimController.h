#pragma once
// Remote control of the simulator: eight groups of commands that share one sender. A controller is cheap; the
// platform's sender starts one thread of its own once a listener has commands waiting. Its operations may be
// called from any thread.
//
//     client.SimControl().Pit().Command(PitCommandMode::Fuel, 20);
//     client.SimControl().Replay().Search(ReplaySearchMode::NextLap);
#include "sdk/sim_control/CameraCommands.h"
#include "sdk/sim_control/ChatCommands.h"
#include "sdk/sim_control/ForceFeedbackCommands.h"
#include "sdk/sim_control/PitCommands.h"
#include "sdk/sim_control/ReplayCommands.h"
#include "sdk/sim_control/TelemetryRecordingCommands.h"
#include "sdk/sim_control/TextureCommands.h"
#include "sdk/sim_control/VideoCaptureCommands.h"

#include "platform/logging/Logger.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

namespace Tallowmere::Corvexa::SimControl {

class SimController {
public:
    /// Creates the eight groups, each holding `sender`. Throws ArgumentNullException("sender") without one.
    explicit SimController(std::shared_ptr<IBroadcastMessageSender> sender);
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    /// The platform's broadcast sender holding `logger`; with an `isConnected` check it is wrapped in a
    /// `ConnectionWarningSender` with the check and the logger. `folder` is where the listeners are, the
    /// user's broadcast folder when empty (tests give their own). Throws IOException when the sender cannot
    /// be prepared.
    static std::shared_ptr<IBroadcastMessageSender> CreateSender(Platform::Logging::Logger logger,
                                                                 std::function<bool()> isConnected = {},
                                                                 std::filesystem::path folder = {});

    const CameraCommands& Camera() const noexcept { return m_camera; }
    const ReplayCommands& Replay() const noexcept { return m_replay; }
    const PitCommands& Pit() const noexcept { return m_pit; }
    const ChatCommands& Chat() const noexcept { return m_chat; }
    const TelemetryRecordingCommands& TelemetryRecording() const noexcept { return m_telemetryRecording; }
    const VideoCaptureCommands& VideoCapture() const noexcept { return m_videoCapture; }
    const ForceFeedbackCommands& ForceFeedback() const noexcept { return m_forceFeedback; }
    const TextureCommands& Texture() const noexcept { return m_texture; }

    /// The groups in the order they were created.
    std::array<const CommandGroup*, 8> Groups() const noexcept;

private:
    // Declared in the order of creation.
    CameraCommands m_camera;
    ReplayCommands m_replay;
    PitCommands m_pit;
    ChatCommands m_chat;
    TelemetryRecordingCommands m_telemetryRecording;
    VideoCaptureCommands m_videoCapture;
    ForceFeedbackCommands m_forceFeedback;
    TextureCommands m_texture;
};

} // namespace Tallowmere::Corvexa::SimControl
