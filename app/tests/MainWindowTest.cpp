/*
 * Checks the main window against the shell view model through a TestHost, which gives access to
 * both and to the fake source, simulator and file picker. Each case drives the window through its
 * handler methods: navigation selection, source menu opening, the pane toggle and the open-file
 * accelerator. It then reads back the selected item, the frame's page name, the shell's current
 * page or the signals caught by spies. The suggestion case pumps the event loop because the window
 * queues its open request. The static binding helpers are checked directly, with no host.
 */
#include "TestHost.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Quorvane;
using namespace Quorvane::ViewModels;
using Quorvane::Tests::TestHost;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // A fresh host lands on Variables in all four places: the nav item, the shell's page, the
    // frame's page type and the shell's title.
    void StartsOnTheVariablesPage() {
        TestHost host;
        MainWindow& w = host.Window();
        QCOMPARE(w.SelectedItem(), QString("Variables"));
        QCOMPARE(host.Shell().CurrentPage(), AppPage::Variables);
        QCOMPARE(w.FramePage(), QString("VariablesPage"));
        QCOMPARE(host.Shell().PageTitle(), QString("Variables"));
    }

    // Each row gives the arguments to NavView_SelectionChanged and the page expected to follow.
    // The settings flag wins over the tag. Otherwise only the exact string "SessionInfo" picks
    // that page, and a missing tag, a non-string tag or a differently cased tag falls back to
    // Variables.
    void SelectionDecidesThePage_data() {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("frame");
        QTest::newRow("settings item") << true << QVariant() << int(AppPage::Settings) << "SettingsPage";
        QTest::newRow("session tag") << false << QVariant(QString("SessionInfo")) << int(AppPage::SessionInfo)
                                     << "SessionInfoPage";
        QTest::newRow("no tag") << false << QVariant() << int(AppPage::Variables) << "VariablesPage";
        QTest::newRow("tag not a string")
            << false << QVariant(1) << int(AppPage::Variables) << "VariablesPage";
        QTest::newRow("other tag") << false << QVariant(QString("sessioninfo")) << int(AppPage::Variables)
                                   << "VariablesPage";
    }
    void SelectionDecidesThePage() {
        QFETCH(bool, settings);
        QFETCH(QVariant, tag);
        QFETCH(int, page);
        QFETCH(QString, frame);
        TestHost host;
        // With the window already on Settings, every row is a real change, so the Variables rows
        // prove a navigation back rather than a page that never moved.
        host.Window().NavView_SelectionChanged(true, {}); // away from the first page
        host.Window().NavView_SelectionChanged(settings, tag);
        QCOMPARE(int(host.Shell().CurrentPage()), page);
        QCOMPARE(host.Window().FramePage(), frame);
    }

    // Selecting the page already shown must raise neither framePageChanged nor currentPageChanged,
    // so a reselect does not rebuild the frame.
    void ReselectingSetsThePageButDoesNotNavigate() {
        TestHost host;
        QSignalSpy frame(&host.Window(), &MainWindow::framePageChanged);
        QSignalSpy page(&host.Shell(), &ShellViewModel::currentPageChanged);
        host.Window().NavView_SelectionChanged(false, QString("Variables"));
        QCOMPARE(frame.count(), 0);
        host.Window().SelectItem("Variables"); // already selected: the view raises nothing
        QCOMPARE(page.count(), 0);
    }

    void NavigateRequestsSelectTheItem() {
        TestHost host;
        // Window() is called only for its effect, before the first emit, so that the window exists
        // when NavigateRequested is raised.
        host.Window();
        emit host.Shell().NavigateRequested(AppPage::SessionInfo);
        // The request flows back from the shell to the window, which selects the matching nav item
        // and navigates the frame.
        QCOMPARE(host.Window().SelectedItem(), QString("SessionInfo"));
        QCOMPARE(host.Window().FramePage(), QString("SessionInfoPage"));
        emit host.Shell().NavigateRequested(AppPage::Settings);
        // Settings maps to MainWindow::SettingsItem rather than to a tag string, and its page is
        // not a data page.
        QCOMPARE(host.Window().SelectedItem(), MainWindow::SettingsItem);
        QVERIFY(!host.Shell().IsDataPage());
    }

    // The source menu is rebuilt on each SourceMenu_Opening into two items in the "Source" group.
    // The checked item follows the current source kind, and the live item's accelerator text
    // reports whether the simulator is running.
    void SourceMenuFollowsTheSource() {
        TestHost host;
        host.Window().SourceMenu_Opening();
        auto items = host.Window().SourceMenuItems();
        QCOMPARE(items.size(), 2);
        auto live = items[0].value<SourceMenuItem>();
        auto open = items[1].value<SourceMenuItem>();
        QCOMPARE(live.Text, QString("Live from iRacing"));
        QVERIFY(live.IsChecked);
        QCOMPARE(live.AcceleratorText, QString("Not running"));
        QCOMPARE(open.Text, QString("Open .ibt file\u2026"));
        QCOMPARE(open.AcceleratorText, QString("Ctrl+O"));
        QCOMPARE(open.GroupName, QString("Source"));
        // The open item carries the shell's own OpenFileCommand, so the menu and Ctrl+O run the
        // same command.
        QCOMPARE(open.Command, host.Shell().OpenFileCommand());

        // The shell's flags follow the fake simulator and source asynchronously, hence
        // QTRY_VERIFY. The menu is then reopened to pick up the new check and text.
        host.sim->Set(true);
        host.source->SetState(Core::Services::SourceStatus::Loaded, Core::Services::SourceKind::File,
                              "/a/b.ibt");
        QTRY_VERIFY(host.Shell().IsFile());
        QTRY_VERIFY(host.Shell().IsSimActive());
        host.Window().SourceMenu_Opening();
        items = host.Window().SourceMenuItems();
        QVERIFY(!items[0].value<SourceMenuItem>().IsChecked);
        QVERIFY(items[1].value<SourceMenuItem>().IsChecked);
        QCOMPARE(items[0].value<SourceMenuItem>().AcceleratorText, QString("Session running"));
    }

    void ShowSuggestionsIsDeferredAndNeedsTextAndItems() {
        TestHost host;
        // The variable "Speed" gives the suggestions something to match "spe". Processing events
        // lets the shell take in the list before any query is set.
        host.source->SetVariables({Tests::Variable("Speed")});
        QCoreApplication::processEvents();
        // The window raises the request under two signal names, and each must fire exactly once
        // per accepted request.
        QSignalSpy open(&host.Window(), &MainWindow::SuggestionListOpenRequested);
        QSignalSpy qmlOpen(&host.Window(), &MainWindow::suggestionListOpenRequested); // what the window hears
        // A query of spaces only counts as no text.
        host.Shell().SetQuery("   ");
        host.Window().ShowSuggestions();
        QCoreApplication::processEvents();
        QCOMPARE(open.count(), 0);
        QCOMPARE(qmlOpen.count(), 0); // blank text opens no list
        host.Shell().SetQuery("spe");
        host.Window().ShowSuggestions();
        QCOMPARE(open.count(), 0); // not before the queued step runs
        QCoreApplication::processEvents();
        QCOMPARE(open.count(), 1);
        QCOMPARE(qmlOpen.count(), 1);
    }

    // With a path preset in the picker, the open command forwards exactly one request to the
    // source.
    void OpenFileAcceleratorRunsTheCommand() {
        TestHost host;
        host.picker->openResult = "/x/y.ibt";
        host.Window().OpenFile_Invoked();
        QCOMPARE(host.source->Requests.size(), std::size_t(1));
    }

    void BindingFunctions() {
        QVERIFY(!MainWindow::HasText(QString()));
        QVERIFY(!MainWindow::VisibleIfText(""));
        QVERIFY(MainWindow::VisibleIfText("x"));
        QVERIFY(!MainWindow::Both(true, false));
        QVERIFY(MainWindow::Both(true, true));
        const QStringList keys{"SystemFillColorCautionBrush",   "SystemFillColorSuccessBrush",
                               "SystemFillColorAttentionBrush", "SystemFillColorNeutralBrush",
                               "SystemFillColorCriticalBrush",  "SystemFillColorNeutralBrush"};
        // Status indices 0 to 5 map to brush keys in order; 3 and 5 both give the neutral brush.
        for (int s = 0; s < keys.size(); ++s)
            QCOMPARE(MainWindow::StatusBrush(s), keys[s]);
        QCOMPARE(MainWindow::SimBrush(true), QString("SystemFillColorSuccessBrush"));
        QCOMPARE(MainWindow::SimBrush(false), QString("SystemFillColorNeutralBrush"));
        // The text before and after the match is HTML-escaped and the match is wrapped in <b>:
        // "a<", "b", "&c" give "a&lt;<b>b</b>&amp;c".
        QCOMPARE(MainWindow::EscapeHighlight("a<", "b", "&c"), QString("a&lt;<b>b</b>&amp;c"));
    }

    // The pane starts open, and one toggle request closes it.
    void PaneToggle() {
        TestHost host;
        QVERIFY(host.Window().IsPaneOpen());
        host.Window().AppTitleBar_PaneToggleRequested();
        QVERIFY(!host.Window().IsPaneOpen());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
