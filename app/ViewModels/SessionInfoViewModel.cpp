#include "ViewModels/SessionInfoViewModel.h"

#include "QmlInstance.h"
#include "Services/Clipboard.h"

#include "core/yaml/SessionOutline.h"

namespace Quorvane::ViewModels {

using Core::Yaml::SessionOutline;

namespace {

bool IsBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

SessionInfoViewModel::SessionInfoViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                                           QObject* parent)
    : ObservableObject(parent), m_source(std::move(source)),
      m_dispatcher(Services::DispatcherQueue::ForObject(this)) {
    SetProperty(m_summary, QString(), QStringLiteral("Summary"));
    SetProperty(m_filter, QString(), QStringLiteral("Filter"));
    m_subscription = m_source->SessionYamlChanged.Subscribe(
        [dispatcher = m_dispatcher, this](const Core::Services::ITelemetrySourceService&) {
            dispatcher.TryEnqueue([this] { Reload(); });
        });
    Reload();
}

SessionInfoViewModel::~SessionInfoViewModel() {
    m_dispatcher.Close();
    m_source->SessionYamlChanged.Unsubscribe(m_subscription);
}

SessionInfoViewModel* SessionInfoViewModel::create(QQmlEngine*, QJSEngine*) {
    return HostInstanceForQml<SessionInfoViewModel>();
}

void SessionInfoViewModel::Reload() {
    std::optional<std::string> text = m_source->SessionYaml();
    if (text == m_yaml)
        return;
    m_yaml = std::move(text);
    if (m_yaml) {
        ++m_updateCount;
    } else {
        m_updateCount = 0;
        m_collapsedPaths.clear();
        m_selectedPath.reset();
    }
    m_entries = m_yaml ? SessionOutline::Parse(std::string_view(*m_yaml)) : std::vector<Entry>{};
    SetProperty(m_trackName, FindTrackName(), QStringLiteral("TrackName"));
    OnPropertyChanged(QStringLiteral("Entries"));
    OnPropertyChanged(QStringLiteral("Yaml"));
    OnPropertyChanged(QStringLiteral("HasYaml"));
    UpdateRows();
}

std::optional<QString> SessionInfoViewModel::FindTrackName() const {
    auto value = [this](std::string_view path) -> std::optional<std::string> {
        for (const auto& e : m_entries)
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

void SessionInfoViewModel::UpdateRows() {
    const bool filtered = !IsBlank(m_filter);
    const std::string filter = m_filter.toStdString();
    std::vector<Entry> filteredList;
    if (filtered)
        filteredList = SessionOutline::Filter(m_entries, filter);
    const std::vector<Entry>& source = filtered ? filteredList : m_entries;

    std::vector<const Entry*> visible;
    visible.reserve(source.size());
    std::int32_t hideDepth = -1;
    for (const auto& e : source) {
        if (hideDepth >= 0 && e.Depth > hideDepth)
            continue;
        hideDepth = e.IsGroup && m_collapsedPaths.contains(QString::fromStdString(e.Path)) ? e.Depth : -1;
        visible.push_back(&e);
    }

    m_isUpdatingRows = true;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const bool expanded = !m_collapsedPaths.contains(QString::fromStdString(visible[i]->Path));
        if (static_cast<int>(i) < m_rows.Count()) {
            SessionRowItem* row = m_rows.At(static_cast<int>(i));
            row->SetEntry(*visible[i]);
            row->SetIsExpanded(expanded);
        } else {
            m_rows.Append(new SessionRowItem(*visible[i], expanded));
        }
    }
    SessionRowItem* selected = nullptr;
    // The selected row may be removed below; forget it first so no dangling pointer is announced.
    if (m_selectedRow && m_rows.IndexOf(m_selectedRow) >= static_cast<int>(visible.size()))
        SetSelectedRow(nullptr);
    while (m_rows.Count() > static_cast<int>(visible.size()))
        m_rows.RemoveLast();
    if (m_selectedPath)
        for (int i = 0; i < m_rows.Count(); ++i)
            if (m_rows.At(i)->Path() == *m_selectedPath) {
                selected = m_rows.At(i);
                break;
            }
    SetSelectedRow(selected);
    m_isUpdatingRows = false;

    int matches = 0;
    if (filtered)
        for (const auto& e : source)
            if (SessionOutline::Matches(e, filter))
                ++matches;
    SetProperty(m_matchCount, matches, QStringLiteral("MatchCount"));

    QString summary;
    if (!m_entries.empty()) {
        qsizetype leaves = 0;
        for (const auto& e : m_entries)
            if (!e.IsGroup)
                ++leaves;
        summary = QString::number(leaves) + QStringLiteral(" entries");
        if (m_updateCount > 1)
            summary += QStringLiteral(" · updated ") + QString::number(m_updateCount - 1) +
                       QStringLiteral("× this session");
    }
    SetProperty(m_summary, summary, QStringLiteral("Summary"));
    OnPropertyChanged(QStringLiteral("HasNoMatches"));
}

void SessionInfoViewModel::SetSelectedRow(SessionRowItem* row) {
    SetProperty(m_selectedRow, row, QStringLiteral("SelectedRow"), [this, row] {
        if (!m_isUpdatingRows)
            m_selectedPath = row ? std::optional<QString>(row->Path()) : std::nullopt;
    });
}

void SessionInfoViewModel::SetFilter(const QString& filter) {
    SetProperty(m_filter, filter, QStringLiteral("Filter"), [this] { UpdateRows(); });
}

void SessionInfoViewModel::Toggle(SessionRowItem* row) {
    if (!row || !row->Entry().IsGroup)
        return;
    const QString path = row->Path();
    if (!m_collapsedPaths.remove(path))
        m_collapsedPaths.insert(path);
    UpdateRows();
}

void SessionInfoViewModel::Reveal(const QString& path) {
    const std::string wanted = path.toStdString();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].Path != wanted)
            continue;
        // Parents always come before their children, so this walk ends; the bound guards a list made
        // elsewhere.
        std::int64_t at = static_cast<std::int64_t>(i);
        for (std::size_t steps = 0;
             at >= 0 && static_cast<std::size_t>(at) < m_entries.size() && steps <= m_entries.size();
             ++steps) {
            m_collapsedPaths.remove(QString::fromStdString(m_entries[static_cast<std::size_t>(at)].Path));
            at = m_entries[static_cast<std::size_t>(at)].Parent;
        }
        break;
    }
    m_selectedPath = path;
    UpdateRows();
    if (m_selectedRow)
        emit RevealRequested(m_selectedRow);
    emit revealRequested();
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
        m_copyValue = new RelayCommand([](const QVariant& p) { CopyValue(ToRow(p)); }, {}, this);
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
