#include "App.h"

#include <QRegularExpression>
#include <QtTest>

using Quorvane::App;

class AppTest : public QObject {
    Q_OBJECT
private slots:
    void CommandLineFile_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{"/bin/quorvane", "--verbose"} << QString();
        QTest::newRow("program path never taken") << QStringList{"/x/run.ibt"} << QString();
        QTest::newRow("first of several") << QStringList{"/bin/q", "/a/one.ibt", "/a/two.ibt"} << "/a/one.ibt";
        QTest::newRow("capitals") << QStringList{"/bin/q", "/a/RACE.IBT"} << "/a/RACE.IBT";
        QTest::newRow("relative") << QStringList{"/bin/q", "sub/../race.ibt"} << "/work/dir/race.ibt";
        QTest::newRow("other endings skipped") << QStringList{"/bin/q", "a.ibtx", "b.ibt"} << "/work/dir/b.ibt";
        QTest::newRow("dotless i") << QStringList{"/bin/q", QString::fromUtf8("r.\u0131bt")}
                                   << QString::fromUtf8("/work/dir/r.\u0131bt");
    }
    void CommandLineFile() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const auto file = App::CommandLineFile(arguments, "/work/dir");
        QCOMPARE(file.value_or(QString()), expected);
    }

    void SessionIdIsALowerCaseGuidMadeOnce() {
        const QString id = App::SessionId();
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch());
        QCOMPARE(App::SessionId(), id);
        QVERIFY(App::NewSessionId() != id);
    }
};

QTEST_GUILESS_MAIN(AppTest)
#include "AppTest.moc"
