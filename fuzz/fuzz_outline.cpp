// The session outline of an arbitrary text, with its match and filter on a query cut from the same input.
#include "FuzzSupport.h"

#include "core/search/TextHighlight.h"
#include "core/yaml/SessionOutline.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Quorvane::Core::Yaml::SessionOutline;
    std::string_view input = AsText(data, size);
    // The first line is the query, the rest the session text.
    const auto nl = input.find('\n');
    const std::string_view query = nl == std::string_view::npos ? std::string_view{} : input.substr(0, nl);
    const std::string_view text = nl == std::string_view::npos ? input : input.substr(nl + 1);

    const auto entries = SessionOutline::Parse(text);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.Parent < -1 || e.Parent >= static_cast<std::int32_t>(i))
            std::abort(); // a parent always comes earlier
        SessionOutline::Matches(e, query);
        Quorvane::Core::Search::TextHighlight::Find(e.Value.value_or(std::string()), query);
    }
    const auto hits = SessionOutline::FindHits(entries, query, 5);
    if (!hits || hits->Count > entries.size() || hits->First.size() > 5)
        std::abort();
    const auto kept = SessionOutline::Filter(entries, query);
    if (SessionOutline::FilterIndices(entries, query).Hits != hits->Count)
        std::abort(); // the suggestions' pass and the filter agree
    if (kept.size() > entries.size())
        std::abort();
    QUORVANE_EXPECTED_ERRORS(SessionOutline::Filter(kept, query)); // a filtered list is refused, not misread
    return 0;
}
