#pragma once
// Force-feedback settings of the wheel.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class ForceFeedbackCommands final : public CommandGroup {
public:
    explicit ForceFeedbackCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    /// Sets the maximum force, sent as a 16.16 fixed-point number. Throws
    /// ArgumentOutOfRangeException("value") for a value that is not finite or not within -32768 to
    /// 32767.99998; nothing is sent then.
    void Command(ForceFeedbackMode mode, double value) const {
        Send(SimCommand::Pack32(BroadcastCommand::ForceFeedback, static_cast<std::uint16_t>(mode),
                                Fixed16_16(value, "value")));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
