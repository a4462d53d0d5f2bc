/*
 * Parses message templates and renders them, formatting numbers with .NET-style standard numeric
 * format strings. ParseTemplate is a single scanner. It reports literal runs and placeholders
 * through two callbacks, and both TemplateHoles and RenderMessageTemplate are built on it.
 * FormatLogValue parses a format into a StandardFormat and sends doubles and integers to separate
 * formatters. Those formatters share helpers for fixed notation (Fixed) and scientific notation
 * (Scientific). Any value or format the formatters reject falls back to the unformatted rendering,
 * which is then padded to the alignment.
 */
#include "platform/logging/MessageTemplate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace Platform::Logging {
namespace {

// Calls onText(text) for literal runs and onHole(hole) for each placeholder.
template <typename OnText, typename OnHole>
void ParseTemplate(std::string_view tmpl, OnText onText, OnHole onHole) {
    std::size_t i = 0;
    std::size_t index = 0;
    while (i < tmpl.size()) {
        const char c = tmpl[i];
        // A doubled brace is an escape and yields one literal brace. This check runs before the
        // placeholder check, so "{{Name}}" renders as "{Name}" and not as a hole.
        if ((c == '{' || c == '}') && i + 1 < tmpl.size() && tmpl[i + 1] == c) {
            onText(tmpl.substr(i, 1));
            i += 2;
            continue;
        }
        if (c == '{') {
            // An unmatched '{' is not a placeholder. It falls through to the literal-text path
            // below.
            const std::size_t close = tmpl.find('}', i + 1);
            if (close != std::string_view::npos) {
                TemplateHole hole;
                // Holes are numbered by position alone, never by name. A repeated name therefore
                // still takes the next value.
                hole.Index = index++;
                hole.Text = tmpl.substr(i, close - i + 1);
                std::string_view body = tmpl.substr(i + 1, close - i - 1);
                if (!body.empty() && (body[0] == '@' || body[0] == '$'))
                    body.remove_prefix(1);
                std::string_view beforeFormat = body;
                // The format starts after the first colon, so a colon inside the format is kept:
                // "{T:a:b}" has format "a:b".
                if (const auto colon = body.find(':'); colon != std::string_view::npos) {
                    hole.Format = body.substr(colon + 1);
                    beforeFormat = body.substr(0, colon);
                }
                hole.Name = beforeFormat;
                // The alignment must be a whole integer. For "{N,x}" or "{N,5a}" the name stays
                // "N" and the alignment stays 0.
                if (const auto comma = beforeFormat.find(','); comma != std::string_view::npos) {
                    hole.Name = beforeFormat.substr(0, comma);
                    const std::string_view width = beforeFormat.substr(comma + 1);
                    int alignment = 0;
                    const auto [end, ec] =
                        std::from_chars(width.data(), width.data() + width.size(), alignment);
                    if (ec == std::errc() && end == width.data() + width.size())
                        hole.Alignment = alignment;
                }
                onHole(hole);
                i = close + 1;
                continue;
            }
        }
        // The search starts at i + 1, so a stray '{' or '}' at i is emitted as text together with
        // the run after it. For example, "a}b" yields "a" and then "}b".
        const std::size_t next = tmpl.find_first_of("{}", i + 1);
        const std::size_t end = next == std::string_view::npos ? tmpl.size() : next;
        onText(tmpl.substr(i, end - i));
        i = end;
    }
}

// A standard numeric format string: one ASCII letter and an optional precision of up to two digits (older
// .NET's range; more would only make huge texts).
struct StandardFormat {
    char Kind = 0;      // upper case
    bool Lower = false; // the letter was lower case (the exponent's "e", the hexadecimal digits)
    int Precision = -1; // none
};

std::optional<StandardFormat> ParseStandardFormat(std::string_view format) {
    // At most a letter and two digits. Longer strings and custom formats such as "0.0" get nullopt
    // and are rendered without a format.
    if (format.empty() || format.size() > 3)
        return std::nullopt;
    const char letter = format[0];
    const bool lower = letter >= 'a' && letter <= 'z';
    if (!lower && !(letter >= 'A' && letter <= 'Z'))
        return std::nullopt;
    StandardFormat out{static_cast<char>(lower ? letter - 'a' + 'A' : letter), lower, -1};
    if (format.size() > 1) {
        int precision = 0;
        const auto [end, ec] = std::from_chars(format.data() + 1, format.data() + format.size(), precision);
        if (ec != std::errc() || end != format.data() + format.size())
            return std::nullopt;
        out.Precision = precision;
    }
    return out;
}

// "1234567" → "1,234,567".
std::string Grouped(std::string_view digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. For 7
        // digits that is before index 1 (6 left) and index 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// A fixed-point text ("-1234.50") split into its parts.
struct Fixed {
    bool Negative = false;
    std::string Whole;    // at least one digit
    std::string Fraction; // may be empty
};

std::string JoinFixed(const Fixed& f, bool groups) {
    std::string out = f.Negative ? "-" : "";
    out.append(groups ? Grouped(f.Whole) : f.Whole);
    if (!f.Fraction.empty())
        out.append(".").append(f.Fraction);
    return out;
}

Fixed SplitFixed(std::string_view text) {
    Fixed f;
    if (!text.empty() && text[0] == '-') {
        f.Negative = true;
        text.remove_prefix(1);
    }
    // Without a point, substr(0, npos) puts all of the text in Whole and leaves Fraction empty.
    const auto point = text.find('.');
    f.Whole = std::string(text.substr(0, point));
    if (point != std::string_view::npos)
        f.Fraction = std::string(text.substr(point + 1));
    return f;
}

// Moves the decimal point two places right (a percentage), dropping leading zeros of the whole part.
void TimesHundred(Fixed& f) {
    const std::size_t take = std::min<std::size_t>(2, f.Fraction.size());
    // If the fraction has fewer than two digits, zeros make up the shift. For example, "0.1234"
    // gives Whole "012", Fraction "34" and then Whole "12".
    f.Whole.append(f.Fraction, 0, take).append(2 - take, '0');
    f.Fraction.erase(0, take);
    const auto first = f.Whole.find_first_not_of('0');
    f.Whole = first == std::string::npos ? "0" : f.Whole.substr(first);
}

std::string Exponent(char letter, int exponent, int minDigits) {
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    // The exponent is zero-padded to minDigits. "E" passes 3 ("E+005") and the general format
    // passes 2 ("E+05").
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    return std::string(1, letter) + (exponent < 0 ? "-" : "+") + digits;
}

// Significant digits (no leading zeros) and the decimal exponent of the first: d.ddd × 10^Exp.
struct Scientific {
    bool Negative = false;
    std::string Digits;
    int Exp = 0;
};

// Rounds the exact digits of an integer to `count` significant digits, half away from zero; pads with zeros
// when `pad`.
void RoundTo(Scientific& s, std::size_t count, bool pad) {
    if (s.Digits.size() <= count) {
        if (pad)
            s.Digits.append(count - s.Digits.size(), '0');
        return;
    }
    // The input is exact integer digits, so the first dropped digit alone decides
    // half-away-from-zero rounding.
    const bool up = s.Digits[count] >= '5';
    s.Digits.resize(count);
    if (!up)
        return;
    std::size_t i = s.Digits.size();
    // The carry turns trailing nines into zeros. If every kept digit was 9, the number gains a
    // digit: "995" rounded to 2 becomes "00", then "100", is trimmed back to "10", and Exp rises
    // by one.
    while (i > 0 && s.Digits[i - 1] == '9')
        s.Digits[--i] = '0';
    if (i == 0) {
        s.Digits.insert(s.Digits.begin(), '1');
        s.Digits.pop_back();
        ++s.Exp;
    } else {
        ++s.Digits[i - 1];
    }
}

// "d.ddd" followed by the exponent.
std::string JoinScientific(const Scientific& s, char letter, int minExponentDigits) {
    std::string out = s.Negative ? "-" : "";
    out.push_back(s.Digits.empty() ? '0' : s.Digits[0]);
    if (s.Digits.size() > 1)
        out.append(".").append(s.Digits, 1);
    return out + Exponent(letter, s.Exp, minExponentDigits);
}

// The general format: fixed notation while the exponent lies in [-4, limit), scientific beyond.
std::string General(Scientific s, int limit, char letter) {
    // Trailing zeros are dropped so that the general format never shows them. At least one digit
    // is kept.
    while (s.Digits.size() > 1 && s.Digits.back() == '0')
        s.Digits.pop_back();
    if (s.Exp < -4 || s.Exp >= limit)
        return JoinScientific(s, letter, 2);
    std::string out = s.Negative ? "-" : "";
    if (s.Exp < 0) {
        // Negative exponents use leading zeros. Digits "123" with Exp -2 gives "0.0123".
        out.append("0.").append(static_cast<std::size_t>(-s.Exp - 1), '0').append(s.Digits);
        return out;
    }
    const auto whole = static_cast<std::size_t>(s.Exp) + 1;
    if (s.Digits.size() <= whole)
        return out.append(s.Digits).append(whole - s.Digits.size(), '0');
    return out.append(s.Digits, 0, whole).append(".").append(s.Digits, whole);
}

// "1.2345e+05" (std::to_chars scientific) → digits and exponent.
Scientific ParseScientific(std::string_view text) {
    Scientific s;
    if (!text.empty() && text[0] == '-') {
        s.Negative = true;
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    for (const char c : text.substr(0, e))
        if (c != '.')
            s.Digits.push_back(c);
    const std::string_view exponent = text.substr(e + 1);
    // The '+' is skipped because std::from_chars does not accept a leading plus sign. For example,
    // "-1.2345e+05" gives Negative, Digits "12345" and Exp 5.
    const std::size_t skip = !exponent.empty() && exponent[0] == '+' ? 1 : 0;
    std::from_chars(exponent.data() + skip, exponent.data() + exponent.size(), s.Exp);
    return s;
}

template <typename... Args> std::string ToChars(double v, Args... args) {
    char buf[512]; // the widest: 309 whole digits and 99 decimals
    const auto res = std::to_chars(buf, buf + sizeof buf, v, args...);
    return std::string(buf, res.ptr);
}

std::optional<std::string> FormatDouble(double v, const StandardFormat& f) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    const char e = f.Lower ? 'e' : 'E';
    switch (f.Kind) {
    case 'F':
        // std::to_chars rounds from the double's exact binary value, so the rounding stated in the
        // header comes straight from it.
        return ToChars(v, std::chars_format::fixed, f.Precision < 0 ? 2 : f.Precision);
    case 'N':
        return JoinFixed(SplitFixed(ToChars(v, std::chars_format::fixed, f.Precision < 0 ? 2 : f.Precision)),
                         true);
    case 'P': {
        // Two extra decimals are requested because TimesHundred shifts two of them into the whole
        // part. For example, 0.1234 with "P" gives "0.1234" and then "12.34 %".
        Fixed p = SplitFixed(ToChars(v, std::chars_format::fixed, (f.Precision < 0 ? 2 : f.Precision) + 2));
        TimesHundred(p);
        return JoinFixed(p, true) + " %";
    }
    case 'E':
        return JoinScientific(
            ParseScientific(ToChars(v, std::chars_format::scientific, f.Precision < 0 ? 6 : f.Precision)), e,
            3);
    case 'G':
        // Scientific notation with Precision - 1 decimals gives Precision significant digits, and
        // Precision is also the exponent limit. "G0" and "G" fall through to the shortest
        // round-trip form with a limit of 15.
        if (f.Precision > 0)
            return General(ParseScientific(ToChars(v, std::chars_format::scientific, f.Precision - 1)),
                           f.Precision, e);
        [[fallthrough]];
    case 'R':
        // Without a precision, to_chars yields the shortest digits that read back as the same
        // double. With the limit of 15, 1e15 renders as "1E+15".
        return General(ParseScientific(ToChars(v, std::chars_format::scientific)), 15, e);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> FormatInteger(bool negative, std::uint64_t magnitude, std::uint64_t bits,
                                         const StandardFormat& f) {
    const std::string sign = negative ? "-" : "";
    const std::string digits = std::to_string(magnitude);
    const auto decimals = static_cast<std::size_t>(f.Precision < 0 ? 2 : f.Precision);
    switch (f.Kind) {
    case 'D': {
        const auto width = static_cast<std::size_t>(std::max(f.Precision, 0));
        return sign + std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
    }
    case 'X': {
        static constexpr char Upper[] = "0123456789ABCDEF";
        static constexpr char Lower[] = "0123456789abcdef";
        std::string hex;
        do {
            // Hex digits come from the raw 64-bit pattern and no sign is added, so -1 renders as
            // sixteen "F" digits.
            hex.insert(hex.begin(), (f.Lower ? Lower : Upper)[bits & 0xF]);
            bits >>= 4;
        } while (bits != 0);
        const auto width = static_cast<std::size_t>(std::max(f.Precision, 0));
        return std::string(width > hex.size() ? width - hex.size() : 0, '0') + hex;
    }
    case 'F':
    case 'N':
        // Integers have no fractional part, so the decimals are all zeros. For example, 1234 with
        // "N1" gives "1,234.0".
        return sign + (f.Kind == 'N' ? Grouped(digits) : digits) +
               (decimals ? "." + std::string(decimals, '0') : "");
    case 'P':
        // Appending "00" multiplies by a hundred without overflow. Zero is left alone so it reads
        // "0.00 %" rather than "000.00 %".
        return sign + Grouped(magnitude == 0 ? digits : digits + "00") +
               (decimals ? "." + std::string(decimals, '0') : "") + " %";
    case 'E': {
        // The exponent is the digit count minus one. With "E2", 123456789 keeps 3 digits, and the
        // dropped '4' rounds down, giving "1.23E+008".
        Scientific s{negative, digits, static_cast<int>(digits.size()) - 1};
        RoundTo(s, (f.Precision < 0 ? 6 : decimals) + 1, true);
        return JoinScientific(s, f.Lower ? 'e' : 'E', 3);
    }
    case 'G': {
        // An integer that fits in the precision is printed as is. Otherwise 123456 with "G3"
        // rounds to "123" with Exp 5, and because 5 ≥ 3 it renders as "1.23E+05".
        if (f.Precision <= 0 || digits.size() <= static_cast<std::size_t>(f.Precision))
            return sign + digits;
        Scientific s{negative, digits, static_cast<int>(digits.size()) - 1};
        RoundTo(s, static_cast<std::size_t>(f.Precision), false);
        return General(s, f.Precision, f.Lower ? 'e' : 'E');
    }
    default:
        return std::nullopt; // "R" and the rest do not apply to integers
    }
}

std::optional<std::string> FormatNumber(const LogValue& value, const StandardFormat& f) {
    if (const auto* d = std::get_if<double>(&value))
        return FormatDouble(*d, f);
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        const bool negative = *i < 0;
        const auto bits = static_cast<std::uint64_t>(*i);
        // Negating in unsigned arithmetic gives the magnitude even for the most negative int64,
        // whose signed negation would overflow. The raw bits go along separately for "X".
        return FormatInteger(negative, negative ? ~bits + 1 : bits, bits, f);
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value))
        return FormatInteger(false, *u, *u, f);
    return std::nullopt; // null, booleans and text take no format
}

// Width in characters: UTF-8 continuation bytes do not count.
std::size_t CharacterCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

// The returned holes hold views into messageTemplate, so that text must outlive them.
std::vector<TemplateHole> TemplateHoles(std::string_view messageTemplate) {
    std::vector<TemplateHole> holes;
    ParseTemplate(
        messageTemplate, [](std::string_view) {}, [&](const TemplateHole& hole) { holes.push_back(hole); });
    return holes;
}

std::string FormatLogValue(const LogValue& value, std::string_view format, int alignment) {
    const auto standard = ParseStandardFormat(format);
    std::optional<std::string> formatted = standard ? FormatNumber(value, *standard) : std::nullopt;
    // Any value or format that FormatNumber cannot handle falls back to the plain single-argument
    // rendering.
    std::string text = formatted ? std::move(*formatted) : FormatLogValue(value);
    const std::size_t width =
        static_cast<std::size_t>(alignment < 0 ? -static_cast<long>(alignment) : alignment);
    const std::size_t length = CharacterCount(text);
    if (length < width)
        text.insert(alignment > 0 ? 0 : text.size(), width - length, ' ');
    return text;
}

std::string RenderHole(const TemplateHole& hole, const LogValue& value) {
    return FormatLogValue(value, hole.Format, hole.Alignment);
}

std::string RenderMessageTemplate(std::string_view messageTemplate, const std::vector<LogProperty>& values) {
    std::string out;
    out.reserve(messageTemplate.size() + 16 * values.size());
    ParseTemplate(
        messageTemplate, [&](std::string_view text) { out.append(text); },
        [&](const TemplateHole& hole) {
            // Values are matched to holes by position, not by name. A hole past the last value is
            // copied verbatim, braces included.
            if (hole.Index < values.size())
                out.append(RenderHole(hole, values[hole.Index].Value));
            else
                out.append(hole.Text);
        });
    return out;
}

} // namespace Platform::Logging
