#include "sdk/sim_control/SystemBroadcastMessageSender.h"

#include "platform/Exceptions.h"

namespace Tallowmere::Corvexa::SimControl {

SystemBroadcastMessageSender::SystemBroadcastMessageSender(Platform::Logging::Logger logger,
                                                           std::filesystem::path folder)
    : m_logger(std::move(logger)),
      m_broadcast(kBroadcastMessageName,
                  folder.empty() ? Platform::Os::DefaultBroadcastFolder() : std::move(folder)) {}

void SystemBroadcastMessageSender::Send(const SimCommand& command) {
    try {
        const std::size_t listeners = m_broadcast.Post(command.Param1, command.Param2);
        m_logger.LogDebug("sent {command} to {listeners} listeners", ToString(command.Command()), listeners);
    } catch (const Platform::Exception&) {
        m_logger.LogError(std::current_exception(), "Error sending {command}", ToString(command.Command()));
    }
}

} // namespace Tallowmere::Corvexa::SimControl
