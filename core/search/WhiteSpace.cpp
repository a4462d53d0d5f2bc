#include "core/search/WhiteSpace.h"

#include "platform/text/Utf8.h"

#include <cstddef>

namespace Quorvane::Core::Search {
namespace {

constexpr bool IsContinuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

} // namespace

bool WhiteSpace::Is(char32_t cp) noexcept {
    if (cp < 0x80)
        return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view WhiteSpace::TrimStart(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            if (!Is(b))
                break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!Is(Platform::Text::DecodeUtf8(text, next)))
            break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view WhiteSpace::TrimEnd(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        const auto b = static_cast<unsigned char>(text[end - 1]);
        if (b < 0x80) {
            if (!Is(b))
                break;
            --end;
            continue;
        }
        // Step back to the start of the last character (at most four bytes) and decode it forwards; the
        // decoder must consume exactly up to `end`, or the bytes are not one character and are left alone.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && IsContinuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t pos = start;
        const char32_t cp = Platform::Text::DecodeUtf8(text, pos);
        if (pos != end || !Is(cp))
            break;
        end = start;
    }
    return text.substr(0, end);
}

bool WhiteSpace::IsBlank(std::optional<std::string_view> text) noexcept {
    return !text || TrimStart(*text).empty();
}

} // namespace Quorvane::Core::Search
