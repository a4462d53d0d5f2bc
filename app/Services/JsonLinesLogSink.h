#pragma once
// The application's log file: one compact JSON object per event and line, appended and flushed at once.
//
// The file is "Quorvane-yyyyMMdd-HHmmss.jsonl" (local time of creation) in the given folder, which is made
// when missing; a second launch within the same second appends to the same file. Events below Information are
// not written, nor those of "Microsoft.Hosting.Lifetime" below Warning. Once the file holds 1 GiB further
// events are dropped (the one that crosses the limit is written whole). After `CloseAndFlush` events are
// discarded. Thread-safe: one lock per event.
#include "platform/logging/Logger.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace Quorvane::Services {

class JsonLinesLogSink final : public Platform::Logging::ILogSink {
public:
    static constexpr std::uint64_t DefaultSizeLimit = 1073741824; // 1 GiB

    /// Opens (or creates) the file for appending; throws IOException-like std::runtime_error when it cannot.
    /// `now` is the creation time that names the file (for tests).
    explicit JsonLinesLogSink(const std::string& folder, std::uint64_t sizeLimit = DefaultSizeLimit,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    ~JsonLinesLogSink() override;
    JsonLinesLogSink(const JsonLinesLogSink&) = delete;
    JsonLinesLogSink& operator=(const JsonLinesLogSink&) = delete;

    bool IsEnabled(Platform::Logging::LogLevel level, std::string_view category) const noexcept override;
    void Emit(const Platform::Logging::LogEvent& event) override;

    /// Flushes and closes the file; later events are discarded. Idempotent.
    void CloseAndFlush() noexcept;

    const std::string& FilePath() const noexcept { return m_path; }

    /// "Quorvane-" + local time as yyyyMMdd-HHmmss + ".jsonl".
    static std::string FileNameFor(std::chrono::system_clock::time_point localStart);
    /// One event as its line, without the line end.
    static std::string Format(const Platform::Logging::LogEvent& event);
    /// ISO 8601 in UTC with seven fractional digits and "Z".
    static std::string FormatTimestamp(std::chrono::system_clock::time_point time);
    /// `text` as a JSON string literal, quotes included; invalid UTF-8 is repaired.
    static void AppendJsonString(std::string& out, std::string_view text);

private:
    std::string m_path;
    std::uint64_t m_sizeLimit;
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr; // guarded by m_mutex
    std::uint64_t m_size = 0;    // guarded by m_mutex
};

} // namespace Quorvane::Services
