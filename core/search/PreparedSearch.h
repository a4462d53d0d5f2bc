#pragma once
// One needle looked for in many haystacks, as TextSearch::Contains looks (ordinal ignoring case), with the
// needle prepared once so that no haystack costs an allocation: an ASCII pair goes to the byte search, any
// other to a streaming Knuth-Morris-Pratt search over the upper-cased code units. Linear in both lengths.
// Immutable once made: share it between threads freely.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Core::Search {

class PreparedSearch {
public:
    /// Prepares `needle` (UTF-8); copies it. Never throws but for allocation.
    explicit PreparedSearch(std::string_view needle);

    /// Whether the needle occurs in `haystack`; exactly TextSearch::Contains(haystack, needle). Never
    /// allocates.
    bool FoundIn(std::string_view haystack) const noexcept;

    const std::string& Needle() const noexcept { return m_needle; }

private:
    bool FoundInUnits(std::string_view haystack) const noexcept;

    std::string m_needle;
    bool m_ascii = true;
    /// The needle's upper-cased code units and, for each prefix, the length of its longest proper border.
    std::u16string m_units;
    std::vector<std::uint32_t> m_border;
};

} // namespace Quorvane::Core::Search
