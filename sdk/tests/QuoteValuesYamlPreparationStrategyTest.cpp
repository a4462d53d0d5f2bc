/*
 * Checks the YAML preparation that single-quotes the values of certain keys, such as UserName,
 * TeamName and CameraName. One parameterized test runs a table of single lines, each naming its
 * own generated test, and whole-document tests then cover CRLF endings, long runs of blank lines,
 * bytes that are not UTF-8 and a match limit that must fail rather than pass text through. In the
 * cases shown, a quoted value doubles each inner single quote, drops the white space after the
 * colon and keeps trailing spaces and a final carriage return. Values already enclosed in matching
 * quotes, empty values and keys not preceded only by white space come back unchanged.
 */
#include "sdk/yaml_parsing/QuoteValuesYamlPreparationStrategy.h"

#include "sdk/yaml_parsing/NoOpYamlPreparationStrategy.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tallowmere::Corvexa::YamlParsing;

namespace {

// Line is the input and Prepared the exact expected output; Name becomes both the printed form and
// the generated test name, so each Name must be unique and a valid identifier.
struct QuoteCase {
    const char* Name;
    std::string Line;
    std::string Prepared;
};

// gtest finds this overload, so a failing case prints by its name instead of the bytes of its
// strings.
void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.Name;
}

class QuoteValuesLine : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteValuesLine, PreparesAsDocumented) {
    QuoteValuesYamlPreparationStrategy strategy;
    EXPECT_EQ(strategy.Prepare(GetParam().Line), GetParam().Prepared);
}

// For example, UnbalancedQuoteIsQuoted has an opening quote but no closing one, so 'AB counts as
// plain text: its quote doubles to '' and the whole is wrapped, giving '''AB'. TabBeforeValue
// shows a tab after the colon becoming one space.
INSTANTIATE_TEST_SUITE_P(
    Lines, QuoteValuesLine,
    ::testing::Values(
        QuoteCase{"InnerQuotesDoubled", "  UserName: Fast 'n' Loud", "  UserName: 'Fast ''n'' Loud'"},
        QuoteCase{"LeadingSpaceTrimmedTrailingKept", "TeamName:  Blue Team  ", "TeamName: 'Blue Team  '"},
        QuoteCase{"SingleQuotedUnchanged", "CameraName: 'TV1'", "CameraName: 'TV1'"},
        QuoteCase{"DoubleQuotedUnchanged", "Initials: \"AB\"", "Initials: \"AB\""},
        QuoteCase{"EnclosedKeepsItsOwnSpacing", "Initials:   'AB'\r", "Initials:   'AB'\r"},
        QuoteCase{"UnbalancedQuoteIsQuoted", "Initials: 'AB", "Initials: '''AB'"},
        QuoteCase{"LoneQuoteIsQuoted", "Initials: '", "Initials: ''''"},
        QuoteCase{"MixedQuotesAreQuoted", "UserName: 'Bob\"", "UserName: '''Bob\"'"},
        QuoteCase{"NoValue", "AbbrevName:", "AbbrevName:"},
        QuoteCase{"OnlySpacesAfterColon", "AbbrevName:   ", "AbbrevName:   "},
        QuoteCase{"NoSpaceAfterColon", "UserName:Bob", "UserName:Bob"},
        QuoteCase{"KeyNotInTheList", "TrackName: Some Track", "TrackName: Some Track"},
        QuoteCase{"KeyIsCaseSensitive", "username: Bob", "username: Bob"},
        QuoteCase{"KeyAfterListDash", "- UserName: Bob", "- UserName: Bob"},
        QuoteCase{"KeyMustStartTheLineAfterWhiteSpace", "XUserName: Bob", "XUserName: Bob"},
        QuoteCase{"TabBeforeValue", "\tDriverSetupName:\tbaseline.sto", "\tDriverSetupName: 'baseline.sto'"},
        QuoteCase{"CarriageReturnKept", "  TeamName: Team: Red\r", "  TeamName: 'Team: Red'\r"},
        QuoteCase{"NonAsciiValue", "UserName: Jörg Müller", "UserName: 'Jörg Müller'"},
        QuoteCase{"EveryKey",
                  "AbbrevName: a\nTeamName: b\nUserName: c\nInitials: d\nDriverSetupName: e\nCameraName: f\n",
                  "AbbrevName: 'a'\nTeamName: 'b'\nUserName: 'c'\nInitials: 'd'\nDriverSetupName: 'e'\n"
                  "CameraName: 'f'\n"}),
    [](const ::testing::TestParamInfo<QuoteCase>& param) { return std::string(param.param.Name); });

// Only UserName is quoted here: TeamName's value is already enclosed in double quotes, and
// CarNumber is not one of the quoted keys, so both lines and every CRLF stay as they are.
TEST(QuoteValuesYamlPreparationStrategy, QuotesEachLineOfACrLfDocumentAndLeavesTheRest) {
    const std::string text = "DriverInfo:\r\n Drivers:\r\n - CarIdx: 0\r\n   UserName: O'Neil\r\n"
                             "   TeamName: \"Quoted\"\r\n   CarNumber: \"64\"\r\n";
    const std::string expected = "DriverInfo:\r\n Drivers:\r\n - CarIdx: 0\r\n   UserName: 'O''Neil'\r\n"
                                 "   TeamName: \"Quoted\"\r\n   CarNumber: \"64\"\r\n";
    EXPECT_EQ(QuoteValuesYamlPreparationStrategy().Prepare(text), expected);
}

// Regression: leading white space once ran across line breaks, so each blank line restarted a scan over all
// the blank lines after it.
TEST(QuoteValuesYamlPreparationStrategy, BlankLinesBeforeAKeyStayAsTheyAre) {
    // 100000 alternating bare LF lines and space-only CRLF lines surround the key line, and every
    // one must come back byte for byte.
    std::string blank;
    for (int i = 0; i < 100000; ++i)
        blank += i % 2 == 0 ? "\n" : "   \r\n";
    const std::string text = blank + "  UserName: Bob\n" + blank;
    EXPECT_EQ(QuoteValuesYamlPreparationStrategy().Prepare(text), blank + "  UserName: 'Bob'\n" + blank);
}

// Bytes that are not UTF-8 never fail the preparation: a line holding them is left as it is, the others are
// prepared as usual.
TEST(QuoteValuesYamlPreparationStrategy, InvalidUtf8IsCopiedThrough) {
    // X is not a quoted key, so its line would stay anyway; UserName's value ends in a truncated
    // UTF-8 sequence and is copied unquoted, while TeamName on the next line is still quoted.
    const std::string text = "X: \xff\xfe\nUserName: a\xc3\nTeamName: b\n";
    EXPECT_EQ(QuoteValuesYamlPreparationStrategy().Prepare(text),
              "X: \xff\xfe\nUserName: a\xc3\nTeamName: 'b'\n");
}

// Regression: an engine limit once read as "no match", which returned the text unquoted as if prepared.
TEST(QuoteValuesYamlPreparationStrategy, EngineLimitIsAFailureNotANoMatch) {
    // A limit of 1 is low enough that matching this line exceeds it, so Prepare must throw a
    // TimeoutException whose message names the match limit.
    QuoteValuesYamlPreparationStrategy strategy(1);
    try {
        (void)strategy.Prepare("  UserName: Bob\n");
        // Reached only if Prepare returned; an exception of another type escapes the catch and
        // fails the test as well.
        ADD_FAILURE() << "expected a failure";
    } catch (const Platform::TimeoutException& e) {
        EXPECT_NE(std::string(e.what()).find("match limit"), std::string::npos) << e.what();
    }
}

// The No-Op strategy returns even a line that Quote-Values would rewrite unchanged.
TEST(YamlPreparationStrategies, NamesAndNoOpReturnsItsInput) {
    NoOpYamlPreparationStrategy noOp;
    EXPECT_EQ(noOp.Name(), "No-Op");
    EXPECT_EQ(QuoteValuesYamlPreparationStrategy().Name(), "Quote-Values");
    EXPECT_EQ(noOp.Prepare("  UserName: Team: Red\r\n"), "  UserName: Team: Red\r\n");
}

} // namespace
