#pragma once
// A sender that keeps what the command groups send, for the simulator-control tests.
#include "sdk/sim_control/IBroadcastMessageSender.h"

#include <mutex>
#include <vector>

namespace Quorvane::TestSupport {

class RecordingSender final : public Tallowmere::Corvexa::SimControl::IBroadcastMessageSender {
public:
    void Send(const Tallowmere::Corvexa::SimControl::SimCommand& command) override {
        std::lock_guard lock(m_mutex);
        m_sent.push_back(command);
    }
    std::vector<Tallowmere::Corvexa::SimControl::SimCommand> Sent() const {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Tallowmere::Corvexa::SimControl::SimCommand> m_sent;
};

} // namespace Quorvane::TestSupport
