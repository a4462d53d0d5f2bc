#include "core/search/PreparedSearch.h"

#include "core/search/TextSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Quorvane::Core::Search::PreparedSearch;
using Quorvane::Core::Search::TextSearch;

namespace {

TEST(PreparedSearch, FindsWhatTextSearchFinds) {
    struct Case {
        std::string haystack;
        std::string needle;
        bool found;
    };
    const Case cases[] = {
        {"LapDistPct", "DIST", true},
        {"LapDistPct", "", true},
        {"", "a", false},
        {"caf\xC3\xA9s", "\xC3\x89S", true},              // outside ASCII, either case
        {"x\xC4\xB1yz", "IY", true},                      // U+0131 upper-cases to I: two bytes match one
        {"aab\xC3\xA9", "AB\xC3\x89", true},              // a partial match that falls back
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X", true}, // a surrogate pair
        {"\xFF\xFEz", "\xEF\xBF\xBDZ", true},             // invalid bytes count as U+FFFD
        {"\xC3\xA9t\xC3\xA9", "T\xC3\x89X", false},
        {"abc", "\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreparedSearch(c.needle).FoundIn(c.haystack), c.found) << c.haystack << " / " << c.needle;
        EXPECT_EQ(TextSearch::Contains(c.haystack, c.needle), c.found) << c.haystack << " / " << c.needle;
    }
}

// Random texts over letters whose upper case changes length or lies outside the basic plane, with invalid
// bytes: the prepared search and the platform's agree on every pair.
TEST(PreparedSearch, AgreesWithTextSearchOnRandomTexts) {
    const std::vector<std::string> pieces = {"a",        "A", "b", "\xC3\xA9",         "\xC3\x89",
                                             "\xC4\xB1", "I", "i", "\xF0\x9F\x98\x80", "\xFF",
                                             "\xE2\x80", " "};
    std::mt19937 random(7);
    const auto text = [&](int most) {
        std::string s;
        for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)); n > 0; --n)
            s += pieces[random() % pieces.size()];
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string needle = text(4);
        const PreparedSearch prepared(needle);
        for (int k = 0; k < 5; ++k) {
            const std::string haystack = text(24);
            EXPECT_EQ(prepared.FoundIn(haystack), TextSearch::Contains(haystack, needle))
                << "'" << haystack << "' / '" << needle << "'";
        }
    }
}

} // namespace
