#pragma once
// One structured log event: the message template stays unrendered (such as "read {Count} variables from
// {File}") and each placeholder's value travels as a named property, so sinks can write both.
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform::Logging {

enum class LogLevel { Trace = 0, Debug = 1, Information = 2, Warning = 3, Error = 4, Critical = 5, None = 6 };

/// "Debug", "Information", "Warning", "Error", "Critical" (and "Trace", "None").
std::string_view ToString(LogLevel level) noexcept;

using LogValue = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string>;

/// The text of a value as it appears in a rendered message without a format: booleans "True"/"False", numbers
/// in their shortest round-trip form ("NaN", "Infinity", "-Infinity"), null as empty text.
std::string FormatLogValue(const LogValue& value);

struct LogProperty {
    std::string Name;
    LogValue Value;
    bool operator==(const LogProperty&) const = default;
};

struct LogEvent {
    std::chrono::system_clock::time_point Timestamp;
    LogLevel Level = LogLevel::Information;
    std::string Category;
    std::string MessageTemplate;
    std::vector<LogProperty> Properties; // one per placeholder occurrence, in template order
    std::exception_ptr Exception;

    /// The template with each placeholder replaced by its value, in the placeholder's format and alignment
    /// (RenderMessageTemplate); "{{" and "}}" become single braces.
    std::string RenderMessage() const;
    /// The first property of that name, or null.
    const LogValue* Find(std::string_view name) const noexcept;
    /// "Kind: message" of the attached exception, empty when none.
    std::string ExceptionText() const;
};

/// The placeholder names of a template in order of appearance ("{Count}" → "Count"; "{@X}" and "{X:fmt}" → "X").
std::vector<std::string> PlaceholderNames(std::string_view messageTemplate);

} // namespace Platform::Logging
