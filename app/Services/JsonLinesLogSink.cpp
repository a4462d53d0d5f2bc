/*
 * Writes log events as one JSON object per line to a file named by the start time. The constructor
 * makes the folder and opens the file for append. Emit filters by level, formats the line before
 * taking the lock, then writes and flushes under it until the size limit is reached.
 * CloseAndFlush, which the destructor also calls, ends all writing. Format builds each object from
 * the timestamp, template, rendered formats, level, exception and properties.
 */
#include "Services/JsonLinesLogSink.h"

#include "platform/Exceptions.h"
#include "platform/logging/MessageTemplate.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Quorvane::Services {
namespace {

using Platform::Logging::LogEvent;
using Platform::Logging::LogLevel;
using Platform::Logging::LogValue;

// Events of this category are kept only from Warning up; all others from Information.
constexpr std::string_view LifetimeCategory = "Microsoft.Hosting.Lifetime";

// Writes `v` as exactly two digits with a leading zero; callers pass 0 to 99 from a broken-down
// time.
void AppendTwo(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// The exception's kind and message, then each nested exception's, as inner exceptions.
std::string ExceptionText(const std::exception_ptr& ex) {
    std::string out;
    std::exception_ptr current = ex;
    int depth = 0;
    // The depth cap stops the chain at 16 exceptions. With one nested exception the text is "Kind:
    // outer ---> Kind: inner", followed by one end-of-inner-exception line.
    while (current && depth < 16) {
        std::exception_ptr next;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            if (depth > 0)
                out.append(" ---> ");
            out.append(Platform::ExceptionKind(e)).append(": ").append(e.what());
            if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e))
                next = nested->nested_ptr();
        } catch (...) {
            // A non-standard exception has no message and no nested chain, so the walk stops after
            // it.
            if (depth > 0)
                out.append(" ---> ");
            out.append("unknown exception");
        }
        current = next;
        ++depth;
    }
    // One closing marker per nested level, so a chain of three ends with two.
    for (int i = 1; i < depth; ++i)
        out.append("\n   --- End of inner exception stack trace ---");
    return out;
}

void AppendValue(std::string& out, const LogValue& value) {
    struct Visitor {
        std::string& out;
        void operator()(std::nullptr_t) const { out.append("null"); }
        void operator()(bool b) const { out.append(b ? "true" : "false"); }
        void operator()(std::int64_t v) const { out.append(std::to_string(v)); }
        void operator()(std::uint64_t v) const { out.append(std::to_string(v)); }
        void operator()(double v) const {
            if (!std::isfinite(v)) { // JSON has no literal for these
                JsonLinesLogSink::AppendJsonString(out, std::isnan(v) ? "NaN"
                                                                      : (v > 0 ? "Infinity" : "-Infinity"));
                return;
            }
            char buf[64];
            // to_chars without a precision gives the shortest text that reads back to the same
            // double; 64 bytes is ample for it.
            const auto res = std::to_chars(buf, buf + sizeof buf, v);
            out.append(buf, res.ptr);
        }
        void operator()(const std::string& s) const { JsonLinesLogSink::AppendJsonString(out, s); }
    };
    std::visit(Visitor{out}, value);
}

} // namespace

JsonLinesLogSink::JsonLinesLogSink(const std::string& folder, std::uint64_t sizeLimit,
                                   std::chrono::system_clock::time_point now)
    : m_sizeLimit(sizeLimit) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    m_path = (std::filesystem::path(folder) / FileNameFor(now)).string();
    // When the folder could not be made (its parent is read-only, say), that is what went wrong, not the
    // missing file that follows from it.
    if (ec)
        throw std::runtime_error("Could not create the log folder " + folder + ": " + ec.message());
    // Append mode keeps an earlier file of the same second, and binary mode keeps the "\r\n"
    // endings as written.
    m_file = std::fopen(m_path.c_str(), "ab");
    if (!m_file) {
        const int error = errno;
        throw std::runtime_error("Could not open the log file " + m_path + ": " +
                                 std::generic_category().message(error));
    }
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(m_path, sizeError);
    // The starting size counts what the file already held, so a reopened file keeps its limit; if
    // the size cannot be read, counting starts at zero.
    m_size = sizeError ? 0 : size;
}

JsonLinesLogSink::~JsonLinesLogSink() {
    CloseAndFlush();
}

bool JsonLinesLogSink::IsEnabled(LogLevel level, std::string_view category) const noexcept {
    if (level == LogLevel::None)
        return false;
    const LogLevel minimum = category == LifetimeCategory ? LogLevel::Warning : LogLevel::Information;
    return level >= minimum;
}

void JsonLinesLogSink::Emit(const LogEvent& event) {
    if (!IsEnabled(event.Level, event.Category))
        return;
    std::string line = Format(event);
    line.append("\r\n");
    std::lock_guard lock(m_mutex);
    // The limit is checked before a write, not after: with limit 100 and size 90, a 30-byte line
    // still goes out (size 120) and every later event is dropped. After CloseAndFlush, events are
    // dropped too.
    if (!m_file || m_size >= m_sizeLimit)
        return;
    const std::size_t written = std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    m_size += written;
}

void JsonLinesLogSink::CloseAndFlush() noexcept {
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fflush(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
}

std::string JsonLinesLogSink::FileNameFor(std::chrono::system_clock::time_point localStart) {
    const std::time_t t = std::chrono::system_clock::to_time_t(localStart);
    std::tm tm{};
    // Local time, unlike the UTC timestamps inside the file; the name is "Quorvane-", the date as
    // yyyyMMdd, a dash, the time as HHmmss, then ".jsonl".
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string("Quorvane-") + buf + ".jsonl";
}

std::string JsonLinesLogSink::FormatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ticks =
        duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch());
    auto seconds = ticks.count() / 10000000;
    auto fraction = ticks.count() % 10000000;
    // Division truncates toward zero, so before the epoch the remainder is negative: 1.5 s before
    // gives seconds -1 and fraction -5000000, corrected to -2 and 5000000, which prints as
    // :58.5000000.
    if (fraction < 0) {
        fraction += 10000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string out = std::to_string(tm.tm_year + 1900);
    out.push_back('-');
    AppendTwo(out, tm.tm_mon + 1);
    out.push_back('-');
    AppendTwo(out, tm.tm_mday);
    out.push_back('T');
    AppendTwo(out, tm.tm_hour);
    out.push_back(':');
    AppendTwo(out, tm.tm_min);
    out.push_back(':');
    AppendTwo(out, tm.tm_sec);
    out.push_back('.');
    std::string digits = std::to_string(fraction);
    // The fraction is in 100 ns ticks, padded to seven digits: 1234 becomes "0001234".
    out.append(7 - digits.size(), '0').append(digits);
    out.push_back('Z');
    return out;
}

void JsonLinesLogSink::AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    // Invalid UTF-8 is replaced by a sanitized copy; valid text is escaped straight from the input
    // without copying.
    const std::string repaired =
        Platform::Text::IsValidUtf8(text) ? std::string() : Platform::Text::SanitizeUtf8(text);
    const std::string_view s = repaired.empty() ? text : std::string_view(repaired);
    out.push_back('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(Hex[c >> 4]);
                out.push_back(Hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

std::string JsonLinesLogSink::Format(const LogEvent& event) {
    std::string out;
    out.reserve(128 + event.MessageTemplate.size());
    out.append("{\"@t\":\"").append(FormatTimestamp(event.Timestamp)).append("\",\"@mt\":");
    AppendJsonString(out, event.MessageTemplate);

    // "@r": the rendered text of each placeholder that carries a format, as the message renders it.
    bool anyFormatted = false;
    // "@r" lists, in template order, the rendered text of each placeholder that has a format and
    // whose index has a property; the array is left out when none qualifies.
    for (const auto& hole : Platform::Logging::TemplateHoles(event.MessageTemplate)) {
        if (hole.Format.empty() || hole.Index >= event.Properties.size())
            continue;
        out.append(anyFormatted ? "," : ",\"@r\":[");
        anyFormatted = true;
        AppendJsonString(out, Platform::Logging::RenderHole(hole, event.Properties[hole.Index].Value));
    }
    if (anyFormatted)
        out.push_back(']');

    switch (event.Level) {
    case LogLevel::Information:
        // Information is the default level and writes no "@l"; Critical is written as "Fatal".
        break;
    case LogLevel::Critical:
        out.append(",\"@l\":\"Fatal\"");
        break;
    default:
        out.append(",\"@l\":\"").append(Platform::Logging::ToString(event.Level)).append("\"");
    }
    if (event.Exception) {
        out.append(",\"@x\":");
        AppendJsonString(out, ExceptionText(event.Exception));
    }
    std::vector<std::string_view> seen;
    for (const auto& property : event.Properties) {
        // A repeated property name keeps its first value, so the object has no duplicate keys.
        if (std::find(seen.begin(), seen.end(), property.Name) != seen.end())
            continue;
        seen.push_back(property.Name);
        out.push_back(',');
        // A name starting with '@' gets another '@', so a property "@t" becomes "@@t" and cannot
        // collide with the reserved fields.
        AppendJsonString(out, property.Name.starts_with('@') ? "@" + property.Name : property.Name);
        out.push_back(':');
        AppendValue(out, property.Value);
    }
    // The category stands in as SourceContext unless a property already supplied one.
    if (std::find(seen.begin(), seen.end(), std::string_view("SourceContext")) == seen.end()) {
        out.append(",\"SourceContext\":");
        AppendJsonString(out, event.Category);
    }
    out.push_back('}');
    return out;
}

} // namespace Quorvane::Services
