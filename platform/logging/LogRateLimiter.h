#pragma once
// Keeps a message that may repeat at a high rate (a torn copy, a tick gap, a failing step of a loop) to at most
// one log line per interval. The first event of a quiet spell is logged at once and as it is; later events are
// counted, and the first one after the interval is logged with the count of the events the line stands for
// (itself and the ones held back since the last line). Events held back when a burst ends are not lost: the
// owner calls `Flush` where a burst ends (a reconnection, its disposal) and `FlushIfDue` on its quiet path, and
// the last held-back event is written then with the count of those held back.
//
//     LogRateLimiter m_tornLog;                       // one per message
//     m_tornLog.Log(logger, LogLevel::Warning, nullptr, "data changed while we were reading it", ...);
//
// Not thread-safe: one limiter belongs to one loop. The clock is settable for tests.
#include "platform/logging/Logger.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Platform::Logging {

class LogRateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration DefaultInterval = std::chrono::seconds(10);

    explicit LogRateLimiter(Clock::duration interval = DefaultInterval) : m_interval(interval) {}

    /// Counts one event. Returns the number of events a line logged now stands for, or 0 when the line is to be
    /// held back.
    std::int64_t Count() {
        const Clock::time_point now = m_now ? m_now() : Clock::now();
        ++m_pending;
        if (m_logged && now - m_lastLine < m_interval)
            return 0;
        m_logged = true;
        m_lastLine = now;
        return std::exchange(m_pending, 0);
    }

    /// Counts one event and logs `messageTemplate` with `args` when the limiter lets it through; a line that
    /// stands for more than one event ends with " ({events} events since the last such message)".
    template <typename... Args>
    void Log(Logger& logger, LogLevel level, std::exception_ptr exception, std::string_view messageTemplate,
             const Args&... args) {
        const std::int64_t events = Count();
        if (events == 0) {
            // Kept so that `Flush` can write it; the newest held-back event stands for all of them.
            m_held = [level, exception = std::move(exception), text = std::string(messageTemplate),
                      args...](Logger& to, std::int64_t count) { Write(to, level, exception, text, count, args...); };
            return;
        }
        m_held = nullptr;
        Write(logger, level, std::move(exception), messageTemplate, events, args...);
    }

    /// Writes the newest held-back event with the count of those held back since the last line, if any were.
    void Flush(Logger& logger) {
        if (m_pending == 0 || !m_held)
            return;
        const auto held = std::move(m_held);
        m_held = nullptr;
        m_lastLine = m_now ? m_now() : Clock::now();
        held(logger, std::exchange(m_pending, 0));
    }
    /// `Flush`, once a whole interval has passed since the last line: the burst is over.
    void FlushIfDue(Logger& logger) {
        if (m_pending == 0)
            return;
        const Clock::time_point now = m_now ? m_now() : Clock::now();
        if (now - m_lastLine >= m_interval)
            Flush(logger);
    }
    /// Events counted and not yet written.
    std::int64_t Pending() const noexcept { return m_pending; }

    /// Replaces the clock (for tests).
    void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    template <typename... Args>
    static void Write(Logger& logger, LogLevel level, std::exception_ptr exception, std::string_view messageTemplate,
                      std::int64_t events, const Args&... args) {
        if (events == 1) {
            logger.Log(level, std::move(exception), messageTemplate, args...);
            return;
        }
        const std::string withCount = std::string(messageTemplate) + " ({events} events since the last such message)";
        logger.Log(level, std::move(exception), withCount, args..., events);
    }

    Clock::duration m_interval;
    std::function<void(Logger&, std::int64_t)> m_held;
    std::function<Clock::time_point()> m_now;
    Clock::time_point m_lastLine{};
    std::int64_t m_pending = 0;
    bool m_logged = false;
};

} // namespace Platform::Logging
