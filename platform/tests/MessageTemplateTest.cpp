/*
 * Checks FormatLogValue against the invariant-culture text .NET gives for standard numeric format
 * strings. Each table row runs as its own parameterised case, named after its description. Formats
 * that do not fit the value's type, custom patterns, unknown letters and three-digit precisions
 * fall back to the unformatted rendering. Further tests check that message templates render
 * placeholders with their format and alignment. They also check that TemplateHoles parses each
 * hole into index, name, format, alignment and source text.
 */
#include "platform/logging/MessageTemplate.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Platform::Logging;

namespace {

// One table row. Value is a LogValue built from a double, a signed or unsigned integer, text, a
// bool or nullptr, so each row exercises one alternative.
struct FormatCase {
    const char* Name;
    LogValue Value;
    const char* Format;
    const char* Expected;
};

// What .NET's invariant culture gives for the same value and standard format string (exact ties of doubles go
// to the even digit).
const FormatCase FormatCases[] = {
    // The update client's request line: "{ElapsedMs:F1}".
    {"F1 elapsed milliseconds", 100005.680568, "F1", "100005.7"},
    {"F1 rounds up into the next whole", 9.96, "F1", "10.0"},
    {"F1 negative", -3.14159, "F1", "-3.1"},
    {"F1 negative that rounds to zero keeps its sign", -0.04, "F1", "-0.0"},
    {"F default precision is 2", 2.5, "F", "2.50"},
    {"f lower case", 2.5, "f3", "2.500"},
    {"F0 midpoint to even", 2.5, "F0", "2"},
    {"F0 midpoint to even, odd", 3.5, "F0", "4"},
    {"F2 exact binary midpoint", 0.125, "F2", "0.12"},
    {"F2 integer", std::int64_t{212}, "F2", "212.00"},
    {"F0 integer", std::int64_t{-344}, "F0", "-344"},
    {"F3 unsigned", std::uint64_t{18446744073709551615u}, "F3", "18446744073709551615.000"},
    {"N0 groups", 1234567.891, "N0", "1,234,568"},
    {"N default two decimals", -1234.5, "N", "-1,234.50"},
    {"N2 small", 12.0, "N2", "12.00"},
    {"N0 integer", std::int64_t{-1234567}, "N0", "-1,234,567"},
    {"N1 integer", std::int64_t{999}, "N1", "999.0"},
    {"D5 pads", std::int64_t{42}, "D5", "00042"},
    {"D negative", std::int64_t{-42}, "D4", "-0042"},
    {"D wider than asked", std::int64_t{123456}, "D2", "123456"},
    {"X hex", std::int64_t{255}, "X", "FF"},
    {"x4 hex lower padded", std::int64_t{255}, "x4", "00ff"},
    {"X of a negative is two's complement", std::int64_t{-1}, "X", "FFFFFFFFFFFFFFFF"},
    {"E default", 1234.5678, "E", "1.234568E+003"},
    {"e2", 0.000123456, "e2", "1.23e-004"},
    {"E0", 5.0, "E0", "5E+000"},
    {"E2 integer", std::int64_t{123456789}, "E2", "1.23E+008"},
    {"E1 integer rounds up and carries", std::int64_t{99999}, "E1", "1.0E+005"},
    {"E1 integer midpoint away from zero", std::int64_t{-125}, "E1", "-1.3E+002"},
    {"G shortest", 100005.680568, "G", "100005.680568"},
    {"G large goes scientific", 1e20, "G", "1E+20"},
    {"G small goes scientific", 0.00001, "G", "1E-05"},
    {"G small stays fixed", 0.0001, "G", "0.0001"},
    {"G3", 1234.5678, "G3", "1.23E+03"},
    {"g4", 12.345678, "g4", "12.35"},
    {"G integer", std::int64_t{12345}, "G", "12345"},
    {"G2 integer", std::int64_t{12345}, "G2", "1.2E+04"},
    {"R", 0.1, "R", "0.1"},
    {"P default", 0.12345, "P", "12.35 %"},
    {"P0", 0.5, "P0", "50 %"},
    {"P1 large", 12.5, "P1", "1,250.0 %"},
    {"P integer", std::int64_t{3}, "P0", "300 %"},
    {"NaN", std::nan(""), "F1", "NaN"},
    {"infinity", std::numeric_limits<double>::infinity(), "N2", "Infinity"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), "E", "-Infinity"},
    // Formats that do not apply render the value as without a format.
    {"text ignores a format", std::string("abc"), "F1", "abc"},
    {"boolean ignores a format", true, "N0", "True"},
    {"null ignores a format", nullptr, "F1", ""},
    {"custom format not honoured", 0.5, "0.0", "0.5"},
    {"D does not apply to doubles", 1.5, "D3", "1.5"},
    {"R does not apply to integers", std::int64_t{7}, "R", "7"},
    {"unknown letter", 1.5, "Q1", "1.5"},
    {"three-digit precision not honoured", 1.5, "F100", "1.5"},
};

// Makes gtest print a failing row by its description instead of dumping the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.Name;
}

class FormatLogValueTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatLogValueTest, RendersAsDotNetInvariant) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatLogValue(c.Value, c.Format), c.Expected);
}

// Turns each description into a legal test name by replacing every non-alphanumeric character with
// an underscore, so "F0 midpoint to even, odd" becomes F0_midpoint_to_even__odd. Descriptions must
// stay distinct after this replacement, or the generated names clash.
INSTANTIATE_TEST_SUITE_P(StandardFormats, FormatLogValueTest, ::testing::ValuesIn(FormatCases),
                         [](const auto& param) {
                             std::string name;
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 127.
                             for (const char* p = param.param.Name; *p; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

} // namespace

TEST(MessageTemplate, RendersPlaceholdersWithTheirFormatAndAlignment) {
    auto [logger, sink] = CapturingSink::Create();
    // {ElapsedMs:F1} rounds 100005.680568 to one decimal, giving 100005.7.
    logger.LogDebug("HTTP {Method} {Uri} responded {StatusCode} in {ElapsedMs:F1}ms", "POST",
                    "https://example.test/v1/update", 503, 100005.680568);
    // With ,-6 "ab" is padded on the right to six characters, and with ,6 the number 42 is padded
    // on the left. With ,8:N1, 1234.56 becomes "1,234.6" and is then left-padded to eight
    // characters. The @ is dropped from the property name. {Missing:F1} has no argument and stays
    // as written, and {{F1}} renders as literal braces.
    logger.LogInformation("[{Left,-6}] [{Right,6}] [{Both,8:N1}] [{@Obj:F2}] {Missing:F1} {{F1}}", "ab", 42,
                          1234.56, 0.5);
    EXPECT_EQ(sink->Messages(), (std::vector<std::string>{
                                    "HTTP POST https://example.test/v1/update responded 503 in 100005.7ms",
                                    "[ab    ] [    42] [ 1,234.6] [0.50] {Missing:F1} {F1}"}));
    // The properties keep the names, without format, alignment or prefix.
    const auto events = sink->Events();
    // Four properties for five placeholders: Missing had no argument, so it is not among them.
    ASSERT_EQ(events[1].Properties.size(), 4u);
    EXPECT_EQ(events[1].Properties[2].Name, "Both");
    EXPECT_EQ(events[1].Properties[3].Name, "Obj");
}

TEST(MessageTemplate, HolesCarryNameFormatAlignmentAndText) {
    // Holes are numbered by position among real holes. {{not}} is an escape, so the string has
    // only three holes.
    const auto holes = TemplateHoles("a {X} {@Y,-3:F1} {{not}} {Z:yyyy-MM-dd HH:mm}");
    ASSERT_EQ(holes.size(), 3u);
    EXPECT_EQ(holes[1].Index, 1u);
    EXPECT_EQ(holes[1].Name, "Y");
    EXPECT_EQ(holes[1].Format, "F1");
    // A negative alignment, as with {Left,-6} above, pads on the right.
    EXPECT_EQ(holes[1].Alignment, -3);
    EXPECT_EQ(holes[1].Text, "{@Y,-3:F1}");
    EXPECT_EQ(holes[2].Name, "Z");
    EXPECT_EQ(holes[2].Format, "yyyy-MM-dd HH:mm"); // everything after the first colon
    // A hole with no colon has an empty format.
    EXPECT_TRUE(holes[0].Format.empty());
}
