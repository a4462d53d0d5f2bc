/*
 * Tests App's static helpers and a whole launch in one process. The helpers cover which
 * command-line argument is taken as the file to open, and a session id that is fixed for the
 * process. The launch test points the application's folders at a temporary directory through
 * AppPaths, checks that the window opens on its variables page, and checks that closing it leaves
 * one log file holding the starting and stopping events. It resets that root before it ends.
 */
#include "App.h"
#include "MainWindow.h"
#include "Services/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using Quorvane::App;

class AppTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the arguments and the expected path, and an empty expected string means no
    // file is found. The rows show that the first argument (the program path) is skipped even when
    // it ends in .ibt, and that the ending is matched regardless of case. Relative paths are
    // resolved against the working folder and cleaned, and the first matching argument wins. The
    // dotless-i row expects that ending to be taken as well.
    void CommandLineFile_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{"/bin/quorvane", "--verbose"} << QString();
        QTest::newRow("program path never taken") << QStringList{"/x/run.ibt"} << QString();
        QTest::newRow("first of several")
            << QStringList{"/bin/q", "/a/one.ibt", "/a/two.ibt"} << "/a/one.ibt";
        QTest::newRow("capitals") << QStringList{"/bin/q", "/a/RACE.IBT"} << "/a/RACE.IBT";
        QTest::newRow("relative") << QStringList{"/bin/q", "sub/../race.ibt"} << "/work/dir/race.ibt";
        QTest::newRow("other endings skipped")
            << QStringList{"/bin/q", "a.ibtx", "b.ibt"} << "/work/dir/b.ibt";
        QTest::newRow("dotless i") << QStringList{"/bin/q", QString::fromUtf8("r.\u0131bt")}
                                   << QString::fromUtf8("/work/dir/r.\u0131bt");
    }
    void CommandLineFile() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        // Relative rows resolve against this folder, so "sub/../race.ibt" becomes
        // "/work/dir/race.ibt".
        const auto file = App::CommandLineFile(arguments, "/work/dir");
        // value_or(QString()) lets an absent result compare equal to the empty expected string of
        // the rows that find nothing.
        QCOMPARE(file.value_or(QString()), expected);
    }

    void LaunchShowsTheWindowAndClosingStopsAndClosesTheLog() {
        QTemporaryDir dir;
        Quorvane::Services::AppPaths::SetRootForTests(dir.path());
        QQuickStyle::setStyle("Universal");
        {
            App app({"/bin/quorvane", "race.IBT"});
            QCOMPARE(app.OnLaunched(), 0);
            QVERIFY(App::MainWindowInstance());
            QVERIFY(App::MainWindowHandle());
            QVERIFY(App::MainWindowHandle()->isVisible());
            QCOMPARE(App::MainWindowInstance()->FramePage(), QString("VariablesPage"));
            App::MainWindowHandle()->close();
            QCoreApplication::processEvents();
        }
        // Exactly one log file is expected for the run, in the logs folder under the temporary
        // root.
        const QStringList logs = QDir(dir.path() + "/logs").entryList({"Quorvane-*.jsonl"});
        QCOMPARE(logs.size(), 1);
        QFile file(dir.path() + "/logs/" + logs[0]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("{\"@t\":"));
        QVERIFY(text.contains("\"@mt\":\"application starting\",\"SourceContext\":\"Quorvane.App\"}\r\n"));
        QVERIFY(text.contains("\"@mt\":\"application stopping\""));
        QVERIFY(
            !text.contains("Application started.")); // the host's lifetime category is written from Warning
        QVERIFY(!text.contains("fatal error during startup"));
        // No settings file is written when the user has chosen nothing.
        QVERIFY(!QFile::exists(dir.path() + "/settings.json"));
        Quorvane::Services::AppPaths::SetRootForTests({});
    }

    void SessionIdIsALowerCaseGuidMadeOnce() {
        const QString id = App::SessionId();
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch());
        // A second call returns the same id, while NewSessionId yields a different one.
        QCOMPARE(App::SessionId(), id);
        QVERIFY(App::NewSessionId() != id);
    }
};

QTEST_MAIN(AppTest)
#include "AppTest.moc"
