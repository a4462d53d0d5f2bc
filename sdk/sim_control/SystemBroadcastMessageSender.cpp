/*
 * Adapts SimCommand to the platform broadcast. Each Send posts both parameters and logs the
 * listener count at Debug. Failures go through a rate limiter, which any later successful send
 * flushes.
 */
#include "sdk/sim_control/SystemBroadcastMessageSender.h"

#include "platform/Exceptions.h"

namespace Tallowmere::Corvexa::SimControl {

// m_logger is declared before m_broadcast, so it is already constructed when it is handed to the
// platform's sender here.
SystemBroadcastMessageSender::SystemBroadcastMessageSender(Platform::Logging::Logger logger,
                                                           std::filesystem::path folder)
    : m_logger(std::move(logger)),
      m_broadcast(kBroadcastMessageName, folder.empty() ? Platform::Os::DefaultBroadcastFolder() : std::move(folder),
                  m_logger) {}

SystemBroadcastMessageSender::~SystemBroadcastMessageSender() {
    m_errorLog.Flush(m_logger);
}

void SystemBroadcastMessageSender::Send(const SimCommand& command) {
    try {
        const std::size_t listeners = m_broadcast.Post(command.Param1, command.Param2);
        m_logger.LogDebug("sent {command} to {listeners} listeners", ToString(command.Command()), listeners);
        // Only the limiter is locked; Post itself runs without m_logMutex.
        const std::lock_guard lock(m_logMutex);
        m_errorLog.Flush(m_logger); // a run of failures has ended
    } catch (const Platform::Exception&) {
        const std::lock_guard lock(m_logMutex);
        m_errorLog.Log(m_logger, Platform::Logging::LogLevel::Error, std::current_exception(),
                       "Error sending {command}", ToString(command.Command()));
    }
}

void SystemBroadcastMessageSender::SetClock(
    std::function<Platform::Logging::LogRateLimiter::Clock::time_point()> now) {
    const std::lock_guard lock(m_logMutex);
    m_errorLog.SetClock(std::move(now));
}

} // namespace Tallowmere::Corvexa::SimControl
