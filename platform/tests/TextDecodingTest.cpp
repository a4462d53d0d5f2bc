#include "platform/text/CodePages.h"
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

using namespace Platform::Text;

TEST(TextDecoding, Latin1MapsEveryByteToItsCodePoint) {
    EXPECT_EQ(Latin1ToUtf8("abc"), "abc");
    EXPECT_EQ(Latin1ToUtf8("\xC3\xA9"), "\xC3\x83\xC2\xA9"); // the two bytes of é read as Ã and ©
    EXPECT_EQ(Latin1ToUtf8(std::string("\x80\xFF", 2)), "\xC2\x80\xC3\xBF");
}

TEST(TextDecoding, Windows1252DecodesItsHighRange) {
    EXPECT_EQ(Windows1252ToUtf8("\x80"), "\xE2\x82\xAC");       // euro sign
    EXPECT_EQ(Windows1252ToUtf8("\x92"), "\xE2\x80\x99");       // right single quote
    EXPECT_EQ(Windows1252ToUtf8("\x81"), "\xC2\x81");           // undefined: kept as the control code point
    EXPECT_EQ(Windows1252ToUtf8("m/s\xB2"), "m/s\xC2\xB2");     // superscript two, same as Latin-1
}

TEST(TextDecoding, InvalidUtf8BecomesOneReplacementPerMaximalPart) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82", fffd},                    // truncated three-byte sequence: one replacement
        {"\xE2\x82" "a", fffd + "a"},
        {"\xED\xA0\x80", fffd + fffd + fffd},  // encoded surrogate: each byte is invalid on its own
        {"\xC0\xAF", fffd + fffd},             // overlong
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {fffd, fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeUtf8(c.in), c.out);
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
    }
}
