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
    };
    for (const auto& c : cases) {
        const TextHighlight h = TextHighlight::Find(c.text, c.query);
        EXPECT_EQ(h, c.expected) << c.text << " / " << c.query.value_or("(none)") << ": " << h.ToString();
        EXPECT_EQ(h.Before + h.Hit + h.After, c.text);
    }
}

TEST(TextHighlight, IsAValueWithTextForm) {
    const TextHighlight h = TextHighlight::Find("ab", "b");
    EXPECT_EQ(h.ToString(), "TextHighlight { Before = a, Hit = b, After =  }");
    EXPECT_NE(h, (TextHighlight{"a", "B", ""})); // case-sensitive equality
    std::unordered_set<TextHighlight> set{h, TextHighlight{"a", "b", ""}};
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
