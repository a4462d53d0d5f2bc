#pragma once
// The platform's broadcast sender: posts each command to every listener of "IRSDK_BROADCASTMSG" of this user
// on this machine (platform/os/BroadcastMessageSender.h), as the simulator's window broadcast does on
// Windows. It never waits for a listener and never fails because nobody listens; a listener that does not
// read loses only its own oldest commands. A failure of the broadcast itself is logged at Error and goes no
// further.
#include "sdk/sim_control/IBroadcastMessageSender.h"

#include "platform/logging/Logger.h"
#include "platform/os/BroadcastMessageSender.h"

#include <filesystem>

namespace Tallowmere::Corvexa::SimControl {

class SystemBroadcastMessageSender final : public IBroadcastMessageSender {
public:
    /// Sends to the listeners in `folder`, the user's broadcast folder when empty. Throws IOException when the
    /// platform's sender cannot be prepared.
    explicit SystemBroadcastMessageSender(Platform::Logging::Logger logger,
                                          std::filesystem::path folder = {});

    void Send(const SimCommand& command) override;

    const Platform::Os::BroadcastMessageSender& Broadcast() const noexcept { return m_broadcast; }

private:
    Platform::Logging::Logger m_logger;
    Platform::Os::BroadcastMessageSender m_broadcast;
};

} // namespace Tallowmere::Corvexa::SimControl
