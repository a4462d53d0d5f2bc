#include "ViewModels/SessionInfoViewModel.h"
#include "Fakes.h"
#include "Services/Clipboard.h"
#include "Views/SessionInfoPageSupport.h"

#include "tests/support/IbtImageBuilder.h"

#include "platform/logging/CapturingSink.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

using namespace Quorvane::ViewModels;
using Quorvane::Tests::FakeSource;
using Quorvane::Views::SessionInfoPageSupport;

namespace {

const char* const Yaml = "WeekendInfo:\n"
                         " TrackName: spielberg\n"
                         " TrackDisplayName: Red Bull Ring\n"
                         " TrackConfigName: Grand Prix\n"
                         " Inner:\n"
                         "  Deep: 1\n"
                         "  Deeper: 2\n"
                         "DriverInfo:\n"
                         " DriverCarIdx: 3\n"
                         "Top: 1\n";

QStringList Paths(SessionInfoViewModel& vm) {
    QStringList out;
    for (int i = 0; i < vm.Rows()->Count(); ++i)
        out << vm.Rows()->At(i)->Path();
    return out;
}

// The paths of the rows shown, read as the view reads them (no row objects made).
QStringList ShownPaths(SessionInfoViewModel& vm) {
    QStringList out;
    SessionRowListModel* rows = vm.Rows();
    for (int i = 0; i < rows->rowCount(); ++i)
        out << rows->data(rows->index(i), SessionRowListModel::PathRole).toString();
    return out;
}

SessionRowItem* Row(SessionInfoViewModel& vm, const QString& path) {
    for (int i = 0; i < vm.Rows()->Count(); ++i)
        if (vm.Rows()->At(i)->Path() == path)
            return vm.Rows()->At(i);
    return nullptr;
}

// What the row list announced, in order: "-a..b" removed, "+a..b" inserted, "~a..b" data changed, "reset".
class Announcements {
public:
    explicit Announcements(QAbstractItemModel* model) {
        QObject::connect(
            model, &QAbstractItemModel::rowsRemoved, model,
            [this](const QModelIndex&, int a, int b) { m_seen << QString("-%1..%2").arg(a).arg(b); });
        QObject::connect(
            model, &QAbstractItemModel::rowsInserted, model,
            [this](const QModelIndex&, int a, int b) { m_seen << QString("+%1..%2").arg(a).arg(b); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             m_seen << QString("~%1..%2").arg(a.row()).arg(b.row());
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { m_seen << "reset"; });
    }
    QStringList Take() { return std::exchange(m_seen, {}); }

private:
    QStringList m_seen;
};

// The visible rows as the outline's rules give them: the filter's hits and their ancestors, minus what
// collapsed groups hide.
QStringList ExpectedPaths(const std::vector<Quorvane::Core::Yaml::SessionEntry>& entries,
                          const std::unordered_set<std::string>& collapsed, const std::string& filter) {
    using Quorvane::Core::Yaml::SessionOutline;
    const auto source = filter.empty() ? entries : SessionOutline::Filter(entries, filter);
    QStringList out;
    int hideDepth = -1;
    for (const auto& e : source) {
        if (hideDepth >= 0 && e.Depth > hideDepth)
            continue;
        hideDepth = e.IsGroup && collapsed.contains(e.Path) ? e.Depth : -1;
        out << QString::fromStdString(e.Path);
    }
    return out;
}

} // namespace

class SessionInfoViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void SummaryCountsLeavesAndUpdates() {
        auto source = std::make_shared<FakeSource>();
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        QCOMPARE(vm.Summary(), QString());
        QVERIFY(!vm.HasYaml());
        source->SetYaml(std::string(Yaml));
        QTRY_VERIFY(vm.HasYaml());
        QCOMPARE(vm.Summary(), QString("7 entries"));
        source->SetYaml(std::string(Yaml) + "More: 2\n");
        QTRY_COMPARE(vm.Summary(), QString("8 entries · updated 1× this session"));
        QSignalSpy spy(&vm, &ObservableObject::PropertyChanged);
        source->SetYaml(std::string(Yaml) + "More: 2\n");
        QTest::qWait(10);
        QCOMPARE(spy.count(), 0);
        source->SetYaml(std::nullopt);
        QTRY_VERIFY(!vm.HasYaml());
        source->SetYaml(std::string(Yaml));
        QTRY_COMPARE(vm.Summary(), QString("7 entries"));
    }

    // A new source run starts with no text: it starts a new count, a fully expanded outline and no selection,
    // also when its first text has replaced the absent one by the time the page reloads, and when that text
    // is the last run's own (the same file opened again).
    void ANewRunStartsAfresh_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("another file") << QString(Yaml) + "Other: 3\n";
        QTest::newRow("the same file again") << QString(Yaml) + "More: 2\n";
    }
    void ANewRunStartsAfresh() {
        QFETCH(QString, next);
        auto source = std::make_shared<FakeSource>();
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        source->SetYaml(std::string(Yaml));
        QTRY_VERIFY(vm.HasYaml());
        source->SetYaml(std::string(Yaml) + "More: 2\n");
        QTRY_COMPARE(vm.Summary(), QString("8 entries · updated 1× this session"));
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        vm.SetSelectedRow(Row(vm, "DriverInfo.DriverCarIdx"));
        QVERIFY(!Paths(vm).contains("WeekendInfo.Inner.Deep"));

        // As the source starts a run: no text, then the run's first, both before the queued reloads run.
        source->SetYaml(std::nullopt);
        source->SetYaml(next.toStdString());
        QCoreApplication::processEvents();
        QCOMPARE(vm.Yaml(), std::optional<std::string>(next.toStdString()));
        QCOMPARE(vm.Summary(), QString("8 entries"));
        QVERIFY2(Paths(vm).contains("WeekendInfo.Inner.Deep"), "a group stays collapsed");
        QCOMPARE(vm.SelectedRow(), nullptr);
        QCOMPARE(vm.SelectedIndex(), -1);

        // A new text of the same run is an update; collapsed groups stay collapsed in it.
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        source->SetYaml(next.toStdString() + "Last: 4\n");
        QCoreApplication::processEvents();
        QCOMPARE(vm.Summary(), QString("9 entries · updated 1× this session"));
        QVERIFY(!Paths(vm).contains("WeekendInfo.Inner.Deep"));
    }

    // What the page cannot show is said: the source's reason for having no text, or the outline's rows left
    // out under its text budget (logged with their number); a text shown whole says nothing.
    void Notice_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("logged");
        std::string deep;
        const std::string key(1000, 'k');
        for (int level = 0; level < 2000; ++level)
            deep += std::string(static_cast<std::size_t>(level), ' ') + key + ":\n";
        const auto rows = Quorvane::Core::Yaml::SessionOutline::Parse(deep);
        const QString left = QString::number(2000 - static_cast<int>(rows.size()));
        QTest::newRow("whole") << QString(Yaml) << QString() << QString() << 0;
        QTest::newRow("too large") << QString()
                                   << "The session information is larger than 16 MiB and was not read."
                                   << "The session information is larger than 16 MiB and was not read." << 0;
        QTest::newRow("rows left out") << QString::fromStdString(deep) << QString()
                                       << "Some entries were too large to show: " + left + " left out." << 1;
    }
    void Notice() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QFETCH(QString, notice);
        QFETCH(int, logged);
        auto source = std::make_shared<FakeSource>();
        auto [logger, sink] = Platform::Logging::CapturingSink::Create();
        SessionInfoViewModel vm(source, nullptr, logger);
        QSignalSpy spy(&vm, &SessionInfoViewModel::noticeChanged);
        source->SetYaml(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()),
                        reason.isEmpty() ? std::nullopt : std::optional<std::string>(reason.toStdString()));
        // A long text's outline comes from a worker: the deep row's parse spends its whole text budget, which
        // under AddressSanitizer on a fully loaded machine has taken over a minute.
        QTRY_COMPARE_WITH_TIMEOUT(vm.Notice(), notice, 100000);
        QCOMPARE(spy.count(), notice.isEmpty() ? 0 : 1);
        const std::string line =
            "the session outline left out " +
            (notice.isEmpty() ? std::string() : notice.section(' ', 7, 7).toStdString()) +
            " entries that were too large to show";
        QCOMPARE(static_cast<int>(sink->Events().size()), logged);
        if (logged)
            QVERIFY(sink->Contains(Platform::Logging::LogLevel::Warning, line));
        source->SetYaml(std::string(Yaml));
        QTRY_COMPARE(vm.Notice(), QString());
    }

    // A long text is parsed on a worker: it shows once parsed, and texts that came meanwhile are not lost.
    void ALongTextIsParsedOnAWorker() {
        std::string text = "DriverInfo:\n Drivers:\n";
        for (int i = 0; text.size() <= SessionInfoViewModel::MaxTextParsedOnTheUiThread; ++i)
            text += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver " + std::to_string(i) + "\n";
        const auto expected = Quorvane::Core::Yaml::SessionOutline::Parse(text);
        auto source = std::make_shared<FakeSource>();
        {
            SessionInfoViewModel vm(source);
            source->SetYaml(text);
            // Each of these parses takes a worker a few seconds under AddressSanitizer on a loaded machine.
            constexpr int parsed = 60000;
            QTRY_VERIFY_WITH_TIMEOUT(vm.HasYaml(), parsed);
            QCOMPARE(vm.Entries(), expected);
            // Another long text and then a short one while the first is parsed: the last one is shown.
            source->SetYaml(text + "More: 1\n");
            QCoreApplication::processEvents();
            source->SetYaml(std::string(Yaml));
            QTRY_COMPARE_WITH_TIMEOUT(vm.Yaml(), std::optional<std::string>(Yaml), parsed);
            QTRY_COMPARE_WITH_TIMEOUT(vm.Summary(), QString("7 entries · updated 2× this session"), parsed);
            // Gone while a parse runs: nothing is left to come back to.
            source->SetYaml(text);
            QCoreApplication::processEvents();
        }
        QTest::qWait(50);
    }

    void TrackName_data() {
        QTest::addColumn<QString>("yaml");
        QTest::addColumn<QString>("track");
        QTest::newRow("display and config") << QString(Yaml) << "Red Bull Ring Grand Prix";
        QTest::newRow("short name wins, no config")
            << "WeekendInfo:\n TrackDisplayShortName: RBR\n TrackDisplayName: Red Bull Ring\n"
            << "RBR";
        QTest::newRow("none") << "WeekendInfo:\n TrackName: x\n" << QString();
    }
    void TrackName() {
        QFETCH(QString, yaml);
        QFETCH(QString, track);
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(yaml.toStdString());
        SessionInfoViewModel vm(source);
        QCOMPARE(vm.TrackName().has_value(), !track.isEmpty());
        QCOMPARE(vm.TrackNameText(), track);
    }

    void CollapseHidesDescendantsAndRemembersInnerGroups() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        QCOMPARE(vm.Rows()->Count(), 10);
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        QVERIFY(!Paths(vm).contains("WeekendInfo.Inner.Deep"));
        QVERIFY(Paths(vm).contains("DriverInfo"));
        vm.Toggle(Row(vm, "WeekendInfo"));
        QCOMPARE(Paths(vm), QStringList({"WeekendInfo", "DriverInfo", "DriverInfo.DriverCarIdx", "Top"}));
        QVERIFY(!Row(vm, "WeekendInfo")->IsExpanded());
        vm.Toggle(Row(vm, "WeekendInfo"));
        QVERIFY(Paths(vm).contains("WeekendInfo.Inner"));
        QVERIFY(!Paths(vm).contains("WeekendInfo.Inner.Deep"));
        vm.Toggle(Row(vm, "Top")); // a leaf: nothing
        QCOMPARE(vm.Rows()->Count(), 8);
    }

    void FilterKeepsAncestorsAndCountsHiddenMatches() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        vm.SetFilter("Deep");
        QCOMPARE(Paths(vm), QStringList({"WeekendInfo", "WeekendInfo.Inner"}));
        QCOMPARE(vm.MatchCount(), 2);
        vm.SetFilter("   ");
        QCOMPARE(vm.MatchCount(), 0);
        vm.SetFilter("zzz");
        QVERIFY(vm.HasNoMatches());
    }

    // The filter of an outline too large to match at once is worked out on a worker, for the newest filter
    // only: a pass for a filter since replaced ends and is never shown, one replaced before it started never
    // starts, and until the newest filter's rows are in place the page shows the rows, the match count and
    // the summary of the filter before, then changes them in one step. A reveal waits for the rows.
    void ALargeOutlineIsFilteredOnAWorkerForTheNewestFilterOnly() {
        std::string text = "DriverInfo:\n Drivers:\n";
        for (int i = 0; i < 6000; ++i)
            text += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver " + std::to_string(i) + "\n";
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(text);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        std::size_t bytes = 0;
        for (const auto& e : vm.Entries())
            bytes += e.Path.size() + e.Value.value_or("").size();
        QVERIFY(bytes > SessionInfoViewModel::MaxBytesFilteredAtOnce);

        // Passes for the filters in `held` wait on the worker until let go.
        std::mutex mutex;
        std::condition_variable changed;
        QStringList started;
        std::set<std::string> held;
        bool onTheUiThread = false;
        const auto uiThread = std::this_thread::get_id();
        vm.SetFilterPassStartedForTests([&](const std::string& query) {
            std::unique_lock lock(mutex);
            started << QString::fromStdString(query);
            onTheUiThread = onTheUiThread || std::this_thread::get_id() == uiThread;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return !held.contains(query); });
        });
        const auto waitForPass = [&](const char* query) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return started.contains(query); });
        };
        const auto letGo = [&](const std::string& query) {
            const std::lock_guard lock(mutex);
            held.erase(query);
            changed.notify_all();
        };
        const auto expected = [&](const std::string& filter) {
            return ExpectedPaths(vm.Entries(), {}, filter);
        };
        const auto hits = [&](const std::string& filter) {
            return static_cast<int>(
                Quorvane::Core::Yaml::SessionOutline::FilterIndices(vm.Entries(), filter).Hits);
        };
        constexpr int landed = 60000; // a pass over 18,000 entries, on a loaded machine under a sanitizer

        vm.SetFilter("Driver 7");
        QVERIFY(vm.FilterPending());
        QCOMPARE(vm.Rows()->Count(), static_cast<int>(vm.Entries().size())); // the unfiltered rows, still
        QTRY_VERIFY_WITH_TIMEOUT(!vm.FilterPending(), landed);
        QCOMPARE(ShownPaths(vm), expected("Driver 7"));
        QCOMPARE(vm.MatchCount(), hits("Driver 7"));

        {
            const std::lock_guard lock(mutex);
            held = {"Driver 1"};
        }
        Announcements announced(vm.Rows());
        QSignalSpy counts(&vm, &SessionInfoViewModel::matchCountChanged);
        QSignalSpy summaries(&vm, &SessionInfoViewModel::summaryChanged);
        vm.SetFilter("Driver 1");
        QVERIFY(waitForPass("Driver 1"));
        // Replaced while its pass runs, and again before the next pass starts.
        vm.SetFilter("Driver 2");
        vm.SetFilter("Driver 333");
        QCoreApplication::processEvents();
        QCOMPARE(ShownPaths(vm), expected("Driver 7"));
        QCOMPARE(vm.MatchCount(), hits("Driver 7"));
        QVERIFY(announced.Take().isEmpty());
        letGo("Driver 1");
        QTRY_VERIFY_WITH_TIMEOUT(!vm.FilterPending(), landed);
        QCOMPARE(ShownPaths(vm), expected("Driver 333"));
        QCOMPARE(vm.MatchCount(), hits("Driver 333"));
        QCOMPARE(counts.count(), 1);
        QCOMPARE(summaries.count(), 0); // the same leaves: the summary stays
        QVERIFY(!announced.Take().isEmpty());
        {
            const std::lock_guard lock(mutex);
            QCOMPARE(started, QStringList({"Driver 7", "Driver 1", "Driver 333"}));
            QVERIFY(!onTheUiThread);
        }

        // A reveal while a pass is pending is raised once its rows are in place; a blank filter needs no
        // pass and ends the one pending, whose result never shows.
        {
            const std::lock_guard lock(mutex);
            held = {"Driver 4"};
        }
        QSignalSpy revealed(&vm, &SessionInfoViewModel::RevealRequested);
        vm.SetFilter("Driver 4");
        QVERIFY(waitForPass("Driver 4"));
        vm.Reveal("DriverInfo.Drivers[4].UserName");
        QCOMPARE(revealed.count(), 0);
        vm.SetFilter(" ");
        QVERIFY(!vm.FilterPending());
        QCOMPARE(revealed.count(), 1);
        QCOMPARE(vm.SelectedRow()->Path(), QString("DriverInfo.Drivers[4].UserName"));
        QCOMPARE(vm.Rows()->Count(), static_cast<int>(vm.Entries().size()));
        letGo("Driver 4");
        QTest::qWait(50);
        QCOMPARE(vm.Rows()->Count(), static_cast<int>(vm.Entries().size()));
        QCOMPARE(vm.MatchCount(), 0);
    }

    void RevealExpandsSelectsAndRaises() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        vm.Toggle(Row(vm, "WeekendInfo"));
        QSignalSpy spy(&vm, &SessionInfoViewModel::RevealRequested);
        vm.Reveal("WeekendInfo.Inner.Deeper");
        QCOMPARE(spy.count(), 1);
        QVERIFY(vm.SelectedRow());
        QCOMPARE(vm.SelectedRow()->Path(), QString("WeekendInfo.Inner.Deeper"));
        vm.Reveal("No.Such.Path");
        QCOMPARE(spy.count(), 1);
        QVERIFY(!vm.SelectedRow());
    }

    void SelectionFollowsThePathAcrossVersions() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        vm.SetSelectedRow(Row(vm, "Top"));
        source->SetYaml("Top: 2\n" + std::string(Yaml).substr(0, std::string(Yaml).find("Top:")));
        QTRY_COMPARE(vm.Rows()->At(0)->Path(), QString("Top"));
        QCOMPARE(vm.SelectedRow(), vm.Rows()->At(0));
        source->SetYaml("Other: 1\n");
        QTRY_COMPARE(vm.Rows()->Count(), 1);
        QVERIFY(!vm.SelectedRow());
        source->SetYaml("Other: 1\nTop: 3\n");
        QTRY_COMPARE(vm.Rows()->Count(), 2);
        QVERIFY(vm.SelectedRow());
        QCOMPARE(vm.SelectedRow()->Path(), QString("Top"));
    }

    // Rows of the fixture: 0 WeekendInfo, 1 TrackName, 2 TrackDisplayName, 3 TrackConfigName, 4 Inner,
    // 5 Deep, 6 Deeper, 7 DriverInfo, 8 DriverCarIdx, 9 Top.
    void UpdatesAnnounceOnlyWhatChanged_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("announced"); // by the last step
        QTest::newRow("collapse: one removed range, the group redrawn")
            << QStringList{"toggle WeekendInfo.Inner"} << QStringList{"~4..4", "-5..6"};
        QTest::newRow("expand: one inserted range")
            << QStringList{"toggle WeekendInfo.Inner", "toggle WeekendInfo.Inner"}
            << QStringList{"~4..4", "+5..6"};
        QTest::newRow("collapse an outer group over a collapsed inner one")
            << QStringList{"toggle WeekendInfo.Inner", "toggle WeekendInfo"} << QStringList{"~0..0", "-1..4"};
        QTest::newRow("filter: a range per run of rows that go")
            << QStringList{"filter Deep"} << QStringList{"-1..3", "-4..6"};
        QTest::newRow("filter cleared: a range per run of rows that come back")
            << QStringList{"filter Deep", "filter "} << QStringList{"+1..3", "+7..9"};
        QTest::newRow("reveal inside collapsed groups")
            << QStringList{"toggle WeekendInfo.Inner", "toggle WeekendInfo", "reveal WeekendInfo.Inner.Deep"}
            << QStringList{"~0..0", "+1..6"};
        QTest::newRow("new text, one value changed")
            << QStringList{"text TrackName: spielberg|TrackName: red bull"} << QStringList{"~1..1"};
        QTest::newRow("new text, a key added above: only the insertion")
            << QStringList{"text WeekendInfo:|First: 1\nWeekendInfo:"} << QStringList{"+0..0"};
        QTest::newRow("new text, a key added inside a group")
            << QStringList{"text  DriverCarIdx: 3|  DriverCarIdx: 3\n DriverUserID: 7"}
            << QStringList{"+9..9"};
        QTest::newRow("new text, a group's rows gone")
            << QStringList{"text  Inner:\n  Deep: 1\n  Deeper: 2\n|"} << QStringList{"-4..6"};
        QTest::newRow("same rows again: nothing") << QStringList{"filter   "} << QStringList{};
    }
    void UpdatesAnnounceOnlyWhatChanged() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, announced);
        auto source = std::make_shared<FakeSource>();
        std::string text = Yaml;
        source->SetYaml(text);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        Announcements seen(vm.Rows());
        for (const QString& step : steps) {
            seen.Take();
            const QString arg = step.section(' ', 1);
            if (step.startsWith("toggle ")) {
                vm.Toggle(Row(vm, arg));
            } else if (step.startsWith("filter")) {
                vm.SetFilter(arg);
            } else if (step.startsWith("reveal ")) {
                vm.Reveal(arg);
            } else {
                const std::string from = arg.section('|', 0, 0).toStdString();
                text.replace(text.find(from), from.size(), arg.section('|', 1).toStdString());
                source->SetYaml(text);
                QTRY_COMPARE(vm.Yaml(), std::optional<std::string>(text));
            }
        }
        QCOMPARE(seen.Take(), announced);
    }

    void RowObjectsFollowTheirRow() {
        // A row object handed out (the selection, a menu's row) announces its own changes.
        auto source = std::make_shared<FakeSource>();
        std::string text = Yaml;
        source->SetYaml(text);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        SessionRowItem* track = Row(vm, "WeekendInfo.TrackName");
        SessionRowItem* inner = Row(vm, "WeekendInfo.Inner");
        QSignalSpy entry(track, &SessionRowItem::entryChanged);
        QSignalSpy expanded(inner, &SessionRowItem::isExpandedChanged);
        source->SetYaml(std::string(Yaml).replace(text.find("spielberg"), 9, "red bull"));
        QTRY_COMPARE(entry.count(), 1);
        QCOMPARE(track->Value(), QString("red bull"));
        QCOMPARE(vm.Rows()->At(1), track);
        vm.Toggle(inner);
        QCOMPARE(expanded.count(), 1);
        QVERIFY(!inner->IsExpanded());
        QCOMPARE(vm.Rows()->data(vm.Rows()->index(4), SessionRowListModel::IsExpandedRole), QVariant(false));
    }

    void RowsFollowTheRulesOnTheRecordedText() {
        // A long sequence of collapses, filters, reveals and selections on the real recording's text: after
        // each step the rows are those the outline's rules give, and the selection keeps its path.
        const std::string text = Quorvane::TestSupport::RecordedSessionText(
            Quorvane::TestSupport::FixturePath("recorded-spielberg.ibt"));
        if (text.empty())
            QSKIP("recorded-spielberg.ibt absent");
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(text);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        const std::vector<Quorvane::Core::Yaml::SessionEntry> entries = vm.Entries();
        QVERIFY(entries.size() > 100);
        std::unordered_set<std::string> collapsed;
        std::string filter;
        auto check = [&](const char* what) {
            const QStringList expected = ExpectedPaths(vm.Entries(), collapsed, filter);
            QVERIFY2(Paths(vm) == expected, what);
        };
        // Every third group from the end to the start, then every fifth expanded again.
        std::vector<std::string> groups;
        for (const auto& e : entries)
            if (e.IsGroup)
                groups.push_back(e.Path);
        for (std::size_t i = groups.size(); i-- > 0;) {
            if (i % 3 != 0)
                continue;
            if (SessionRowItem* row = Row(vm, QString::fromStdString(groups[i]))) {
                vm.Toggle(row);
                collapsed.insert(groups[i]);
                check("collapse");
            }
        }
        for (std::size_t i = 0; i < groups.size(); i += 5)
            if (collapsed.contains(groups[i]))
                if (SessionRowItem* row = Row(vm, QString::fromStdString(groups[i]))) {
                    vm.Toggle(row);
                    collapsed.erase(groups[i]);
                    check("expand");
                }
        for (const char* query : {"lap", "car", "a", "zzz", ""}) {
            filter = query;
            vm.SetFilter(query);
            check(query);
        }
        const std::string deep = entries.back().Path;
        for (std::int32_t at = static_cast<std::int32_t>(entries.size()) - 1; at >= 0;
             at = entries[at].Parent)
            collapsed.erase(entries[static_cast<std::size_t>(at)].Path);
        vm.Reveal(QString::fromStdString(deep));
        check("reveal");
        QVERIFY(vm.SelectedRow());
        QCOMPARE(vm.SelectedRow()->Path(), QString::fromStdString(deep));
        QCOMPARE(vm.Rows()->At(vm.SelectedIndex()), vm.SelectedRow());
        // A new version of the text with one more line at the top: same rows below, selection kept.
        source->SetYaml("Added: 1\n" + text);
        QTRY_COMPARE(vm.Entries().size(), entries.size() + 1);
        check("new text");
        QCOMPARE(vm.SelectedRow()->Path(), QString::fromStdString(deep));
    }

    void ManyScatteredChangesResetOnceAndKeepTheSelection() {
        std::string big;
        for (int i = 0; i < 300; ++i)
            big += "Group" + std::to_string(i) + ":\n Key: value " + std::to_string(i) + "\n Other: x\n";
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(big);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        Announcements seen(vm.Rows());
        SessionRowItem* kept = Row(vm, "Group150.Key");
        vm.SetSelectedRow(kept);
        vm.SetFilter("value 1");
        QCOMPARE(seen.Take(), QStringList{"reset"});
        QCOMPARE(vm.SelectedRow(), kept);
        QCOMPARE(vm.Rows()->At(vm.SelectedIndex()), kept);
        QCOMPARE(vm.MatchCount(), 111); // 1, 10-19, 100-199
        vm.SetFilter("");
        QCOMPARE(vm.Rows()->Count(), 900);
        QCOMPARE(vm.SelectedRow(), kept);
    }

    // A row is one line: a value of megabytes is drawn from its start, cut at a character, and copied whole.
    void AHugeValueIsDrawnFromACutAndCopiedWhole() {
        std::string value = "a";
        while (value.size() < (std::size_t{2} << 20))
            value += "\xC3\xA9"; // two bytes, so some cut falls inside one
        auto source = std::make_shared<FakeSource>();
        SessionInfoViewModel vm(source);
        source->SetYaml("Short: v\nBig: " + value + "\n" + "K" + std::string(3000, 'k') + ": w\n");
        QTRY_COMPARE(vm.Rows()->Count(), 3);
        SessionRowListModel* rows = vm.Rows();
        const auto shown = [&](int row, int role) { return rows->data(rows->index(row), role).toString(); };
        QCOMPARE(shown(0, SessionRowListModel::ValueRole), QString("v"));
        const QString cut = shown(1, SessionRowListModel::ValueRole);
        QVERIFY(cut.size() <= static_cast<qsizetype>(SessionRowListModel::MaxShownBytes) + 1);
        QVERIFY(cut.endsWith(QChar(0x2026)));
        QVERIFY(QString::fromStdString(value).startsWith(cut.chopped(1)));
        const QString key = shown(2, SessionRowListModel::KeyRole);
        QCOMPARE(key.size(), static_cast<qsizetype>(SessionRowListModel::MaxShownBytes) + 1);
        QCOMPARE(shown(2, SessionRowListModel::PathRole), key);
        vm.CopyValueCommand()->Execute(QVariant::fromValue(rows->At(1)));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString::fromStdString(value));
    }

    void CopyAndBindingFunctions() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        // A group has no value of its own: its copy is refused and leaves the clipboard alone.
        Quorvane::Services::Clipboard::SetText("untouched");
        QVERIFY(!vm.CopyValueCommand()->CanExecute(QVariant::fromValue(Row(vm, "WeekendInfo"))));
        QVERIFY(!vm.CopyValueCommand()->CanExecute(QVariant()));
        vm.CopyValueCommand()->Execute(QVariant::fromValue(Row(vm, "WeekendInfo")));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("untouched"));
        QVERIFY(vm.CopyValueCommand()->CanExecute(QVariant::fromValue(Row(vm, "WeekendInfo.TrackName"))));
        vm.CopyPathCommand()->Execute(QVariant::fromValue(Row(vm, "WeekendInfo.TrackName")));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("WeekendInfo.TrackName"));
        vm.CopyValueCommand()->Execute(QVariant::fromValue(Row(vm, "WeekendInfo.TrackName")));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("spielberg"));
        QCOMPARE(SessionInfoPageSupport::Indent(2), (Quorvane::Views::Thickness{52, 0, 16, 0}));
        QCOMPARE(SessionInfoPageSupport::Indent(0), (Quorvane::Views::Thickness{8, 0, 16, 0}));
        QCOMPARE(SessionInfoPageSupport::Chevron(true, false), QString(QChar(0xE76C)));
        QCOMPARE(SessionInfoPageSupport::Chevron(true, true), QString(QChar(0xE70D)));
        QCOMPARE(SessionInfoPageSupport::Chevron(false, true), QString());
    }

    void RealRecordedSessionText() {
        // The session text of a real recording is not read here (that is the core's); a large outline keeps
        // its rows consistent through collapse and filter.
        std::string big;
        for (int i = 0; i < 200; ++i)
            big += "Group" + std::to_string(i) + ":\n Key: value " + std::to_string(i) + "\n";
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(big);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        QCOMPARE(vm.Rows()->Count(), 400);
        vm.SetFilter("value 19");
        QCOMPARE(vm.MatchCount(), 11);
        vm.SetFilter("");
        QCOMPARE(vm.Rows()->Count(), 400);
    }
};

QTEST_MAIN(SessionInfoViewModelTest)
#include "SessionInfoViewModelTest.moc"
