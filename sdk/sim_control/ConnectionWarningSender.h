#pragma once
// A sender that warns when a command goes out while the simulator is not connected, and sends it anyway: the
// simulator may be starting, and the broadcast costs nothing when nobody listens.
#include "sdk/sim_control/IBroadcastMessageSender.h"

#include "platform/logging/Logger.h"

#include <functional>
#include <memory>

namespace Tallowmere::Corvexa::SimControl {

class ConnectionWarningSender final : public IBroadcastMessageSender {
public:
    /// Throws ArgumentNullException("inner") or ("isConnected") when either is missing.
    ConnectionWarningSender(std::shared_ptr<IBroadcastMessageSender> inner, std::function<bool()> isConnected,
                            Platform::Logging::Logger logger);

    /// Logs "Simulator not connected; sending {command} anyway" at Warning when the check says so, then
    /// sends. Thread-safe when the inner sender and the check are.
    void Send(const SimCommand& command) override;

    const std::shared_ptr<IBroadcastMessageSender>& Inner() const noexcept { return m_inner; }

private:
    std::shared_ptr<IBroadcastMessageSender> m_inner;
    std::function<bool()> m_isConnected;
    Platform::Logging::Logger m_logger;
};

} // namespace Tallowmere::Corvexa::SimControl
