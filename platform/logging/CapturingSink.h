#pragma once
// A sink that keeps every event in memory, for tests.
#include "platform/logging/Logger.h"

#include <mutex>

namespace Platform::Logging {

class CapturingSink final : public ILogSink {
public:
    explicit CapturingSink(LogLevel minimum = LogLevel::Debug) : m_minimum(minimum) {}

    bool IsEnabled(LogLevel level, std::string_view) const noexcept override;
    void Emit(const LogEvent& event) override;
    void SetMinimum(LogLevel minimum);

    std::vector<LogEvent> Events() const;
    /// Rendered messages, in order, optionally only those of one level.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Messages(LogLevel level) const;
    /// Whether some event has exactly this rendered message (and level, when given).
    bool Contains(std::string_view message) const;
    bool Contains(LogLevel level, std::string_view message) const;
    std::size_t Count(std::string_view message) const;
    void Clear();

    /// A logger on a new capturing sink, with the sink to inspect.
    static std::pair<Logger, std::shared_ptr<CapturingSink>> Create(std::string category = "Test",
                                                                    LogLevel minimum = LogLevel::Debug);

private:
    mutable std::mutex m_mutex;
    LogLevel m_minimum;
    std::vector<LogEvent> m_events;
};

} // namespace Platform::Logging
