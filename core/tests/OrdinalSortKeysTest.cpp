/*
 * Checks that the sort keys built by OrdinalSortKeys order texts the same way as the platform's
 * case-insensitive ordinal comparison. Each text gets a key from Add, every pair of keys is
 * compared, and only the sign of the result has to match the platform's. Keys are built in ASCII
 * mode, which is given only ASCII texts, and in wide mode, which is also given multi-byte UTF-8,
 * invalid bytes and embedded NULs.
 */
#include "core/search/OrdinalSortKeys.h"

#include "platform/text/OrdinalIgnoreCase.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Platform::Text::OrdinalIgnoreCase;
using Quorvane::Core::Search::OrdinalSortKeys;

namespace {

// Reduces a comparison result to -1, 0 or 1, because only the direction has to agree: for example,
// Sign(-7) is 0 - 1, which gives -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Builds every key first in one OrdinalSortKeys object and then compares all n² ordered pairs,
// including each text with itself. ASSERT stops at the first mismatch and reports the mode and the
// two texts.
void ExpectSameOrderAsThePlatform(bool ascii, const std::vector<std::string>& texts) {
    OrdinalSortKeys keys(ascii);
    std::vector<OrdinalSortKeys::Key> built;
    for (const auto& text : texts)
        built.push_back(keys.Add(text));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
            ASSERT_EQ(Sign(keys.Compare(built[i], built[j])),
                      Sign(OrdinalIgnoreCase::Compare(texts[i], texts[j])))
                << (ascii ? "ascii: " : "wide: ") << texts[i] << " / " << texts[j];
        }
    }
}

TEST(OrdinalSortKeys, OrderAsTheOrdinalComparison) {
    // Includes prefixes, texts that differ only in case, and texts that differ in their last
    // character. Embedded NULs are built with an explicit length, because a plain literal would
    // end at the first NUL.
    const std::vector<std::string> ascii = {"",
                                            "A",
                                            "a",
                                            "AB",
                                            "ABC",
                                            "Ab_",
                                            "a_",
                                            "Lap",
                                            "LapDist",
                                            "Z",
                                            "_",
                                            "LapDistPctLapDistPct",
                                            "LAPDISTPCTLAPDISTPCT",
                                            "LapDistPctLapDistPcu",
                                            "LapDistPctLapDist",
                                            std::string("A\0", 2),
                                            std::string("A\0\0", 3),
                                            "0123456789abcdef",
                                            "0123456789ABCDEF0"};
    ExpectSameOrderAsThePlatform(true, ascii);
    ExpectSameOrderAsThePlatform(false, ascii);
    // The non-ASCII texts are added only for the wide run, since ASCII mode is given only ASCII
    // texts.
    std::vector<std::string> wide = ascii;
    for (const char* text : {"\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xFF",
                             "\xC4\xB1", "I", "0123456789abcdef\xC3\xA9",
                             "\xC3\xA9"
                             "0123456789abcdef"})
        wide.emplace_back(text);
    ExpectSameOrderAsThePlatform(false, wide);
}

TEST(OrdinalSortKeys, AgreeWithThePlatformOnGeneratedTexts) {
    const std::vector<std::string> pieces = {"a",
                                             "A",
                                             "b",
                                             "_",
                                             "@",
                                             "`",
                                             "[",
                                             "{",
                                             " ",
                                             "z",
                                             std::string(1, '\0'),
                                             "\xC3\xA9",
                                             "\xC4\xB1",
                                             "\xF0\x9F\x98\x80"};
    // A fixed seed keeps the 300 generated texts the same on every run.
    std::mt19937 random(11);
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string s;
        // Each text has 0 to 23 pieces.
        for (std::size_t n = random() % 24; n > 0; --n)
            s += pieces[random() % (i < 150 ? 11 : pieces.size())]; // the first half ASCII only
        texts.push_back(s);
    }
    ExpectSameOrderAsThePlatform(false, texts);
    // Only the first 150 texts, which are pure ASCII, are given to ASCII mode; wide mode gets all
    // 300.
    ExpectSameOrderAsThePlatform(true, std::vector<std::string>(texts.begin(), texts.begin() + 150));
}

} // namespace
