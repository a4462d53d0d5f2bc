// Loads the main window (which loads each page as it is shown) and every control file, fails on any QML
// warning, and quits. With QUORVANE_SCREENSHOTS set to a folder, it also saves a picture of each page with
// sample data.
#include "TestHost.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Links the application's QML module statically, so its types resolve through the engine's import
// path.
Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using namespace Quorvane;
using Quorvane::Core::Models::VariableBaseType;

namespace {

// Fills the fake source with eight variables of mixed types and counts, a small session text and a
// loaded-file state. It then pumps events so the view models hold the data before any window shows
// it.
void SampleData(Tests::TestHost& host) {
    using Tests::Variable;
    host.source->SetVariables({
        Variable("Speed", VariableBaseType::Float, 1, "m/s", "GPS vehicle speed"),
        Variable("RPM", VariableBaseType::Float, 1, "revs/min", "Engine rpm"),
        Variable("Gear", VariableBaseType::Int, 1, "", "-1=reverse  0=neutral  1..n=current gear"),
        Variable("CarIdxLapDistPct", VariableBaseType::Float, 64, "%",
                 "Percentage distance around lap by car index"),
        Variable("IsOnTrack", VariableBaseType::Bool, 1, "",
                 "1=Car on track physics running with player in car"),
        Variable("SessionTime", VariableBaseType::Double, 1, "s", "Seconds since session start"),
        Variable("CarIdxTrackSurface", VariableBaseType::Int, 64, "irsdk_TrkLoc",
                 "Track surface type by car index"),
        Variable("LFtempCL", VariableBaseType::Float, 1, "C", "LF tire left carcass temperature"),
    });
    host.source->SetYaml(
        "WeekendInfo:\n TrackName: redbullring gp\n TrackDisplayName: Red Bull Ring\n"
        " TrackConfigName: Grand Prix\n TrackLength: 4.26 km\n WeekendOptions:\n  NumStarters: 20\n"
        "DriverInfo:\n DriverCarIdx: 0\n Drivers:\n - CarIdx: 0\n   UserName: Sample Driver\n");
    host.source->SetState(Core::Services::SourceStatus::Loaded, Core::Services::SourceKind::File,
                          "/recordings/recorded-spielberg.ibt");
    QCoreApplication::processEvents();
}

} // namespace

class QmlSelfTest : public QObject {
    Q_OBJECT
private slots:
    // The Universal style is set once, before any QML engine is made, so every component loads
    // with it.
    void initTestCase() { QQuickStyle::setStyle("Universal"); }
    // Every QML warning fails the case, except messages starting with QStandardPaths, which the
    // negative lookahead lets through.
    void init() { QTest::failOnWarning(QRegularExpression("^(?!QStandardPaths).*")); }

    void EveryControlLoads() {
        QQmlEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        Tests::TestHost host;
        // Each .qml file in the controls folder of the resources is loaded and created on its own,
        // outside any page.
        QDirIterator it(":/qt/qml/Quorvane/Controls", {"*.qml"});
        int count = 0;
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.endsWith("Brushes.qml"))
                continue; // a singleton: loaded through the pages
            // The iterator yields paths starting ":/", so prefixing "qrc" makes a qrc:/ URL the
            // engine can load.
            QQmlComponent component(&engine, QUrl("qrc" + file));
            QVERIFY2(component.isReady(), qPrintable(component.errorString()));
            // The unique_ptr destroys each object at the end of its loop pass, before the next
            // file is loaded.
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(file));
            ++count;
        }
        // A floor on the count catches a resource folder that lost its files or a filter that
        // matched nothing.
        QVERIFY(count >= 6);
    }

    void MainWindowShowsEveryPage() {
        Tests::TestHost host;
        SampleData(host);
        MainWindow& window = host.Window();
        // The window must be created and exposed before pages can be grabbed.
        window.Activate();
        QVERIFY(window.Window());
        QVERIFY(QTest::qWaitForWindowExposed(window.Window()));
        const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOTS");
        // Starting and ending on Variables covers both reselecting the start page and returning to
        // it after other pages.
        for (const QString tag : {"Variables", "SessionInfo", "Settings", "Variables"}) {
            window.SelectItem(tag);
            // The 200 ms wait lets the page load and lay out before the frame check and the grab.
            QTest::qWait(200);
            QCOMPARE(window.FramePage(), MainWindow::PageTypeFor(host.Shell().CurrentPage()));
            if (!shots.isEmpty())
                window.Window()->grabWindow().save(shots + "/" + tag + ".png");
        }
        // Submitting the query filters the data, so the grab shows the filtered page.
        host.Shell().SetQuery("speed");
        host.Shell().Submit(QVariant());
        QTest::qWait(200);
        if (!shots.isEmpty())
            window.Window()->grabWindow().save(shots + "/Filtered.png");
        // Switching to the dark theme checks that the session page reloads without QML warnings
        // under it.
        window.SetContentTheme(Services::ElementTheme::Dark);
        window.SelectItem("SessionInfo");
        QTest::qWait(200);
        if (!shots.isEmpty())
            window.Window()->grabWindow().save(shots + "/SessionInfoDark.png");
        // Closing the window ends the case with no window left open.
        window.Window()->close();
    }
};

QTEST_MAIN(QmlSelfTest)
#include "QmlSelfTest.moc"
