#include "core/search/PreparedSearch.h"

#include "core/search/TextSearch.h"
#include "platform/text/UpperUnits.h"

namespace Quorvane::Core::Search {

PreparedSearch::PreparedSearch(std::string_view needle)
    : m_needle(needle), m_ascii(TextSearch::IsAscii(needle)),
      m_units(Platform::Text::OrdinalIgnoreCase::ToUpperUnits(needle)), m_border(m_units.size() + 1) {
    // The border table of Knuth, Morris and Pratt.
    std::uint32_t k = 0;
    for (std::size_t i = 1; i < m_units.size(); ++i) {
        while (k > 0 && m_units[i] != m_units[k])
            k = m_border[k];
        if (m_units[i] == m_units[k])
            ++k;
        m_border[i + 1] = k;
    }
}

bool PreparedSearch::FoundIn(std::string_view haystack) const noexcept {
    if (m_needle.empty())
        return true;
    // Upper-cased, a needle has at least one UTF-16 unit for every three of its bytes and a haystack at most
    // one for each byte.
    if (m_needle.size() / 3 > haystack.size() || m_units.size() > haystack.size())
        return false;
    if (m_ascii && TextSearch::IsAscii(haystack))
        return TextSearch::Find(haystack, m_needle).has_value();
    return FoundInUnits(haystack);
}

bool PreparedSearch::FoundInUnits(std::string_view haystack) const noexcept {
    // The haystack's units are well-formed UTF-16, as the needle's are, so every match begins and ends on a
    // code point of the haystack, as TextSearch requires.
    const std::size_t m = m_units.size();
    std::size_t matched = 0;
    Platform::Text::UpperUnits units(haystack);
    char16_t u = 0;
    while (units.Next(u)) {
        while (matched > 0 && m_units[matched] != u)
            matched = m_border[matched];
        if (m_units[matched] == u && ++matched == m)
            return true;
    }
    return false;
}

} // namespace Quorvane::Core::Search
