#include "core/search/TextHighlight.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

using Quorvane::Core::Search::TextHighlight;

namespace Quorvane::Core::Search {
void PrintTo(const TextHighlight& h, std::ostream* os) {
    *os << h.ToString();
}
} // namespace Quorvane::Core::Search

namespace {

struct HighlightCase {
    std::string text;
    std::optional<std::string> query;
    TextHighlight expected;
};

TEST(TextHighlight, MarksTheFirstTermInQueryOrderThatOccurs) {
    const HighlightCase cases[] = {
        {"Speed", "rpm speed", {"", "Speed", ""}}, // rpm misses, speed decides, in the text's own case
        {"ab", "b a", {"a", "b", ""}},             // the query's order, not the text's, decides
        {"LapDistLapDist", "dist", {"Lap", "Dist", "LapDist"}}, // first occurrence only
        {"Speed", "", {"Speed", "", ""}},
        {"Speed", std::nullopt, {"Speed", "", ""}},
        {"Speed", "    ", {"Speed", "", ""}},
        {"Speed", "rpm gear", {"Speed", "", ""}},
        {"Speed", "  pe  ", {"S", "pe", "ed"}},          // empty pieces dropped
        {"Lap Dist", "lap\tdist", {"Lap Dist", "", ""}}, // a tab does not split, so the term misses
        {"Lap\tDist", "LAP\tD", {"", "Lap\tD", "ist"}},
        {"", "x", {"", "", ""}},
        // Upper-casing changes the UTF-8 length of U+0131 (two bytes) into I (one): the hit is still the
        // slice of the original text.
        {"x\xC4\xB1yz", "IY", {"x", "\xC4\xB1y", "z"}},
        {"caf\xC3\xA9s", "\xC3\x89S", {"caf", "\xC3\xA9s", ""}},
        // Many pieces at once: the first in query order wins wherever the others occur.
        {"xabcdx", "zz cd abcd", {"xab", "cd", "x"}},   // a piece inside a later one, ending where it ends
        {"xabcdx", "abcd cd", {"x", "abcd", "x"}},      // the longer one first
        {"xabcdx", "q bcdx q abc", {"xa", "bcdx", ""}}, // repeated pieces, overlapping hits
        {"aaab", "aab ab b", {"a", "aab", ""}},         // a hit after a partial one that falls back
        {"\xC4\xB1x \xF0\x9F\x98\x80Y", "zz y\xF0\x9F\x98\x80 IX", {"", "\xC4\xB1x", " \xF0\x9F\x98\x80Y"}},
        {"\xF0\x9F\x98\x80Y", "zz \xF0\x9F\x98\x80y", {"", "\xF0\x9F\x98\x80Y", ""}},
    };
    for (const auto& c : cases) {
        const TextHighlight h = TextHighlight::Find(c.text, c.query);
        EXPECT_EQ(h, c.expected) << c.text << " / " << c.query.value_or("(none)") << ": " << h.ToString();
        EXPECT_EQ(h.Before + h.Hit + h.After, c.text);
        // Words that occur nowhere change nothing, also where they make the query one of many words, whose
        // words are looked for all at once rather than in turn.
        const std::string padded = "q0 q1 q2 q3 q4 " + c.query.value_or(std::string());
        if (c.query && c.text.find('q') == std::string::npos) {
            const TextHighlight many = TextHighlight::Find(c.text, padded);
            EXPECT_EQ(many, c.expected) << c.text << " / " << padded << ": " << many.ToString();
        }
    }
}

// A query of thousands of words used to cost a pass over the text for every word that misses: 2.35 s for
// 16,383 of them over 1 MB. The cost now stays within a bound linear in the text and the query together.
TEST(TextHighlight, ManyMissingWordsCostLinearInTextAndQuery) {
    std::string text;
    for (std::size_t i = 0; text.size() < (std::size_t{1} << 20); ++i)
        text += "lap distance pct ";
    std::string query;
    for (int i = 0; i < 4000; ++i)
        query += "w" + std::to_string(i) + ' ';
    const struct {
        std::string tail;
        std::size_t before;
        std::size_t hit;
    } cases[] = {{"", text.size(), 0}, {"pct", 13, 3}, {"dista", 4, 5}};
    for (const auto& c : cases) {
        const std::string q = query + c.tail;
        Platform::Text::SearchCost cost;
        const TextHighlight h = TextHighlight::Find(text, q, cost);
        EXPECT_EQ(h.Before.size(), c.before) << c.tail;
        EXPECT_EQ(h.Hit.size(), c.hit) << c.tail;
        EXPECT_LE(cost.Compares, 16 * (text.size() + q.size())) << c.tail;
    }
    // Outside ASCII too.
    const std::string wide = "\xC3\xA9t\xC3\xA9 " + text;
    Platform::Text::SearchCost cost;
    EXPECT_EQ(TextHighlight::Find(wide, query + "\xC3\x89T\xC3\x89", cost).Hit, "\xC3\xA9t\xC3\xA9");
    EXPECT_LE(cost.Compares, 16 * (wide.size() + query.size()));
}

TEST(TextHighlight, IsAValueWithTextForm) {
    const TextHighlight h = TextHighlight::Find("ab", "b");
    EXPECT_EQ(h.ToString(), "TextHighlight { Before = a, Hit = b, After =  }");
    EXPECT_NE(h, (TextHighlight{"a", "B", ""})); // case-sensitive equality
    std::unordered_set<TextHighlight> set{h, TextHighlight{"a", "b", ""}};
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
