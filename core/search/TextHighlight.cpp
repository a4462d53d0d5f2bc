#include "core/search/TextHighlight.h"

#include "core/search/TextSearch.h"

namespace Quorvane::Core::Search {

TextHighlight TextHighlight::Find(std::string_view text, std::optional<std::string_view> query) {
    const std::string_view q = query.value_or(std::string_view{});
    std::size_t pos = 0;
    while (pos <= q.size()) {
        std::size_t end = q.find(' ', pos);
        if (end == std::string_view::npos)
            end = q.size();
        const std::string_view term = q.substr(pos, end - pos);
        pos = end + 1;
        if (term.empty())
            continue;
        if (const auto span = TextSearch::Find(text, term)) {
            return TextHighlight{std::string(text.substr(0, span->Offset)),
                                 std::string(text.substr(span->Offset, span->Length)),
                                 std::string(text.substr(span->Offset + span->Length))};
        }
    }
    return TextHighlight{std::string(text), {}, {}};
}

std::string TextHighlight::ToString() const {
    return "TextHighlight { Before = " + Before + ", Hit = " + Hit + ", After = " + After + " }";
}

} // namespace Quorvane::Core::Search

std::size_t std::hash<Quorvane::Core::Search::TextHighlight>::operator()(
    const Quorvane::Core::Search::TextHighlight& h) const noexcept {
    const std::hash<std::string> text;
    std::size_t seed = text(h.Before);
    seed = seed * 31 + text(h.Hit);
    seed = seed * 31 + text(h.After);
    return seed;
}
