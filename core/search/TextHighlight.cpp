#include "core/search/TextHighlight.h"

#include "core/search/TermSet.h"
#include "core/search/TextSearch.h"

#include <vector>

namespace Quorvane::Core::Search {

using Platform::Text::TextSpan;

namespace {

// Up to this many terms cost less searched in turn than built into one automaton (whose tables a short text,
// such as an outline entry's value, never repays).
constexpr std::size_t kTermsLookedForInTurn = 4;

} // namespace

TextHighlight TextHighlight::Find(std::string_view text, std::optional<std::string_view> query) {
    Platform::Text::SearchCost cost;
    return Find(text, query, cost);
}

TextHighlight TextHighlight::Find(std::string_view text, std::optional<std::string_view> query,
                                  Platform::Text::SearchCost& cost) {
    const std::string_view q = query.value_or(std::string_view{});
    std::vector<std::string_view> terms;
    std::size_t pos = 0;
    while (pos <= q.size()) {
        std::size_t end = q.find(' ', pos);
        if (end == std::string_view::npos)
            end = q.size();
        if (end > pos)
            terms.push_back(q.substr(pos, end - pos));
        pos = end + 1;
    }
    cost.Compares += q.size();
    // A few terms are looked for one after another, each in a pass of its own. With more, which term wins is
    // decided in one pass over the text for all of them, so that the cost does not grow with their number;
    // only the winner is then looked for again, to find where its first occurrence lies.
    std::optional<TextSpan> span;
    if (terms.size() <= kTermsLookedForInTurn) {
        for (std::size_t i = 0; i < terms.size() && !span; ++i)
            span = TextSearch::Find(text, terms[i], cost);
    } else if (!text.empty()) {
        const TermSet set(terms, text.size(), cost);
        if (const auto winner = set.FirstOccurring(text, cost))
            span = TextSearch::Find(text, terms[*winner], cost);
    }
    if (!span)
        return TextHighlight{std::string(text), {}, {}};
    return TextHighlight{std::string(text.substr(0, span->Offset)),
                         std::string(text.substr(span->Offset, span->Length)),
                         std::string(text.substr(span->Offset + span->Length))};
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
