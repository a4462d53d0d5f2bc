#pragma once
// Chat commands: macros and the chat window.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class ChatCommands final : public CommandGroup {
public:
    explicit ChatCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    /// Sends one chat command; `macroNumber` only counts for `Macro`. A number outside 16 bits throws
    /// ArgumentOutOfRangeException("macroNumber").
    void Command(ChatCommandMode mode, int macroNumber = 0) const {
        Send(SimCommand::Pack(BroadcastCommand::ChatCommand, static_cast<std::uint16_t>(mode),
                              Arg16(macroNumber, "macroNumber")));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
