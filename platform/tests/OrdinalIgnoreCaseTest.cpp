#include "platform/text/OrdinalIgnoreCase.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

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

TEST(OrdinalIgnoreCase, ContainersCompareIgnoringCase) {
    std::set<std::string, OrdinalIgnoreCase::Less> names{"rpm", "Speed", "_X"};
    EXPECT_EQ(names.count("RPM"), 1u);
    EXPECT_EQ(*names.begin(), "rpm");
    EXPECT_EQ(*names.rbegin(), "_X");
}

} // namespace
