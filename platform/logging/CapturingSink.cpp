/*
 * Stores every emitted event under a mutex; the queries copy the list through Events and then
 * render outside the lock.
 */
#include "platform/logging/CapturingSink.h"

namespace Platform::Logging {

bool CapturingSink::IsEnabled(LogLevel level, std::string_view) const noexcept {
    std::lock_guard lock(m_mutex);
    // None is never enabled, even as the minimum; with minimum Warning, Error passes and
    // Information does not.
    return level >= m_minimum && level != LogLevel::None;
}

void CapturingSink::Emit(const LogEvent& event) {
    std::lock_guard lock(m_mutex);
    // Stores a copy and does not check the level itself.
    m_events.push_back(event);
}

void CapturingSink::SetMinimum(LogLevel minimum) {
    std::lock_guard lock(m_mutex);
    m_minimum = minimum;
}

// Returns a copy, so callers can render and scan without holding the lock while Emit continues.
std::vector<LogEvent> CapturingSink::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> CapturingSink::Messages() const {
    std::vector<std::string> out;
    for (const auto& e : Events())
        out.push_back(e.RenderMessage());
    return out;
}

std::vector<std::string> CapturingSink::Messages(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& e : Events())
        if (e.Level == level)
            out.push_back(e.RenderMessage());
    return out;
}

bool CapturingSink::Contains(std::string_view message) const { return Count(message) > 0; }

// Matches the exact rendered text, not the template.
bool CapturingSink::Contains(LogLevel level, std::string_view message) const {
    for (const auto& e : Events())
        if (e.Level == level && e.RenderMessage() == message)
            return true;
    return false;
}

std::size_t CapturingSink::Count(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& e : Events())
        if (e.RenderMessage() == message)
            ++n;
    return n;
}

void CapturingSink::Clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

std::pair<Logger, std::shared_ptr<CapturingSink>> CapturingSink::Create(std::string category, LogLevel minimum) {
    // The logger and the caller share the sink, so it outlives whichever of them is dropped first.
    auto sink = std::make_shared<CapturingSink>(minimum);
    return {Logger(std::move(category), sink), sink};
}

} // namespace Platform::Logging
