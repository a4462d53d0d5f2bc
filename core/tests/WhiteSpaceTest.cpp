#include "core/search/WhiteSpace.h"

#include <gtest/gtest.h>

#include <string>

using Quorvane::Core::Search::WhiteSpace;

namespace {

struct TrimCase {
    std::string text;
    std::string start;
    std::string end;
    std::string both;
};

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceWithoutCuttingCharacters) {
    const TrimCase cases[] = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {" \t a b \r\n", "a b \r\n", " \t a b", "a b"},
        {"\xC2\xA0x\xC2\xA0", "x\xC2\xA0", "\xC2\xA0x", "x"},                 // no-break space
        {"\xE3\x80\x80x\xE2\x80\xAF", "x\xE2\x80\xAF", "\xE3\x80\x80x", "x"}, // ideographic, narrow no-break
        {"\xC2\x85x", "x", "\xC2\x85x", "x"},                                 // NEL
        // Å ends in the byte 85 and é in A0, the last bytes of NEL and no-break space: they are letters.
        {"\xC3\x85", "\xC3\x85", "\xC3\x85", "\xC3\x85"},
        {"x\xC3\xA0", "x\xC3\xA0", "x\xC3\xA0", "x\xC3\xA0"},
        {"\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B",
         "\xE2\x80\x8B"},                 // zero-width space is not white space
        {"\xA0", "\xA0", "\xA0", "\xA0"}, // a stray continuation byte stays
        {std::string("\0 ", 2), std::string("\0 ", 2), std::string("\0", 1), std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WhiteSpace::TrimStart(c.text), c.start) << c.text;
        EXPECT_EQ(WhiteSpace::TrimEnd(c.text), c.end) << c.text;
        EXPECT_EQ(WhiteSpace::Trim(c.text), c.both) << c.text;
    }
}

TEST(WhiteSpace, BlankIsNoneEmptyOrOnlyWhiteSpace) {
    EXPECT_TRUE(WhiteSpace::IsBlank(std::nullopt));
    EXPECT_TRUE(WhiteSpace::IsBlank(""));
    EXPECT_TRUE(WhiteSpace::IsBlank(" \t\xE2\x80\x83 "));
    EXPECT_FALSE(WhiteSpace::IsBlank(" x "));
}

} // namespace
