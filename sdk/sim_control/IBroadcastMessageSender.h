#pragma once
// Where the command groups send their commands.
#include "sdk/sim_control/SimCommand.h"

namespace Tallowmere::Corvexa::SimControl {

class IBroadcastMessageSender {
public:
    virtual ~IBroadcastMessageSender() = default;
    /// Sends one command to the simulator without waiting for it. Implementations are thread-safe.
    virtual void Send(const SimCommand& command) = 0;
};

} // namespace Tallowmere::Corvexa::SimControl
