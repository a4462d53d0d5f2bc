/*
 * Finds suggestion hits for one query in a shared outline on a LatestRequestWorker thread and
 * passes the result to the done callback. Request wraps Run in a job that first calls the test
 * hook; Run gets the hit count and the first MaxRows hits, then builds each row's key highlight
 * and a details text from the parent path and value.
 */
#include "ViewModels/SessionSuggestionSearch.h"

#include "ViewModels/SessionRowListModel.h"

#include "core/search/TextHighlight.h"
#include "core/yaml/SessionOutline.h"

namespace Quorvane::ViewModels {

using Core::Yaml::SessionEntry;
using Core::Yaml::SessionOutline;

SessionSuggestionSearch::SessionSuggestionSearch(std::function<void(Result)> done)
    : m_done(std::move(done)) {}

SessionSuggestionSearch::~SessionSuggestionSearch() = default;

void SessionSuggestionSearch::Request(std::uint64_t generation, Outline outline, std::string query) {
    m_worker.Request(
        [this, generation, outline = std::move(outline), query = std::move(query)](std::stop_token stop) {
            std::function<void(const std::string&)> started;
            {
                // The hook is copied under the lock and called outside it.
                const std::lock_guard lock(m_mutex);
                started = m_started;
            }
            if (started)
                started(query);
            std::optional<Result> result = Run(*outline, query, generation, stop);
            // A pass stopped after finishing is still dropped.
            if (result && !stop.stop_requested())
                m_done(std::move(*result));
        });
}

void SessionSuggestionSearch::Cancel() {
    m_worker.Cancel();
}

void SessionSuggestionSearch::SetPassStartedForTests(std::function<void(const std::string&)> started) {
    const std::lock_guard lock(m_mutex);
    m_started = std::move(started);
}

std::optional<SessionSuggestionSearch::Result>
SessionSuggestionSearch::Run(const std::vector<SessionEntry>& outline, const std::string& query,
                             std::uint64_t generation, std::stop_token stop) {
    // No result once stopped.
    const auto hits = SessionOutline::FindHits(outline, query, MaxRows, stop);
    if (!hits)
        return std::nullopt;
    Result result;
    result.Generation = generation;
    result.Count = hits->Count;
    for (const std::int32_t i : hits->First) {
        if (stop.stop_requested())
            return std::nullopt;
        const SessionEntry& e = outline[static_cast<std::size_t>(i)];
        // The parent's path: the entry's path without its key and the dot before it.
        const std::size_t n = e.Path.size() > e.Key.size() ? e.Path.size() - e.Key.size() - 1 : 0;
        const QString parent =
            n < 1 ? QString() : SessionRowListModel::ShownText(std::string_view(e.Path).substr(0, n));
        const QString value = e.Value ? SessionRowListModel::ShownText(*e.Value) : QString();
        QString details = parent;
        // The separator appears only when both parts are present.
        if (!parent.isEmpty() && !value.isEmpty())
            details += QStringLiteral(" · ");
        details += value;
        result.Rows.push_back(
            SessionSuggestion{e, SessionSuggestion::Shown(Core::Search::TextHighlight::Find(e.Key, query)),
                              std::move(details)});
    }
    return result;
}

} // namespace Quorvane::ViewModels
