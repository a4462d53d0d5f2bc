#pragma once
// Message templates: the one parser and renderer behind every rendered log message, whichever sink writes it.
//
// A template is literal text with placeholders: "{Name}", "{@Name}" or "{$Name}" (the prefix is not part of
// the name), "{Name,10}" / "{Name,-10}" (right / left aligned in at least 10 characters) and "{Name:F1}" (a
// format specifier), or both ("{Name,8:N0}"). "{{" and "}}" stand for single braces. A value is rendered with
// the specifier as .NET's invariant culture renders a standard numeric format string (see FormatLogValue).
// Pure functions; thread-safe.
#include "platform/logging/LogEvent.h"

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Logging {

/// One placeholder of a template. The views point into the parsed template.
struct TemplateHole {
    std::size_t Index = 0;   // position among the template's placeholders, from 0
    std::string_view Name;   // without the "@" or "$" prefix
    std::string_view Format; // after the ':'; empty when none
    int Alignment = 0;       // > 0 right-aligned, < 0 left-aligned, 0 none
    std::string_view Text;   // the whole placeholder, braces included
};

/// The placeholders of `messageTemplate`, in order of appearance.
std::vector<TemplateHole> TemplateHoles(std::string_view messageTemplate);

/// `messageTemplate` with each placeholder replaced by the value at its position in `values` (a placeholder
/// without a value stays as written), "{{" and "}}" as single braces.
std::string RenderMessageTemplate(std::string_view messageTemplate, const std::vector<LogProperty>& values);

/// `value` rendered with a standard numeric format string and padded to `alignment`.
///
/// Numbers honour "F"/"f" (fixed, default 2 decimals), "N"/"n" (fixed with "," groups), "E"/"e" (scientific,
/// default 6 decimals, exponent of at least 3 digits), "G"/"g" (general, shortest round-trip without a
/// precision), "P"/"p" (percent, "12.50 %"), "R"/"r" (round-trip; not for integers) and, for integers only,
/// "D"/"d" (minimum digits) and "X"/"x" (hexadecimal of the 64-bit two's complement). A double is rounded
/// from its exact binary value (an exact tie goes to the even digit); an integer's digits round half away
/// from zero. NaN and infinities are "NaN", "Infinity" and "-Infinity". Booleans, text and null ignore the
/// format, as do custom formats ("0.0") and specifiers that do not apply to the value's type; those render as
/// FormatLogValue(value).
std::string FormatLogValue(const LogValue& value, std::string_view format, int alignment = 0);

/// The value of `hole` rendered as the message shows it.
std::string RenderHole(const TemplateHole& hole, const LogValue& value);

} // namespace Platform::Logging
