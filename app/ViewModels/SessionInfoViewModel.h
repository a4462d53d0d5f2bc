#pragma once
// The session-info page's state: the session text last loaded, its outline, the visible rows (filter and
// collapsed groups applied), the selection kept by path across new versions of the text, the summary line and
// the track name for the main window's status line. The update count, the collapsed groups and the selection
// last for one source run: a run starts with no text, and an event raised with none makes the next Reload
// start afresh, even when the run's first text has come by the time it runs.
//
// UI thread only, except that the source's SessionYamlChanged may arrive on any thread: it only queues one
// Reload on the UI thread per event, without coalescing; Reload reads the source's text when it runs. The
// text is the source's own copy, shared. A text longer than MaxTextParsedOnTheUiThread is parsed into its
// outline on a worker thread, and shown when that is done; until then the page keeps what it showed. So is
// the filter of an outline whose texts pass MaxBytesFilteredAtOnce: it is worked out on a worker of its own
// for the newest filter only (a pass for a filter or an outline since replaced ends before its next entry
// and is never shown), and its rows, MatchCount and Summary are put in place in one step once it is done;
// until then the page shows the rows of the filter before.
#include "Services/DispatcherQueue.h"
#include "ViewModels/LatestRequestWorker.h"
#include "ViewModels/ObservableObject.h"
#include "ViewModels/RelayCommand.h"
#include "ViewModels/SessionRowListModel.h"

#include "core/services/ITelemetrySourceService.h"
#include "core/yaml/SessionEntry.h"
#include "core/yaml/SessionOutline.h"

#include "platform/logging/Logger.h"

#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::ViewModels {

class SessionInfoViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Quorvane::ViewModels::SessionRowListModel* rows READ Rows CONSTANT)
    Q_PROPERTY(int selectedRow READ SelectedIndex WRITE SelectIndex NOTIFY selectedRowChanged)
    Q_PROPERTY(bool hasYaml READ HasYaml NOTIFY hasYamlChanged)
    Q_PROPERTY(bool hasNoMatches READ HasNoMatches NOTIFY hasNoMatchesChanged)
    Q_PROPERTY(QString summary READ Summary NOTIFY summaryChanged)
    Q_PROPERTY(QString filter READ Filter WRITE SetFilter NOTIFY filterChanged)
    Q_PROPERTY(int matchCount READ MatchCount NOTIFY matchCountChanged)
    Q_PROPERTY(QString trackName READ TrackNameText NOTIFY trackNameChanged)
    Q_PROPERTY(QString notice READ Notice NOTIFY noticeChanged)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* toggleCommand READ ToggleCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* copyValueCommand READ CopyValueCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* copyPathCommand READ CopyPathCommand CONSTANT)
public:
    using Entry = Core::Yaml::SessionEntry;

    explicit SessionInfoViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                                  QObject* parent = nullptr, Platform::Logging::Logger logger = {});
    ~SessionInfoViewModel() override;

    static SessionInfoViewModel* create(QQmlEngine*, QJSEngine*);

    std::optional<std::string> Yaml() const {
        return m_yaml ? std::optional<std::string>(*m_yaml) : std::nullopt;
    }
    /// The source's text itself, shared, not copied (null for none).
    const std::shared_ptr<const std::string>& SharedYaml() const { return m_yaml; }
    /// The outline of Yaml; the reference holds until the next Reload replaces it.
    const std::vector<Entry>& Entries() const { return *m_entries; }
    /// The outline itself, shared: it stays whole for as long as it is held, whatever Reload does.
    const std::shared_ptr<const std::vector<Entry>>& SharedEntries() const { return m_entries; }
    bool HasYaml() const { return !m_entries->empty(); }
    SessionRowListModel* Rows() { return &m_rows; }
    SessionRowItem* SelectedRow() const { return m_selectedRow; }
    void SetSelectedRow(SessionRowItem* row);
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& filter);
    int MatchCount() const { return m_matchCount; }
    QString Summary() const { return m_summary; }
    const std::optional<QString>& TrackName() const { return m_trackName; }
    bool HasNoMatches() const { return !m_entries->empty() && m_rows.Count() == 0; }
    /// What the page cannot show: the source's reason for having no text (a text over the size cap), or that
    /// rows of the outline were left out as too large; empty otherwise.
    QString Notice() const { return m_notice; }

    /// Texts up to this long (1 MiB, some 20 ms of parsing) are parsed on the UI thread, at once.
    static constexpr std::size_t MaxTextParsedOnTheUiThread = std::size_t{1} << 20;
    /// What the filter matches on the UI thread at most: the paths and values of the outline's entries
    /// (256 KiB, well under a millisecond); a longer outline is filtered on a worker.
    static constexpr std::size_t MaxBytesFilteredAtOnce = std::size_t{256} << 10;
    /// The rows shown are those of an older filter (or outline): the newest one's are being worked out.
    bool FilterPending() const { return m_filterPending; }
    /// For tests: another bound in place of MaxBytesFilteredAtOnce.
    void SetMaxBytesFilteredAtOnceForTests(std::size_t bytes) { m_maxBytesFilteredAtOnce = bytes; }
    /// For tests: called on the worker with the query of each pass of the filter as it starts.
    void SetFilterPassStartedForTests(std::function<void(const std::string&)> started) {
        m_filterPassStarted = std::move(started);
    }

    /// Loads the source's current text when it differs from the one loaded.
    void Reload();
    /// Recomputes the visible rows, the selection, MatchCount and Summary.
    void UpdateRows();
    /// Collapses or expands a group row; nothing for a leaf or none.
    void Toggle(SessionRowItem* row);
    /// Expands the way to the entry with that path, selects it and raises RevealRequested with its row.
    void Reveal(const QString& path);
    static void CopyValue(const SessionRowItem* row);
    static void CopyPath(const SessionRowItem* row);
    static void CopyText(const QString& text);

    RelayCommand* ToggleCommand();
    RelayCommand* CopyValueCommand();
    RelayCommand* CopyPathCommand();

    int SelectedIndex() const { return m_rows.IndexOf(m_selectedRow); }
    void SelectIndex(int index);
    QString TrackNameText() const { return m_trackName.value_or(QString()); }

signals:
    void RevealRequested(Quorvane::ViewModels::SessionRowItem* row);
    /// The same as RevealRequested, under the name QML handlers can use.
    void revealRequested();
    void selectedRowChanged();
    void hasYamlChanged();
    void hasNoMatchesChanged();
    void summaryChanged();
    void filterChanged();
    void matchCountChanged();
    void trackNameChanged();
    void noticeChanged();

private:
    using Outline = SessionRowListModel::Outline;

    static SessionRowItem* ToRow(const QVariant& parameter);
    /// Forgets the update count, the collapsed groups and the selected path, as a new source run begins.
    void ForgetRun();
    /// Makes `text` with its outline the one shown.
    void Show(std::shared_ptr<const std::string> text, std::vector<Entry> entries, std::size_t dropped);
    std::optional<QString> FindTrackName() const;
    void UpdateNotice();
    std::vector<SessionRowListModel::Row> VisibleRows() const;
    /// Makes m_kept the filter's of m_entries, at once or (false) by a pass on the worker, which calls
    /// UpdateRows again when it is done.
    bool FilterIsCurrent();
    /// What the filter last worked out is of no use any more: a pass under way for it ends.
    void ForgetFilter();
    void OnFiltered(std::uint64_t generation, Core::Yaml::SessionOutline::Kept kept);
    SessionRowItem* FindSelectedRow() const;
    /// Collapses (or expands) every group with `path`.
    void SetCollapsed(const std::string& path, bool collapsed);

    std::shared_ptr<Core::Services::ITelemetrySourceService> m_source;
    Services::DispatcherQueue m_dispatcher;
    std::uint64_t m_subscription = 0;
    Platform::Logging::Logger m_logger;
    std::shared_ptr<const std::string> m_yaml;
    /// Rows the outline of m_yaml left out as too large.
    std::size_t m_droppedRows = 0;
    QString m_notice;
    Outline m_entries;
    /// Leaf entries of m_entries, for the summary.
    qsizetype m_leafCount = 0;
    /// Per entry: its path is in m_collapsedPaths.
    std::vector<char> m_collapsedAt;
    /// The paths and values of m_entries, in bytes.
    std::size_t m_entryBytes = 0;
    /// What the filter keeps of m_entries, while m_filterCurrent.
    Core::Yaml::SessionOutline::Kept m_kept;
    bool m_filterCurrent = false;
    /// A pass on m_filterWorker works out m_kept for m_filter and m_entries; its result carries
    /// m_filterGeneration, which every change of either moves on.
    bool m_filterPending = false;
    std::uint64_t m_filterGeneration = 0;
    /// A Reveal came while the filter was pending: it is raised once the rows are in place.
    bool m_revealWanted = false;
    std::size_t m_maxBytesFilteredAtOnce = MaxBytesFilteredAtOnce;
    std::function<void(const std::string&)> m_filterPassStarted;
    SessionRowListModel m_rows;
    SessionRowItem* m_selectedRow = nullptr;
    QString m_filter;
    int m_matchCount = 0;
    QString m_summary;
    std::optional<QString> m_trackName;
    std::unordered_set<std::string> m_collapsedPaths;
    std::optional<std::string> m_selectedPath;
    int m_updateCount = 0;
    /// The source published an absent text since the last Reload looked.
    bool m_textWentAway = false;
    bool m_isUpdatingRows = false;
    RelayCommand* m_toggle = nullptr;
    RelayCommand* m_copyValue = nullptr;
    RelayCommand* m_copyPath = nullptr;
    /// The worker parsing a long text, while m_parsing; m_reloadWanted: a Reload came meanwhile.
    std::jthread m_worker;
    bool m_parsing = false;
    bool m_reloadWanted = false;
    /// Last, so that it goes first: its passes end before the rest does.
    LatestRequestWorker m_filterWorker;
};

} // namespace Quorvane::ViewModels
