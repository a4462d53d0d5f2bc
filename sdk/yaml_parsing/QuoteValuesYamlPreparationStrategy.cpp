#include "sdk/yaml_parsing/QuoteValuesYamlPreparationStrategy.h"

#include "platform/Exceptions.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace Tallowmere::Corvexa::YamlParsing {

namespace {

// Group 1: leading white space of the same line, the key and its colon. Group 2: at least one space or tab, a
// non-white-space character and the rest of the line (a carriage return included, since only LF ends a line).
constexpr char Pattern[] =
    R"(^([^\S\n]*(?:AbbrevName|TeamName|UserName|Initials|DriverSetupName|CameraName):)([ \t]+\S.*)$)";

std::string ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer));
}

// Appends the replacement of one match: the match itself when its value is already quoted, else the key and
// the value in single quotes (inner single quotes doubled), then the carriage return the line had.
void AppendReplacement(std::string& out, std::string_view whole, std::string_view key,
                       std::string_view value) {
    bool hadCr = !value.empty() && value.back() == '\r';
    if (hadCr)
        value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    bool enclosed = value.size() >= 2 && ((value.front() == '\'' && value.back() == '\'') ||
                                          (value.front() == '"' && value.back() == '"'));
    if (enclosed) {
        out.append(whole);
        return;
    }
    out.append(key);
    out.append(" '");
    for (char c : value) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    if (hadCr)
        out.push_back('\r');
}

} // namespace

struct QuoteValuesYamlPreparationStrategy::Regex {
    pcre2_code* Code = nullptr;
    Regex() {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED,
                             PCRE2_MULTILINE | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error,
                             &offset, context);
        pcre2_compile_context_free(context);
        if (Code == nullptr)
            throw Platform::InvalidOperationException("The value pattern does not compile: " +
                                                      ErrorText(error));
        // Without JIT support the interpreter runs the same pattern.
        (void)pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
    }
    ~Regex() { pcre2_code_free(Code); }
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
};

QuoteValuesYamlPreparationStrategy::QuoteValuesYamlPreparationStrategy(std::uint32_t matchLimit)
    : m_regex(std::make_shared<Regex>()), m_matchLimit(matchLimit) {}

QuoteValuesYamlPreparationStrategy::~QuoteValuesYamlPreparationStrategy() = default;

std::string QuoteValuesYamlPreparationStrategy::Prepare(std::string_view text) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(m_regex->Code, nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!match || !context)
        throw std::bad_alloc();
    pcre2_set_match_limit(context.get(), m_matchLimit);

    std::string out;
    out.reserve(text.size() + text.size() / 16);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0;
    PCRE2_SIZE copied = 0;
    while (start <= text.size()) {
        int rc = pcre2_match(m_regex->Code, subject, text.size(), start, 0, match.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            throw Platform::TimeoutException(
                "The value pattern could not be matched against the session text: " + ErrorText(rc) + ".");
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
        std::string_view whole = text.substr(ov[0], ov[1] - ov[0]);
        std::string_view key = text.substr(ov[2], ov[3] - ov[2]);
        std::string_view value = text.substr(ov[4], ov[5] - ov[4]);
        out.append(text.substr(copied, ov[0] - copied));
        AppendReplacement(out, whole, key, value);
        copied = ov[1];
        // A match never is empty (it holds a key), so the search always moves on.
        start = ov[1];
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace Tallowmere::Corvexa::YamlParsing
