#pragma once
// What the eight command groups share: the one sender of their controller.
#include "sdk/sim_control/IBroadcastMessageSender.h"

#include "platform/Exceptions.h"

#include <memory>

namespace Tallowmere::Corvexa::SimControl {

class CommandGroup {
public:
    virtual ~CommandGroup() = default;
    CommandGroup(const CommandGroup&) = delete;
    CommandGroup& operator=(const CommandGroup&) = delete;

    const std::shared_ptr<IBroadcastMessageSender>& Sender() const noexcept { return m_sender; }

protected:
    /// Throws ArgumentNullException("sender") without a sender.
    explicit CommandGroup(std::shared_ptr<IBroadcastMessageSender> sender) : m_sender(std::move(sender)) {
        if (!m_sender)
            throw Platform::ArgumentNullException("sender");
    }
    void Send(const SimCommand& command) const { m_sender->Send(command); }

private:
    std::shared_ptr<IBroadcastMessageSender> m_sender;
};

} // namespace Tallowmere::Corvexa::SimControl
