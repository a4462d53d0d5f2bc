#pragma once
// Starting and stopping the simulator's own telemetry recording to disk.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class TelemetryRecordingCommands final : public CommandGroup {
public:
    explicit TelemetryRecordingCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    void Command(TelemetryRecordingMode mode) const {
        Send(SimCommand::Pack(BroadcastCommand::TelemetryRecording, static_cast<std::uint16_t>(mode)));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
