/*
 * Tests the shell view model over a fake telemetry source, a fake simulator monitor and a fake
 * file picker, together with real variables and session-info view models that share the same
 * source. Rig wires these together and logs into a capturing sink, and its State method changes
 * the source and then pumps events so that the shell's reactions land before the checks. The tests
 * cover status texts per source state and the live bar. They also cover page changes, and search
 * suggestions matched on a worker thread, where older passes are dropped. Further tests check the
 * cutting of long keys, filtering both pages from one query, revealing a chosen suggestion, export
 * naming, content and errors, and the short copy notice.
 */
#include "ViewModels/ShellViewModel.h"
#include "Fakes.h"
#include "ViewModels/Suggestions.h"

#include "platform/logging/CapturingSink.h"

#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace Quorvane::ViewModels;
using namespace Quorvane::Tests;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::Core::Models::VariableBaseType;
using Quorvane::Core::Services::SourceKind;
using Quorvane::Core::Services::SourceStatus;

namespace {

// The source's variables and YAML are set before the two page view models are built, so both start
// with that data. The shell gets these same page instances, so the filters and selections it
// applies can be checked on them.
struct Rig {
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<FakeSimMonitor> sim = std::make_shared<FakeSimMonitor>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<VariablesViewModel> variables;
    std::shared_ptr<SessionInfoViewModel> session;
    std::unique_ptr<ShellViewModel> shell;

    explicit Rig(std::vector<TelemetryVariableInfo> vars = {}, std::optional<std::string> yaml = {}) {
        source->SetVariables(std::move(vars));
        source->SetYaml(std::move(yaml));
        variables = std::make_shared<VariablesViewModel>(source);
        session = std::make_shared<SessionInfoViewModel>(source);
        shell = std::make_unique<ShellViewModel>(
            source, sim, picker, Platform::Logging::Logger("Quorvane.ViewModels.ShellViewModel", sink),
            variables, session);
    }
    // Processing events right after the change lets the shell react before the caller's checks.
    // Without it, the status texts could still describe the previous state.
    void State(SourceStatus s, SourceKind k = SourceKind::Live, std::optional<std::string> path = {},
               std::optional<std::string> error = {}) {
        source->SetState(s, k, std::move(path), std::move(error));
        QCoreApplication::processEvents();
    }
};

// Builds seven float variables, Speed0 to Speed6, where Speed0 is an array of 64 and the rest are
// scalars. Rpm follows with a unit and a description, making eight in all, seven of which match
// "speed".
std::vector<TelemetryVariableInfo> SevenSpeeds() {
    std::vector<TelemetryVariableInfo> out;
    for (int i = 0; i < 7; ++i)
        out.push_back(Variable("Speed" + std::to_string(i), VariableBaseType::Float, i == 0 ? 64 : 1));
    out.push_back(Variable("Rpm", VariableBaseType::Float, 1, "revs/min", "Engine rpm"));
    return out;
}

// Builds a "Speeds" map with seven children whose values are their index, followed by a top-level
// "Top: 1". The children give the paths Speeds.Speed0 to Speeds.Speed6.
std::string SevenSpeedEntries() {
    std::string y = "Speeds:\n";
    for (int i = 0; i < 7; ++i)
        y += " Speed" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    return y + "Top: 1\n";
}

} // namespace

class ShellViewModelTest : public QObject {
    Q_OBJECT
private slots:
    // status is the SourceStatus value 0 to 4 (waiting, connected, loading, loaded, error), and
    // kind is 0 for live or 1 for a file. File states show the file name taken from the path. The
    // detail carries the full path while loading or loaded, and the error text on error. The
    // source label is the file name for files and the live label otherwise.
    void StatusTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("statusDetail");
        QTest::addColumn<QString>("emptyTitle");
        QTest::addColumn<QString>("emptyMessage");
        QTest::addColumn<QString>("sourceLabel");
        QTest::newRow("waiting")
            << 0 << 0 << "Waiting for iRacing"
            << "Start a session in iRacing, or open an .ibt telemetry file."
            << "Waiting for iRacing"
            << "Data appears when a session starts. You can also open a recorded telemetry file."
            << "Live (iRacing)";
        QTest::newRow("connected") << 1 << 0 << "Connected"
                                   << "Connected to the running simulator."
                                   << "Waiting for telemetry"
                                   << "Data appears with the first telemetry from iRacing."
                                   << "Live (iRacing)";
        QTest::newRow("loading") << 2 << 1 << "Opening race.ibt"
                                 << "/data/race.ibt"
                                 << "Opening race.ibt"
                                 << "Reading the variables and session info."
                                 << "race.ibt";
        QTest::newRow("loaded") << 3 << 1 << "race.ibt"
                                << "/data/race.ibt"
                                << "No telemetry"
                                << "The file doesn't contain this information."
                                << "race.ibt";
        QTest::newRow("file error") << 4 << 1 << "Couldn't open race.ibt"
                                    << "bad header"
                                    << "Couldn't open race.ibt"
                                    << "bad header"
                                    << "race.ibt";
        QTest::newRow("live error") << 4 << 0 << "Telemetry error"
                                    << "bad header"
                                    << "Telemetry error"
                                    << "bad header"
                                    << "Live (iRacing)";
    }
    void StatusTable() {
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, statusText);
        QFETCH(QString, statusDetail);
        QFETCH(QString, emptyTitle);
        QFETCH(QString, emptyMessage);
        QFETCH(QString, sourceLabel);
        Rig rig;
        // Only file rows get a path, and only error rows (status 4) get an error text.
        const bool file = kind == 1;
        rig.State(static_cast<SourceStatus>(status), static_cast<SourceKind>(kind),
                  file ? std::optional<std::string>("/data/race.ibt") : std::nullopt,
                  status == 4 ? std::optional<std::string>("bad header") : std::nullopt);
        QCOMPARE(rig.shell->StatusText(), statusText);
        QCOMPARE(rig.shell->StatusDetail(), statusDetail);
        QCOMPARE(rig.shell->EmptyTitle(), emptyTitle);
        QCOMPARE(rig.shell->EmptyMessage(), emptyMessage);
        QCOMPARE(rig.shell->SourceLabel(), sourceLabel);
        QCOMPARE(rig.shell->IsFile(), file);
    }

    // Once YAML naming a track arrives, the connected line appends the track's display name after
    // " · ". That update lands later, hence the QTRY.
    void TrackNameRefreshesTheConnectedLine() {
        Rig rig;
        rig.State(SourceStatus::Connected);
        QCOMPARE(rig.shell->StatusText(), QString("Connected"));
        rig.source->SetYaml("WeekendInfo:\n TrackDisplayName: Red Bull Ring\n");
        QTRY_COMPARE(rig.shell->StatusText(), QString("Connected · Red Bull Ring"));
    }

    // The bar shows only while the simulator runs and a file is being viewed. Dismissing it hides
    // it until the simulator stops; the next start brings the bar back.
    void LiveBar() {
        Rig rig;
        rig.State(SourceStatus::Loaded, SourceKind::File, "/x/race.ibt");
        QVERIFY(!rig.shell->ShowLiveBar());
        rig.sim->Set(true);
        QTRY_VERIFY(rig.shell->ShowLiveBar());
        QCOMPARE(rig.shell->LiveBarMessage(), QString("You're viewing race.ibt."));
        QCOMPARE(rig.shell->SimText(), QString("iRacing live"));
        rig.shell->DismissLiveBarCommand()->Execute();
        QVERIFY(!rig.shell->ShowLiveBar());
        rig.sim->Set(false);
        QTRY_COMPARE(rig.shell->SimMenuText(), QString("Not running"));
        rig.sim->Set(true);
        QTRY_VERIFY(rig.shell->ShowLiveBar());
    }

    // Changing the page announces the same four properties, in the same order, both before and
    // after the change. The settings page is not a data page, so Export cannot run there.
    void CurrentPageAnnouncements() {
        Rig rig;
        QSignalSpy changing(rig.shell.get(), &ObservableObject::PropertyChanging);
        QSignalSpy changed(rig.shell.get(), &ObservableObject::PropertyChanged);
        rig.shell->SetCurrentPage(AppPage::Settings);
        QStringList a, b;
        for (const auto& args : changing)
            a << args.first().toString();
        for (const auto& args : changed)
            b << args.first().toString();
        QCOMPARE(a, QStringList({"CurrentPage", "PageTitle", "IsDataPage", "ExportTip"}));
        QCOMPARE(b, QStringList({"CurrentPage", "PageTitle", "IsDataPage", "ExportTip"}));
        QCOMPARE(rig.shell->PageTitle(), QString("Settings"));
        QVERIFY(!rig.shell->IsDataPage());
        QVERIFY(!rig.shell->ExportCommand()->CanExecute());
    }

    // A picked path becomes one open request carrying that path. A picker failure is logged as an
    // error, and Use live sends a request with no path.
    void OpenFileRequestsOrLogs() {
        Rig rig;
        rig.picker->openResult = "/tmp/a.ibt";
        rig.shell->OpenFileCommand()->Execute();
        QCOMPARE(rig.source->Requests.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(*rig.source->Requests[0]), QString("/tmp/a.ibt"));
        rig.picker->fail = true;
        rig.shell->OpenFileCommand()->Execute();
        QVERIFY(rig.sink->Contains(LogLevel::Error, "the open file dialog failed"));
        rig.shell->UseLiveCommand()->Execute();
        QVERIFY(!rig.source->Requests.back().has_value());
    }

    // The query is trimmed and matched without regard to case. Each non-empty section gets a
    // header that shows the count of all matches, followed by at most 5 rows. Seven variable
    // matches and seven session matches therefore give 1 + 5 + 1 + 5 = 12 rows, and the second
    // header's third field is true. A variable's details show its type with the array length, or
    // its type, unit and description. A session row's details show the parent path, if any, and
    // the value.
    void Suggestions() {
        Rig rig(SevenSpeeds(), SevenSpeedEntries());
        rig.shell->SetQuery("  speed ");
        const QVariantList s = rig.shell->Suggestions();
        QCOMPARE(s.size(), 12);
        QCOMPARE(s[0].value<SuggestionHeader>(),
                 (SuggestionHeader{"Variables", "7 results · showing 5", false}));
        QCOMPARE(s[6].value<SuggestionHeader>(),
                 (SuggestionHeader{"Session info", "7 results · showing 5", true}));
        const auto v = s[1].value<VariableSuggestion>();
        QCOMPARE(v.VariableName(), QString("Speed0"));
        QCOMPARE(v.Details, QString("float[64]"));
        QCOMPARE(v.NameHit(), QString("Speed"));
        const auto e = s[7].value<SessionSuggestion>();
        QCOMPARE(e.EntryPath(), QString("Speeds.Speed0"));
        QCOMPARE(e.Details, QString("Speeds · 0"));

        rig.shell->SetQuery("rpm");
        QCOMPARE(rig.shell->Suggestions().size(), 2);
        QCOMPARE(rig.shell->Suggestions()[1].value<VariableSuggestion>().Details,
                 QString("float · revs/min · Engine rpm"));
        rig.shell->SetQuery("  xyz ");
        QCOMPARE(rig.shell->Suggestions().size(), 1);
        QCOMPARE(rig.shell->Suggestions()[0].value<NoResultsSuggestion>().Text,
                 QString("No results for \"xyz\""));
        // A 1,023-byte query plus a two-byte letter goes past 1,024 bytes. The echoed text keeps
        // the 1,023 ASCII letters, drops the letter whole and ends in an ellipsis.
        const QString pasted = QString(1023, 'q') + QChar(0xE9);
        rig.shell->SetQuery(pasted);
        QCOMPARE(rig.shell->Suggestions()[0].value<NoResultsSuggestion>().Text,
                 "No results for \"" + QString(1023, 'q') + QChar(0x2026) + "\"");
        rig.shell->SetQuery("top");
        QCOMPARE(rig.shell->Suggestions()[0].value<SuggestionHeader>(),
                 (SuggestionHeader{"Session info", "1 result", false}));
        QCOMPARE(rig.shell->Suggestions()[1].value<SessionSuggestion>().Details, QString("1"));
        // A query that is blank after trimming empties the list instead of showing a no-results
        // row.
        rig.shell->SetQuery("   ");
        QVERIFY(rig.shell->Suggestions().isEmpty());
    }

    // Typing fast over a big outline once queued a full match on the UI thread for every key, long after
    // the keys were typed. Keys typed before the UI thread's next turn start one pass, for the last query.
    void BurstOfQueriesMatchesTheNewestOnly() {
        Rig rig(SevenSpeeds(), SevenSpeedEntries());
        // With the byte threshold at 0, every match runs on the worker. The pass hook is called
        // there, so its list is guarded by a mutex. All five SetQuery calls happen within one turn
        // of the event loop, so a single pass runs, for the trimmed last query.
        rig.shell->SetMaxBytesMatchedAtOnceForTests(0); // every outline is matched on the worker
        std::mutex mutex;
        std::vector<std::string> passes;
        rig.shell->SetSuggestionPassStartedForTests([&](const std::string& query) {
            const std::lock_guard lock(mutex);
            passes.push_back(query);
        });
        for (const char* q : {"s", "sp", "spe", "spee", " speed "})
            rig.shell->SetQuery(q);
        QTRY_COMPARE_WITH_TIMEOUT(rig.shell->Suggestions().size(), 12, 30000);
        QCOMPARE(rig.shell->Suggestions()[6].value<SuggestionHeader>(),
                 (SuggestionHeader{"Session info", "7 results · showing 5", true}));
        QCOMPARE(rig.shell->Suggestions()[7].value<SessionSuggestion>().EntryPath(),
                 QString("Speeds.Speed0"));
        const std::lock_guard lock(mutex);
        QCOMPARE(passes, std::vector<std::string>{"speed"});
    }

    // A pass under way when a newer key comes ends without being shown; the newer query's list follows.
    void ReplacedPassIsNeverShown() {
        // The hook blocks the "speed" pass until release is set, while any other query passes
        // straight through. The connection records each published Suggestions list. Only the "top"
        // list, a header and one row, may appear, and the first pass's result must never be
        // published after release.
        Rig rig(SevenSpeeds(), SevenSpeedEntries());
        rig.shell->SetMaxBytesMatchedAtOnceForTests(0);
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> passes;
        bool release = false;
        rig.shell->SetSuggestionPassStartedForTests([&](const std::string& query) {
            std::unique_lock lock(mutex);
            passes.push_back(query);
            changed.notify_all();
            changed.wait(lock, [&] { return release || query != "speed"; }); // holds the first pass
        });
        QList<QVariantList> shown;
        connect(rig.shell.get(), &ObservableObject::PropertyChanged, this, [&](const QString& name) {
            if (name == QStringLiteral("Suggestions"))
                shown.append(rig.shell->Suggestions());
        });
        // QTRY polls this to learn that the worker has entered the "speed" pass before the newer
        // query is set.
        const auto started = [&] {
            const std::lock_guard lock(mutex);
            return !passes.empty();
        };
        rig.shell->SetQuery("speed");
        QTRY_VERIFY_WITH_TIMEOUT(started(), 30000);
        rig.shell->SetQuery("top");
        {
            // release is set under the mutex so that the waiting predicate sees it; the notify
            // follows once the lock is gone.
            std::unique_lock lock(mutex);
            release = true;
        }
        changed.notify_all();
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30000);
        QCOMPARE(shown[0].size(), 2);
        QCOMPARE(shown[0][0].value<SuggestionHeader>(),
                 (SuggestionHeader{"Session info", "1 result", false}));
        QTest::qWait(50); // nothing else arrives, though the first pass has had its time
        QCOMPARE(shown.size(), 1);
        const std::lock_guard lock(mutex);
        QCOMPARE(passes, (std::vector<std::string>{"speed", "top"}));
    }

    // A suggestion row draws at most the first 1,024 bytes of its key, as the outline's rows do; a 1 MiB key
    // once kept the window's other threads busy for a minute and a half.
    void SessionRowsDrawACutOfTheirKey_data() {
        // Shown cuts the before, hit and after parts at 1,024 bytes in total. The part where the
        // cut falls ends in an ellipsis, and every part after it becomes empty. For example, 1,000
        // bytes before a 50-byte hit keeps 24 bytes of the hit, and an empty before with "ab" as
        // the hit keeps 1,022 bytes of the after. Short keys come back unchanged, with no
        // ellipsis.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("hit");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QString>("shownHit");
        QTest::addColumn<QString>("shownAfter");
        const QString k1000(1000, 'k');
        const QString k2000(2000, 'k');
        QTest::newRow("short") << "ab"
                               << "c"
                               << "d"
                               << "ab"
                               << "c"
                               << "d";
        QTest::newRow("long before") << k2000 << "x"
                                     << "y" << QString(1024, 'k') + QChar(0x2026) << ""
                                     << "";
        QTest::newRow("hit over the cut")
            << k1000 << QString(50, 'h') << "z" << k1000 << QString(24, 'h') + QChar(0x2026) << "";
        QTest::newRow("long after") << ""
                                    << "ab" << k2000 << ""
                                    << "ab" << QString(1022, 'k') + QChar(0x2026);
        // A two-byte letter across the cut goes whole.
        QTest::newRow("character at the cut") << QString(1023, 'k') + QChar(0xE9) << ""
                                              << "" << QString(1023, 'k') + QChar(0x2026) << ""
                                              << "";
    }
    // The parts go through std::string, so the cut is counted in UTF-8 bytes rather than in
    // QChars.
    void SessionRowsDrawACutOfTheirKey() {
        QFETCH(QString, before);
        QFETCH(QString, hit);
        QFETCH(QString, after);
        QFETCH(QString, shownBefore);
        QFETCH(QString, shownHit);
        QFETCH(QString, shownAfter);
        const auto shown =
            SessionSuggestion::Shown({before.toStdString(), hit.toStdString(), after.toStdString()});
        QCOMPARE(QString::fromStdString(shown.Before), shownBefore);
        QCOMPARE(QString::fromStdString(shown.Hit), shownHit);
        QCOMPARE(QString::fromStdString(shown.After), shownAfter);
    }

    void SuggestionsOfHugeKeysAreCut() {
        // Shifting 1 left by 20 gives 1,048,576 'k's after "Big". The two keys differ only by a
        // trailing x, so both match "big", giving a header plus two rows. The entries arrive after
        // construction, so the test first waits for both.
        const std::string key = "Big" + std::string(std::size_t{1} << 20, 'k');
        Rig rig({}, key + ": 1\n" + key + "x: 2\n");
        QTRY_VERIFY_WITH_TIMEOUT(rig.session->Entries().size() == 2, 30000);
        rig.shell->SetQuery("big");
        QTRY_COMPARE_WITH_TIMEOUT(rig.shell->Suggestions().size(), 3, 30000);
        const auto row = rig.shell->Suggestions()[1].value<SessionSuggestion>();
        QCOMPARE(row.KeyBefore(), QString());
        QCOMPARE(row.KeyHit(), QString("Big"));
        // "Big" takes 3 of the 1,024 bytes, leaving 1,021 'k's before the ellipsis. The displayed
        // path is cut the same way, while Entry keeps the full key.
        QCOMPARE(row.KeyAfter(), QString(1021, 'k') + QChar(0x2026));
        QCOMPARE(row.EntryPath(), QString("Big") + QString(1021, 'k') + QChar(0x2026));
        QCOMPARE(row.Entry.Path, key); // the whole entry, to reveal
    }

    // Up to 5 the count is given exactly, with "result" singular for one. Above 5 the text adds
    // that only 5 are shown.
    void ResultCounts_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "1 result";
        QTest::newRow("3") << 3 << "3 results";
        QTest::newRow("5") << 5 << "5 results";
        QTest::newRow("12") << 12 << "12 results · showing 5";
    }
    void ResultCounts() {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(ShellViewModel::ResultCount(n), text);
    }

    // Submitting with no suggestion applies the trimmed query as a filter to both pages at once.
    // The summary counts matches on the current page and follows that page's other settings, as
    // shape index 2 narrows it to one variable. OtherMatches counts matches on the other page, and
    // ShowOtherMatches asks to navigate there. ClearFilter empties the query, the suggestions and
    // the summary, and the variables page's filter with them.
    void SubmitTextFiltersBothPagesAndSummarises() {
        Rig rig(SevenSpeeds(), SevenSpeedEntries());
        rig.shell->SetQuery("speed");
        QSignalSpy nav(rig.shell.get(), &ShellViewModel::NavigateRequested);
        rig.shell->Submit(QVariant());
        QCOMPARE(rig.shell->AppliedFilter(), QString("speed"));
        QVERIFY(rig.shell->HasFilter());
        QCOMPARE(rig.variables->Filter(), QString("speed"));
        QCOMPARE(rig.session->Filter(), QString("speed"));
        QCOMPARE(rig.shell->FilterSummary(), QString("Filtered by \"speed\" · 7 variables"));
        QCOMPARE(rig.shell->OtherMatches(), QString("7 matches in Session info"));
        rig.variables->SetShapeIndex(2);
        QCOMPARE(rig.shell->FilterSummary(), QString("Filtered by \"speed\" · 1 variable"));
        rig.shell->SetCurrentPage(AppPage::SessionInfo);
        QCOMPARE(rig.shell->FilterSummary(), QString("Filtered by \"speed\" · 7 entries"));
        QCOMPARE(rig.shell->OtherMatches(), QString("7 matches in Variables"));
        rig.shell->ShowOtherMatches();
        QCOMPARE(nav.count(), 1);
        QCOMPARE(nav.first().first().value<AppPage>(), AppPage::Variables);
        rig.shell->ClearFilter();
        QCOMPARE(rig.shell->Query(), QString());
        QCOMPARE(rig.shell->FilterSummary(), QString());
        QVERIFY(rig.shell->Suggestions().isEmpty());
        QCOMPARE(rig.variables->Filter(), QString());
    }

    // On the settings page, a submitted header counts as typed text: the filter is applied, one
    // navigation request is emitted, and there is no other-page count. A blank query clears the
    // filter without navigating.
    void SubmitOnSettingsPage() {
        Rig rig(SevenSpeeds());
        rig.shell->SetCurrentPage(AppPage::Settings);
        QSignalSpy nav(rig.shell.get(), &ShellViewModel::NavigateRequested);
        rig.shell->SetQuery("rpm");
        rig.shell->Submit(rig.shell->Suggestions()[0]); // a header: like typed text
        QCOMPARE(nav.count(), 1);
        QCOMPARE(rig.shell->AppliedFilter(), QString("rpm"));
        QCOMPARE(rig.shell->OtherMatches(), QString());
        rig.shell->SetQuery(" ");
        rig.shell->Submit(QVariant());
        QCOMPARE(nav.count(), 1);
        QCOMPARE(rig.shell->AppliedFilter(), QString());
    }

    // For "speed3" the rows are the variables header, Speed3, the session header and
    // Speeds.Speed3, so index 1 is the variable and index 3 the session entry. Choosing a row
    // clears the applied filter, navigates to that row's page and selects the item, keeping the
    // typed query. The variables page raises exactly one reveal.
    void ChoosingASuggestionClearsTheFilterAndReveals() {
        Rig rig(SevenSpeeds(), SevenSpeedEntries());
        rig.shell->SetQuery("speed");
        rig.shell->Submit(QVariant());
        QSignalSpy nav(rig.shell.get(), &ShellViewModel::NavigateRequested);
        QSignalSpy reveal(rig.variables.get(), &VariablesViewModel::RevealRequested);
        rig.shell->SetQuery("rpm");
        rig.shell->Submit(QVariant()); // filter rpm
        rig.shell->SetQuery("speed3");
        rig.shell->Submit(rig.shell->Suggestions()[1]);
        QCOMPARE(rig.shell->AppliedFilter(), QString());
        QCOMPARE(nav.last().first().value<AppPage>(), AppPage::Variables);
        QCOMPARE(reveal.count(), 1);
        QCOMPARE(QString::fromStdString(rig.variables->SelectedVariable()->Name), QString("Speed3"));
        QCOMPARE(rig.shell->Query(), QString("speed3"));
        const QVariant sessionRow = rig.shell->Suggestions()[3];
        rig.shell->Submit(sessionRow);
        QCOMPARE(nav.last().first().value<AppPage>(), AppPage::SessionInfo);
        QCOMPARE(rig.session->SelectedRow()->Path(), QString("Speeds.Speed3"));
    }

    // The file name drops only the last extension, so race.day.ibt gives race.day_variables. The
    // CSV holds nine CRLF line ends for the eight variables, despite the rpm filter. For live data
    // the name is "live_", then the clock's time as yyyyMMdd-HHmmss, then "_session", and the YAML
    // is written byte for byte.
    void ExportNamesAndContent() {
        QTemporaryDir dir;
        Rig rig(SevenSpeeds(), std::string("A: 1\n"));
        rig.State(SourceStatus::Loaded, SourceKind::File, "/any/folder/race.day.ibt");
        rig.shell->SetQuery("rpm");
        rig.shell->Submit(QVariant()); // a filtered page still exports everything
        rig.picker->saveResult = dir.filePath("out.csv");
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(rig.picker->SaveCalls.back().Name, QString("race.day_variables"));
        QCOMPARE(rig.picker->SaveCalls.back().Label, QString("CSV"));
        QCOMPARE(rig.picker->SaveCalls.back().Extension, QString(".csv"));
        QFile csv(dir.filePath("out.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count("\r\n"), 9);

        rig.State(SourceStatus::Connected, SourceKind::Live);
        rig.shell->SetCurrentPage(AppPage::SessionInfo);
        // The injected clock fixes the time, so the live file name can be compared exactly.
        rig.shell->SetClockForTests([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
        rig.picker->saveResult = dir.filePath("s.yaml");
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(rig.picker->SaveCalls.back().Name, QString("live_20260304-050607_session"));
        QCOMPARE(rig.picker->SaveCalls.back().Extension, QString(".yaml"));
        QFile yaml(dir.filePath("s.yaml"));
        QVERIFY(yaml.open(QIODevice::ReadOnly));
        QCOMPARE(yaml.readAll(), QByteArray("A: 1\n"));
    }

    // A save into a missing folder sets an error that starts with the file's name and logs a
    // warning with the full path. Cancelling the dialog leaves that error as it was, and a
    // successful save clears it. A dialog failure replaces the error with the picker's message and
    // logs an error. The command does not stay running.
    void ExportErrors() {
        QTemporaryDir dir;
        Rig rig(SevenSpeeds());
        rig.picker->saveResult = dir.filePath("missing/folder/x.csv");
        rig.shell->ExportCommand()->Execute();
        QVERIFY(rig.shell->ExportError()->startsWith("Couldn't save x.csv: "));
        QVERIFY(rig.sink->Contains(
            LogLevel::Warning, "could not export to " + dir.filePath("missing/folder/x.csv").toStdString()));
        rig.picker->saveResult.reset(); // cancelled: error unchanged
        rig.shell->ExportCommand()->Execute();
        QVERIFY(rig.shell->ExportError().has_value());
        rig.picker->saveResult = dir.filePath("x.csv");
        rig.shell->ExportCommand()->Execute();
        QVERIFY(!rig.shell->ExportError().has_value());
        rig.picker->fail = true;
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(*rig.shell->ExportError(), QString("Couldn't open the save dialog: no window"));
        QVERIFY(rig.sink->Contains(LogLevel::Error, "the save file dialog failed"));
        QVERIFY(!rig.shell->ExportCommand()->IsRunning());
    }

    // A successful export says what it saved and where; a failed one, or a dismissal, takes that away.
    void ExportConfirmsWhatItSaved() {
        // The confirmation counts all eight variables, or names session info, and gives the full
        // path. A cancelled dialog keeps the confirmation. A failed save clears it while setting
        // the error, and the dismiss command clears it too.
        QTemporaryDir dir;
        Rig rig(SevenSpeeds(), std::string("A: 1\n"));
        rig.State(SourceStatus::Loaded, SourceKind::File, "/any/folder/race.ibt");
        QCOMPARE(rig.shell->ExportMessage(), QString());
        rig.picker->saveResult = dir.filePath("out.csv");
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(rig.shell->ExportMessage(), "Exported 8 variables to " + dir.filePath("out.csv"));
        rig.shell->SetCurrentPage(AppPage::SessionInfo);
        rig.picker->saveResult = dir.filePath("s.yaml");
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(rig.shell->ExportMessage(), "Exported session info to " + dir.filePath("s.yaml"));
        rig.picker->saveResult.reset(); // cancelled: the last confirmation stays
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(rig.shell->ExportMessage(), "Exported session info to " + dir.filePath("s.yaml"));
        rig.picker->saveResult = dir.filePath("missing/s.yaml");
        rig.shell->ExportCommand()->Execute();
        QCOMPARE(rig.shell->ExportMessage(), QString());
        QVERIFY(rig.shell->ExportError().has_value());
        rig.picker->saveResult = dir.filePath("s.yaml");
        rig.shell->ExportCommand()->Execute();
        QVERIFY(!rig.shell->ExportError().has_value());
        rig.shell->DismissExportMessageCommand()->Execute();
        QCOMPARE(rig.shell->ExportMessage(), QString());
    }

    // A copy from either page shows "Copied" for a moment.
    void CopyShowsAShortNotice() {
        // The copy functions are static, yet the notice appears on this shell, so copies from
        // either page reach it. The spy counts three changes: the notice shown, cleared by its
        // timer within 10 s, and shown again.
        Rig rig(SevenSpeeds(), std::string("A: 1\n"));
        QSignalSpy spy(rig.shell.get(), &ShellViewModel::copyNoticeChanged);
        VariablesViewModel::CopyText("Speed0");
        QCOMPARE(rig.shell->CopyNotice(), QString("Copied"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.shell->CopyNotice(), QString(), 10000);
        SessionInfoViewModel::CopyText("A");
        QCOMPARE(rig.shell->CopyNotice(), QString("Copied"));
        QCOMPARE(spy.count(), 3);
    }

    // The page header names the file once: on its source button, with "Loaded" beside it.
    void HeaderStatusNamesTheFileOnce() {
        // While loading, the header repeats the opening text. Once loaded, the file name moves to
        // StatusText and the header shows "Loaded", with exactly one change signal for each of
        // these two states. On error the header names the file again.
        Rig rig;
        QSignalSpy spy(rig.shell.get(), &ShellViewModel::headerStatusTextChanged);
        rig.State(SourceStatus::Loading, SourceKind::File, "/f/race.ibt");
        QCOMPARE(rig.shell->HeaderStatusText(), QString("Opening race.ibt"));
        rig.State(SourceStatus::Loaded, SourceKind::File, "/f/race.ibt");
        QCOMPARE(rig.shell->StatusText(), QString("race.ibt"));
        QCOMPARE(rig.shell->HeaderStatusText(), QString("Loaded"));
        QCOMPARE(spy.count(), 2);
        rig.State(SourceStatus::Error, SourceKind::File, "/f/race.ibt", "bad");
        QCOMPARE(rig.shell->HeaderStatusText(), QString("Couldn't open race.ibt"));
    }

    // Export needs data on the current page. Variables arriving enable it and raise
    // CanExecuteChanged, while the session page stays disabled because it has no YAML.
    void CanExportFollowsPagesAndData() {
        Rig rig;
        QVERIFY(!rig.shell->CanExport());
        QSignalSpy spy(rig.shell->ExportCommand(), &RelayCommand::CanExecuteChanged);
        rig.source->SetVariables({Variable("A")});
        QTRY_VERIFY(rig.shell->CanExport());
        QVERIFY(spy.count() >= 1);
        rig.shell->SetCurrentPage(AppPage::SessionInfo);
        QVERIFY(!rig.shell->CanExport());
    }
};

QTEST_MAIN(ShellViewModelTest)
#include "ShellViewModelTest.moc"
