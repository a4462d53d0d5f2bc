#include "core/search/TextSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Platform::Text::OrdinalIgnoreCase;
using Platform::Text::TextSpan;
using Quorvane::Core::Search::TextSearch;

namespace {

struct FindCase {
    std::string haystack;
    std::string needle;
    std::optional<TextSpan> expected;
};

TEST(TextSearch, FindsTheFirstOccurrenceIgnoringCase) {
    const FindCase cases[] = {
        {"LapDistPct", "DIST", TextSpan{3, 4}},
        {"LapDistPct", "", TextSpan{0, 0}},
        {"", "a", std::nullopt},
        {"Lap", "LapDist", std::nullopt},
        {"aaaaaaaaaaaaaaaaab", "AB", TextSpan{16, 2}}, // past the first eight-byte word
        {"xxxxxxx@", "`", std::nullopt},               // '@' | 0x20 is '`': only letters fold
        {"xxxxxxx[", "{", std::nullopt},
        {"ab_cd", "B_C", TextSpan{1, 3}},
        {"speed speed", "SPEED", TextSpan{0, 5}},
        {"0123456789abcdefXYZ", "xyz", TextSpan{16, 3}},
        {"\xC4\xB1"
         "d",
         "ID", TextSpan{0, 3}}, // U+0131 upper-cases to I: two bytes match one
        {"Iid",
         "\xC4\xB1"
         "d",
         TextSpan{1, 2}}, // and the other way round
        {"I", "\xC4\xB1", TextSpan{0, 1}},              // a needle longer than its match
        {"I", "\xC4\xB1\xC4\xB1", std::nullopt},
        {"caf\xC3\xA9 CAF\xC3\x89", "\xC3\xA9", TextSpan{3, 2}},
        {"stra\xC3\x9F"
         "e",
         "SS", std::nullopt}, // no full case folding
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextSearch::Find(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
        EXPECT_EQ(TextSearch::Find(c.haystack, c.needle), OrdinalIgnoreCase::Find(c.haystack, c.needle));
    }
}

// The fast road must give the platform's answer for every text, so it is checked against it on many.
TEST(TextSearch, AgreesWithThePlatformPrimitive) {
    const std::vector<std::string> pieces = {"a",   "A",        "b",        "_", "@",
                                             "`",   "[",        "{",        " ", "z",
                                             "Z",   "\xC3\xA9", "\xC4\xB1", "I", "\xF0\x9F\x98\x80",
                                             "\xFF"};
    std::mt19937 random(7);
    const auto make = [&](std::size_t maxLength) {
        std::string s;
        const std::size_t n = random() % (maxLength + 1);
        for (std::size_t i = 0; i < n; ++i)
            s += pieces[random() % pieces.size()];
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        const std::string haystack = make(24);
        const std::string needle = make(3);
        ASSERT_EQ(TextSearch::Find(haystack, needle), OrdinalIgnoreCase::Find(haystack, needle))
            << haystack << " / " << needle;
    }
}

// A needle that almost matches at every start ("x" x k + "y" in "x" x n) once cost n x k compares; a search
// must cost in proportion to both lengths, on the ASCII road and outside it.
TEST(TextSearch, CostsComparesLinearInBothLengths) {
    struct Case {
        const char* unit;       // the haystack, repeated
        const char* needleUnit; // the needle's start, repeated
    };
    const Case cases[] = {
        {"x", "x"},
        {"x", "X"},
        {"\xC3\xA9", "\xC3\x89"}, // e acute, the needle upper-cased
        {"\xC4\xB1", "I"},        // dotless i, which upper-cases to I
    };
    // The counts are linear at any length: a quarter of a million units shows it well inside the time-out
    // under the thread sanitizer on a loaded machine.
    constexpr std::size_t n = 250'000;
    for (const Case& c : cases) {
        std::string haystack;
        for (std::size_t i = 0; i < n; ++i)
            haystack += c.unit;
        for (const std::size_t k : {std::size_t{1000}, std::size_t{32766}, n}) {
            std::string needle;
            for (std::size_t i = 0; i < k; ++i)
                needle += c.needleUnit;
            needle += 'y';
            Platform::Text::SearchCost cost;
            EXPECT_EQ(TextSearch::Find(haystack, needle, cost), std::nullopt);
            EXPECT_LE(cost.Compares, 8 * (haystack.size() + needle.size())) << c.unit << " k=" << k;

            // Found at the very end, at the same cost.
            const std::string found = haystack + "y";
            Platform::Text::SearchCost hitCost;
            const auto hit = TextSearch::Find(found, needle, hitCost);
            ASSERT_TRUE(hit.has_value()) << c.unit << " k=" << k;
            EXPECT_EQ(hit->Offset + hit->Length, found.size());
            EXPECT_LE(hitCost.Compares, 8 * (found.size() + needle.size())) << c.unit << " k=" << k;
        }
    }
}

TEST(TextSearch, IsAsciiLooksAtEveryByte) {
    EXPECT_TRUE(TextSearch::IsAscii(""));
    EXPECT_TRUE(TextSearch::IsAscii("0123456789abcdef\x7F"));
    EXPECT_FALSE(TextSearch::IsAscii("0123456789abcdef\x80"));
    EXPECT_FALSE(TextSearch::IsAscii("\xC3\xA9"
                                     "0123456789abcdef"));
    EXPECT_FALSE(TextSearch::IsAscii("01234567\xFF"));
}

} // namespace
