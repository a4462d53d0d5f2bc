/*
 * Writes and reads the update service's JSON messages by hand. Writing builds each member's JSON
 * text, escaping strings through QuoteString, and WriteObject then lays the members out in a fixed
 * order with CRLF line breaks and two-space indents. Reading first rewrites out-of-range numbers,
 * then runs nlohmann's SAX parser into a FlatObjectReader driven by one MemberSpec table per
 * message. Each listed top-level member is checked by Convert and stored through its setter, and
 * unlisted members are skipped whatever they hold. Parse and type failures surface as
 * JsonException, and a bare JSON null reads as none.
 */
#include "update/models/UpdateJsonContext.h"

#include "platform/text/OrdinalIgnoreCase.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace Tallowmere::UpdateClient::Models {
namespace {

using Platform::Text::OrdinalIgnoreCase;

// Counts objects and arrays together. The outer object is depth 1 and a member's own object is
// depth 2, so opening a 65th level fails the read.
constexpr std::size_t MaxDepth = 64;

// ---- writing
// -------------------------------------------------------------------------------------------------

void AppendUnit(std::string& out, std::uint32_t unit) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(Hex[(unit >> shift) & 0xF]);
}

// Decodes one UTF-8 sequence at `i`, advancing it; an invalid sequence gives U+FFFD and consumes one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    // An ASCII byte is returned as is. Otherwise the lead byte picks how many continuation bytes
    // follow and the smallest code point that length may encode.
    const auto b0 = static_cast<unsigned char>(text[i]);
    // cont yields the 6 payload bits of the k-th continuation byte, or -1 when the text ends first
    // or the byte is not of the form 10xxxxxx.
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= text.size())
            return -1;
        const auto b = static_cast<unsigned char>(text[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Lead bytes 0x80 to 0xC1 and those above 0xF4 fall to the else branch, because they can only
    // be stray continuations or begin overlong or out-of-range sequences.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Traced on E2 82 AC: cp starts at 0x2, becomes 0x82, then 0x20AC.
    for (int k = 1; k <= need; ++k) {
        const int c = cont(static_cast<std::size_t>(k));
        if (c < 0) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | static_cast<char32_t>(c);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below the minimum of 0x800), surrogates, and
    // values past U+10FFFF. As with a bad continuation byte, only the lead byte is consumed, so
    // the next byte is tried afresh.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(need) + 1;
    return cp;
}

struct WrittenMember {
    std::string_view Name;
    std::string Value; // already JSON text
};

// With members, the output is "{", each member on its own line, commas after all but the last, and
// "}" on a line of its own. With no members it is just "{}".
std::string WriteObject(const std::vector<WrittenMember>& members) {
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += "\r\n  ";
        out += UpdateJsonContext::QuoteString(members[i].Name);
        out += ": ";
        out += members[i].Value;
        if (i + 1 < members.size())
            out.push_back(',');
    }
    out += members.empty() ? "}" : "\r\n}";
    return out;
}

// A missing text is written as JSON null rather than left out.
std::string TextValue(const std::optional<std::string>& text) {
    return text ? UpdateJsonContext::QuoteString(*text) : "null";
}

std::string BoolValue(bool value) {
    return value ? "true" : "false";
}

// ---- reading
// -------------------------------------------------------------------------------------------------

enum class MemberType { Boolean, Text, Sha256, UInt64 };

using Scalar = std::variant<std::nullptr_t, bool, std::string, std::int64_t, std::uint64_t, double>;

// Set receives a value only after Convert has accepted it for Type, so setters may assume which
// alternative it holds.
template <typename T> struct MemberSpec {
    std::string_view Name;
    MemberType Type;
    void (*Set)(T& target, Scalar&& value);
};

std::string_view TypeName(MemberType type) {
    switch (type) {
    case MemberType::Boolean:
        return "Boolean";
    case MemberType::Text:
        return "String";
    case MemberType::Sha256:
        return "SHA-256 hash";
    case MemberType::UInt64:
        return "UInt64";
    }
    return "value";
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks and normalises a member's value for its type; false when the value does not fit.
bool Convert(MemberType type, Scalar& value) {
    // Boolean takes only true or false, so even null is refused. Text takes a string or null.
    switch (type) {
    case MemberType::Boolean:
        return std::holds_alternative<bool>(value);
    case MemberType::Text:
        return std::holds_alternative<std::string>(value) || std::holds_alternative<std::nullptr_t>(value);
    // Accepts null, or exactly 64 hex digits, which are lower-cased in place: a digest written in
    // upper case is stored in lower case.
    case MemberType::Sha256: {
        if (std::holds_alternative<std::nullptr_t>(value))
            return true;
        auto* s = std::get_if<std::string>(&value);
        if (!s || s->size() != 64)
            return false;
        for (char& c : *s) {
            if (!IsHex(c))
                return false;
            if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return true;
    }
    // Accepts null, an unsigned integer, a non-negative signed integer, or a string made only of
    // decimal digits. from_chars refuses "+5", " 5" and "5x", and any double, even 5.0, falls
    // through to false.
    case MemberType::UInt64: {
        if (std::holds_alternative<std::nullptr_t>(value) || std::holds_alternative<std::uint64_t>(value))
            return true;
        if (auto* i = std::get_if<std::int64_t>(&value)) {
            if (*i < 0)
                return false;
            value = static_cast<std::uint64_t>(*i);
            return true;
        }
        if (auto* s = std::get_if<std::string>(&value)) {
            std::uint64_t n = 0;
            const auto res = std::from_chars(s->data(), s->data() + s->size(), n);
            if (s->empty() || res.ec != std::errc{} || res.ptr != s->data() + s->size())
                return false;
            value = n;
            return true;
        }
        return false;
    }
    }
    return false;
}

// Receives nlohmann's SAX events for one message. Depth tells which events belong to top-level
// members, and m_current holds the table index of the member named by the last top-level key, or
// -1 when that name is unlisted. Any callback returning false stops the parse, with m_error
// holding a message that names the path, such as "$.size".
template <typename T> class FlatObjectReader {
public:
    explicit FlatObjectReader(std::span<const MemberSpec<T>> members) : m_members(members) {}

    bool null() { return Value(nullptr); }
    bool boolean(bool v) { return Value(v); }
    bool number_integer(std::int64_t v) { return Value(v); }
    bool number_unsigned(std::uint64_t v) { return Value(v); }
    bool number_float(double v, const std::string&) { return Value(v); }
    bool string(std::string& v) { return Value(std::move(v)); }
    bool binary(std::vector<std::uint8_t>&) { return Fail("Binary values are not JSON."); }
    bool start_object(std::size_t) { return Open(); }
    bool end_object() { return Close(); }
    // An array as the whole document is refused like any other non-object; deeper arrays only
    // count depth.
    bool start_array(std::size_t) {
        if (m_depth == 0)
            return Fail("The JSON value could not be converted to an object. Path: $.");
        return Open();
    }
    bool end_array() { return Close(); }
    // Names match the table without regard to case, and the first listed match wins. Keys inside
    // nested values change nothing. A repeated member is set again, so its last value stands.
    bool key(std::string& name) {
        if (m_depth == 1) {
            m_current = -1;
            m_currentName = name;
            for (std::size_t i = 0; i < m_members.size(); ++i) {
                if (OrdinalIgnoreCase::Equals(m_members[i].Name, name)) {
                    m_current = static_cast<int>(i);
                    break;
                }
            }
        }
        return true;
    }
    // Keeps only the first error, so a message already set by Fail is not overwritten.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        if (m_error.empty())
            m_error = e.what();
        return false;
    }

    const std::string& Error() const noexcept { return m_error; }
    bool IsNull() const noexcept { return m_isNull; }
    T& Result() noexcept { return m_result; }

private:
    bool Fail(std::string message) {
        m_error = std::move(message);
        return false;
    }
    std::string PathText() const { return "$." + m_currentName; }
    // A listed member holding an object or array fails here: {"size":{}} gives "...converted to
    // UInt64. Path: $.size.". An unlisted member may hold nested values, which are then skipped.
    bool Open() {
        if (m_depth == 1 && m_current >= 0)
            return Fail("The JSON value could not be converted to " +
                        std::string(TypeName(m_members[static_cast<std::size_t>(m_current)].Type)) +
                        ". Path: " + PathText() + ".");
        if (++m_depth > MaxDepth)
            return Fail("The maximum depth of 64 nested values was exceeded.");
        return true;
    }
    bool Close() {
        --m_depth;
        return true;
    }
    // At depth 0 the value is the whole document: null sets IsNull, and any other scalar fails.
    bool Value(Scalar v) {
        if (m_depth == 0) {
            if (std::holds_alternative<std::nullptr_t>(v)) {
                m_isNull = true;
                return true;
            }
            return Fail("The JSON value could not be converted to an object. Path: $.");
        }
        // Scalars inside nested values, and those of unlisted members, are ignored.
        if (m_depth != 1 || m_current < 0)
            return true;
        const auto& member = m_members[static_cast<std::size_t>(m_current)];
        if (!Convert(member.Type, v))
            return Fail("The JSON value could not be converted to " + std::string(TypeName(member.Type)) +
                        ". Path: " + PathText() + ".");
        member.Set(m_result, std::move(v));
        return true;
    }

    std::span<const MemberSpec<T>> m_members;
    T m_result{};
    std::size_t m_depth = 0;
    int m_current = -1;
    std::string m_currentName;
    bool m_isNull = false;
    std::string m_error;
};

// The length of the JSON number at the start of `text` (RFC 8259 grammar), or 0 when none starts there.
std::size_t JsonNumberLength(std::string_view text) {
    // As examples, "-12.5e3," gives 7 and "012" gives 1, since a leading zero takes no further
    // digits; "-", "1." and "1e" each give 0.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return 0;
    }
    return i;
}

// The JSON parser refuses a number too large for a double ("1e999") outright, which would make an unknown
// member fail the whole read. Such numbers are rewritten as "0.0" before parsing: an unknown member is
// skipped whatever it holds, and every listed member refuses a fractional number as it refused the huge one,
// so no answer reads differently except that the unknown member no longer fails it. Text that is not a
// valid number, and everything inside strings, is left alone for the parser to judge.
std::string_view WithoutOutOfRangeNumbers(std::string_view json, std::string& storage) {
    // copied marks how much of json has already gone into storage. When nothing is rewritten,
    // storage stays untouched and the input view itself is returned.
    bool inString = false;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        // Tried at each '-' or digit outside a string. Text such as a lone '-' gives length 0 and
        // is left for the parser.
        const std::size_t length = JsonNumberLength(json.substr(i));
        if (length == 0)
            continue;
        double value = 0;
        const auto res = std::from_chars(json.data() + i, json.data() + i + length, value);
        // {"x":1e999} becomes {"x":0.0}: storage receives the text since copied, then the
        // replacement.
        if (res.ec == std::errc::result_out_of_range) {
            if (!changed)
                storage.reserve(json.size());
            storage.append(json.substr(copied, i - copied));
            storage.append("0.0");
            copied = i + length;
            changed = true;
        }
        // Jumps past the whole number so its later digits, such as the 999 of 1e999, are not
        // scanned again as numbers of their own.
        i += length - 1;
    }
    if (!changed)
        return json;
    storage.append(json.substr(copied));
    return storage;
}

// Parses strictly: the last two arguments require the whole input to be one value and refuse
// comments. rewritten must outlive the parse, because json may view into it.
template <typename T> std::optional<T> Read(std::string_view input, std::span<const MemberSpec<T>> members) {
    std::string rewritten;
    const std::string_view json = WithoutOutOfRangeNumbers(input, rewritten);
    FlatObjectReader<T> reader(members);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(json.begin(), json.end(), &reader,
                                       nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception& e) {
        // Errors thrown inside the parser become JsonException carrying the library's message, so
        // callers catch a single type.
        throw JsonException(e.what());
    }
    // A false result with no recorded message gets a generic one.
    if (!ok)
        throw JsonException(reader.Error().empty() ? std::string("The JSON text could not be read.")
                                                   : reader.Error());
    if (reader.IsNull())
        return std::nullopt;
    return std::move(reader.Result());
}

// Any non-string, which after Convert can only be null, gives none.
std::optional<std::string> TextOf(Scalar&& v) {
    if (auto* s = std::get_if<std::string>(&v))
        return std::move(*s);
    return std::nullopt;
}

// version is checked as UInt64, and its setter casts the value to int32; a null leaves Version as
// it was.
constexpr MemberSpec<UpdateRequest> RequestMembers[] = {
    {"version", MemberType::UInt64,
     [](UpdateRequest& r, Scalar&& v) {
         if (auto* n = std::get_if<std::uint64_t>(&v))
             r.Version = static_cast<std::int32_t>(*n);
     }},
    {"app_name", MemberType::Text, [](UpdateRequest& r, Scalar&& v) { r.AppName = TextOf(std::move(v)); }},
    {"type", MemberType::Text, [](UpdateRequest& r, Scalar&& v) { r.Type = TextOf(std::move(v)); }},
    {"client_id", MemberType::Text, [](UpdateRequest& r, Scalar&& v) { r.ClientId = TextOf(std::move(v)); }},
    {"app_version", MemberType::Text,
     [](UpdateRequest& r, Scalar&& v) { r.AppVersion = TextOf(std::move(v)); }},
    {"download_action", MemberType::Text,
     [](UpdateRequest& r, Scalar&& v) { r.DownloadAction = TextOf(std::move(v)); }},
};

// The Boolean setters call std::get without a check, since Convert admitted only bools.
constexpr MemberSpec<UpdateCheckResponse> CheckMembers[] = {
    {"update_available", MemberType::Boolean,
     [](UpdateCheckResponse& r, Scalar&& v) { r.UpdateAvailable = std::get<bool>(v); }},
    {"is_critical_update", MemberType::Boolean,
     [](UpdateCheckResponse& r, Scalar&& v) { r.IsCriticalUpdate = std::get<bool>(v); }},
    {"release_notes", MemberType::Text,
     [](UpdateCheckResponse& r, Scalar&& v) { r.ReleaseNotes = TextOf(std::move(v)); }},
};

constexpr MemberSpec<UpdateDownloadResponse> DownloadMembers[] = {
    {"download_url", MemberType::Text,
     [](UpdateDownloadResponse& r, Scalar&& v) { r.DownloadUrl = TextOf(std::move(v)); }},
    {"sha256", MemberType::Sha256,
     [](UpdateDownloadResponse& r, Scalar&& v) { r.Sha256 = TextOf(std::move(v)); }},
    {"size", MemberType::UInt64,
     [](UpdateDownloadResponse& r, Scalar&& v) {
         // A null clears Size, so it reads as none, as when the member is absent.
         if (auto* n = std::get_if<std::uint64_t>(&v))
             r.Size = *n;
         else
             r.Size.reset();
     }},
};

constexpr MemberSpec<ApiErrorResponse> ErrorMembers[] = {
    {"error", MemberType::Text, [](ApiErrorResponse& r, Scalar&& v) { r.Error = TextOf(std::move(v)); }},
};

} // namespace

std::string UpdateJsonContext::QuoteString(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = NextCodePoint(text, i);
        switch (cp) {
        case U'\\':
            out += "\\\\";
            continue;
        case U'\b':
            out += "\\b";
            continue;
        case U'\f':
            out += "\\f";
            continue;
        case U'\n':
            out += "\\n";
            continue;
        case U'\r':
            out += "\\r";
            continue;
        case U'\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        const bool htmlSpecial =
            cp == U'"' || cp == U'<' || cp == U'>' || cp == U'&' || cp == U'\'' || cp == U'+' || cp == U'`';
        if (cp < 0x20 || cp >= 0x7F || htmlSpecial) {
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                AppendUnit(out, 0xD800 + (v >> 10));
                AppendUnit(out, 0xDC00 + (v & 0x3FF));
            } else {
                AppendUnit(out, cp);
            }
        } else {
            out.push_back(static_cast<char>(cp));
        }
    }
    out.push_back('"');
    return out;
}

// Members are written in this fixed order. download_action appears only when set, while the other
// missing texts appear as null.
std::string UpdateJsonContext::Serialize(const UpdateRequest& request) {
    std::vector<WrittenMember> members{
        {"version", std::to_string(request.Version)},
        {"app_name", TextValue(request.AppName)},
        {"type", TextValue(request.Type)},
        {"client_id", TextValue(request.ClientId)},
        {"app_version", TextValue(request.AppVersion)},
    };
    if (request.DownloadAction)
        members.push_back({"download_action", QuoteString(*request.DownloadAction)});
    return WriteObject(members);
}

std::string UpdateJsonContext::Serialize(const UpdateCheckResponse& response) {
    return WriteObject({{"update_available", BoolValue(response.UpdateAvailable)},
                        {"is_critical_update", BoolValue(response.IsCriticalUpdate)},
                        {"release_notes", TextValue(response.ReleaseNotes)}});
}

// sha256 and size are left out when absent, so a response without them writes exactly as one
// holding only download_url.
std::string UpdateJsonContext::Serialize(const UpdateDownloadResponse& response) {
    std::vector<WrittenMember> members{{"download_url", TextValue(response.DownloadUrl)}};
    if (response.Sha256)
        members.push_back({"sha256", QuoteString(*response.Sha256)});
    if (response.Size)
        members.push_back({"size", std::to_string(*response.Size)});
    return WriteObject(members);
}

std::string UpdateJsonContext::Serialize(const ApiErrorResponse& response) {
    return WriteObject({{"error", TextValue(response.Error)}});
}

// Each reader returns none for a document that is just JSON null and throws JsonException for
// anything else that does not read.
std::optional<UpdateRequest> UpdateJsonContext::DeserializeUpdateRequest(std::string_view json) {
    return Read<UpdateRequest>(json, RequestMembers);
}
std::optional<UpdateCheckResponse> UpdateJsonContext::DeserializeUpdateCheckResponse(std::string_view json) {
    return Read<UpdateCheckResponse>(json, CheckMembers);
}
std::optional<UpdateDownloadResponse>
UpdateJsonContext::DeserializeUpdateDownloadResponse(std::string_view json) {
    return Read<UpdateDownloadResponse>(json, DownloadMembers);
}
std::optional<ApiErrorResponse> UpdateJsonContext::DeserializeApiErrorResponse(std::string_view json) {
    return Read<ApiErrorResponse>(json, ErrorMembers);
}

// Binds each message's name to its writer and reader. The Serialize overload taken is the one
// whose parameter matches each member's type.
UpdateJsonContext::UpdateJsonContext()
    : m_request{"UpdateRequest", &UpdateJsonContext::Serialize, &UpdateJsonContext::DeserializeUpdateRequest},
      m_check{"UpdateCheckResponse", &UpdateJsonContext::Serialize,
              &UpdateJsonContext::DeserializeUpdateCheckResponse},
      m_download{"UpdateDownloadResponse", &UpdateJsonContext::Serialize,
                 &UpdateJsonContext::DeserializeUpdateDownloadResponse},
      m_error{"ApiErrorResponse", &UpdateJsonContext::Serialize,
              &UpdateJsonContext::DeserializeApiErrorResponse} {}

// One shared instance, built on first use. A function-local static is initialised only once, even
// with concurrent callers.
const UpdateJsonContext& UpdateJsonContext::Default() {
    static const UpdateJsonContext instance;
    return instance;
}

} // namespace Tallowmere::UpdateClient::Models
