#pragma once
// Sort keys for ordering many texts ordinally ignoring case, built once so that most of a sort's n log n
// comparisons are two integer compares of the first 16 key bytes. Keys order exactly as
// Platform::Text::OrdinalIgnoreCase::Compare orders their texts. Not thread-safe; one per sort.
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace Quorvane::Core::Search {

class OrdinalSortKeys {
public:
    /// One text's key: its first 16 key bytes packed high byte first, and where the whole key lies.
    struct Key {
        std::uint64_t High = 0;
        std::uint64_t Low = 0;
        const char* Bytes = nullptr;
        std::size_t Length = 0;
    };

    /// `ascii`: every text that will be added is ASCII (see TextSearch::IsAscii). A key is then the text
    /// itself, upper-cased as it is compared, and nothing is copied: the texts must outlive the keys.
    /// Otherwise a key is the text's upper-cased UTF-16 code units, high byte first, held by this object.
    explicit OrdinalSortKeys(bool ascii) : m_ascii(ascii) {}

    /// Builds the key of `text`. In ASCII mode `text` must be ASCII.
    Key Add(std::string_view text) {
        if (!m_ascii)
            return AddWide(text);
        // Missing bytes count as zero: where the prefixes differ that agrees with the full order (the shorter
        // key is then a prefix of the longer one up to the difference); where they tie, CompareTail decides.
        unsigned char prefix[16] = {};
        std::memcpy(prefix, text.data(), text.size() < 16 ? text.size() : 16);
        return Key{AsciiUpper8(LoadHighFirst(prefix)), AsciiUpper8(LoadHighFirst(prefix + 8)), text.data(),
                   text.size()};
    }

    /// Negative, zero or positive as the text of `a` sorts before, with or after that of `b`.
    int Compare(const Key& a, const Key& b) const noexcept {
        if (a.High != b.High)
            return a.High < b.High ? -1 : 1;
        if (a.Low != b.Low)
            return a.Low < b.Low ? -1 : 1;
        if (a.Length <= 16 && b.Length <= 16) // the prefixes were the whole keys
            return a.Length == b.Length ? 0 : (a.Length < b.Length ? -1 : 1);
        return CompareTail(a, b);
    }

private:
    Key AddWide(std::string_view text);
    int CompareTail(const Key& a, const Key& b) const noexcept;

    /// Eight bytes as one number, the first byte most significant.
    static std::uint64_t LoadHighFirst(const unsigned char* p) noexcept {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (std::endian::native == std::endian::little)
            w = __builtin_bswap64(w);
        return w;
    }

    /// Upper-cases eight ASCII bytes at once: each byte from 'a' to 'z' loses 0x20. No byte is above 0x7F, so
    /// the additions never carry into the next byte.
    static std::uint64_t AsciiUpper8(std::uint64_t w) noexcept {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        const std::uint64_t atLeastA = w + (0x80 - 'a') * ones;
        const std::uint64_t aboveZ = w + (0x80 - 'z' - 1) * ones;
        return w - ((atLeastA & ~aboveZ & (0x80 * ones)) >> 2);
    }

    bool m_ascii;
    std::deque<std::string> m_wide; // a deque never moves its elements, so Key::Bytes stays valid
};

} // namespace Quorvane::Core::Search
