/*
 * Wraps another sender. Each Send asks the connection check, feeds the rate-limited warning log
 * under m_logMutex, and then always passes the command to the inner sender. The count held back in
 * a run of warnings is written when a connected send flushes it, when the limiter's interval lets
 * it out, or at destruction.
 */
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

ConnectionWarningSender::~ConnectionWarningSender() {
    m_warningLog.Flush(m_logger);
}

void ConnectionWarningSender::Send(const SimCommand& command) {
    // The check runs before the lock is taken, so a slow check does not hold up another thread's
    // logging.
    const bool connected = m_isConnected();
    {
        const std::lock_guard lock(m_logMutex);
        if (connected)
            m_warningLog.Flush(m_logger); // the run of commands without a simulator has ended
        else
            m_warningLog.Log(m_logger, Platform::Logging::LogLevel::Warning, nullptr,
                             "Simulator not connected; sending {command} anyway", ToString(command.Command()));
    }
    // The inner send also runs outside the lock, so logging never waits on delivery.
    m_inner->Send(command);
}

void ConnectionWarningSender::SetClock(std::function<Platform::Logging::LogRateLimiter::Clock::time_point()> now) {
    const std::lock_guard lock(m_logMutex);
    m_warningLog.SetClock(std::move(now));
}

} // namespace Tallowmere::Corvexa::SimControl
