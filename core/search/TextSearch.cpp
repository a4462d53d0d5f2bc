#include "core/search/TextSearch.h"

#include "platform/text/Utf8.h"

namespace Quorvane::Core::Search {
namespace {

using Platform::Text::OrdinalIgnoreCase;
using Platform::Text::SearchCost;
using Platform::Text::TextSpan;

// Upper-cased, a needle has at least one UTF-16 unit for every three of its bytes and a haystack at most one
// for each byte, so a needle over three times longer cannot match. Decided first, this keeps a long query
// over many short texts from costing the query's length for each of them.
bool CannotMatch(std::string_view haystack, std::string_view needle) noexcept {
    return needle.size() / 3 > haystack.size();
}

} // namespace

std::optional<TextSpan> TextSearch::Find(std::string_view haystack, std::string_view needle) {
    if (!needle.empty() && CannotMatch(haystack, needle))
        return std::nullopt;
    return OrdinalIgnoreCase::Find(haystack, needle);
}

std::optional<TextSpan> TextSearch::Find(std::string_view haystack, std::string_view needle,
                                         SearchCost& cost) {
    if (!needle.empty() && CannotMatch(haystack, needle))
        return std::nullopt;
    return OrdinalIgnoreCase::Find(haystack, needle, cost);
}

bool TextSearch::IsAscii(std::string_view text) noexcept {
    return Platform::Text::IsAscii(text);
}

} // namespace Quorvane::Core::Search
