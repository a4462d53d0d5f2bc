#include "sdk/sim_control/ConnectionWarningSender.h"

#include "platform/Exceptions.h"

namespace Tallowmere::Corvexa::SimControl {

ConnectionWarningSender::ConnectionWarningSender(std::shared_ptr<IBroadcastMessageSender> inner,
                                                 std::function<bool()> isConnected,
                                                 Platform::Logging::Logger logger)
    : m_inner(std::move(inner)), m_isConnected(std::move(isConnected)), m_logger(std::move(logger)) {
    if (!m_inner)
        throw Platform::ArgumentNullException("inner");
    if (!m_isConnected)
        throw Platform::ArgumentNullException("isConnected");
}

void ConnectionWarningSender::Send(const SimCommand& command) {
    if (!m_isConnected())
        m_logger.LogWarning("Simulator not connected; sending {command} anyway", ToString(command.Command()));
    m_inner->Send(command);
}

} // namespace Tallowmere::Corvexa::SimControl
