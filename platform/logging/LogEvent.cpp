/*
 * Turns log values and events into text: level names, values formatted without a format string,
 * rendered messages, property lookup, and the attached exception's description.
 */
#include "platform/logging/LogEvent.h"

#include "platform/Exceptions.h"
#include "platform/logging/MessageTemplate.h"

#include <charconv>
#include <cmath>

namespace Platform::Logging {

std::string_view ToString(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::Trace: return "Trace";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Information: return "Information";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    case LogLevel::Critical: return "Critical";
    case LogLevel::None: return "None";
    }
    // Reached only for a value outside the enumerators.
    return "None";
}

std::string FormatLogValue(const LogValue& value) {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            // Handled first because to_chars would write inf and nan.
            if (!std::isfinite(v))
                return std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
            char buf[64];
            // Without a format, to_chars picks the shortest text that reads back to the same
            // double, so 0.1 becomes 0.1; 64 bytes hold any result.
            const auto res = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, res.ptr);
        }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

std::string LogEvent::RenderMessage() const {
    return RenderMessageTemplate(MessageTemplate, Properties);
}

const LogValue* LogEvent::Find(std::string_view name) const noexcept {
    // Linear search; the returned pointer stays valid while the event and its Properties are
    // unchanged.
    for (const auto& p : Properties)
        if (p.Name == name)
            return &p.Value;
    return nullptr;
}

std::string LogEvent::ExceptionText() const {
    if (!Exception)
        return {};
    try {
        // Rethrown only to recover the dynamic type; an exception not derived from std::exception
        // yields the fixed text below.
        std::rethrow_exception(Exception);
    } catch (const std::exception& e) {
        return std::string(ExceptionKind(e)) + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::vector<std::string> PlaceholderNames(std::string_view messageTemplate) {
    std::vector<std::string> names;
    // Each hole adds its name once per occurrence, so a repeated placeholder appears here more
    // than once.
    for (const auto& hole : TemplateHoles(messageTemplate))
        names.emplace_back(hole.Name);
    return names;
}

} // namespace Platform::Logging
