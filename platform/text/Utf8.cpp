/*
 * Decodes UTF-8 one code point at a time, encodes code points back, and checks or repairs whole
 * texts. IsValidUtf8 and SanitizeUtf8 both go through DecodeUtf8, so they agree on what is
 * invalid: each maximal invalid part becomes one U+FFFD, and decoding stops at the text's end.
 */
#include "platform/text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace Platform::Text {

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t need;
    char32_t cp;
    // Narrowing the first continuation byte rejects overlong forms (E0, F0), surrogates (ED) and
    // values past U+10FFFF (F4), so later bytes need only 80-BF.
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5-FF start no sequence; each is one invalid byte on its
        // own.
        ++pos;
        return ReplacementCharacter;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        // A sequence cut off by the end of the text is one invalid part covering all its remaining
        // bytes.
        if (i >= text.size()) {
            pos = i;
            return ReplacementCharacter;
        }
        const std::uint8_t b = byte(i);
        const std::uint8_t min = k == 0 ? lo : 0x80;
        const std::uint8_t max = k == 0 ? hi : 0xBF;
        // For E0 80, 80 is below A0, so only E0 is consumed and 80 then yields a second U+FFFD.
        if (b < min || b > max) {
            pos = i; // the offending byte starts the next sequence
            return ReplacementCharacter;
        }
        // For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Keeps the output well-formed UTF-8 whatever value is passed.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = ReplacementCharacter;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsAscii(std::string_view text) noexcept {
    // Eight bytes at a time: the search looks at both of its texts on every call.
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t any = 0;
    // memcpy reads each word whatever its alignment; OR-ing keeps every set bit, so one mask test
    // at the end checks all bytes.
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        any |= word;
    }
    for (; n > 0; --n, ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

bool IsValidUtf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        if (DecodeUtf8(text, pos) == ReplacementCharacter) {
            // A genuine U+FFFD is EF BF BD; anything else that decoded to it was invalid.
            if (pos - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD")
                return false;
        }
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // Only a starting capacity: one invalid byte becomes three bytes of U+FFFD, so the output can
    // outgrow it.
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t pos = 0;
    while (pos < bytes.size())
        AppendUtf8(out, DecodeUtf8(bytes, pos));
    return out;
}

} // namespace Platform::Text
