#pragma once
// Sort keys for ordering many texts ordinally ignoring case, built once so that most of a sort's n log n
// comparisons are two integer compares of the first 16 key bytes. Keys order exactly as
// Platform::Text::OrdinalIgnoreCase::Compare orders their texts. Not thread-safe; one per sort.
#include <cstdint>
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
    Key Add(std::string_view text);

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
    int CompareTail(const Key& a, const Key& b) const noexcept;

    bool m_ascii;
    std::deque<std::string> m_wide; // a deque never moves its elements, so Key::Bytes stays valid
};

} // namespace Quorvane::Core::Search
