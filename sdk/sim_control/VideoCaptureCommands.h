/*
 * Sends one screen-capture command per call, packing only the command id and the mode into the
 * first parameter; the second parameter stays zero.
 */
#pragma once
// Screenshots and video capture.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class VideoCaptureCommands final : public CommandGroup {
public:
    explicit VideoCaptureCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    void Command(VideoCaptureMode mode) const {
        Send(SimCommand::Pack(BroadcastCommand::VideoCapture, static_cast<std::uint16_t>(mode)));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
