/*
 * Builds the main window's state from the telemetry source, the simulator monitor and the two data
 * pages (variables and session info). Source and monitor events are only re-posted through the
 * object's dispatcher queue, so `Refresh` and `RefreshSim` run from that queue. Those two methods
 * turn the source's status into the header, status and empty-state texts, and the simulator's
 * activity into the live bar. Search suggestions combine variable matches, always computed in
 * place, with session-info matches, computed in place for small outlines and otherwise on
 * `SessionSuggestionSearch`'s thread, where a generation counter drops stale results. A submitted
 * query becomes the filter applied to both pages and summarised in the header, and the export
 * command writes the current page to CSV or YAML.
 */
#include "ViewModels/ShellViewModel.h"

#include "QmlInstance.h"
#include "Services/Clipboard.h"
#include "ViewModels/Suggestions.h"

#include "core/search/TextHighlight.h"
#include "core/variables/VariableCsv.h"
#include "core/variables/VariableQuery.h"
#include "core/yaml/SessionOutline.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace Quorvane::ViewModels {

using Core::Services::SourceKind;
using Core::Services::SourceStatus;

namespace {

// The separator between the parts of status texts, suggestion detail lines and the filter summary.
const QString Dot = QStringLiteral(" · ");

// Skips empty parts so no separator dangles: {"float", "m/s", ""} gives "float · m/s", and
// all-empty parts give an empty string.
QString JoinNonEmpty(std::initializer_list<QString> parts) {
    QString out;
    for (const QString& p : parts) {
        if (p.isEmpty())
            continue;
        if (!out.isEmpty())
            out += Dot;
        out += p;
    }
    return out;
}

// Matches against `AllVariables`, not the page's filtered list, so the hits do not depend on the
// filter the page has applied.
std::vector<const Core::Models::TelemetryVariableInfo*> VariableHits(const VariablesViewModel& variables,
                                                                     const QString& text) {
    Core::Variables::VariableQuery query;
    query.SearchText = text.toStdString();
    return query.Apply(variables.AllVariables());
}

} // namespace

ShellViewModel::ShellViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                               std::shared_ptr<Core::Services::ISimMonitor> simMonitor,
                               std::shared_ptr<Services::IFilePickerService> filePicker,
                               Platform::Logging::Logger logger,
                               std::shared_ptr<VariablesViewModel> variables,
                               std::shared_ptr<SessionInfoViewModel> sessionInfo, QObject* parent)
    : ObservableObject(parent), m_source(std::move(source)), m_simMonitor(std::move(simMonitor)),
      m_filePicker(std::move(filePicker)), m_logger(std::move(logger)), m_variables(std::move(variables)),
      m_sessionInfo(std::move(sessionInfo)), m_dispatcher(Services::DispatcherQueue::ForObject(this)) {
    // The search delivers its result from its own thread. The result is moved into a shared
    // pointer so the queued lambda copies only a pointer, and `OnSessionHits` then runs from the
    // dispatcher queue.
    m_sessionSearch = std::make_unique<SessionSuggestionSearch>(
        [dispatcher = m_dispatcher, this](SessionSuggestionSearch::Result result) {
            auto shared = std::make_shared<const SessionSuggestionSearch::Result>(std::move(result));
            dispatcher.TryEnqueue([this, shared] { OnSessionHits(*shared); });
        });
    // Every shown text starts empty; the `Refresh` call at the end fills the status and
    // empty-state texts.
    SetProperty(m_emptyMessage, QString(), QStringLiteral("EmptyMessage"));
    SetProperty(m_emptyTitle, QString(), QStringLiteral("EmptyTitle"));
    SetWithDependents(m_sourceLabel, QString(), QStringLiteral("SourceLabel"),
                      {QStringLiteral("LiveBarMessage")}, [] {});
    SetProperty(m_statusDetail, QString(), QStringLiteral("StatusDetail"));
    SetProperty(m_statusText, QString(), QStringLiteral("StatusText"));
    SetWithDependents(m_otherMatches, QString(), QStringLiteral("OtherMatches"),
                      {QStringLiteral("HasOtherMatches")}, [] {});
    SetProperty(m_filterSummary, QString(), QStringLiteral("FilterSummary"));
    SetAppliedFilter(QString());
    SetQuery(QString());
    m_suggestions = {};

    // The handlers only enqueue; `Refresh` and `RefreshSim` do the work when the queue runs them.
    m_stateSubscription = m_source->StateChanged.Subscribe(
        [dispatcher = m_dispatcher, this](const Core::Services::ITelemetrySourceService&) {
            dispatcher.TryEnqueue([this] { Refresh(); });
        });
    m_simSubscription = m_simMonitor->Changed.Subscribe(
        [dispatcher = m_dispatcher, this](const Core::Services::ISimMonitor&) {
            dispatcher.TryEnqueue([this] { RefreshSim(); });
        });
    // Both pages' property changes go through `PagePropertyChanged`, which acts on the property's
    // name.
    connect(m_variables.get(), &ObservableObject::PropertyChanged, this,
            &ShellViewModel::PagePropertyChanged);
    connect(m_sessionInfo.get(), &ObservableObject::PropertyChanged, this,
            &ShellViewModel::PagePropertyChanged);
    // A copy from either page shows a short confirmation, which the next copy keeps up for its full time.
    m_copyNoticeTimer = new QTimer(this);
    m_copyNoticeTimer->setSingleShot(true);
    m_copyNoticeTimer->setInterval(CopyNoticeMilliseconds);
    // The single-shot timeout clears the notice.
    connect(m_copyNoticeTimer, &QTimer::timeout, this, [this] { SetCopyNotice(QString()); });
    connect(&Services::Clipboard::Notifier(), &Services::ClipboardNotifier::Copied, this, [this] {
        SetCopyNotice(QStringLiteral("Copied"));
        m_copyNoticeTimer->start();
    });
    // The subscriptions report only later changes, so the current source state and simulator
    // activity are read once here.
    Refresh();
    SetIsSimActive(m_simMonitor->IsActive());
}

ShellViewModel::~ShellViewModel() {
    // The queue is closed before anything else. The search, whose callback enqueues onto it, is
    // ended next, and last the two services whose handlers also enqueue are unsubscribed.
    m_dispatcher.Close();
    m_sessionSearch.reset(); // ends a pass under way and waits for its thread
    m_source->StateChanged.Unsubscribe(m_stateSubscription);
    m_simMonitor->Changed.Unsubscribe(m_simSubscription);
}

ShellViewModel* ShellViewModel::create(QQmlEngine*, QJSEngine*) {
    // QML's singleton factory; the engine arguments are not used.
    return HostInstanceForQml<ShellViewModel>();
}

template <typename T, typename Hook>
void ShellViewModel::SetWithDependents(T& field, const T& value, const QString& name,
                                       std::initializer_list<QString> dependents, Hook&& hook) {
    // An equal value raises no notifications. Otherwise "changing" is raised for the name and each
    // dependent, then the field is assigned and the hook runs, and "changed" follows for all of
    // them. Because the hook runs after the assignment, `SetCurrentPage`'s hook sees the new page
    // when it rebuilds the filter summary.
    if (field == value)
        return;
    OnPropertyChanging(name);
    for (const QString& d : dependents)
        OnPropertyChanging(d);
    field = value;
    hook();
    OnPropertyChanged(name);
    for (const QString& d : dependents)
        OnPropertyChanged(d);
}

// ---- state
// ---------------------------------------------------------------------------------------------------

QString ShellViewModel::FileName() const {
    const std::optional<std::string> path = m_source->FilePath();
    // Empty when the source has no path, as for the live source.
    return path ? QFileInfo(QString::fromStdString(*path)).fileName() : QString();
}

void ShellViewModel::Refresh() {
    // `HeaderStatusText` derives from `m_status` and `m_statusText`, which change separately, so
    // it is captured first and announced only if it differs. From Loading to Loaded, for example,
    // it goes from "Opening race.ibt" to "Loaded".
    const QString headerBefore = HeaderStatusText();
    SetProperty(m_status, m_source->Status(), QStringLiteral("Status"));
    SetWithDependents(m_isFile, m_source->Kind() == SourceKind::File, QStringLiteral("IsFile"),
                      {QStringLiteral("ShowLiveBar")}, [] {});
    const QString name = FileName();
    // A file source is labelled by its file name, any other by the fixed live text;
    // `LiveBarMessage` is built from this label.
    SetWithDependents(m_sourceLabel, m_isFile ? name : QStringLiteral("Live (iRacing)"),
                      QStringLiteral("SourceLabel"), {QStringLiteral("LiveBarMessage")}, [] {});

    const std::optional<std::string> path = m_source->FilePath();
    const QString fullPath = path ? QString::fromStdString(*path) : QString();
    const std::optional<std::string> error = m_source->ErrorMessage();
    QString text;
    QString detail;
    switch (m_status) {
    case SourceStatus::WaitingForSim:
        text = QStringLiteral("Waiting for iRacing");
        detail = QStringLiteral("Start a session in iRacing, or open an .ibt telemetry file.");
        break;
    case SourceStatus::Connected: {
        // The track name comes from the session-info page and is appended when known, as in
        // "Connected · <track>". `PagePropertyChanged` calls `Refresh` when `TrackName` changes,
        // so this text keeps up.
        const std::optional<QString>& track = m_sessionInfo->TrackName();
        text = track ? QStringLiteral("Connected") + Dot + *track : QStringLiteral("Connected");
        detail = QStringLiteral("Connected to the running simulator.");
        break;
    }
    case SourceStatus::Loading:
        text = QStringLiteral("Opening ") + name;
        detail = fullPath;
        break;
    case SourceStatus::Loaded:
        text = name;
        detail = fullPath;
        break;
    case SourceStatus::Error:
        // A file source names the file that failed. The detail is the source's error message, or
        // empty when it gives none.
        text = m_isFile ? QStringLiteral("Couldn't open ") + name : QStringLiteral("Telemetry error");
        detail = error ? QString::fromStdString(*error) : QString();
        break;
    }
    SetProperty(m_statusText, text, QStringLiteral("StatusText"));
    SetProperty(m_statusDetail, detail, QStringLiteral("StatusDetail"));
    // Raised as a pair by hand, because the value is derived and has no field of its own.
    if (HeaderStatusText() != headerBefore) {
        OnPropertyChanging(QStringLiteral("HeaderStatusText"));
        OnPropertyChanged(QStringLiteral("HeaderStatusText"));
    }

    QString title;
    QString message;
    switch (m_status) {
    case SourceStatus::WaitingForSim:
        title = QStringLiteral("Waiting for iRacing");
        message = QStringLiteral(
            "Data appears when a session starts. You can also open a recorded telemetry file.");
        break;
    case SourceStatus::Connected:
        title = QStringLiteral("Waiting for telemetry");
        message = QStringLiteral("Data appears with the first telemetry from iRacing.");
        break;
    case SourceStatus::Loading:
        title = QStringLiteral("Opening ") + name;
        message = QStringLiteral("Reading the variables and session info.");
        break;
    // The Error case reuses the status text and detail set just above, so this switch must stay
    // after them.
    case SourceStatus::Error:
        title = m_statusText;
        message = m_statusDetail;
        break;
    case SourceStatus::Loaded:
        title = QStringLiteral("No telemetry");
        message = QStringLiteral("The file doesn't contain this information.");
        break;
    }
    SetProperty(m_emptyTitle, title, QStringLiteral("EmptyTitle"));
    SetProperty(m_emptyMessage, message, QStringLiteral("EmptyMessage"));
}

void ShellViewModel::RefreshSim() {
    SetIsSimActive(m_simMonitor->IsActive());
}

void ShellViewModel::SetIsSimActive(bool active) {
    SetProperty(m_isSimActive, active, QStringLiteral("IsSimActive"),
                [this, active] { OnIsSimActiveChanged(active); });
}

void ShellViewModel::OnIsSimActiveChanged(bool value) {
    // Dismissing the live bar lasts only while the simulator stays active: going inactive clears
    // the dismissal, so the bar can appear again. `SimText`, `SimMenuText` and `ShowLiveBar`
    // derive from the active flag and are announced here.
    if (!value)
        SetWithDependents(m_isLiveBarDismissed, false, QStringLiteral("IsLiveBarDismissed"),
                          {QStringLiteral("ShowLiveBar")}, [] {});
    OnPropertyChanged(QStringLiteral("SimText"));
    OnPropertyChanged(QStringLiteral("SimMenuText"));
    OnPropertyChanged(QStringLiteral("ShowLiveBar"));
}

void ShellViewModel::SetCurrentPage(AppPage page) {
    // The hook rebuilds the filter summary for the new page, whose counts and "other page" differ.
    SetWithDependents(
        m_currentPage, page, QStringLiteral("CurrentPage"),
        {QStringLiteral("PageTitle"), QStringLiteral("IsDataPage"), QStringLiteral("ExportTip")},
        [this] { UpdateFilterSummary(); });
    // `CanExport` depends on the page, so the export command re-reads it.
    ExportCommand()->NotifyCanExecuteChanged();
}

QString ShellViewModel::PageTitle() const {
    switch (m_currentPage) {
    case AppPage::SessionInfo:
        return QStringLiteral("Session info");
    case AppPage::Settings:
        return QStringLiteral("Settings");
    default:
        // Every page but session info and settings is titled "Variables".
        return QStringLiteral("Variables");
    }
}

QString ShellViewModel::ExportTip() const {
    return m_currentPage == AppPage::SessionInfo ? QStringLiteral("Export session info to YAML (Ctrl+S)")
                                                 : QStringLiteral("Export all variables to CSV (Ctrl+S)");
}

QString ShellViewModel::SimText() const {
    return m_isSimActive ? QStringLiteral("iRacing live") : QStringLiteral("iRacing off");
}

QString ShellViewModel::SimMenuText() const {
    return m_isSimActive ? QStringLiteral("Session running") : QStringLiteral("Not running");
}

QString ShellViewModel::LiveBarMessage() const {
    return QStringLiteral("You're viewing ") + m_sourceLabel + '.';
}

void ShellViewModel::PagePropertyChanged(const QString& name) {
    // A change to a page's list rebuilds the suggestions, a change to what it can export re-checks
    // the export command, and a change to its matches rebuilds the summary. A new track name
    // refreshes the Connected status text. Other names are ignored.
    if (name == QLatin1String("AllVariables") || name == QLatin1String("Entries"))
        UpdateSuggestions();
    else if (name == QLatin1String("HasVariables") || name == QLatin1String("HasYaml"))
        ExportCommand()->NotifyCanExecuteChanged();
    else if (name == QLatin1String("MatchCount") || name == QLatin1String("Variables"))
        UpdateFilterSummary();
    else if (name == QLatin1String("TrackName"))
        Refresh();
}

// ---- commands
// ------------------------------------------------------------------------------------------------

void ShellViewModel::OpenFileAsync() {
    // A closed picker (no path) leaves the source as it was. A throw from the picker or from
    // `Request` is logged and goes no further.
    try {
        if (const std::optional<QString> path = m_filePicker->PickTelemetryFileAsync())
            m_source->Request(path->toStdString());
    } catch (...) {
        m_logger.LogError(std::current_exception(), "the open file dialog failed");
    }
}

void ShellViewModel::UseLive() {
    // A request with no path selects the live source.
    m_source->Request(std::nullopt);
}

void ShellViewModel::DismissLiveBar() {
    // The dismissal holds until the simulator goes inactive (`OnIsSimActiveChanged`).
    SetWithDependents(m_isLiveBarDismissed, true, QStringLiteral("IsLiveBarDismissed"),
                      {QStringLiteral("ShowLiveBar")}, [] {});
}

void ShellViewModel::DismissExportError() {
    SetExportError(std::nullopt);
}

void ShellViewModel::SetExportError(const std::optional<QString>& error) {
    SetProperty(m_exportError, error, QStringLiteral("ExportError"));
}

void ShellViewModel::DismissExportMessage() {
    SetExportMessage(QString());
}

void ShellViewModel::SetExportMessage(const QString& message) {
    SetProperty(m_exportMessage, message, QStringLiteral("ExportMessage"));
}

void ShellViewModel::SetCopyNotice(const QString& notice) {
    SetProperty(m_copyNotice, notice, QStringLiteral("CopyNotice"));
}

QString ShellViewModel::HeaderStatusText() const {
    // When loaded, the header shows "Loaded" rather than the file name held in the status text.
    return m_status == SourceStatus::Loaded ? QStringLiteral("Loaded") : m_statusText;
}

RelayCommand* ShellViewModel::OpenFileCommand() {
    // Each command is created on first access and parented to this object, so Qt deletes it with
    // the view model. `OpenFileAsync` returns only once the picker has closed, so `done` follows
    // at once.
    if (!m_openFile)
        m_openFile = RelayCommand::Async(
            [this](const QVariant&, const std::function<void()>& done) {
                OpenFileAsync();
                done();
            },
            {}, this);
    return m_openFile;
}

RelayCommand* ShellViewModel::UseLiveCommand() {
    if (!m_useLive)
        m_useLive = new RelayCommand([this](const QVariant&) { UseLive(); }, {}, this);
    return m_useLive;
}

RelayCommand* ShellViewModel::DismissLiveBarCommand() {
    if (!m_dismissLiveBar)
        m_dismissLiveBar = new RelayCommand([this](const QVariant&) { DismissLiveBar(); }, {}, this);
    return m_dismissLiveBar;
}

RelayCommand* ShellViewModel::ExportCommand() {
    // The command's can-execute is `CanExport`. `SetCurrentPage` and `PagePropertyChanged` call
    // `NotifyCanExecuteChanged` on it through this getter, which creates the command if needed.
    if (!m_export)
        m_export = RelayCommand::Async(
            [this](const QVariant&, const std::function<void()>& done) { ExportAsync(done); },
            [this](const QVariant&) { return CanExport(); }, this);
    return m_export;
}

RelayCommand* ShellViewModel::DismissExportMessageCommand() {
    if (!m_dismissExportMessage)
        m_dismissExportMessage = new RelayCommand([this](const QVariant&) { DismissExportMessage(); }, {}, this);
    return m_dismissExportMessage;
}

RelayCommand* ShellViewModel::DismissExportErrorCommand() {
    if (!m_dismissExportError)
        m_dismissExportError = new RelayCommand([this](const QVariant&) { DismissExportError(); }, {}, this);
    return m_dismissExportError;
}

RelayCommand* ShellViewModel::ClearFilterCommand() {
    if (!m_clearFilter)
        m_clearFilter = new RelayCommand([this](const QVariant&) { ClearFilter(); }, {}, this);
    return m_clearFilter;
}

RelayCommand* ShellViewModel::ShowOtherMatchesCommand() {
    if (!m_showOtherMatches)
        m_showOtherMatches = new RelayCommand([this](const QVariant&) { ShowOtherMatches(); }, {}, this);
    return m_showOtherMatches;
}

// ---- search and filter
// ---------------------------------------------------------------------------------------

void ShellViewModel::SetQuery(const QString& query) {
    SetProperty(m_query, query, QStringLiteral("Query"), [this, query] { OnQueryChanged(query); });
}

void ShellViewModel::OnQueryChanged(const QString& query) {
    // A query that is empty or only whitespace also drops the applied filter. Any other query
    // leaves the filter as it was until `Submit` applies it.
    if (query.trimmed().isEmpty())
        SetAppliedFilter(QString());
    UpdateSuggestions();
}

void ShellViewModel::SetAppliedFilter(const QString& filter) {
    SetProperty(m_appliedFilter, filter, QStringLiteral("AppliedFilter"),
                [this, filter] { OnAppliedFilterChanged(filter); });
}

void ShellViewModel::OnAppliedFilterChanged(const QString& filter) {
    // The filter goes to both pages, so switching pages keeps it in force.
    m_variables->SetFilter(filter);
    m_sessionInfo->SetFilter(filter);
    OnPropertyChanged(QStringLiteral("HasFilter"));
    UpdateFilterSummary();
}

// 1 gives "1 result", 3 gives "3 results", 12 gives "12 results · showing 5". The cap matches the
// five rows `UpdateSuggestions` adds per section.
QString ShellViewModel::ResultCount(int n) {
    if (n == 1)
        return QStringLiteral("1 result");
    if (n <= 5)
        return QString::number(n) + QStringLiteral(" results");
    return QString::number(n) + QStringLiteral(" results · showing 5");
}

void ShellViewModel::UpdateSuggestions() {
    const QString q = m_query.trimmed();
    // Bumping the generation and cancelling make any session pass in flight stale. Clearing the
    // pending state makes `OnSessionHits` drop a late result even if its generation were current.
    ++m_suggestionGeneration;
    m_sessionSearch->Cancel();
    m_pendingVariables.clear();
    m_pendingQuery.clear();
    if (q.isEmpty()) {
        PublishSuggestions({});
        return;
    }
    const std::string text = q.toStdString();
    QVariantList variables;
    // Variables are matched in place: a header with the full count, then at most five rows. Each
    // row has the name's highlighted match and a detail line of type, units and description.
    if (const auto variableHits = VariableHits(*m_variables, q); !variableHits.empty()) {
        variables.append(QVariant::fromValue(SuggestionHeader{
            QStringLiteral("Variables"), ResultCount(static_cast<int>(variableHits.size())), false}));
        for (std::size_t i = 0; i < variableHits.size() && i < 5; ++i) {
            const auto& v = *variableHits[i];
            variables.append(QVariant::fromValue(VariableSuggestion{
                v, Core::Search::TextHighlight::Find(v.Name, text),
                JoinNonEmpty({QString::fromStdString(v.TypeDisplay()), QString::fromStdString(v.Units),
                              QString::fromStdString(v.Description)})}));
        }
    }
    // A small outline is matched in place, so both sections are published at once. A larger one
    // goes to the search thread, and the variable rows wait in `m_pendingVariables` so that the
    // list still appears as a whole.
    if (MatchedAtOnce(m_sessionInfo->Entries())) {
        const auto session =
            SessionSuggestionSearch::Run(m_sessionInfo->Entries(), text, m_suggestionGeneration);
        PublishSuggestions(Combine(std::move(variables), *session, q));
        return;
    }
    m_pendingVariables = std::move(variables);
    m_pendingQuery = q;
    if (std::exchange(m_requestQueued, true))
        return;
    // One request per turn of the UI thread: of a burst of keys only the last one's query is matched.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The pending query is read when this runs, not when it was queued, so later keys in
            // the same turn replace it. If a later empty query has cleared it, no request is sent.
            // The generation passed is the one current at run time.
            m_requestQueued = false;
            if (!m_pendingQuery.isEmpty())
                m_sessionSearch->Request(m_suggestionGeneration, m_sessionInfo->SharedEntries(),
                                         m_pendingQuery.toStdString());
        },
        Qt::QueuedConnection);
}

bool ShellViewModel::MatchedAtOnce(const std::vector<Core::Yaml::SessionEntry>& outline) const {
    // Counts each entry's path, value and one more byte, stopping as soon as the limit is passed.
    // An entry "a.b" with value "x" counts 3 + 1 + 1 = 5. An empty outline is always matched at
    // once.
    std::size_t bytes = 0;
    for (const auto& e : outline) {
        bytes += e.Path.size() + (e.Value ? e.Value->size() : 0) + 1;
        if (bytes > m_maxBytesMatchedAtOnce)
            return false;
    }
    return true;
}

QVariantList ShellViewModel::Combine(QVariantList list, const SessionSuggestionSearch::Result& session,
                                     const QString& q) {
    // The session header gets a divider only when a variables section comes before it. The count
    // is clamped to `INT_MAX` before it is narrowed to int.
    if (session.Count > 0) {
        const bool divider = !list.isEmpty();
        list.append(QVariant::fromValue(SuggestionHeader{
            QStringLiteral("Session info"),
            ResultCount(static_cast<int>(std::min<std::size_t>(session.Count, INT_MAX))), divider}));
        for (const SessionSuggestion& row : session.Rows)
            list.append(QVariant::fromValue(row));
    }
    // With neither section there is a single "no results" row, so the list is never empty for a
    // non-empty query.
    if (list.isEmpty())
        // The row draws a cut of a long query, as it would of a long key.
        list.append(QVariant::fromValue(NoResultsSuggestion{QStringLiteral("No results for \"") +
                                                            SessionRowListModel::ShownText(q.toStdString()) + '"'}));
    return list;
}

void ShellViewModel::OnSessionHits(const SessionSuggestionSearch::Result& result) {
    // A result is dropped if its generation is older or the pending query has already been
    // cleared. `std::exchange` clears the pending state, so a second delivery for the same
    // generation is dropped too.
    if (result.Generation != m_suggestionGeneration || m_pendingQuery.isEmpty())
        return; // a newer query has replaced it
    const QString q = std::exchange(m_pendingQuery, QString());
    PublishSuggestions(Combine(std::exchange(m_pendingVariables, {}), result, q));
}

void ShellViewModel::PublishSuggestions(QVariantList list) {
    // A new list every time: compare by identity, so an equal list is still announced.
    OnPropertyChanging(QStringLiteral("Suggestions"));
    m_suggestions = std::move(list);
    OnPropertyChanged(QStringLiteral("Suggestions"));
}

void ShellViewModel::RaiseNavigateRequested(AppPage page) {
    if (receivers(SIGNAL(NavigateRequested(Quorvane::ViewModels::AppPage))) > 0)
        emit NavigateRequested(page);
}

void ShellViewModel::Submit(const QVariant& chosen) {
    // A chosen variable or session row first clears the applied filter, then asks for navigation
    // to its page and reveals the item there.
    if (chosen.metaType() == QMetaType::fromType<VariableSuggestion>()) {
        SetAppliedFilter(QString());
        RaiseNavigateRequested(AppPage::Variables);
        m_variables->Reveal(chosen.value<VariableSuggestion>().Variable);
        return;
    }
    if (chosen.metaType() == QMetaType::fromType<SessionSuggestion>()) {
        SetAppliedFilter(QString());
        RaiseNavigateRequested(AppPage::SessionInfo);
        m_sessionInfo->Reveal(QString::fromStdString(chosen.value<SessionSuggestion>().Entry.Path));
        return;
    }
    // Any other choice (header, "no results" row or plain text) applies the trimmed query as the
    // filter. On the settings page a non-empty filter also asks for navigation to the variables
    // page.
    SetAppliedFilter(m_query.trimmed());
    if (!m_appliedFilter.isEmpty() && m_currentPage == AppPage::Settings)
        RaiseNavigateRequested(AppPage::Variables);
}

void ShellViewModel::ClearFilter() {
    // Clearing the filter first and then the query leaves both empty. `OnQueryChanged` would clear
    // the filter again, but the equal value is ignored.
    SetAppliedFilter(QString());
    SetQuery(QString());
}

void ShellViewModel::ShowOtherMatches() {
    // Goes to the page that `UpdateFilterSummary` reports as the other one: variables from session
    // info, session info from any other page.
    RaiseNavigateRequested(m_currentPage == AppPage::SessionInfo ? AppPage::Variables : AppPage::SessionInfo);
}

void ShellViewModel::UpdateFilterSummary() {
    if (m_appliedFilter.isEmpty()) {
        SetWithDependents(m_otherMatches, QString(), QStringLiteral("OtherMatches"),
                          {QStringLiteral("HasOtherMatches")}, [] {});
        SetProperty(m_filterSummary, QString(), QStringLiteral("FilterSummary"));
        return;
    }
    // On the variables page with filter "speed", 3 shown variables and 1 session match, the
    // summary is "Filtered by "speed" · 3 variables" and the other text is "1 match in Session
    // info". The current page's count comes from the page itself, and the variables count for
    // another page comes from `VariableHits`. Settings takes the variables branch.
    const int v = static_cast<int>(VariableHits(*m_variables, m_appliedFilter).size());
    const int s = m_sessionInfo->MatchCount();
    QString countPart;
    QString otherPage;
    int otherCount;
    if (m_currentPage == AppPage::SessionInfo) {
        countPart = QString::number(s) + (s == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"));
        otherPage = QStringLiteral("Variables");
        otherCount = v;
    } else {
        const int c = static_cast<int>(m_variables->Variables().size());
        countPart =
            QString::number(c) + (c == 1 ? QStringLiteral(" variable") : QStringLiteral(" variables"));
        otherPage = QStringLiteral("Session info");
        otherCount = s;
    }
    const QString other =
        otherCount > 0 ? QString::number(otherCount) +
                             (otherCount == 1 ? QStringLiteral(" match") : QStringLiteral(" matches")) +
                             QStringLiteral(" in ") + otherPage
                       : QString();
    SetProperty(m_filterSummary, QStringLiteral("Filtered by \"") + m_appliedFilter + '"' + Dot + countPart,
                QStringLiteral("FilterSummary"));
    SetWithDependents(m_otherMatches, other, QStringLiteral("OtherMatches"),
                      {QStringLiteral("HasOtherMatches")}, [] {});
}

// ---- export
// --------------------------------------------------------------------------------------------------

bool ShellViewModel::CanExport() const {
    // Only the variables and session-info pages can export, and only when they hold data.
    switch (m_currentPage) {
    case AppPage::Variables:
        return m_variables->HasVariables();
    case AppPage::SessionInfo:
        return m_sessionInfo->HasYaml();
    default:
        return false;
    }
}

QString ShellViewModel::ExportBaseName() const {
    // For a file source this is the name without its last extension: "race.ibt" gives "race",
    // "a.b.ibt" gives "a.b", and a name without a dot stays whole. A live source gets "live_" and
    // the current time from `m_now` as yyyyMMdd-HHmmss.
    if (m_isFile) {
        const std::optional<std::string> path = m_source->FilePath();
        const QString name = path ? QFileInfo(QString::fromStdString(*path)).fileName() : QString();
        const qsizetype dot = name.lastIndexOf('.');
        return dot < 0 ? name : name.left(dot);
    }
    return QStringLiteral("live_") + m_now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

void ShellViewModel::ExportAsync(const std::function<void()>& done) {
    // Calls `done` on every way out, the early returns included, so the async command always
    // finishes. It holds `done` by reference, which stays valid because `Finish` is destroyed
    // before this function returns.
    struct Finish {
        const std::function<void()>& done;
        ~Finish() {
            if (done)
                done();
        }
    } finish{done};

    const bool session = m_currentPage == AppPage::SessionInfo;
    std::optional<std::string> content;
    if (session)
        content = m_sessionInfo->Yaml();
    else
        content = Core::Variables::VariableCsv::Write(m_variables->AllVariables());
    // With nothing to export the method ends silently, before any dialog is shown.
    if (!content)
        return;
    // Counted before the dialog, for the success message.
    const std::size_t variableCount = session ? 0 : m_variables->AllVariables().size();
    // For example "race_variables", offered with the CSV type and ".csv" extension.
    const QString suggested =
        ExportBaseName() + (session ? QStringLiteral("_session") : QStringLiteral("_variables"));

    std::optional<QString> path;
    try {
        path = m_filePicker->PickSaveFileAsync(suggested,
                                               session ? QStringLiteral("YAML") : QStringLiteral("CSV"),
                                               session ? QStringLiteral(".yaml") : QStringLiteral(".csv"));
    } catch (const std::exception& e) {
        // A failing dialog clears any earlier success message and shows the exception's text as
        // the error.
        m_logger.LogError(std::current_exception(), "the save file dialog failed");
        SetExportMessage(QString());
        SetExportError(QStringLiteral("Couldn't open the save dialog: ") + QString::fromUtf8(e.what()));
        return;
    }
    // A cancelled dialog changes nothing; an earlier message or error stays.
    if (!path)
        return;
    try {
        // Written beside the target and renamed over it, so a failed write leaves an existing file as it was.
        QSaveFile file(*path);
        // A failed open, a short write or a failed commit each throw with the file's error text,
        // which the handler below turns into the shown error.
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = QByteArray::fromStdString(*content);
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        // Success clears any earlier error. The message names the path, with the variable count
        // for CSV, as in "Exported 42 variables to /path/x.csv".
        SetExportError(std::nullopt);
        SetExportMessage(session ? QStringLiteral("Exported session info to ") + *path
                                 : QStringLiteral("Exported %1 variables to ").arg(variableCount) + *path);
    } catch (const std::exception& e) {
        // The log records the full path, while the shown error names only the file.
        m_logger.LogWarning(std::current_exception(), "could not export to {File}", path->toStdString());
        SetExportMessage(QString());
        SetExportError(QStringLiteral("Couldn't save ") + QFileInfo(*path).fileName() + QStringLiteral(": ") +
                       QString::fromUtf8(e.what()));
    }
}

} // namespace Quorvane::ViewModels
