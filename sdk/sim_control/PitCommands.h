#pragma once
// Pit-service requests for the next stop.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class PitCommands final : public CommandGroup {
public:
    explicit PitCommands(std::shared_ptr<IBroadcastMessageSender> sender) : CommandGroup(std::move(sender)) {}

    /// Sends one request; `value` is the litres of `Fuel` or the pressure in kPa of a tyre mode, 0 for the
    /// rest.
    void Command(PitCommandMode mode, std::int32_t value = 0) const {
        Send(SimCommand::Pack32(BroadcastCommand::PitCommand, static_cast<std::uint16_t>(mode), value));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
