#include "platform/text/OrdinalIgnoreCase.h"
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using Platform::Text::OrdinalIgnoreCase;
using Platform::Text::TextSpan;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(OrdinalIgnoreCase, ComparesUpperCasedCodeUnits) {
    const CompareCase cases[] = {
        {"Speed", "SPEED", 0},
        {"speed", "Speed", 0},
        {"", "", 0},
        {"a", "", 1},
        {"abc", "abd", -1},
        // Upper-casing puts '_' (0x5F) after the letters (0x41..0x5A); lower-casing would put it before.
        {"a_b", "aab", 1},
        {"A_B", "AZB", 1},
        {"Lap", "LapDist", -1},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0}, // été vs ÉTÉ
        {"\xC3\xA9", "f", 1},                         // U+00C9 sorts after ASCII
        {"z", "\xC3\xA9", -1},
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", -1}, // a surrogate pair (D83D) sorts before U+FFFD
        {"\xFF", "\xEF\xBF\xBD", 0},              // an invalid byte counts as U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(OrdinalIgnoreCase::Compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(OrdinalIgnoreCase::Compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
        EXPECT_EQ(OrdinalIgnoreCase::Equals(c.a, c.b), c.expected == 0) << c.a << " vs " << c.b;
        if (c.expected == 0) {
            EXPECT_EQ(OrdinalIgnoreCase::Hash(c.a), OrdinalIgnoreCase::Hash(c.b));
        }
    }
}

struct FindCase {
    const char* haystack;
    const char* needle;
    std::optional<TextSpan> expected;
};

TEST(OrdinalIgnoreCase, FindReturnsTheSliceOfTheOriginalText) {
    const FindCase cases[] = {
        {"LapDistPct", "dist", TextSpan{3, 4}},
        {"LapDistPct", "", TextSpan{0, 0}},
        {"Lap", "LapDist", std::nullopt},
        {"abc", "x", std::nullopt},
        {"Caf\xC3\xA9 au lait", "\xC3\x89 AU", TextSpan{3, 5}},
        // U+0131 (dotless i, two bytes) upper-cases to 'I' (one byte): the hit is still the two bytes.
        {"x\xC4\xB1y", "IY", TextSpan{1, 3}},
        {"x\xC4\xB1y", "\xC4\xB1", TextSpan{1, 2}},
        // U+017F (long s) upper-cases to 'S'.
        {"Cla\xC5\xBF\xC5\xBF", "ss", TextSpan{3, 4}},
        // A NEL is C2 85; the byte 85 inside another letter must not be taken for it.
        {"\xC3\x85ngstr\xC3\xB6m", "\xC2\x85", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrdinalIgnoreCase::Find(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
}

// The rule itself, written the slow way: every start on a code point of the haystack, every end on one.
std::optional<TextSpan> NaiveFind(std::string_view haystack, std::string_view needle) {
    if (needle.empty())
        return TextSpan{0, 0};
    const std::u16string pattern = OrdinalIgnoreCase::ToUpperUnits(needle);
    std::vector<std::size_t> starts; // byte offset of each code point, and the end
    for (std::size_t pos = 0; pos < haystack.size();) {
        starts.push_back(pos);
        Platform::Text::DecodeUtf8(haystack, pos);
    }
    starts.push_back(haystack.size());
    for (std::size_t a = 0; a + 1 < starts.size(); ++a) {
        for (std::size_t b = a + 1; b < starts.size(); ++b) {
            const std::u16string units =
                OrdinalIgnoreCase::ToUpperUnits(haystack.substr(starts[a], starts[b] - starts[a]));
            if (units.size() > pattern.size() || pattern.compare(0, units.size(), units) != 0)
                break;
            if (units.size() == pattern.size())
                return TextSpan{starts[a], starts[b] - starts[a]};
        }
    }
    return std::nullopt;
}

// Periodic and aperiodic needles over a small alphabet, where a search that shifts too far misses a hit.
TEST(OrdinalIgnoreCase, FindAgreesWithTheRuleOnManyTexts) {
    const std::vector<std::string> pieces = {
        "a", "A", "b", "B", "I", "\xC4\xB1", "\xC3\xA9", "\xC3\x89", "\xF0\x9F\x98\x80", "\xFF"};
    std::mt19937 random(11);
    const auto make = [&](std::size_t maxLength, std::size_t alphabet) {
        std::string s;
        const std::size_t n = random() % (maxLength + 1);
        for (std::size_t i = 0; i < n; ++i)
            s += pieces[random() % alphabet];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::size_t alphabet = i % 2 == 0 ? 4 : pieces.size(); // ASCII only, then everything
        const std::string haystack = make(40, alphabet);
        const std::string needle = make(8, alphabet);
        ASSERT_EQ(OrdinalIgnoreCase::Find(haystack, needle), NaiveFind(haystack, needle))
            << haystack << " / " << needle;
    }
}

TEST(OrdinalIgnoreCase, ContainersCompareIgnoringCase) {
    std::set<std::string, OrdinalIgnoreCase::Less> names{"rpm", "Speed", "_X"};
    EXPECT_EQ(names.count("RPM"), 1u);
    EXPECT_EQ(*names.begin(), "rpm");
    EXPECT_EQ(*names.rbegin(), "_X");
}

} // namespace
