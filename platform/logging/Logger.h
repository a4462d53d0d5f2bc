#pragma once
// The logging abstraction every library logs through. A Logger is a category (the namespace-qualified class
// name, such as "Quorvane.Core.Services.TelemetrySourceService") bound to a sink; it is cheap to copy and safe to
// use from any thread. Arguments fill the template's placeholders by position and become named properties;
// nothing is formatted unless the level is enabled.
#include "platform/logging/LogEvent.h"

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Platform::Logging {

/// Where events go. Implementations must be thread-safe.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual bool IsEnabled(LogLevel level, std::string_view category) const noexcept = 0;
    virtual void Emit(const LogEvent& event) = 0;
};

namespace detail {
template <typename T>
concept HasToString = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<std::string>;
};

template <typename T> LogValue ToLogValue(const T& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>)
        return value;
    else if constexpr (std::is_same_v<D, std::nullptr_t>)
        return nullptr;
    else if constexpr (std::is_enum_v<D>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_integral_v<D>)
        return static_cast<std::uint64_t>(value);
    else if constexpr (std::is_floating_point_v<D>)
        return static_cast<double>(value);
    else if constexpr (std::is_convertible_v<const D&, std::string_view>)
        return std::string(std::string_view(value));
    else if constexpr (HasToString<D>)
        return value.ToString();
    else
        static_assert(sizeof(D) == 0, "no log representation for this type");
}
} // namespace detail

class Logger {
public:
    /// A logger that writes nowhere.
    Logger() = default;
    Logger(std::string category, std::shared_ptr<ILogSink> sink)
        : m_category(std::move(category)), m_sink(std::move(sink)) {}

    const std::string& Category() const noexcept { return m_category; }
    /// The same sink under another category.
    Logger WithCategory(std::string category) const { return Logger(std::move(category), m_sink); }
    /// Where this logger writes (null for nowhere), for a sink that wraps it.
    const std::shared_ptr<ILogSink>& Sink() const noexcept { return m_sink; }

    bool IsEnabled(LogLevel level) const noexcept { return m_sink && m_sink->IsEnabled(level, m_category); }

    template <typename... Args>
    void Log(LogLevel level, std::exception_ptr exception, std::string_view messageTemplate, const Args&... args) {
        if (!IsEnabled(level))
            return;
        Write(level, std::move(exception), messageTemplate, {detail::ToLogValue(args)...});
    }

    template <typename... Args> void LogDebug(std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Debug, nullptr, tmpl, args...);
    }
    template <typename... Args> void LogDebug(std::exception_ptr ex, std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Debug, std::move(ex), tmpl, args...);
    }
    template <typename... Args> void LogInformation(std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Information, nullptr, tmpl, args...);
    }
    template <typename... Args> void LogWarning(std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Warning, nullptr, tmpl, args...);
    }
    template <typename... Args> void LogWarning(std::exception_ptr ex, std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Warning, std::move(ex), tmpl, args...);
    }
    template <typename... Args> void LogError(std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Error, nullptr, tmpl, args...);
    }
    template <typename... Args> void LogError(std::exception_ptr ex, std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Error, std::move(ex), tmpl, args...);
    }
    template <typename... Args> void LogCritical(std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Critical, nullptr, tmpl, args...);
    }
    template <typename... Args> void LogCritical(std::exception_ptr ex, std::string_view tmpl, const Args&... args) {
        Log(LogLevel::Critical, std::move(ex), tmpl, args...);
    }

private:
    void Write(LogLevel level, std::exception_ptr exception, std::string_view messageTemplate,
               std::vector<LogValue> values);

    std::string m_category;
    std::shared_ptr<ILogSink> m_sink;
};

/// Makes loggers that share one sink.
class LoggerFactory {
public:
    explicit LoggerFactory(std::shared_ptr<ILogSink> sink = nullptr) : m_sink(std::move(sink)) {}
    Logger CreateLogger(std::string category) const { return Logger(std::move(category), m_sink); }
    const std::shared_ptr<ILogSink>& Sink() const noexcept { return m_sink; }

private:
    std::shared_ptr<ILogSink> m_sink;
};

/// Writes "[Level] Category: message" lines (and the exception) to standard error. For tools.
class StderrSink final : public ILogSink {
public:
    explicit StderrSink(LogLevel minimum = LogLevel::Information) : m_minimum(minimum) {}
    bool IsEnabled(LogLevel level, std::string_view) const noexcept override {
        return level >= m_minimum && level != LogLevel::None;
    }
    void Emit(const LogEvent& event) override;

private:
    LogLevel m_minimum;
};

} // namespace Platform::Logging
