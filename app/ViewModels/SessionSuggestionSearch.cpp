#include "ViewModels/SessionSuggestionSearch.h"

#include "ViewModels/SessionRowListModel.h"

#include "core/search/TextHighlight.h"
#include "core/yaml/SessionOutline.h"

namespace Quorvane::ViewModels {

using Core::Yaml::SessionEntry;
using Core::Yaml::SessionOutline;

SessionSuggestionSearch::SessionSuggestionSearch(std::function<void(Result)> done)
    : m_done(std::move(done)), m_thread([this](std::stop_token stop) { Work(stop); }) {}

SessionSuggestionSearch::~SessionSuggestionSearch() {
    Cancel();
    m_thread.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SessionSuggestionSearch::Request(std::uint64_t generation, Outline outline, std::string query) {
    {
        const std::lock_guard lock(m_mutex);
        m_pending = Pending{generation, std::move(outline), std::move(query)};
        if (m_pass)
            m_pass->request_stop();
    }
    m_wake.notify_all();
}

void SessionSuggestionSearch::Cancel() {
    const std::lock_guard lock(m_mutex);
    m_pending.reset();
    if (m_pass)
        m_pass->request_stop();
}

void SessionSuggestionSearch::SetPassStartedForTests(std::function<void(const std::string&)> started) {
    const std::lock_guard lock(m_mutex);
    m_started = std::move(started);
}

void SessionSuggestionSearch::Work(std::stop_token stop) {
    for (;;) {
        Pending request;
        auto pass = std::make_shared<std::stop_source>();
        std::function<void(const std::string&)> started;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return m_pending.has_value(); }))
                return;
            request = std::move(*m_pending);
            m_pending.reset();
            m_pass = pass;
            started = m_started;
        }
        // The object going ends the pass as a newer request does.
        const std::stop_callback link(stop, [pass] { pass->request_stop(); });
        if (started)
            started(request.Query);
        std::optional<Result> result =
            Run(*request.Entries, request.Query, request.Generation, pass->get_token());
        request =
            {}; // the outline may be the last reference to an old one: let it go here, not on the UI thread
        {
            const std::lock_guard lock(m_mutex);
            m_pass.reset();
        }
        if (result && !pass->stop_requested())
            m_done(std::move(*result));
    }
}

std::optional<SessionSuggestionSearch::Result>
SessionSuggestionSearch::Run(const std::vector<SessionEntry>& outline, const std::string& query,
                             std::uint64_t generation, std::stop_token stop) {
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
