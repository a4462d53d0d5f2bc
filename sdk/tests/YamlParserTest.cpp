/*
 * Tests YamlParser through Parse<T>. The parameterised table gives, for each text, the expected
 * outcome: it parses as written (1 attempt), parses only after Quote-Values quoting (2 attempts),
 * or fails both ways (0, Parse throws). Each case also checks what a CapturingSink recorded. The
 * single tests check which error escapes when both strategies fail, texts that hold no document,
 * the order of the strategies, and parsing into a bare YamlNode tree. Tests that inspect warnings
 * make their own logger and sink, so nothing captured in one test leaks into another.
 */
#include "sdk/yaml_parsing/YamlParser.h"

#include "sdk/yaml_parsing/TelemetrySessionInfo.h"
#include "sdk/yaml_parsing/YamlException.h"

#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tallowmere::Corvexa::YamlParsing;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;

namespace {

// Expected warning for a failed attempt; the parser logs one per failed strategy, numbered out of
// the two it tries.
const std::string NoOpWarning = "YAML parse failed with strategy No-Op. Attempt 1/2.";
const std::string QuoteWarning = "YAML parse failed with strategy Quote-Values. Attempt 2/2.";

// One row of the table: Attempts is the expected ParseAttemptsRequired, where 0 means Parse throws
// and UserName goes unused.
struct ParseCase {
    const char* Name;
    std::string Text;
    int Attempts;         // 0: fails both ways
    std::string UserName; // the first driver's name when the text parses
};

// GoogleTest calls this overload to print a parameter, so a failure shows the case name rather
// than its text, which can be huge or binary.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.Name;
}

// Wraps driverLines, each indented three spaces and ended by a line feed, into a full document
// with one driver between its CarIdx and the quoted CarNumber, so every passing row built here
// yields one driver whose CarNumber is the text 64.
std::string Drivers(const std::string& driverLines) {
    return "---\nWeekendInfo:\n TrackName: spielberg gp\n TrackID: 403\nDriverInfo:\n DriverCarIdx: 0\n "
           "Drivers:\n"
           " - CarIdx: 0\n" +
           driverLines + "   CarNumber: \"64\"\n...\n";
}

class YamlParserCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(YamlParserCases, TriesNoOpThenQuoteValues) {
    const ParseCase& c = GetParam();
    // The sink is named "Parser" and is new for each case, so messages from one row never show up
    // in another.
    auto [logger, sink] = CapturingSink::Create("Parser");
    YamlParser parser(logger);
    if (c.Attempts == 0) {
        EXPECT_THROW((void)parser.Parse<TelemetrySessionInfo>(c.Text), std::exception);
        // Both strategies fail, so exactly two messages are logged, in strategy order, and both
        // are warnings.
        EXPECT_EQ(sink->Messages(), (std::vector<std::string>{NoOpWarning, QuoteWarning}));
        EXPECT_EQ(sink->Messages(LogLevel::Warning).size(), 2u);
        // Each captured event must hold the error of its attempt, not only the message text.
        for (const auto& e : sink->Events())
            EXPECT_TRUE(e.Exception) << "each warning carries its error";
        return;
    }
    ParseResult<TelemetrySessionInfo> result = parser.Parse<TelemetrySessionInfo>(c.Text);
    // The attempt count is the 1-based position of the strategy that succeeded.
    EXPECT_EQ(result.ParseAttemptsRequired, c.Attempts);
    ASSERT_TRUE(result.Model);
    EXPECT_EQ(result.Model->WeekendInfo.TrackName, "spielberg gp");
    // Exactly one driver: unknown keys and sections are skipped rather than becoming extra
    // entries.
    ASSERT_EQ(result.Model->DriverInfo.Drivers.size(), 1u);
    EXPECT_EQ(result.Model->DriverInfo.Drivers[0].UserName, c.UserName);
    EXPECT_EQ(result.Model->DriverInfo.Drivers[0].CarNumber, "64");
    // A first-try success logs nothing; a second-try success logs only the No-Op warning.
    if (c.Attempts == 1) {
        EXPECT_TRUE(sink->Messages().empty());
    } else {
        EXPECT_EQ(sink->Messages(), std::vector<std::string>{NoOpWarning});
        EXPECT_TRUE(sink->Contains(LogLevel::Warning, NoOpWarning));
    }
}

// The name generator turns each row's Name into its test name, so every Name must be unique and a
// valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Texts, YamlParserCases,
    ::testing::Values(
        // parse as they are
        ParseCase{"PlainName", Drivers("   UserName: George v Rensburg\n"), 1, "George v Rensburg"},
        ParseCase{"QuotesInsideAPlainName", Drivers("   UserName: Fast 'n' Loud\n"), 1, "Fast 'n' Loud"},
        ParseCase{"AlreadyQuotedName", Drivers("   UserName: 'Team: Red'\n"), 1, "Team: Red"},
        ParseCase{"UnknownKeysIgnored",
                  Drivers("   UserName: Bob\n   FutureKey: [1, 2]\n") + "NewSection:\n a: 1\n", 1, "Bob"},
        ParseCase{"ControlCharacterInName",
                  Drivers("   UserName: O\xc2\x92"
                          "Brien\xc2\x85\n"),
                  1,
                  "O\xc2\x92"
                  "Brien\xc2\x85"},
        ParseCase{"CrLfText",
                  "WeekendInfo:\r\n TrackName: spielberg gp\r\nDriverInfo:\r\n Drivers:\r\n"
                  " - UserName: Bob\r\n   CarNumber: \"64\"\r\n",
                  1, "Bob"},
        // parse only after quoting
        ParseCase{"ColonSpaceInName", Drivers("   UserName: Team: Red\n"), 2, "Team: Red"},
        ParseCase{"NameLikeAnAlias", Drivers("   UserName: *Bob\n"), 2, "*Bob"},
        ParseCase{"NameWithReservedIndicator", Drivers("   UserName: @bob\n"), 2, "@bob"},
        ParseCase{"NameOpeningAFlowSequence", Drivers("   UserName: [Team\n"), 2, "[Team"},
        ParseCase{"QuotedWordThenText", Drivers("   UserName: 'Bob' Smith\n"), 2, "'Bob' Smith"},
        ParseCase{"UnclosedQuoteInName", Drivers("   UserName: 'Bob\n"), 2, "'Bob"},
        ParseCase{"BrokenTeamNameOnly", Drivers("   UserName: Bob\n   TeamName: - Racing\n"), 2, "Bob"},
        ParseCase{"CrLfNeedsQuoting",
                  "WeekendInfo:\r\n TrackName: spielberg gp\r\nDriverInfo:\r\n Drivers:\r\n"
                  " - CarIdx: 0\r\n   UserName: Team: Red\r\n   CarNumber: \"64\"\r\n",
                  2, "Team: Red"},
        // fail both ways
        ParseCase{"BrokenKeyNotInTheList", Drivers("   UserName: Bob\n   CarScreenName: Team: Red\n"), 0, ""},
        ParseCase{"BrokenNameAfterListDash", "DriverInfo:\n Drivers:\n - UserName: Team: Red\n", 0, ""},
        ParseCase{"EnclosedYetBroken", Drivers("   UserName: 'Bob' Smith'\n"), 0, ""},
        ParseCase{"UnclosedFlow", "WeekendInfo: [unclosed\n", 0, ""},
        ParseCase{"RootIsAScalar", "just some text\n", 0, ""},
        ParseCase{"RootIsASequence", "- a\n- b\n", 0, ""},
        ParseCase{"NumberFieldHoldsText", "WeekendInfo:\n TrackID: four\n", 0, ""},
        ParseCase{"NumberOutOfRange", "WeekendInfo:\n TrackID: 99999999999\n", 0, ""},
        ParseCase{"SectionIsAScalar", "DriverInfo: none\n", 0, ""},
        ParseCase{"DriversIsAMapping", "DriverInfo:\n Drivers:\n  a: 1\n", 0, ""},
        ParseCase{"TextFieldIsAMapping", "WeekendInfo:\n TrackName:\n  a: 1\n", 0, ""},
        ParseCase{"ComplexKey", "? [a, b]\n: c\n", 0, ""},
        ParseCase{"DeepFlowNesting", std::string(100000, '['), 0, ""},
        ParseCase{"DeepBalancedNesting", "CarSetup: " + std::string(600, '[') + std::string(600, ']') + "\n",
                  0, ""},
        ParseCase{"DeepBlockNesting",
                  [] {
                      // Line i is indented i spaces, so each "a:" nests under the one before it,
                      // giving 1000 levels.
                      std::string s;
                      for (int i = 0; i < 1000; ++i)
                          s += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
                      return s;
                  }(),
                  0, ""},
        ParseCase{"Binary", std::string("\x00\x01\x02\xff\xfe\x80\x00{[*&|>", 13) + std::string(3000, '\x9c'),
                  0, ""},
        ParseCase{"AliasExpansion",
                  [] {
                      // a0 holds ten scalars and each later anchor lists ten aliases of the one
                      // before, so a1 expands to 100 scalars and a11 to 10^12, while the text
                      // stays under a kilobyte.
                      std::string s = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
                      for (int i = 1; i < 12; ++i)
                          s += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + [&] {
                              std::string items;
                              for (int k = 0; k < 10; ++k)
                                  items += (k ? ", *a" : "*a") + std::to_string(i - 1);
                              return items;
                          }() + "]\n";
                      return s;
                  }(),
                  0, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.Name); });

// Each strategy's failure is logged with its own error, and the exception that escapes is the last
// strategy's.
TEST(YamlParser, FailingBothWaysRaisesTheQuoteValuesError) {
    // No-Op stops at line 4; Quote-Values mends line 4 and stops at line 5.
    const std::string text =
        "DriverInfo:\n Drivers:\n - CarIdx: 0\n   UserName: Team: Red\n   CarScreenName: Team: Blue\n";
    auto [logger, sink] = CapturingSink::Create();
    YamlParser parser(logger);
    try {
        (void)parser.Parse<TelemetrySessionInfo>(text);
        ADD_FAILURE() << "expected a failure";
    } catch (const YamlException& e) {
        EXPECT_NE(std::string(e.what()).find("line 5"), std::string::npos) << e.what();
    }
    auto events = sink->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].RenderMessage(), NoOpWarning);
    EXPECT_EQ(events[1].RenderMessage(), QuoteWarning);
    // The first event's error points at the unquoted UserName line that No-Op could not read.
    EXPECT_NE(events[0].ExceptionText().find("line 4"), std::string::npos) << events[0].ExceptionText();
    EXPECT_NE(events[1].ExceptionText().find("line 5"), std::string::npos) << events[1].ExceptionText();
}

// An empty text, a lone comment, an empty document and a null root all succeed on the first
// attempt without a model, since Parse leaves the model empty for a missing or null root.
TEST(YamlParser, TextWithoutADocumentGivesNoModelInOneAttempt) {
    auto [logger, sink] = CapturingSink::Create();
    YamlParser parser(logger);
    for (std::string text : {"", "# only a comment\n", "---\n...\n", "~\n"}) {
        ParseResult<TelemetrySessionInfo> result = parser.Parse<TelemetrySessionInfo>(text);
        EXPECT_FALSE(result.Model) << text;
        EXPECT_EQ(result.ParseAttemptsRequired, 1) << text;
    }
    EXPECT_TRUE(sink->Messages().empty());
}

TEST(YamlParser, StrategiesAreNoOpThenQuoteValues) {
    // A default Logger is enough here because nothing logged is inspected.
    YamlParser parser{Platform::Logging::Logger()};
    ASSERT_EQ(parser.Strategies().size(), 2u);
    EXPECT_EQ(parser.Strategies()[0]->Name(), "No-Op");
    EXPECT_EQ(parser.Strategies()[1]->Name(), "Quote-Values");
}

// With T as YamlNode the reader returns the document tree itself, with no model fields involved.
TEST(YamlParser, ParsesIntoAFreeTree) {
    YamlParser parser{Platform::Logging::Logger()};
    ParseResult<YamlNode> result = parser.Parse<YamlNode>("a:\n b: [1, two]\n");
    ASSERT_TRUE(result.Model);
    // Find returns a pointer; this chain assumes that "a" exists and checks only "b".
    const YamlNode* b = result.Model->Find("a")->Find("b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Items().size(), 2u);
    // The flow item two stays a scalar text in the free tree.
    EXPECT_EQ(b->Items()[1].Scalar(), "two");
}

} // namespace
