/*
 * Builds a LogEvent from an enabled logging call and hands it to the logger's sink, and writes
 * events to standard error as single lines. Write names each value after the template placeholder
 * at its position.
 */
#include "platform/logging/Logger.h"

#include <cstdio>
#include <mutex>

namespace Platform::Logging {

void Logger::Write(LogLevel level, std::exception_ptr exception, std::string_view messageTemplate,
                   std::vector<LogValue> values) {
    LogEvent event;
    event.Timestamp = std::chrono::system_clock::now();
    event.Level = level;
    event.Category = m_category;
    event.MessageTemplate = std::string(messageTemplate);
    event.Exception = std::move(exception);
    auto names = PlaceholderNames(messageTemplate);
    event.Properties.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value takes the placeholder name at its position; a value past the last name is
        // called "arg" plus its index, so the third value of a two-placeholder template becomes
        // "arg2".
        std::string name = i < names.size() ? std::move(names[i]) : "arg" + std::to_string(i);
        event.Properties.push_back({std::move(name), std::move(values[i])});
    }
    m_sink->Emit(event);
}

void StderrSink::Emit(const LogEvent& event) {
    static std::mutex mutex;
    std::string line = "[" + std::string(ToString(event.Level)) + "] " + event.Category + ": " +
                       event.RenderMessage();
    if (event.Exception)
        line += " (" + event.ExceptionText() + ")";
    line += '\n';
    // The line is built before locking so that the lock covers only the single write, which keeps
    // lines from concurrent threads from interleaving.
    std::lock_guard lock(mutex);
    std::fputs(line.c_str(), stderr);
}

} // namespace Platform::Logging
