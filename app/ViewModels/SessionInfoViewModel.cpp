#include "ViewModels/SessionInfoViewModel.h"

#include "QmlInstance.h"
#include "Services/Clipboard.h"

#include <algorithm>

namespace Quorvane::ViewModels {

using Core::Yaml::SessionOutline;

namespace {

bool IsBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

SessionInfoViewModel::SessionInfoViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                                           QObject* parent, Platform::Logging::Logger logger)
    : ObservableObject(parent), m_source(std::move(source)),
      m_dispatcher(Services::DispatcherQueue::ForObject(this)), m_logger(std::move(logger)),
      m_entries(std::make_shared<const std::vector<Entry>>()) {
    SetProperty(m_summary, QString(), QStringLiteral("Summary"));
    SetProperty(m_filter, QString(), QStringLiteral("Filter"));
    m_subscription = m_source->SessionYamlChanged.Subscribe(
        [dispatcher = m_dispatcher, this](const Core::Services::ITelemetrySourceService& sender) {
            // Noted when raised: by the time the reload runs, a new run's first text may have replaced the
            // absent text that began the run.
            const bool absent = !sender.SharedSessionYaml();
            dispatcher.TryEnqueue([this, absent] {
                m_textWentAway = m_textWentAway || absent;
                Reload();
            });
        });
    Reload();
}

SessionInfoViewModel::~SessionInfoViewModel() {
    m_dispatcher.Close();
    // An outline being read is of no use any more: it stops within a few thousand lines.
    m_worker.request_stop();
    if (m_worker.joinable())
        m_worker.join();
    m_source->SessionYamlChanged.Unsubscribe(m_subscription);
}

SessionInfoViewModel* SessionInfoViewModel::create(QQmlEngine*, QJSEngine*) {
    return HostInstanceForQml<SessionInfoViewModel>();
}

void SessionInfoViewModel::Reload() {
    if (m_parsing) {
        // The text being parsed may be outdated already: look again once it is shown.
        m_reloadWanted = true;
        return;
    }
    std::shared_ptr<const std::string> text = m_source->SharedSessionYaml();
    // The source had no text since the last look, so a new run began: what was remembered of the last run
    // goes, also when this run's text is the same as the last one's.
    const bool forget = std::exchange(m_textWentAway, false);
    if (forget)
        ForgetRun();
    const bool same = !forget && (text == m_yaml || (text && m_yaml && *text == *m_yaml));
    if (same) {
        UpdateNotice();
        return;
    }
    if (!text || text->size() <= MaxTextParsedOnTheUiThread) {
        std::size_t dropped = 0;
        auto entries = text ? SessionOutline::Parse(std::string_view(*text), dropped) : std::vector<Entry>{};
        Show(std::move(text), std::move(entries), dropped);
        return;
    }
    // A long text is parsed on a worker; the page shows the previous outline meanwhile. The result comes back
    // through the dispatcher, which refuses it once this model is gone.
    m_parsing = true;
    m_worker = std::jthread([this, dispatcher = m_dispatcher, text = std::move(text)](std::stop_token stop) {
        auto dropped = std::make_shared<std::size_t>(0);
        SessionOutline::Progress progress;
        auto entries = std::make_shared<std::vector<Entry>>(
            SessionOutline::Parse(std::string_view(*text), *dropped, stop, &progress));
        if (progress.Stopped)
            return;
        dispatcher.TryEnqueue([this, text, entries, dropped] {
            m_worker.join();
            m_parsing = false;
            Show(text, std::move(*entries), *dropped);
            if (std::exchange(m_reloadWanted, false))
                Reload();
        });
    });
}

void SessionInfoViewModel::ForgetRun() {
    m_updateCount = 0;
    m_collapsedPaths.clear();
    std::fill(m_collapsedAt.begin(), m_collapsedAt.end(), 0);
    m_selectedPath.reset();
}

void SessionInfoViewModel::Show(std::shared_ptr<const std::string> text, std::vector<Entry> entries,
                                std::size_t dropped) {
    m_yaml = std::move(text);
    if (m_yaml)
        ++m_updateCount;
    else
        ForgetRun();
    // The rows keep the outline they show until UpdateRows moves them to this one.
    m_droppedRows = dropped;
    m_entries = std::make_shared<const std::vector<Entry>>(std::move(entries));
    if (m_droppedRows > 0)
        m_logger.LogWarning("the session outline left out {Count} entries that were too large to show",
                            static_cast<std::int64_t>(m_droppedRows));
    ForgetFilter();
    m_leafCount = 0;
    m_entryBytes = 0;
    m_collapsedAt.assign(m_entries->size(), 0);
    for (std::size_t i = 0; i < m_entries->size(); ++i) {
        const Entry& e = (*m_entries)[i];
        m_leafCount += e.IsGroup ? 0 : 1;
        m_entryBytes += e.Path.size() + (e.Value ? e.Value->size() : 0) + 1;
        if (!m_collapsedPaths.empty() && m_collapsedPaths.contains(e.Path))
            m_collapsedAt[i] = 1;
    }
    SetProperty(m_trackName, FindTrackName(), QStringLiteral("TrackName"));
    OnPropertyChanged(QStringLiteral("Entries"));
    OnPropertyChanged(QStringLiteral("Yaml"));
    OnPropertyChanged(QStringLiteral("HasYaml"));
    UpdateNotice();
    UpdateRows();
}

void SessionInfoViewModel::UpdateNotice() {
    QString notice;
    if (!m_yaml) {
        if (const auto reason = m_source->SessionYamlNotice())
            notice = QString::fromStdString(*reason);
    } else if (m_droppedRows > 0) {
        notice = QStringLiteral("Some entries were too large to show: ") + QString::number(m_droppedRows) +
                 QStringLiteral(" left out.");
    }
    SetProperty(m_notice, notice, QStringLiteral("Notice"));
}

std::optional<QString> SessionInfoViewModel::FindTrackName() const {
    auto value = [this](std::string_view path) -> std::optional<std::string> {
        for (const auto& e : *m_entries)
            if (e.Path == path)
                return e.Value;
        return std::nullopt;
    };
    std::optional<std::string> name = value("WeekendInfo.TrackDisplayShortName");
    if (!name)
        name = value("WeekendInfo.TrackDisplayName");
    const QString joined =
        (QString::fromStdString(name.value_or(std::string())) + QLatin1Char(' ') +
         QString::fromStdString(value("WeekendInfo.TrackConfigName").value_or(std::string())))
            .trimmed();
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

bool SessionInfoViewModel::FilterIsCurrent() {
    if (m_filterCurrent || IsBlank(m_filter))
        return true;
    if (m_entryBytes <= m_maxBytesFilteredAtOnce) {
        m_kept = SessionOutline::FilterIndices(*m_entries, m_filter.toStdString());
        m_filterCurrent = true;
        return true;
    }
    if (m_filterPending)
        return false; // the pass under way is for this filter and outline already
    m_filterPending = true;
    // The result comes back through the dispatcher, which refuses it once this model is gone; one for a
    // filter or outline since replaced carries an old generation and is dropped.
    m_filterWorker.Request([this, dispatcher = m_dispatcher, generation = m_filterGeneration,
                            entries = m_entries, query = m_filter.toStdString(),
                            started = m_filterPassStarted](std::stop_token stop) {
        if (started)
            started(query);
        auto kept = SessionOutline::FilterIndices(*entries, query, stop);
        if (!kept)
            return;
        auto result = std::make_shared<SessionOutline::Kept>(std::move(*kept));
        dispatcher.TryEnqueue([this, generation, result] { OnFiltered(generation, std::move(*result)); });
    });
    return false;
}

void SessionInfoViewModel::ForgetFilter() {
    m_filterCurrent = false;
    ++m_filterGeneration;
    if (std::exchange(m_filterPending, false))
        m_filterWorker.Cancel();
}

void SessionInfoViewModel::OnFiltered(std::uint64_t generation, SessionOutline::Kept kept) {
    if (generation != m_filterGeneration || !m_filterPending)
        return;
    m_filterPending = false;
    m_kept = std::move(kept);
    m_filterCurrent = true;
    UpdateRows();
}

std::vector<SessionRowListModel::Row> SessionInfoViewModel::VisibleRows() const {
    const bool filtered = !IsBlank(m_filter);
    std::vector<SessionRowListModel::Row> visible;
    visible.reserve(filtered ? m_kept.Indices.size() : m_entries->size());
    // A collapsed group hides every following entry deeper than itself.
    std::int32_t hideDepth = -1;
    const auto visit = [&](std::int32_t i) {
        const Entry& e = (*m_entries)[static_cast<std::size_t>(i)];
        if (hideDepth >= 0 && e.Depth > hideDepth)
            return;
        const bool collapsed = m_collapsedAt[static_cast<std::size_t>(i)] != 0;
        hideDepth = e.IsGroup && collapsed ? e.Depth : -1;
        visible.push_back({i, !collapsed});
    };
    if (filtered) {
        for (const std::int32_t i : m_kept.Indices)
            visit(i);
    } else {
        for (std::size_t i = 0; i < m_entries->size(); ++i)
            visit(static_cast<std::int32_t>(i));
    }
    return visible;
}

SessionRowItem* SessionInfoViewModel::FindSelectedRow() const {
    if (!m_selectedPath)
        return nullptr;
    // The rows are in outline order, so the first entry with the path that has a row gives the first row.
    for (std::size_t i = 0; i < m_entries->size(); ++i) {
        if ((*m_entries)[i].Path != *m_selectedPath)
            continue;
        if (const int at = m_rows.IndexOfEntry(static_cast<std::int32_t>(i)); at >= 0)
            return m_rows.At(at);
    }
    return nullptr;
}

void SessionInfoViewModel::UpdateRows() {
    // Until the filter's pass is done the rows stay as they are; the pass puts them in place.
    if (!FilterIsCurrent())
        return;
    const std::vector<SessionRowListModel::Row> visible = VisibleRows();
    const int selectedBefore = SelectedIndex();
    m_isUpdatingRows = true;
    // Rows removed here are deleted when `removed` goes, after the selection has moved off them.
    const SessionRowListModel::Removed removed = m_rows.Show(visible, m_entries);
    SessionRowItem* const before = m_selectedRow;
    SetSelectedRow(FindSelectedRow());
    if (m_selectedRow == before && SelectedIndex() != selectedBefore)
        emit selectedRowChanged(); // the same row at another position
    m_isUpdatingRows = false;

    SetProperty(m_matchCount, IsBlank(m_filter) ? 0 : static_cast<int>(m_kept.Hits),
                QStringLiteral("MatchCount"));
    QString summary;
    if (!m_entries->empty()) {
        summary = QString::number(m_leafCount) + QStringLiteral(" entries");
        if (m_updateCount > 1)
            summary += QStringLiteral(" · updated ") + QString::number(m_updateCount - 1) +
                       QStringLiteral("× this session");
    }
    SetProperty(m_summary, summary, QStringLiteral("Summary"));
    OnPropertyChanged(QStringLiteral("HasNoMatches"));
    if (std::exchange(m_revealWanted, false)) {
        if (m_selectedRow)
            emit RevealRequested(m_selectedRow);
        emit revealRequested();
    }
}

void SessionInfoViewModel::SetSelectedRow(SessionRowItem* row) {
    SetProperty(m_selectedRow, row, QStringLiteral("SelectedRow"), [this, row] {
        if (!m_isUpdatingRows)
            m_selectedPath = row ? std::optional<std::string>(row->Entry().Path) : std::nullopt;
    });
}

void SessionInfoViewModel::SetFilter(const QString& filter) {
    SetProperty(m_filter, filter, QStringLiteral("Filter"), [this] {
        ForgetFilter();
        UpdateRows();
    });
}

void SessionInfoViewModel::SetCollapsed(const std::string& path, bool collapsed) {
    if (collapsed)
        m_collapsedPaths.insert(path);
    else
        m_collapsedPaths.erase(path);
    for (std::size_t i = 0; i < m_entries->size(); ++i)
        if ((*m_entries)[i].Path == path)
            m_collapsedAt[i] = collapsed ? 1 : 0;
}

void SessionInfoViewModel::Toggle(SessionRowItem* row) {
    if (!row || !row->Entry().IsGroup)
        return;
    const std::string& path = row->Entry().Path;
    SetCollapsed(path, !m_collapsedPaths.contains(path));
    UpdateRows();
}

void SessionInfoViewModel::Reveal(const QString& path) {
    const std::string wanted = path.toStdString();
    const std::vector<Entry>& entries = *m_entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].Path != wanted)
            continue;
        // Parents always come before their children, so this walk ends; the bound guards a list made
        // elsewhere.
        std::int64_t at = static_cast<std::int64_t>(i);
        for (std::size_t steps = 0;
             at >= 0 && static_cast<std::size_t>(at) < entries.size() && steps <= entries.size(); ++steps) {
            const std::string& visited = entries[static_cast<std::size_t>(at)].Path;
            if (m_collapsedPaths.contains(visited))
                SetCollapsed(visited, false);
            at = entries[static_cast<std::size_t>(at)].Parent;
        }
        break;
    }
    m_selectedPath = wanted;
    // Raised by UpdateRows once the rows are in place: at once, or when a pending filter's pass is done.
    m_revealWanted = true;
    UpdateRows();
}

void SessionInfoViewModel::CopyValue(const SessionRowItem* row) {
    if (row)
        CopyText(row->Value());
}

void SessionInfoViewModel::CopyPath(const SessionRowItem* row) {
    if (row)
        CopyText(row->Path());
}

void SessionInfoViewModel::CopyText(const QString& text) {
    Services::Clipboard::SetText(text);
}

SessionRowItem* SessionInfoViewModel::ToRow(const QVariant& parameter) {
    return parameter.value<SessionRowItem*>();
}

RelayCommand* SessionInfoViewModel::ToggleCommand() {
    if (!m_toggle)
        m_toggle = new RelayCommand([this](const QVariant& p) { Toggle(ToRow(p)); }, {}, this);
    return m_toggle;
}

RelayCommand* SessionInfoViewModel::CopyValueCommand() {
    if (!m_copyValue)
        // A group has no value of its own to copy.
        m_copyValue = new RelayCommand([](const QVariant& p) { CopyValue(ToRow(p)); },
                                       [](const QVariant& p) {
                                           const SessionRowItem* row = ToRow(p);
                                           return row && !row->IsGroup();
                                       },
                                       this);
    return m_copyValue;
}

RelayCommand* SessionInfoViewModel::CopyPathCommand() {
    if (!m_copyPath)
        m_copyPath = new RelayCommand([](const QVariant& p) { CopyPath(ToRow(p)); }, {}, this);
    return m_copyPath;
}

void SessionInfoViewModel::SelectIndex(int index) {
    SetSelectedRow(index >= 0 && index < m_rows.Count() ? m_rows.At(index) : nullptr);
}

} // namespace Quorvane::ViewModels
