/*
 * Converts single-byte text to UTF-8 by mapping each byte to a code point and appending its UTF-8
 * form. Latin-1 uses the byte value itself, and Windows-1252 takes bytes 0x80 to 0x9F from a
 * 32-entry table.
 */
#include "platform/text/CodePages.h"

#include "platform/text/Utf8.h"

namespace Platform::Text {
namespace {
// Windows-1252 bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

template <typename Map> std::string Decode(std::string_view bytes, Map map) {
    // All-ASCII text is identical in UTF-8, so it is copied without per-byte work.
    if (IsAscii(bytes))
        return std::string(bytes);
    std::string out;
    // Sized for two output bytes per input byte; code points of 0x800 or more need three, so the
    // string may still grow.
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        AppendUtf8(out, map(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

std::string Latin1ToUtf8(std::string_view bytes) {
    return Decode(bytes, [](unsigned char b) { return static_cast<char32_t>(b); });
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    return Decode(bytes, [](unsigned char b) {
        // Byte 0x85 reads entry 5 of the table, while byte 0xE9 is outside the range and stays
        // code point 0xE9, encoded as C3 A9.
        return b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char32_t>(b);
    });
}

} // namespace Platform::Text
