#pragma once
// Replay commands: speed, position and search in the replay tape. 16-bit arguments outside their range throw
// ArgumentOutOfRangeException naming the argument; nothing is sent then.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class ReplayCommands final : public CommandGroup {
public:
    explicit ReplayCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    /// `speed` times normal (negative: backwards), or 1/`speed` with `slowMotion`.
    void SetPlaySpeed(int speed, bool slowMotion) const {
        Send(SimCommand::Pack(BroadcastCommand::ReplaySetPlaySpeed, Arg16(speed, "speed"),
                              slowMotion ? 1 : 0));
    }
    /// Moves to `frame`, counted from the beginning, the current frame or the end.
    void SetPlayPosition(ReplayPositionMode mode, std::int32_t frame) const {
        Send(SimCommand::Pack32(BroadcastCommand::ReplaySetPlayPosition, static_cast<std::uint16_t>(mode),
                                frame));
    }
    void Search(ReplaySearchMode mode) const {
        Send(SimCommand::Pack(BroadcastCommand::ReplaySearch, static_cast<std::uint16_t>(mode)));
    }
    void SetState(ReplayStateMode mode) const {
        Send(SimCommand::Pack(BroadcastCommand::ReplaySetState, static_cast<std::uint16_t>(mode)));
    }
    /// Moves to `sessionTimeMs` milliseconds into session `sessionNumber`.
    void SearchSessionTime(int sessionNumber, std::int32_t sessionTimeMs) const {
        Send(SimCommand::Pack32(BroadcastCommand::ReplaySearchSessionTime,
                                Arg16(sessionNumber, "sessionNumber"), sessionTimeMs));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
