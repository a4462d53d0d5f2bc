#pragma once
// A sender that warns when a command goes out while the simulator is not connected, and sends it anyway: the
// simulator may be starting, and the broadcast costs nothing when nobody listens.
#include "sdk/sim_control/IBroadcastMessageSender.h"

#include "platform/logging/LogRateLimiter.h"
#include "platform/logging/Logger.h"

#include <functional>
#include <memory>
#include <mutex>

namespace Tallowmere::Corvexa::SimControl {

class ConnectionWarningSender final : public IBroadcastMessageSender {
public:
    /// Throws ArgumentNullException("inner") or ("isConnected") when either is missing.
    ConnectionWarningSender(std::shared_ptr<IBroadcastMessageSender> inner, std::function<bool()> isConnected,
                            Platform::Logging::Logger logger);
    /// Writes the warning held back for the last commands, if any was.
    ~ConnectionWarningSender() override;

    /// Logs "Simulator not connected; sending {command} anyway" at Warning when the check says so, then
    /// sends. The warning is written at most once in ten seconds, as the live reader's are: the first of a
    /// run at once, then one line for the commands held back, with their count, once the interval has
    /// passed, the simulator is connected again or this sender goes. Thread-safe when the inner sender and the
    /// check are.
    void Send(const SimCommand& command) override;

    const std::shared_ptr<IBroadcastMessageSender>& Inner() const noexcept { return m_inner; }

    /// Replaces the clock of the warning's rate limit (for tests).
    void SetClock(std::function<Platform::Logging::LogRateLimiter::Clock::time_point()> now);

private:
    std::shared_ptr<IBroadcastMessageSender> m_inner;
    std::function<bool()> m_isConnected;
    Platform::Logging::Logger m_logger;
    std::mutex m_logMutex;
    Platform::Logging::LogRateLimiter m_warningLog; // under m_logMutex
};

} // namespace Tallowmere::Corvexa::SimControl
