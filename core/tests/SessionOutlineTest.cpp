#include "core/yaml/SessionOutline.h"
#include "sdk/data_providers/SessionInfoDecoder.h"

#include "platform/Exceptions.h"
#include "platform/text/CodePages.h"
#include "sdk/defines/IrsdkDefines.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

using Quorvane::Core::Yaml::SessionEntry;
using Quorvane::Core::Yaml::SessionOutline;

namespace Quorvane::Core::Yaml {
void PrintTo(const SessionEntry& entry, std::ostream* os) {
    *os << entry.ToString();
}
} // namespace Quorvane::Core::Yaml

namespace {

using Entries = std::vector<SessionEntry>;
using std::nullopt;

std::string Indent(int spaces, const std::string& text) {
    return std::string(static_cast<std::size_t>(spaces), ' ') + text;
}

// The session text of the worked example, as lines of (indentation, text).
std::string WorkedExampleText() {
    const std::pair<int, const char*> lines[] = {
        {0, "---"},
        {0, "WeekendInfo:"},
        {1, "TrackName: sample track"},
        {1, "TrackID: 42"},
        {0, "DriverInfo:"},
        {1, "Drivers:"},
        {1, "- CarIdx: 0"},
        {3, "UserName: First Driver"},
        {1, "- CarIdx: 1"},
        {3, "UserName: Second Driver"},
        {0, "..."},
    };
    std::string text;
    for (const auto& [indentation, content] : lines)
        text += Indent(indentation, content) + "\n";
    return text;
}

const Entries WorkedExample = {
    {"WeekendInfo", nullopt, "WeekendInfo", 0, -1, true},
    {"TrackName", "sample track", "WeekendInfo.TrackName", 1, 0, false},
    {"TrackID", "42", "WeekendInfo.TrackID", 1, 0, false},
    {"DriverInfo", nullopt, "DriverInfo", 0, -1, true},
    {"Drivers[0]", nullopt, "DriverInfo.Drivers[0]", 1, 3, true},
    {"CarIdx", "0", "DriverInfo.Drivers[0].CarIdx", 2, 4, false},
    {"UserName", "First Driver", "DriverInfo.Drivers[0].UserName", 2, 4, false},
    {"Drivers[1]", nullopt, "DriverInfo.Drivers[1]", 1, 3, true},
    {"CarIdx", "1", "DriverInfo.Drivers[1].CarIdx", 2, 7, false},
    {"UserName", "Second Driver", "DriverInfo.Drivers[1].UserName", 2, 7, false},
};

void ExpectRows(const Entries& actual, const Entries& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << what << ", row " << i << ": " << actual[i].ToString();
}

TEST(SessionOutline, WorkedExampleRowForRow) {
    ExpectRows(SessionOutline::Parse(WorkedExampleText()), WorkedExample, "worked example");
}

struct LineCase {
    std::string content;
    Entries expected;
};

TEST(SessionOutline, SingleLines) {
    const LineCase cases[] = {
        {"Key: value # note", {{"Key", "value # note", "Key", 0, -1, false}}},
        {"Name : v", {{"Name ", "v", "Name ", 0, -1, false}}},
        {"A:B: c", {{"A:B", "c", "A:B", 0, -1, false}}},
        {"StartTime: 12:30:00", {{"StartTime", "12:30:00", "StartTime", 0, -1, false}}},
        {"CarNumber: \"64\"", {{"CarNumber", "\"64\"", "CarNumber", 0, -1, false}}}, // quotes stay
        {"Key:", {{"Key", nullopt, "Key", 0, -1, false}}},
        {"Key:    ", {{"Key", nullopt, "Key", 0, -1, false}}},
        {"key:value", {}},
        {"- key:value", {{"[0]", "key:value", "[0]", 0, -1, false}}},
        {": value", {}},
        {"- : value", {{"[0]", ": value", "[0]", 0, -1, false}}},
        {"-5: x", {{"-5", "x", "-5", 0, -1, false}}},
        {"-\tx: 1", {{"-\tx", "1", "-\tx", 0, -1, false}}}, // a tab after the hyphen makes no list item
        {"- - x", {{"[0]", "- x", "[0]", 0, -1, false}}},
        {"-", {{"[0]", nullopt, "[0]", 0, -1, false}}},
        {"-    ", {{"[0]", nullopt, "[0]", 0, -1, false}}},
        {"- a: 1", {{"[0]", nullopt, "[0]", 0, -1, true}, {"a", "1", "[0].a", 1, 0, false}}},
        {"# anything", {}},
        {"   # anything: x", {}},
        {"---", {}},
        {"---   ", {}},
        {"...", {}},
        {"     ", {}},
        {"\tKey: v", {{"\tKey", "v", "\tKey", 0, -1, false}}}, // tabs are not indentation
        {"Key:\tv\xC2\xA0", {}},                               // ":" before a tab is no separator
    };
    for (const auto& c : cases) {
        ExpectRows(SessionOutline::Parse(c.content), c.expected, "'" + c.content + "'");
        ExpectRows(SessionOutline::Parse("   " + c.content), c.expected, "indented '" + c.content + "'");
    }
}

struct TextCase {
    std::string name;
    std::string text;
    Entries expected;
};

TEST(SessionOutline, LineBreaksNestingAndLists) {
    const TextCase cases[] = {
        {"every line break",
         "A: 1\r\nB: 2\rC: 3\fD: 4\xC2\x85"
         "E: 5\xE2\x80\xA8"
         "F: 6\xE2\x80\xA9G: 7",
         {{"A", "1", "A", 0, -1, false},
          {"B", "2", "B", 0, -1, false},
          {"C", "3", "C", 0, -1, false},
          {"D", "4", "D", 0, -1, false},
          {"E", "5", "E", 0, -1, false},
          {"F", "6", "F", 0, -1, false},
          {"G", "7", "G", 0, -1, false}}},
        // Å (C3 85) and à (C3 A0) hold the last bytes of NEL and of a no-break space: they are letters.
        {"letters ending in 85",
         "Name: \xC3\x85ngstr\xC3\xB6m\xC3\x85\nX: \xC3\xA0",
         {{"Name", "\xC3\x85ngstr\xC3\xB6m\xC3\x85", "Name", 0, -1, false},
          {"X", "\xC3\xA0", "X", 0, -1, false}}},
        {"trailing NULs and breaks",
         std::string("A: 1\r\n\r\n\0\0\n\0", 12),
         {{"A", "1", "A", 0, -1, false}}},
        {"key with value becomes a group",
         "A: 1\n B: 2",
         {{"A", nullopt, "A", 0, -1, true}, {"B", "2", "A.B", 1, 0, false}}},
        {"top-level items are all [0]",
         "- a\n- b",
         {{"[0]", "a", "[0]", 0, -1, false}, {"[0]", "b", "[0]", 0, -1, false}}},
        {"scalar list at the owner's indentation",
         "Sectors:\n- 0.0\n- 0.5",
         {{"Sectors[0]", "0.0", "Sectors[0]", 0, -1, false},
          {"Sectors[1]", "0.5", "Sectors[1]", 0, -1, false}}},
        {"scalar list two spaces deeper",
         "Sectors:\n  - 0.0\n  - 0.5",
         {{"Sectors[0]", "0.0", "Sectors[0]", 0, -1, false},
          {"Sectors[1]", "0.5", "Sectors[1]", 0, -1, false}}},
        {"nested scalar list",
         "Split:\n Sectors:\n - 0.0\n - 0.5\n Count: 2",
         {{"Split", nullopt, "Split", 0, -1, true},
          {"Sectors[0]", "0.0", "Split.Sectors[0]", 1, 0, false},
          {"Sectors[1]", "0.5", "Split.Sectors[1]", 1, 0, false},
          {"Count", "2", "Split.Count", 1, 0, false}}},
        {"bare item with deeper lines",
         "Drivers:\n-\n  CarIdx: 0\n-",
         {{"Drivers[0]", nullopt, "Drivers[0]", 0, -1, true},
          {"CarIdx", "0", "Drivers[0].CarIdx", 1, 0, false},
          {"Drivers[1]", nullopt, "Drivers[1]", 0, -1, false}}},
        {"list inside a list item",
         "A:\n- B:\n  - x\n  - y",
         {{"A[0]", nullopt, "A[0]", 0, -1, true},
          {"B[0]", "x", "A[0].B[0]", 1, 0, false},
          {"B[1]", "y", "A[0].B[1]", 1, 0, false}}},
        {"tab indentation is none",
         "A:\n\tB: 1",
         {{"A", nullopt, "A", 0, -1, false}, {"\tB", "1", "\tB", 0, -1, false}}},
        {"ragged indentation",
         "A:\n   B: 1\n  C: 2\n D: 3\nE: 4",
         {{"A", nullopt, "A", 0, -1, true},
          {"B", "1", "A.B", 1, 0, false},
          {"C", "2", "A.C", 1, 0, false},
          {"D", "3", "A.D", 1, 0, false},
          {"E", "4", "E", 0, -1, false}}},
        // The characters before the rest count in code units: a no-break space is one, though two bytes.
        {"no-break space after the hyphen",
         "L:\n- \xC2\xA0"
         "a: 1\n    b: 2",
         {{"L[0]", nullopt, "L[0]", 0, -1, true},
          {"a", nullopt, "L[0].a", 1, 0, true},
          {"b", "2", "L[0].a.b", 2, 1, false}}},
        {"hyphen and no-break space make no list item",
         "-\xC2\xA0"
         "a: 1",
         {{"-\xC2\xA0"
           "a",
           "1",
           "-\xC2\xA0"
           "a",
           0, -1, false}}},
        {"skipped lines do not pop",
         "A:\n B: 1\nnonsense\n# c\n C: 2",
         {{"A", nullopt, "A", 0, -1, true}, {"B", "1", "A.B", 1, 0, false}, {"C", "2", "A.C", 1, 0, false}}},
        {"only NULs", std::string(4, '\0'), {}},
    };
    for (const auto& c : cases)
        ExpectRows(SessionOutline::Parse(c.text), c.expected, c.name);
    EXPECT_TRUE(SessionOutline::Parse(std::nullopt).empty());
    EXPECT_TRUE(SessionOutline::Parse("").empty());
}

void ExpectATree(const Entries& rows, const std::string& text) {
    std::vector<bool> hasChild(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Parent == -1) {
            ASSERT_EQ(rows[i].Depth, 0) << text;
            continue;
        }
        ASSERT_GE(rows[i].Parent, 0) << text;
        const auto parent = static_cast<std::size_t>(rows[i].Parent);
        ASSERT_LT(parent, i) << text;
        ASSERT_EQ(rows[parent].Depth + 1, rows[i].Depth) << text;
        hasChild[parent] = true;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].IsGroup, hasChild[i]) << text << ": " << rows[i].ToString();
        if (rows[i].IsGroup) {
            ASSERT_FALSE(rows[i].Value.has_value()) << text;
        }
    }
}

TEST(SessionOutline, ParentsComeBeforeTheirChildrenOneLevelUp) {
    ExpectATree(SessionOutline::Parse(WorkedExampleText()), "worked example");
    // Generated texts from the pieces the reader reacts to, including broken UTF-8, hold the same shape, and
    // filtering them follows only valid parents.
    const std::vector<std::string> pieces = {
        " ", "  ", "-",   "- ",  ":",        ": ",       "a",    "Key",  "\n",  "\r",
        "#", "\t", "---", "...", "\xC2\x85", "\xC3\x85", "\xC2", "\x85", "[0]", std::string(1, '\0')};
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        for (std::size_t n = random() % 60; n > 0; --n)
            text += pieces[random() % pieces.size()];
        const Entries rows = SessionOutline::Parse(text);
        ExpectATree(rows, text);
        const Entries kept = SessionOutline::Filter(rows, "a");
        ASSERT_LE(kept.size(), rows.size());
    }
}

// Each level nests under a longer key, so every path repeats all the keys above it: without a bound the rows'
// texts would grow with the square of the input. The rows left out are counted, from the first that did not
// fit.
TEST(SessionOutline, DeepNestingUnderLongKeysStaysBounded) {
    struct Case {
        int Levels;
        std::size_t KeyLength;
        bool Drops;
    };
    const Case cases[] = {
        {1000, 200, true},
        {2000, 1000, true}, // about 4 MB of text
        {300, 20, false},
    };
    for (const Case& c : cases) {
        std::string text;
        const std::string key(c.KeyLength, 'k');
        for (int level = 0; level < c.Levels; ++level)
            text += Indent(level, key + ":") + "\n";
        std::size_t dropped = 99;
        const Entries rows = SessionOutline::Parse(text, dropped);
        std::size_t bytes = 0;
        for (const auto& row : rows)
            bytes += row.Key.size() + row.Path.size() + row.Value.value_or("").size();
        EXPECT_LE(bytes, SessionOutline::Budget(text.size())) << c.Levels;
        EXPECT_EQ(rows.size() + dropped, static_cast<std::size_t>(c.Levels)) << c.Levels;
        EXPECT_EQ(dropped > 0, c.Drops) << c.Levels;
        EXPECT_GT(rows.size(), 100u); // the beginning is still there
        EXPECT_EQ(rows[1].Path, key + "." + key);
        EXPECT_EQ(SessionOutline::Parse(text), rows);
    }
}

// Texts that cost far more as rows than as text: millions of two-byte list items, millions of one-letter
// keys, one scalar as long as the 16 MiB cap allows, a driver list. What the rows hold (their entries and the
// heap blocks of their texts) stays within a fixed multiple of the text; past it the rows are left out and
// counted.
TEST(SessionOutline, HostileTextsNearTheCapStayWithinAFixedMultipleOfTheirSize) {
    constexpr std::size_t cap = (std::size_t{16} << 20) - 64;
    // The many-row texts are a quarter of the cap (the bound is the same multiple at any size), so that the
    // test stays quick under the thread sanitizer.
    constexpr std::size_t rowsText = cap / 4;
    const auto repeated = [&](const std::string& line) {
        std::string text;
        text.reserve(rowsText);
        while (text.size() + line.size() <= rowsText)
            text += line;
        return text;
    };
    struct Case {
        const char* What;
        std::string Text;
        bool Drops;
    };
    const Case cases[] = {
        {"\"-\" lines", repeated("-\n"), true},
        {"\"a: b\" lines", repeated("a: b\n"), true},
        {"one long scalar", "k: " + std::string(cap - 4, 'v') + "\n", false},
        {"drivers",
         [&] {
             std::string text = "DriverInfo:\n Drivers:\n";
             for (int i = 0; text.size() < rowsText; ++i)
                 text += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver Number " +
                         std::to_string(i) + "\n   TeamName: Team " + std::to_string(i) +
                         "\n   CarScreenName: Some Car GT3\n";
             return text;
         }(),
         false},
    };
    for (const Case& c : cases) {
        std::size_t dropped = 0;
        const Entries rows = SessionOutline::Parse(c.Text, dropped);
        std::size_t held = rows.size() * sizeof(SessionEntry);
        for (const SessionEntry& row : rows) {
            for (const std::string* text : {&row.Key, &row.Path, row.Value ? &*row.Value : nullptr})
                held += text && text->capacity() > std::string().capacity() ? text->capacity() + 1 : 0;
        }
        EXPECT_LE(held, 12 * c.Text.size() + (std::size_t{32} << 20)) << c.What;
        EXPECT_LE(SessionOutline::Cost(rows), SessionOutline::Budget(c.Text.size())) << c.What;
        EXPECT_EQ(dropped > 0, c.Drops) << c.What << ": " << dropped << " left out of " << rows.size();
        EXPECT_GT(rows.size(), 0u) << c.What;
    }
}

// What the outline of `text` holds: the decoded text itself, the rows' entries and the heap blocks of their
// texts.
std::size_t HeldBytes(const std::string& text, const Entries& rows) {
    std::size_t held = text.size() + 1 + rows.size() * sizeof(SessionEntry);
    for (const SessionEntry& row : rows) {
        for (const std::string* t : {&row.Key, &row.Path, row.Value ? &*row.Value : nullptr})
            held += t && t->capacity() > std::string().capacity() ? t->capacity() + 1 : 0;
    }
    return held;
}

// Lines nested one space deeper each, 400 deep and again from the top, under the same key: each path repeats
// every key above it, so the rows cost some 60 times the text and a text of a few hundred kilobytes passes
// the budget. The budget is linear in the text, so such a text shows the rule that holds near the cap.
std::string DeepNesting(std::string text, const std::string& key, std::size_t size) {
    for (int level = 0; text.size() < size; level = (level + 1) % 400)
        text += Indent(level, key + ":") + "\n";
    return text;
}

// The decoded text and the rows' paths both count against the budget of the bytes as read: an invalid byte
// of a UTF-8 text becomes a three-byte U+FFFD, a byte of 0x80 or more of a text without "Encoding: UTF8" two
// bytes, and a path under deep nesting grows with the depth. Once the rows alone were held to the budget, and
// near the cap such texts cost the window 420 to 440 MB against some 380 for other texts.
TEST(SessionOutline, TheTextAndItsRowsStayWithinTheBudgetOfTheBytesReadWhateverTheirShape) {
    constexpr std::size_t size = std::size_t{640} << 10;
    const struct {
        const char* What;
        std::string Read;
    } cases[] = {
        {"deep nesting under ASCII keys", DeepNesting("", std::string(100, 'k'), size)},
        {"deep nesting under keys of bytes 0x80 and more, without an encoding line",
         DeepNesting("", std::string(100, '\xE9'), size)},
        {"deep nesting under invalid UTF-8 keys",
         DeepNesting("Encoding: UTF8\n", std::string(100, '\xFF'), size)},
    };
    for (const auto& c : cases) {
        const std::string text = Tallowmere::Corvexa::DataProviders::SessionInfoDecoder::Decode(c.Read);
        ASSERT_EQ(SessionOutline::SourceSize(text), c.Read.size()) << c.What;
        std::size_t dropped = 0;
        const Entries rows = SessionOutline::Parse(text, dropped);
        EXPECT_LE(HeldBytes(text, rows), SessionOutline::Budget(c.Read.size())) << c.What;
        EXPECT_LE(SessionOutline::Held(text.size(), rows), SessionOutline::Budget(c.Read.size())) << c.What;
        EXPECT_GT(dropped, 0u) << c.What;
        EXPECT_GT(rows.size(), 100u) << c.What;
    }
}

// A text with no "Encoding: UTF8" line is read in the single-byte code page, where each byte of 0x80 or more
// becomes two UTF-8 bytes (an invalid byte of a UTF-8 text becomes three): the bound is still the multiple of
// the bytes as read, so such a text costs no more than an ASCII one of the same size. Once the bound was
// taken on the decoded text, and a near-cap text of such bytes cost the window 385 MB. The test above holds
// the rows of such texts to the budget; here, the size as read is found again from the decoded text.
TEST(SessionOutline, TextsOfBytesAbove0x7FStayWithinTheBoundOfTheBytesRead) {
    constexpr std::size_t size = std::size_t{64} << 10;
    const auto repeated = [&](const std::string& head, const std::string& line) {
        std::string text = head;
        while (text.size() + line.size() <= size)
            text += line;
        return text;
    };
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += static_cast<char>(b);
    const struct {
        const char* What;
        std::string Read;
    } cases[] = {
        {"\"\x80\x80\x80\x80:\" lines", repeated("", "\x80\x80\x80\x80:\n")},
        {"keys and values of every byte from 0x80 to 0xFF",
         [&] {
             std::string text;
             for (std::size_t i = 0; text.size() < size; i = (i + 1) % 125)
                 text += high.substr(i, 3) + ": " + high.substr(127 - i, 1) + "\n";
             return text;
         }()},
        {"invalid UTF-8 keys", repeated("Encoding: UTF8\n", "\xFF\xFE:\n")},
        {"ASCII of the same shape", repeated("", "aaaa:\n")},
    };
    for (const auto& c : cases) {
        const std::string text = Tallowmere::Corvexa::DataProviders::SessionInfoDecoder::Decode(c.Read);
        EXPECT_EQ(SessionOutline::SourceSize(text), c.Read.size()) << c.What;
    }
}

// A stop request ends a parse at the next check, with no rows: before any rows when it was set already.
TEST(SessionOutline, ParseEndsAtAStopRequest) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "a: b\n";
    std::stop_source stop;
    stop.request_stop();
    std::size_t dropped = 7;
    SessionOutline::Progress progress;
    EXPECT_TRUE(SessionOutline::Parse(text, dropped, stop.get_token(), &progress).empty());
    EXPECT_TRUE(progress.Stopped);
    EXPECT_LE(progress.Lines, SessionOutline::LinesPerStopCheck);
    EXPECT_EQ(dropped, 0u);

    // Not stopped: every line, every row.
    EXPECT_EQ(SessionOutline::Parse(text, dropped, std::stop_source().get_token(), &progress).size(),
              100000u);
    EXPECT_FALSE(progress.Stopped);
    EXPECT_EQ(progress.Lines, 100000u);
}

// The search box's pass: the same hits as Matches, the first few by position and how many; a stop request
// ends it with none.
TEST(SessionOutline, FindHitsCountsWhatMatchesKeepsAndStops) {
    std::string text = "Drivers:\n";
    for (int i = 0; i < 40; ++i)
        text += " - CarIdx: " + std::to_string(i) + "\n   UserName: D\xC3\xA9j\xC3\xA0 " + std::to_string(i) +
                "\n";
    const Entries rows = SessionOutline::Parse(text);
    for (const char* query : {"carIDX", " D\xC3\x89J\xC3\x80 3", "xyzzy", "", "drivers"}) {
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (SessionOutline::Matches(rows[i], query))
                expected.push_back(static_cast<std::int32_t>(i));
        const auto hits = SessionOutline::FindHits(rows, query, 5);
        ASSERT_TRUE(hits.has_value()) << query;
        EXPECT_EQ(hits->Count, expected.size()) << query;
        expected.resize(std::min<std::size_t>(expected.size(), 5));
        EXPECT_EQ(hits->First, expected) << query;
    }
    EXPECT_EQ(SessionOutline::FindHits(rows, std::nullopt, 5)->Count, 0u);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(SessionOutline::FindHits(rows, "caridx", 5, stop.get_token()).has_value());
}

TEST(SessionOutline, MatchesAPhraseInPathOrValue) {
    struct Case {
        std::optional<std::string> query;
        std::vector<std::size_t> rows;
    };
    const Case cases[] = {
        {"second", {9}},            // by value
        {"drivers[0]", {5, 6}},     // by path; the group row 4 never matches itself
        {"  Drivers[0]  ", {5, 6}}, // trimmed
        {"first driver", {6}},      // spaces inside the phrase are part of it
        {"drivers username", {}},   // one phrase, not two terms
        {"trackname", {1}},         // the key through the path
        {"WEEKENDINFO.", {1, 2}},
        {"42", {2}},
        {"", {}},
        {"   ", {}},
        {nullopt, {}},
        {"driverinfo", {5, 6, 8, 9}}, // groups 3, 4 and 7 hold it too but never match
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i < WorkedExample.size(); ++i)
            if (SessionOutline::Matches(WorkedExample[i], c.query))
                hits.push_back(i);
        EXPECT_EQ(hits, c.rows) << c.query.value_or("(none)");
    }
}

TEST(SessionOutline, FilterKeepsHitsAndAncestorsWithTheirOriginalParents) {
    struct Case {
        std::optional<std::string> query;
        std::vector<std::size_t> rows;
        std::size_t hits;
    };
    const Case cases[] = {
        {"second", {3, 7, 9}, 1},
        {"drivers[0]", {3, 4, 5, 6}, 2},
        {"username", {3, 4, 6, 7, 9}, 2},
        {"   ", {}, 0},
        {nullopt, {}, 0},
        {"nowhere", {}, 0},
    };
    for (const auto& c : cases) {
        Entries expected;
        for (const std::size_t i : c.rows)
            expected.push_back(WorkedExample[i]); // Depth and Parent unchanged: Parent indexes the full list
        ExpectRows(SessionOutline::Filter(WorkedExample, c.query), expected, c.query.value_or("(none)"));
        // The same rows as positions, with the number of hits among them.
        const SessionOutline::Kept kept = SessionOutline::FilterIndices(WorkedExample, c.query);
        EXPECT_EQ(std::vector<std::size_t>(kept.Indices.begin(), kept.Indices.end()), c.rows);
        EXPECT_EQ(kept.Hits, c.hits) << c.query.value_or("(none)");
    }
    // The pass of the session-info page's worker: the same, or none once stopped.
    const auto kept =
        SessionOutline::FilterIndices(WorkedExample, "username", std::stop_source().get_token());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->Indices, (std::vector<std::int32_t>{3, 4, 6, 7, 9}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(SessionOutline::FilterIndices(WorkedExample, "username", stop.get_token()).has_value());
}

TEST(SessionOutline, FilterRefusesParentsThatAreNotEarlierEntriesOfTheList) {
    // A filtered list keeps the full list's parent indices, so it cannot be filtered again.
    const Entries filtered = SessionOutline::Filter(WorkedExample, "second");
    EXPECT_THROW_MSG(
        SessionOutline::Filter(filtered, "second"), Platform::ArgumentException,
        "Entry 2 has the parent index 7, which is not an earlier entry one level up in this list. "
        "(Parameter 'entries')");

    struct Case {
        std::string name;
        std::int32_t parent;
        std::int32_t depth;
    };
    const Case cases[] = {
        {"past the end", 50, 1},
        {"below -1", -2, 1},
        {"itself", 1, 1},
        {"depth does not follow", 0, 2},
    };
    for (const auto& c : cases) {
        const Entries rows = {{"A", nullopt, "A", 0, -1, true}, {"B", "x", "A.B", c.depth, c.parent, false}};
        EXPECT_THROW(SessionOutline::Filter(rows, "x"), Platform::ArgumentException) << c.name;
    }
    // A row that nothing follows is not checked: only the indices the filter uses are.
    const Entries unused = {{"A", "x", "A", 0, -1, false}, {"B", "y", "B", 1, 99, false}};
    EXPECT_EQ(SessionOutline::Filter(unused, "x").size(), 1u);
}

TEST(SessionOutline, EntryIsAValueWithTextForm) {
    EXPECT_EQ(WorkedExample[1].ToString(),
              "SessionEntry { Key = TrackName, Value = sample track, "
              "Path = WeekendInfo.TrackName, Depth = 1, Parent = 0, IsGroup = False }");
    EXPECT_EQ(WorkedExample[0].ToString(), "SessionEntry { Key = WeekendInfo, Value = , Path = WeekendInfo, "
                                           "Depth = 0, Parent = -1, IsGroup = True }");
    SessionEntry empty = WorkedExample[1];
    empty.Value = "";
    EXPECT_NE(empty, WorkedExample[1]);
    empty.Value = nullopt;
    EXPECT_NE(empty, WorkedExample[1]);
    const std::unordered_set<SessionEntry> set(WorkedExample.begin(), WorkedExample.end());
    EXPECT_EQ(set.size(), WorkedExample.size());
}

// The session text of a recorded file: the header at offset 0 gives where it lies; it ends at the first NUL
// and is Latin-1.

TEST(SessionOutline, RecordedSessionText) {
    const std::string path = Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt");
    if (path.empty())
        GTEST_SKIP() << "recorded fixtures are absent";
    const std::string text = Quorvane::TestSupport::RecordedSessionText(path);
    ASSERT_FALSE(text.empty());
    const Entries rows = SessionOutline::Parse(text);

    std::vector<std::string> groups;
    for (const auto& row : rows)
        if (row.Depth == 0 && row.IsGroup)
            groups.push_back(row.Path);
    for (const char* group : {"WeekendInfo", "SessionInfo", "DriverInfo"})
        EXPECT_NE(std::find(groups.begin(), groups.end(), group), groups.end()) << group;

    const auto track = std::find_if(rows.begin(), rows.end(),
                                    [](const SessionEntry& e) { return e.Path == "WeekendInfo.TrackName"; });
    ASSERT_NE(track, rows.end());
    EXPECT_EQ(track->Value, "spielberg gp");
    EXPECT_EQ(track->Depth, 1);

    const auto driver = std::find_if(rows.begin(), rows.end(), [](const SessionEntry& e) {
        return e.Path == "DriverInfo.Drivers[0].CarScreenName";
    });
    ASSERT_NE(driver, rows.end());
    EXPECT_EQ(driver->Value, "Mercedes-AMG W13 E Performance");
    EXPECT_EQ(rows[static_cast<std::size_t>(driver->Parent)].Path, "DriverInfo.Drivers[0]");

    const Entries filtered = SessionOutline::Filter(rows, "spielberg");
    ASSERT_FALSE(filtered.empty());
    EXPECT_EQ(filtered.front().Path, "WeekendInfo");
}

} // namespace
