#pragma once
// The main window's view model: the status line, source label, simulator indicator and live-feed bar from the
// telemetry source and the simulator monitor; the empty-state texts of both data pages; the current page; the
// window's commands (open a file, live feed, export, dismiss the bars, filter); the global search with its
// suggestions and the filter both data pages apply; and navigation requests.
//
// UI thread only. The source's StateChanged and the monitor's Changed arrive on worker threads and only queue
// one Refresh (RefreshSim) each on the UI thread, without coalescing; the queued call reads the state afresh.
#include "Services/DispatcherQueue.h"
#include "Services/IFilePickerService.h"
#include "core/services/ISimMonitor.h"
#include "ViewModels/AppPage.h"
#include "ViewModels/ObservableObject.h"
#include "ViewModels/RelayCommand.h"
#include "ViewModels/SessionInfoViewModel.h"
#include "ViewModels/SessionSuggestionSearch.h"
#include "ViewModels/VariablesViewModel.h"

#include "core/services/ITelemetrySourceService.h"
#include "platform/logging/Logger.h"

#include <QDateTime>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::ViewModels {

class ShellViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int status READ StatusValue NOTIFY statusChanged)
    Q_PROPERTY(bool isFile READ IsFile NOTIFY isFileChanged)
    Q_PROPERTY(QString statusText READ StatusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString statusDetail READ StatusDetail NOTIFY statusDetailChanged)
    Q_PROPERTY(QString sourceLabel READ SourceLabel NOTIFY sourceLabelChanged)
    Q_PROPERTY(bool isSimActive READ IsSimActive NOTIFY isSimActiveChanged)
    Q_PROPERTY(QString emptyTitle READ EmptyTitle NOTIFY emptyTitleChanged)
    Q_PROPERTY(QString emptyMessage READ EmptyMessage NOTIFY emptyMessageChanged)
    Q_PROPERTY(int currentPage READ CurrentPageValue NOTIFY currentPageChanged)
    Q_PROPERTY(QString query READ Query WRITE SetQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList suggestions READ Suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QString appliedFilter READ AppliedFilter NOTIFY appliedFilterChanged)
    Q_PROPERTY(QString filterSummary READ FilterSummary NOTIFY filterSummaryChanged)
    Q_PROPERTY(QString otherMatches READ OtherMatches NOTIFY otherMatchesChanged)
    Q_PROPERTY(QString exportError READ ExportErrorText NOTIFY exportErrorChanged)
    Q_PROPERTY(QString exportMessage READ ExportMessage NOTIFY exportMessageChanged)
    Q_PROPERTY(QString copyNotice READ CopyNotice NOTIFY copyNoticeChanged)
    Q_PROPERTY(QString headerStatusText READ HeaderStatusText NOTIFY headerStatusTextChanged)
    Q_PROPERTY(bool isLiveBarDismissed READ IsLiveBarDismissed NOTIFY isLiveBarDismissedChanged)
    Q_PROPERTY(QString pageTitle READ PageTitle NOTIFY pageTitleChanged)
    Q_PROPERTY(bool isDataPage READ IsDataPage NOTIFY isDataPageChanged)
    Q_PROPERTY(QString exportTip READ ExportTip NOTIFY exportTipChanged)
    Q_PROPERTY(bool showLiveBar READ ShowLiveBar NOTIFY showLiveBarChanged)
    Q_PROPERTY(QString simText READ SimText NOTIFY simTextChanged)
    Q_PROPERTY(QString simMenuText READ SimMenuText NOTIFY simMenuTextChanged)
    Q_PROPERTY(QString liveBarMessage READ LiveBarMessage NOTIFY liveBarMessageChanged)
    Q_PROPERTY(bool hasFilter READ HasFilter NOTIFY hasFilterChanged)
    Q_PROPERTY(bool hasOtherMatches READ HasOtherMatches NOTIFY hasOtherMatchesChanged)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* openFileCommand READ OpenFileCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* useLiveCommand READ UseLiveCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* dismissLiveBarCommand READ DismissLiveBarCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* exportCommand READ ExportCommand CONSTANT)
    Q_PROPERTY(
        Quorvane::ViewModels::RelayCommand* dismissExportErrorCommand READ DismissExportErrorCommand CONSTANT)
    Q_PROPERTY(
        Quorvane::ViewModels::RelayCommand* dismissExportMessageCommand READ DismissExportMessageCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* clearFilterCommand READ ClearFilterCommand CONSTANT)
    Q_PROPERTY(
        Quorvane::ViewModels::RelayCommand* showOtherMatchesCommand READ ShowOtherMatchesCommand CONSTANT)
public:
    using SourceStatus = Core::Services::SourceStatus;

    ShellViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                   std::shared_ptr<Core::Services::ISimMonitor> simMonitor,
                   std::shared_ptr<Services::IFilePickerService> filePicker, Platform::Logging::Logger logger,
                   std::shared_ptr<VariablesViewModel> variables,
                   std::shared_ptr<SessionInfoViewModel> sessionInfo, QObject* parent = nullptr);
    ~ShellViewModel() override;

    static ShellViewModel* create(QQmlEngine*, QJSEngine*);

    SourceStatus Status() const { return m_status; }
    bool IsFile() const { return m_isFile; }
    QString StatusText() const { return m_statusText; }
    QString StatusDetail() const { return m_statusDetail; }
    QString SourceLabel() const { return m_sourceLabel; }
    bool IsSimActive() const { return m_isSimActive; }
    QString EmptyTitle() const { return m_emptyTitle; }
    QString EmptyMessage() const { return m_emptyMessage; }
    AppPage CurrentPage() const { return m_currentPage; }
    void SetCurrentPage(AppPage page);
    QString Query() const { return m_query; }
    void SetQuery(const QString& query);
    QVariantList Suggestions() const { return m_suggestions; }
    QString AppliedFilter() const { return m_appliedFilter; }
    QString FilterSummary() const { return m_filterSummary; }
    QString OtherMatches() const { return m_otherMatches; }
    const std::optional<QString>& ExportError() const { return m_exportError; }
    /// The confirmation of the last export that succeeded ("Exported 276 variables to PATH"), "" when none.
    QString ExportMessage() const { return m_exportMessage; }
    /// "Copied" for a short while after anything of ours reached the clipboard, else "".
    QString CopyNotice() const { return m_copyNotice; }
    /// How long `CopyNotice` shows.
    static constexpr int CopyNoticeMilliseconds = 1500;
    /// The status as the page header shows it beside the source button, which already names the file: the
    /// status text, but "Loaded" in place of the bare file name.
    QString HeaderStatusText() const;
    bool IsLiveBarDismissed() const { return m_isLiveBarDismissed; }

    QString PageTitle() const;
    bool IsDataPage() const { return m_currentPage != AppPage::Settings; }
    QString ExportTip() const;
    bool ShowLiveBar() const { return m_isFile && m_isSimActive && !m_isLiveBarDismissed; }
    QString SimText() const;
    QString SimMenuText() const;
    QString LiveBarMessage() const;
    bool HasFilter() const { return !m_appliedFilter.isEmpty(); }
    bool HasOtherMatches() const { return !m_otherMatches.isEmpty(); }

    RelayCommand* OpenFileCommand();
    RelayCommand* UseLiveCommand();
    RelayCommand* DismissLiveBarCommand();
    RelayCommand* ExportCommand();
    RelayCommand* DismissExportErrorCommand();
    RelayCommand* DismissExportMessageCommand();
    RelayCommand* ClearFilterCommand();
    RelayCommand* ShowOtherMatchesCommand();

    /// Recomputes the source-derived properties.
    void Refresh();
    void RefreshSim();
    /// Shows the open dialog and requests the chosen file; a failure is logged.
    void OpenFileAsync();
    void UseLive();
    void DismissLiveBar();
    void DismissExportError();
    void DismissExportMessage();

    // Search and filter.
    /// The search box submitted: a chosen suggestion (one of the four records) or none for typed text.
    Q_INVOKABLE void Submit(const QVariant& chosen);
    void ClearFilter();
    void ShowOtherMatches();
    /// Rebuilds the suggestions for the query. The variables' half and the hits of a small outline are
    /// worked out at once; the hits of an outline whose texts pass MaxBytesMatchedAtOnce, on a worker, for
    /// the newest query only: keys typed before the UI thread's next turn start one pass, for the last of
    /// them, and a pass for a query since replaced ends early and is never shown. Until it is done the list
    /// stays as it was.
    void UpdateSuggestions();
    /// The newest query's session hits are still being worked out: the list shown is an older one.
    bool SuggestionsPending() const { return !m_pendingQuery.isEmpty(); }
    /// What the suggestions match on the UI thread at most: the paths and values of the outline's entries.
    static constexpr std::size_t MaxBytesMatchedAtOnce = std::size_t{256} << 10;
    /// For tests: another bound in place of MaxBytesMatchedAtOnce.
    void SetMaxBytesMatchedAtOnceForTests(std::size_t bytes) { m_maxBytesMatchedAtOnce = bytes; }
    /// For tests: called on the worker with the query of each pass of the session hits as it starts.
    void SetSuggestionPassStartedForTests(std::function<void(const std::string&)> started) {
        m_sessionSearch->SetPassStartedForTests(std::move(started));
    }
    /// "1 result", "n results" (2 to 5), "n results · showing 5" (6 and more).
    static QString ResultCount(int n);
    void UpdateFilterSummary();

    // Export.
    bool CanExport() const;
    /// Saves the current page's data; `done` runs when it has finished.
    void ExportAsync(const std::function<void()>& done = {});

    int StatusValue() const { return static_cast<int>(m_status); }
    int CurrentPageValue() const { return static_cast<int>(m_currentPage); }
    QString ExportErrorText() const { return m_exportError.value_or(QString()); }

    /// For tests: the clock that dates a live export's file name.
    void SetClockForTests(std::function<QDateTime()> now) { m_now = std::move(now); }

signals:
    void NavigateRequested(Quorvane::ViewModels::AppPage page);
    void statusChanged();
    void isFileChanged();
    void statusTextChanged();
    void statusDetailChanged();
    void sourceLabelChanged();
    void isSimActiveChanged();
    void emptyTitleChanged();
    void emptyMessageChanged();
    void currentPageChanged();
    void queryChanged();
    void suggestionsChanged();
    void appliedFilterChanged();
    void filterSummaryChanged();
    void otherMatchesChanged();
    void exportErrorChanged();
    void exportMessageChanged();
    void copyNoticeChanged();
    void headerStatusTextChanged();
    void isLiveBarDismissedChanged();
    void pageTitleChanged();
    void isDataPageChanged();
    void exportTipChanged();
    void showLiveBarChanged();
    void simTextChanged();
    void simMenuTextChanged();
    void liveBarMessageChanged();
    void hasFilterChanged();
    void hasOtherMatchesChanged();

private:
    /// The setter convention with dependent properties announced after the property itself.
    template <typename T, typename Hook>
    void SetWithDependents(T& field, const T& value, const QString& name,
                           std::initializer_list<QString> dependents, Hook&& hook);
    void SetIsSimActive(bool active);
    void SetAppliedFilter(const QString& filter);
    void SetExportError(const std::optional<QString>& error);
    void SetExportMessage(const QString& message);
    void SetCopyNotice(const QString& notice);
    void OnQueryChanged(const QString& query);
    /// Whether `outline`'s texts stay within m_maxBytesMatchedAtOnce; looks at no more than that.
    bool MatchedAtOnce(const std::vector<Core::Yaml::SessionEntry>& outline) const;
    /// The suggestion list from the variables' rows and the session hits of the query `q`.
    static QVariantList Combine(QVariantList variables, const SessionSuggestionSearch::Result& session,
                                const QString& q);
    void OnSessionHits(const SessionSuggestionSearch::Result& result);
    void PublishSuggestions(QVariantList list);
    void OnAppliedFilterChanged(const QString& filter);
    void OnIsSimActiveChanged(bool value);
    void PagePropertyChanged(const QString& name);
    void RaiseNavigateRequested(AppPage page);
    QString FileName() const;
    QString ExportBaseName() const;

    std::shared_ptr<Core::Services::ITelemetrySourceService> m_source;
    std::shared_ptr<Core::Services::ISimMonitor> m_simMonitor;
    std::shared_ptr<Services::IFilePickerService> m_filePicker;
    Platform::Logging::Logger m_logger;
    std::shared_ptr<VariablesViewModel> m_variables;
    std::shared_ptr<SessionInfoViewModel> m_sessionInfo;
    Services::DispatcherQueue m_dispatcher;
    std::uint64_t m_stateSubscription = 0;
    std::uint64_t m_simSubscription = 0;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };

    SourceStatus m_status = SourceStatus::WaitingForSim;
    bool m_isFile = false;
    QString m_statusText;
    QString m_statusDetail;
    QString m_sourceLabel;
    bool m_isSimActive = false;
    QString m_emptyTitle;
    QString m_emptyMessage;
    AppPage m_currentPage = AppPage::Variables;
    QString m_query;
    QVariantList m_suggestions;
    /// The number of the newest query's suggestions, its variables' rows and trimmed text while its session
    /// hits are worked out, and whether its request is queued for the UI thread's next turn.
    std::uint64_t m_suggestionGeneration = 0;
    QVariantList m_pendingVariables;
    QString m_pendingQuery;
    bool m_requestQueued = false;
    std::size_t m_maxBytesMatchedAtOnce = MaxBytesMatchedAtOnce;
    std::unique_ptr<SessionSuggestionSearch> m_sessionSearch;
    QString m_appliedFilter;
    QString m_filterSummary;
    QString m_otherMatches;
    std::optional<QString> m_exportError;
    QString m_exportMessage;
    QString m_copyNotice;
    QTimer* m_copyNoticeTimer = nullptr;
    bool m_isLiveBarDismissed = false;

    RelayCommand* m_openFile = nullptr;
    RelayCommand* m_useLive = nullptr;
    RelayCommand* m_dismissLiveBar = nullptr;
    RelayCommand* m_export = nullptr;
    RelayCommand* m_dismissExportError = nullptr;
    RelayCommand* m_dismissExportMessage = nullptr;
    RelayCommand* m_clearFilter = nullptr;
    RelayCommand* m_showOtherMatches = nullptr;
};

} // namespace Quorvane::ViewModels
