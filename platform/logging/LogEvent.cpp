#include "platform/logging/LogEvent.h"

#include "platform/Exceptions.h"

#include <charconv>

namespace Platform::Logging {
namespace {

// Calls onText(text) for literal runs and onHole(index, name) for each placeholder.
template <typename OnText, typename OnHole>
void ParseTemplate(std::string_view tmpl, OnText onText, OnHole onHole) {
    std::size_t i = 0;
    std::size_t hole = 0;
    while (i < tmpl.size()) {
        const char c = tmpl[i];
        if ((c == '{' || c == '}') && i + 1 < tmpl.size() && tmpl[i + 1] == c) {
            onText(tmpl.substr(i, 1));
            i += 2;
            continue;
        }
        if (c == '{') {
            const std::size_t close = tmpl.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view name = tmpl.substr(i + 1, close - i - 1);
                if (!name.empty() && (name[0] == '@' || name[0] == '$'))
                    name.remove_prefix(1);
                if (const auto cut = name.find_first_of(":,"); cut != std::string_view::npos)
                    name = name.substr(0, cut);
                onHole(hole++, name);
                i = close + 1;
                continue;
            }
        }
        const std::size_t next = tmpl.find_first_of("{}", i + 1);
        const std::size_t end = next == std::string_view::npos ? tmpl.size() : next;
        onText(tmpl.substr(i, end - i));
        i = end;
    }
}

} // namespace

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
    return "None";
}

std::string FormatLogValue(const LogValue& value) {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            char buf[64];
            const auto res = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, res.ptr);
        }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

std::string LogEvent::RenderMessage() const {
    std::string out;
    out.reserve(MessageTemplate.size() + 16 * Properties.size());
    ParseTemplate(
        MessageTemplate, [&](std::string_view text) { out.append(text); },
        [&](std::size_t index, std::string_view name) {
            if (index < Properties.size()) {
                out.append(FormatLogValue(Properties[index].Value));
            } else {
                out.push_back('{');
                out.append(name);
                out.push_back('}');
            }
        });
    return out;
}

const LogValue* LogEvent::Find(std::string_view name) const noexcept {
    for (const auto& p : Properties)
        if (p.Name == name)
            return &p.Value;
    return nullptr;
}

std::string LogEvent::ExceptionText() const {
    if (!Exception)
        return {};
    try {
        std::rethrow_exception(Exception);
    } catch (const std::exception& e) {
        return std::string(ExceptionKind(e)) + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::vector<std::string> PlaceholderNames(std::string_view messageTemplate) {
    std::vector<std::string> names;
    ParseTemplate(
        messageTemplate, [](std::string_view) {},
        [&](std::size_t, std::string_view name) { names.emplace_back(name); });
    return names;
}

} // namespace Platform::Logging
