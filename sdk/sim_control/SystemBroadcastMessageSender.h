#pragma once
// The platform's broadcast sender: posts each command to every listener of "IRSDK_BROADCASTMSG" of this user
// on this machine (platform/os/BroadcastMessageSender.h), as the simulator's window broadcast does on
// Windows. It never waits for a listener and never fails because nobody listens; a listener that does not
// read loses only its own oldest commands. A failure of the broadcast itself is logged at Error and goes no
// further.
#include "sdk/sim_control/IBroadcastMessageSender.h"

#include "platform/logging/LogRateLimiter.h"
#include "platform/logging/Logger.h"
#include "platform/os/BroadcastMessageSender.h"

#include <filesystem>
#include <functional>
#include <mutex>

namespace Tallowmere::Corvexa::SimControl {

class SystemBroadcastMessageSender final : public IBroadcastMessageSender {
public:
    /// Sends to the listeners in `folder`, the user's broadcast folder when empty; the platform's sender logs
    /// through `logger` too. Throws IOException when the platform's sender cannot be prepared.
    explicit SystemBroadcastMessageSender(Platform::Logging::Logger logger,
                                          std::filesystem::path folder = {});
    /// Writes the error held back for the last commands, if any was, and hands the queued commands over
    /// (Platform::Os::BroadcastMessageSender's destructor).
    ~SystemBroadcastMessageSender() override;

    /// Posts the command. A failure ("Error sending {command}", with the exception) is logged at most once in
    /// ten seconds, as the live reader's errors are: the first of a run at once, then one line for the
    /// failures held back, with their count, once the interval has passed, a command goes out again or this
    /// sender goes. Thread-safe.
    void Send(const SimCommand& command) override;

    const Platform::Os::BroadcastMessageSender& Broadcast() const noexcept { return m_broadcast; }

    /// Replaces the clock of the error's rate limit (for tests).
    void SetClock(std::function<Platform::Logging::LogRateLimiter::Clock::time_point()> now);

private:
    Platform::Logging::Logger m_logger;
    Platform::Os::BroadcastMessageSender m_broadcast;
    std::mutex m_logMutex;
    Platform::Logging::LogRateLimiter m_errorLog; // under m_logMutex
};

} // namespace Tallowmere::Corvexa::SimControl
